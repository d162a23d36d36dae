// Sending: the queue of copied chunks and the loop that pumps the current one.
#include <cstring>

#include "ostra/norvikqos/core/cpCQoSContext.h"

using Life = cpEContextLife;
using Pump = cpEContextPump;

qvResult cpCQoSContext::Send(const void* data, uint32_t length) {
    if (life_ == Life::kConnectFailed || IsShut())
        return qv::kOk;
    if (length > 0 && !data)
        return qv::kFail;
    cpQoSChunk chunk;
    chunk.data = std::make_unique_for_overwrite<uint8_t[]>(length ? length : 1);
    if (length)
        std::memcpy(chunk.data.get(), data, length);
    chunk.length = length;
    queue_.push_back(std::move(chunk));
    TakeNextChunk();
    if (!SendLoop())
        // Only queues the error event, which has no failure of its own.
        static_cast<void>(RaiseError());
    return qv::kOk;
}

void cpCQoSContext::TakeNextChunk() {
    if (!current_.IsEmpty())
        return;
    if (queue_.empty() && (watch_ & qvWatch::kSendDrained))
        GiveEventToLayers(qvContextEvent::kSendDrained);
    if (current_.IsEmpty() && !queue_.empty()) {
        current_ = std::move(queue_.front());
        queue_.pop_front();
    }
}

bool cpCQoSContext::SendLoop() {
    // Only connected, and not from inside the loop itself (a layer told that
    // the queue ran empty may send more).
    if (!record_ || current_.IsEmpty() || life_ != Life::kConnected || pump_ == Pump::kSending)
        return true;
    SetPump(Pump::kSending);
    bool ok = true;
    while (action_ && record_) {
        int32_t sent = 0;
        ok = action_->SendPump(sent);
        if ((watch_ & qvWatch::kCountSent) && sent >= 0)
            sendMeter_.Count(static_cast<uint32_t>(sent));
        if (!current_.IsEmpty() && current_.position == current_.length)
            current_.Reset();
        if (!ok || !current_.IsEmpty())
            break;  // a partly sent chunk continues at the next writable event
        TakeNextChunk();
        if (current_.IsEmpty())
            break;
    }
    if (life_ == Life::kConnected && pump_ == Pump::kSending)
        SetPump(Pump::kIdle);
    return ok;
}

void cpCQoSContext::OnWritable() {
    TakeNextChunk();
    if (!SendLoop())
        // Only queues the error event, which has no failure of its own.
        static_cast<void>(RaiseError());
}

qvResult cpCQoSContext::GetSendBuffer(const uint8_t** data, uint32_t* length) {
    if (data)
        *data = current_.data.get();
    if (length)
        *length = current_.length;
    return qv::kOk;
}

qvResult cpCQoSContext::GetQueuedBytes(uint32_t& count) {
    uint64_t total = 0;
    for (const auto& chunk : queue_)
        total += chunk.length - chunk.position;
    count = total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
    return qv::kOk;
}
