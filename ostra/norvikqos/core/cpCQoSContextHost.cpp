// Host names: the lookup a connect may wait for, and what the host address
// cache learns from the connection.
#include <cstring>

#include "ostra/norvikqos/core/cpCHostCache.h"
#include "ostra/norvikqos/core/cpCQoSContext.h"

using Life = cpEContextLife;

qvResult cpCQoSContext::ConnectHost(const char* hostName, uint16_t port) {
    if (life_ != Life::kSocketReady || !hostName || !*hostName || qv::Failed(SetHostName(hostName)))
        return qv::kFail;
    uint32_t ip = 0;
    // The answer finds the context through a weak reference: it may come
    // after the context has stopped waiting, or after its last reference went.
    const cpEHostLookup found = cpCHostCache::Instance().Lookup(
        hostName, port, ip, [context = qvWeakPtr<cpCQoSContext>(this)](bool resolved, uint32_t answer) {
            if (const qvSmartPtr<cpCQoSContext> held = context.Lock())
                held->OnHostResolved(resolved, answer);
        });
    qvResult result = qv::kOk;
    if (found == cpEHostLookup::kNoAddress) {
        result = qv::kFail;
    } else if (found == cpEHostLookup::kAddress) {
        remote_ = cpAddress{ip, port};
        result = Connect(remote_);
    } else {
        remote_ = cpAddress{ip, port};
        waitingForHost_ = true;
        EnterLife(Life::kResolving);
        // A name server that never answers ends the attempt like a connect
        // that never completes.
        StartConnectTimer();
    }
    return result;
}

void cpCQoSContext::OnHostResolved(bool resolved, uint32_t ip) {
    if (!waitingForHost_ || life_ != Life::kResolving)
        return;
    if (!resolved) {
        OnHostUnreachable();
    } else {
        StopWaitingForHost();
        StopConnectTimer();
        remote_.ip = ip;
        EnterLife(Life::kSocketReady);
        // The connect gets its own timeout, as one started with an address
        // has. Nobody waits for its answer here: a failure at once closes the
        // context through event 32.
        static_cast<void>(Connect(remote_));
    }
}

void cpCQoSContext::StopWaitingForHost() {
    waitingForHost_ = false;
}

qvResult cpCQoSContext::SetRemoteAddress(const cpAddress& address) {
    remote_ = address;
    return qv::kOk;
}

qvResult cpCQoSContext::GetRemoteAddress(const cpAddress*& address) {
    address = &remote_;
    return qv::kOk;
}

qvResult cpCQoSContext::GetHostName(const char** name) {
    if (!name)
        return qv::kFail;
    *name = hostName_;
    return qv::kOk;
}

qvResult cpCQoSContext::SetHostName(const char* name) {
    if (!name)
        return qv::kFail;
    const size_t length = strnlen(name, kHostNameSize);
    if (length >= kHostNameSize)
        return qv::kFail;
    std::memcpy(hostName_, name, length + 1);
    return qv::kOk;
}

qvResult cpCQoSContext::ReportAddressGood() {
    if (!hostName_[0] || remote_.ip == 0 || remote_.port == 0)
        return qv::kFail;
    cpCHostCache::Instance().ReportAddressGood(hostName_, remote_.port, remote_.ip);
    return qv::kOk;
}

qvResult cpCQoSContext::ReportAddressFailed() {
    if (!hostName_[0] || remote_.ip == 0 || remote_.port == 0)
        return qv::kFail;
    cpCHostCache::Instance().ReportAddressFailed(hostName_, remote_.port, remote_.ip);
    return qv::kOk;
}
