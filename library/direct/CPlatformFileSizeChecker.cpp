/*
 * Finds the job's unknown sizes. Check copies each entry of size -1 into entries_ and sums the
 * rest, then StartSessions keeps up to kMaxRunning sessions busy. Each success removes its session
 * and starts the next, and Finish adds both groups into one result. The first failure drops every
 * running session and reports once.
 */
#include "library/direct/CPlatformFileSizeChecker.h"

#include <algorithm>

#include "library/jobcore/CJob.h"

CPlatformFileSizeChecker::~CPlatformFileSizeChecker() {
    // The listener is cleared first, so nothing reports while the sessions are being destroyed.
    listener_ = nullptr;
    running_.clear();
}

void CPlatformFileSizeChecker::Check(const CJob& job) {
    std::vector<const FileEntry*> entries;
    entries.reserve(job.FileCount());
    for (size_t i = 0; i < job.FileCount(); ++i)
        entries.push_back(&job.File(i));
    Check(entries);
}

void CPlatformFileSizeChecker::Check(const std::vector<const FileEntry*>& entries) {
    // Sessions of a previous check go before entries_, which they point into, is cleared.
    running_.clear();
    entries_.clear();
    next_ = 0;
    completed_ = 0;
    failed_ = false;
    knownSizeTotal_ = 0;
    knownDownloadedTotal_ = 0;
    knownCount_ = 0;
    for (const FileEntry* entry : entries) {
        // Example: sizes -1, 500 and 200 give one copy to check, knownSizeTotal_ 700 and
        // knownCount_ 2.
        if (entry->size == -1) {
            entries_.push_back(*entry);
        } else {
            knownSizeTotal_ += entry->size;
            knownDownloadedTotal_ += entry->BytesPresent();
            ++knownCount_;
        }
    }
    if (entries_.empty()) {
        Finish();
        return;
    }
    StartSessions();
}

void CPlatformFileSizeChecker::StartSessions() {
    while (static_cast<size_t>(next_) < entries_.size() && running_.size() < kMaxRunning) {
        running_.push_back(std::make_unique<CPlatformFileSizeCheckSession>(this));
        running_.back()->Start(&entries_[static_cast<size_t>(next_++)]);
    }
    // Reached by the last OnEntrySizeChecked, when every copy has its size and no session is left
    // to start.
    if (static_cast<size_t>(completed_) == entries_.size())
        Finish();
}

void CPlatformFileSizeChecker::OnEntrySizeChecked(CPlatformFileSizeCheckSession* session) {
    const auto it = std::find_if(running_.begin(), running_.end(),
                                 [session](const auto& held) { return held.get() == session; });
    // A session that is no longer held, as after a failure, changes nothing.
    if (it == running_.end())
        return;
    running_.erase(it);
    ++completed_;
    StartSessions();
}

void CPlatformFileSizeChecker::OnEntrySizeCheckFailed(CPlatformFileSizeCheckSession*, int32_t code,
                                                      const char* url) {
    if (failed_)
        return;
    failed_ = true;
    // The check can no longer complete, so the other sessions would only hold
    // connections. url lives on the failing session's stack, not in it.
    running_.clear();
    if (listener_)
        listener_->OnSizeCheckFailed(context_, code, url);
}

void CPlatformFileSizeChecker::Finish() {
    SizeCheckResult result;
    for (const FileEntry& entry : entries_) {
        result.totalSize += entry.size;
        result.totalDownloaded += entry.BytesPresent();
    }
    result.totalSize += knownSizeTotal_;
    result.totalDownloaded += knownDownloadedTotal_;
    // Checked copies plus entries whose size was already known; 1 + 2 = 3 in the example above.
    result.entryCount = static_cast<int32_t>(entries_.size()) + knownCount_;
    if (listener_)
        listener_->OnSizeCheckComplete(context_, result);
}
