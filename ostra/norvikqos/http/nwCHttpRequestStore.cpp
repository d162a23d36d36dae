/*
 * Collects one HTTP request's headers, query parameters and body length until the first Build.
 * Build then creates a GET or POST header builder, replays the stored entries into it in the order
 * they were stored, and writes the header text. Once builder_ exists, the setters forward to the
 * builder and Build refuses to run again; BuildTrailer works only after a builder has been
 * created.
 */
#include "ostra/norvikqos/http/nwCHttpRequestStore.h"

#include <strings.h>

#include "ostra/norvikqos/http/nwCHttpGETHeaderBuilder.h"
#include "ostra/norvikqos/http/nwCHttpPOSTHeaderBuilder.h"

namespace {

// Adds or replaces an entry; the same name rule as the builders, so that what
// is stored is what will be sent.
template <class Entry>
void Store(std::vector<Entry>& list, const char* name, const char* value) {
    // Names match without regard to ASCII case: setting "Accept" and then "accept" leaves one
    // entry, in the first one's place, holding the second value.
    for (auto& entry : list) {
        if (strcasecmp(entry.name.CStr(), name) == 0) {
            entry.value.Assign(value);
            return;
        }
    }
    Entry entry;
    entry.name.Assign(name);
    entry.value.Assign(value);
    list.push_back(std::move(entry));
}

}  // namespace

qvResult nwCHttpRequestStore::SetHeader(const char* name, const char* value) {
    if (builder_)
        return builder_->AddHeader(name, value);
    // These are the builder's own validity checks, so a stored header meets the same rules it will
    // face when Build replays it.
    if (!nwCHttpRequestHeaderBuilder::IsValidHeaderName(name) ||
        !nwCHttpRequestHeaderBuilder::IsValidHeaderValue(value))
        return qv::kLayerFail;
    Store(headers_, name, value);
    return qv::kLayerOk;
}

qvResult nwCHttpRequestStore::SetQueryParameter(const char* name, const char* value) {
    if (builder_)
        return builder_->SetQueryParameter(name, value);
    // A query parameter needs only a non-empty name and a non-null value; an empty value is
    // stored.
    if (!name || !*name || !value)
        return qv::kLayerFail;
    Store(queries_, name, value);
    return qv::kLayerOk;
}

void nwCHttpRequestStore::SetBodyLength(int64_t length) {
    bodyLength_ = length;
    if (builder_)
        builder_->SetContentLength(length);
}

bool nwCHttpRequestStore::Build(nwEHttpRequestType type, qvCString& out) {
    // builder_ is kept even when a later step of a first Build fails, so every further call
    // returns false here.
    if (builder_)
        return false;
    switch (type) {
        case nwEHttpRequestType::kGet:
            builder_ = std::make_unique<nwCHttpGETHeaderBuilder>();
            break;
        case nwEHttpRequestType::kPost:
            builder_ = std::make_unique<nwCHttpPOSTHeaderBuilder>();
            break;
        default:
            return false;
    }
    // A header or parameter the builder refuses would leave the request
    // without it: such a request is not built at all.
    for (const auto& header : headers_)
        if (qv::Failed(builder_->AddHeader(header.name.CStr(), header.value.CStr())))
            return false;
    for (const auto& query : queries_)
        if (qv::Failed(builder_->SetQueryParameter(query.name.CStr(), query.value.CStr())))
            return false;
    builder_->SetContentLength(bodyLength_);
    builder_->BuildHeader(out);
    return true;
}

bool nwCHttpRequestStore::BuildTrailer(qvCString& out) {
    if (!builder_)
        return false;
    builder_->BuildTrailer(out);
    return true;
}
