/*
 * Implements the client end of the local engine link on top of the application stack. Each Send
 * method builds one framed message with an nwBuild function and hands its bytes down. The
 * constructor registers one static handler per engine command under kCategory, with the layer as
 * handler context. Received bytes go through nwCApplicationStack::OnReceive, which dispatches to
 * those handlers. Each handler parses its record and then informs the listener, or calls Reject,
 * which sets malformed_ and stops the dispatcher so that OnReceive returns -1.
 */
#include "ostra/norvikqos/link/nwCCDNLocalClientLayer.h"

namespace {

// Recovers the layer from the context that RegisterParser registered as this, the only context
// these handlers receive.
nwCCDNLocalClientLayer* Self(void* self) {
    return static_cast<nwCCDNLocalClientLayer*>(self);
}

}  // namespace

nwCCDNLocalClientLayer::nwCCDNLocalClientLayer() {
    RegisterParser();
}

void nwCCDNLocalClientLayer::RegisterParser() {
    using namespace nwCDNLocal;
    struct Route {
        uint32_t command;
        nwTypedHandler handler;
    };
    // Only engine-to-client commands are routed. kCmdEngineState shares the value 22 with the
    // outgoing kCmdCommand22, so an incoming 22 reaches OnState.
    static constexpr Route kRoutes[] = {
        {kCmdJobAccepted, &OnAccepted},
        {kCmdJobError, &OnError},
        {kCmdJobProgress, &OnProgress},
        {kCmdJobFinished, &OnFinished},
        {kCmdFileCompleted, &OnCompleted},
        {kCmdEngineNotice, &OnNotice},
        {kCmdNetworkDown, &OnDown},
        {kCmdNetworkUp, &OnUp},
        {kCmdFileCompletedDetail, &OnCompletedDetail},
        {kCmdResumeQuestion, &OnResume},
        {kCmdEngineState, &OnState},
    };
    for (const Route& route : kRoutes)
        // Fails only for a null handler.
        static_cast<void>(RegisterTypedHandler(kCategory, route.command, route.handler, this));
}

qvResult nwCCDNLocalClientLayer::SetEventListener(nwICDNLocalClientEventListener* listener,
                                                  uint32_t context) {
    // A null listener is accepted; every handler and event hook tests for it, so nothing is
    // reported.
    listener_ = listener;
    listenerContext_ = context;
    return qv::kLayerOk;
}

qvResult nwCCDNLocalClientLayer::Send(nwStreamMessage message) {
    // An empty message means the builder could not represent the record, for example a file name
    // that does not fit its 260-byte field. Nothing is sent in that case.
    if (!message.IsValid())
        return qv::kLayerFail;
    const auto bytes = message.Bytes();
    // Every failure code from SendDown becomes kLayerFail.
    return qv::Failed(SendDown(nwDataChunk{bytes.data(), static_cast<uint32_t>(bytes.size())}))
               ? qv::kLayerFail
               : qv::kLayerOk;
}

qvResult nwCCDNLocalClientLayer::SendJobMode(const nwCDNJobModeRecord& record) {
    return Send(nwBuildJobMode(record));
}
qvResult nwCCDNLocalClientLayer::SendJobKind(const nwCDNJobKindRecord& record) {
    return Send(nwBuildJobKind(record));
}
qvResult nwCCDNLocalClientLayer::SendJobList(const nwCDNJobList& list) {
    return Send(nwBuildJobList(list));
}
qvResult nwCCDNLocalClientLayer::SendJobListBegin(const nwCDNJobListHeader& header) {
    return Send(nwBuildJobListBegin(header));
}
qvResult nwCCDNLocalClientLayer::SendJobFile(const nwCDNJobFileRecord& record) {
    return Send(nwBuildJobFile(record));
}
qvResult nwCCDNLocalClientLayer::SendJobListEnd(uint32_t serial) {
    return Send(nwBuildJobListEnd(serial));
}
qvResult nwCCDNLocalClientLayer::SendStopJob(const nwCDNJobKeyRecord& record) {
    return Send(nwBuildStopJob(record));
}
qvResult nwCCDNLocalClientLayer::SendEngineText(std::string_view text) {
    return Send(nwBuildEngineText(text));
}
qvResult nwCCDNLocalClientLayer::SendJobValue(const nwCDNJobValueRecord& record) {
    return Send(nwBuildJobValue(record));
}
qvResult nwCCDNLocalClientLayer::SendJobFlag(uint32_t serial) {
    return Send(nwBuildJobFlag(serial));
}
qvResult nwCCDNLocalClientLayer::SendResumeAnswer(const nwCDNResumeAnswerRecord& record) {
    return Send(nwBuildResumeAnswer(record));
}
qvResult nwCCDNLocalClientLayer::SendCommand22() {
    return Send(nwBuildCommand22());
}

bool nwCCDNLocalClientLayer::OnLayerConnected() {
    if (listener_)
        listener_->OnEngineConnected(listenerContext_);
    return true;
}

void nwCCDNLocalClientLayer::OnLayerClose() {
    if (listener_)
        listener_->OnEngineClosed(listenerContext_);
}

bool nwCCDNLocalClientLayer::OnConnectFailedEvent() {
    if (listener_)
        listener_->OnEngineConnectFailed(listenerContext_);
    return true;
}

// A receive timeout is reported to no listener.
bool nwCCDNLocalClientLayer::OnReceiveTimeoutEvent() {
    return true;
}

int32_t nwCCDNLocalClientLayer::OnReceive(const uint8_t* data, uint32_t length) {
    // The base class dispatches complete messages to the handlers during this call, so a rejecting
    // handler has set malformed_ before this line. The -1 then replaces the consumed count.
    // Nothing here clears malformed_, so every later receive also returns -1.
    const int32_t consumed = nwCApplicationStack::OnReceive(data, length);
    return malformed_ ? -1 : consumed;
}

void nwCCDNLocalClientLayer::Reject() {
    malformed_ = true;
    // Stopping the dispatcher keeps the messages after the bad one from reaching a handler.
    Dispatcher().Stop();
}

// Each handler parses the whole payload first; the listener hears of a
// message only once all of it has been read safely.
void nwCCDNLocalClientLayer::OnAccepted(const uint8_t* payload, uint32_t length, void* self) {
    nwCDNJobAcceptedRecord record;
    if (!nwReadJobAccepted(payload, length, record))
        return Self(self)->Reject();
    if (auto* l = Self(self)->listener_)
        l->OnJobAccepted(record, Self(self)->listenerContext_);
}

void nwCCDNLocalClientLayer::OnError(const uint8_t* payload, uint32_t length, void* self) {
    nwCDNJobErrorRecord record;
    if (!nwReadJobError(payload, length, record))
        return Self(self)->Reject();
    if (auto* l = Self(self)->listener_)
        l->OnJobError(record, Self(self)->listenerContext_);
}

void nwCCDNLocalClientLayer::OnProgress(const uint8_t* payload, uint32_t length, void* self) {
    auto* layer = Self(self);
    nwCDNJobProgressRecord record;
    // The entries are parsed into the reused progressEntries_, and record.entries points into it.
    // The span is therefore valid only until the next progress report, and a listener that keeps
    // the entries must copy them.
    if (!nwReadJobProgress(payload, length, record, layer->progressEntries_))
        return layer->Reject();
    if (layer->listener_)
        layer->listener_->OnJobProgress(record, layer->listenerContext_);
}

void nwCCDNLocalClientLayer::OnFinished(const uint8_t* payload, uint32_t length, void* self) {
    nwCDNJobFinishedRecord record;
    if (!nwReadJobFinished(payload, length, record))
        return Self(self)->Reject();
    if (auto* l = Self(self)->listener_)
        l->OnJobFinished(record, Self(self)->listenerContext_);
}

void nwCCDNLocalClientLayer::OnCompleted(const uint8_t* payload, uint32_t length, void* self) {
    nwCDNFileCompletedRecord record;
    if (!nwReadFileCompleted(payload, length, record))
        return Self(self)->Reject();
    if (auto* l = Self(self)->listener_)
        l->OnFileCompleted(record, Self(self)->listenerContext_);
}

void nwCCDNLocalClientLayer::OnNotice(const uint8_t* payload, uint32_t length, void* self) {
    nwCDNEngineNoticeRecord record;
    if (!nwReadEngineNotice(payload, length, record))
        return Self(self)->Reject();
    if (auto* l = Self(self)->listener_)
        l->OnEngineNotice(record, Self(self)->listenerContext_);
}

void nwCCDNLocalClientLayer::OnDown(const uint8_t* payload, uint32_t length, void* self) {
    nwCDNNetworkRecord record;
    // Network down and network up share one reader and record layout; only the command tells them
    // apart.
    if (!nwReadNetworkChange(payload, length, record))
        return Self(self)->Reject();
    if (auto* l = Self(self)->listener_)
        l->OnNetworkDown(record, Self(self)->listenerContext_);
}

void nwCCDNLocalClientLayer::OnUp(const uint8_t* payload, uint32_t length, void* self) {
    nwCDNNetworkRecord record;
    if (!nwReadNetworkChange(payload, length, record))
        return Self(self)->Reject();
    if (auto* l = Self(self)->listener_)
        l->OnNetworkUp(record, Self(self)->listenerContext_);
}

void nwCCDNLocalClientLayer::OnCompletedDetail(const uint8_t* payload, uint32_t length,
                                               void* self) {
    nwCDNFileCompletedRecord record;
    // Fills the same record type as OnCompleted, but this reader also sets detail.
    if (!nwReadFileCompletedDetail(payload, length, record))
        return Self(self)->Reject();
    if (auto* l = Self(self)->listener_)
        l->OnFileCompletedDetail(record, Self(self)->listenerContext_);
}

void nwCCDNLocalClientLayer::OnResume(const uint8_t* payload, uint32_t length, void* self) {
    uint32_t serial = 0;
    if (!nwReadResumeQuestion(payload, length, serial))
        return Self(self)->Reject();
    // The resume question carries only a serial, and this is the one listener call made without
    // the context.
    if (auto* l = Self(self)->listener_)
        l->OnResumeQuestion(serial);
}

void nwCCDNLocalClientLayer::OnState(const uint8_t* payload, uint32_t length, void* self) {
    uint32_t value = 0;
    if (!nwReadEngineState(payload, length, value))
        return Self(self)->Reject();
    if (auto* l = Self(self)->listener_)
        l->OnEngineStateMessage(value, Self(self)->listenerContext_);
}
