#include "library/sessions/HttpRequest.h"

#include "ostra/norvikqos/core/cpCMutex.h"
#include "ostra/norvikqos/object/qvCGarbageCollector.h"
#include "ostra/norvikqos/http/utCUriCodec.h"
#include "ostra/norvikqos/object/qvClassFactory.h"

bool HttpRequest::Start(const char* url, nwIHttpClientExEventListener* listener,
                        const Options& options) {
    Stop(false);
    qvSmartPtr<cpCQoSContext> context;
    if (!context.CreateInstance(qvClassId::kQoSContext))
        return false;
    context_ = context;
    // The action may be unknown to the factory and Initialize fail, yet the
    // context is registered and usable (prepare may set another action): only
    // a context that is still new was refused.
    static_cast<void>(context->Initialize(
        options.actionType, qvWatch::kConnectFailed | qvWatch::kReceiveTimeout, nullptr));
    int32_t state = qvContextState::kNew;
    if (qv::Failed(context->GetState(state)) || state == qvContextState::kNew)
        return false;
    if (qv::Failed(context->SetTimeout(qvTimeoutKind::kConnect, &options.connectTimeoutSeconds)) ||
        qv::Failed(context->SetTimeout(qvTimeoutKind::kReceive, &options.receiveTimeoutSeconds)) ||
        qv::Failed(context->PushLayer(qvClassId::kHttpClientExLayer, false)))
        return false;
    layer_ = context->GetTopLayer().Query<qvIHttpClientExLayer>();
    if (!layer_)
        return false;
    if (options.prepare && !options.prepare(*context))
        return false;
    layer_->SetEventListener(listener, 0);
    if (qv::Failed(layer_->Open(url)))
        return false;
    if (options.headerName)
        layer_->SetRequestHeader(options.headerName, options.headerValue);
    layer_->SendGet();
    return true;
}

void HttpRequest::Stop(bool reportFailure) {
    if (!context_)
        return;
    qvSmartPtr<cpCQoSContext> context = std::move(context_);
    context_.Reset();
    // Fails only for a context without a host name, which the cache does not know.
    if (reportFailure)
        static_cast<void>(context->ReportAddressFailed());
    if (layer_)
        layer_->SetEventListener(nullptr, 0);
    layer_.Reset();
    // Closing answers only whether anything was still open.
    static_cast<void>(context->Close());
    qvCGarbageCollector::Instance().Defer(qvSmartPtr<>(static_cast<qvIUnknown*>(context.Get())));
}

void HttpRequest::Drop() {
    if (!context_)
        return;
    qvSmartPtr<cpCQoSContext> context = std::move(context_);
    context_.Reset();
    if (layer_)
        layer_->SetEventListener(nullptr, 0);
    layer_.Reset();
    qvCGarbageCollector::Instance().Defer(qvSmartPtr<>(static_cast<qvIUnknown*>(context.Get())));
}

std::string HttpRequest::Location(qvIHttpClientExLayer& layer) {
    qvCString raw;
    qvCString location;
    if (qv::Succeeded(layer.GetResponseHeader("Location:", raw)))
        // Both texts are UTF-8 on this system: the conversion cannot fail.
        static_cast<void>(utCUriCodec::Utf8ToAnsi(raw.CStr(), location));
    return location.IsEmpty() ? std::string() : std::string(location.CStr());
}
