/*
 * Holds a job's identity, its files and the records passed between the worker and host threads.
 * files_ owns each entry through a unique_ptr, and fileMap_ indexes the entries by a case-folded
 * local path, so the map's raw pointers stay valid while the job lives. Status, records, queues
 * and messages are read and written only under recordsMutex_; the file list and the plain state
 * fields are not guarded by it.
 */
#include "library/jobcore/CJob.h"

#include <cstring>
#include <utility>

namespace {

// Copies at most max bytes and then terminates, so out needs max + 1 bytes. A null text leaves out
// as it was, zeroed by the member initialisers.
void CopyCut(char* out, size_t max, const char* text) {
    if (!text)
        return;
    const size_t n = strnlen(text, max);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

CJob::CJob(JobHandle handle, int32_t serial, const char* kind, const char* name, HostLink host)
    : handle_(handle), serial_(serial), host_(host) {
    CopyCut(kind_, kKindMax, kind);
    CopyCut(name_, kNameMax, name);
}

std::string CJob::Key(const std::string& localPath) {
    std::string key = localPath;
    // Only ASCII A-Z are folded: "Data/File.BIN" becomes "data/file.bin", and every other byte
    // passes unchanged.
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

FileEntry* CJob::FindFile(const std::string& localPath) {
    const auto it = fileMap_.find(Key(localPath));
    return it == fileMap_.end() ? nullptr : it->second;
}

bool CJob::AddFile(std::unique_ptr<FileEntry> entry) {
    auto [it, inserted] = fileMap_.emplace(Key(entry->LocalPath()), entry.get());
    // A path that differs only in letter case counts as a duplicate; the rejected entry is
    // destroyed when the parameter goes out of scope.
    if (!inserted)
        return false;
    files_.push_back(std::move(entry));
    return true;
}

JobStatus CJob::Status() const {
    std::lock_guard lock(recordsMutex_);
    return status_;
}

void CJob::SetStatus(const JobStatus& status) {
    std::lock_guard lock(recordsMutex_);
    status_ = status;
}

void CJob::PutSizeRecord(const JobSizeRecord& record) {
    std::lock_guard lock(recordsMutex_);
    sizeRecord_ = record;
}

std::optional<JobSizeRecord> CJob::TakeSizeRecord() {
    std::lock_guard lock(recordsMutex_);
    // exchange empties the slot, so a second take without a new put returns nullopt.
    return std::exchange(sizeRecord_, std::nullopt);
}

void CJob::PutResultRecord(const JobResultRecord& record) {
    std::lock_guard lock(recordsMutex_);
    resultRecord_ = record;
}

std::optional<JobResultRecord> CJob::TakeResultRecord() {
    std::lock_guard lock(recordsMutex_);
    return std::exchange(resultRecord_, std::nullopt);
}

void CJob::PushCompletedFile(const CompletedFileRecord& record) {
    std::lock_guard lock(recordsMutex_);
    completedFiles_.push_back(record);
}

std::optional<CompletedFileRecord> CJob::TakeCompletedFile() {
    std::lock_guard lock(recordsMutex_);
    if (completedFiles_.empty())
        return std::nullopt;
    CompletedFileRecord record = completedFiles_.front();
    completedFiles_.pop_front();
    return record;
}

void CJob::PushMessage(int32_t code, const char* text) {
    // The message is built before the mutex is taken, so only the push happens under it.
    StoredMessage message;
    message.code = code;
    if (text && *text)
        message.text.emplace(text);
    std::lock_guard lock(recordsMutex_);
    messages_.push_back(std::move(message));
}

int32_t CJob::PeekMessageLength() {
    std::lock_guard lock(recordsMutex_);
    // Text "abc" gives 4, leaving room for the terminator.
    messageRoom_ = messages_.empty() || !messages_.front().text ? 0
                                                                : messages_.front().text->size() + 1;
    return static_cast<int32_t>(messageRoom_);
}

bool CJob::TakeMessage(int32_t& code, std::string& text, bool& hasText, bool wantsText) {
    std::lock_guard lock(recordsMutex_);
    if (messages_.empty())
        return false;
    // Example: a length call on an empty queue stores 0, so a "hi" pushed afterwards needs 3 and
    // waits. wantsText false skips this check.
    StoredMessage& front = messages_.front();
    // A message queued after the host asked for the length would not fit what
    // the host allocated: it waits for the host's next length call.
    if (wantsText && front.text && front.text->size() + 1 > messageRoom_)
        return false;
    // Clearing the room means each length call allows one text-wanting take.
    messageRoom_ = 0;
    code = front.code;
    hasText = front.text.has_value();
    if (hasText)
        text = std::move(*front.text);
    messages_.pop_front();
    return true;
}
