#pragma once

#include <cstddef>
#include <cstdint>

#include "library/direct/IPlatformFileSizeCheckSessionEventListener.h"
#include "library/jobcore/FileEntry.h"
#include "library/sessions/CSizeCheckSession.h"

// Finds the size of one file entry from the response header of a GET and
// checks that the file fits on the drive of the entry's folder. The entry's
// URL text is a mirror list; each mirror gets its attempts before the next is
// tried (CSizeCheckSession). Every answer short of a usable length, a host
// that cannot be reached included, is a failed attempt, so that a broken
// mirror gives way to the next; only a file that does not fit ends the check
// at once.
class CPlatformFileSizeCheckSession final : public CSizeCheckSession {
  public:
    static constexpr size_t kMaxReportedUrl = 1023;

    explicit CPlatformFileSizeCheckSession(IPlatformFileSizeCheckSessionEventListener* listener);

    // entry is not owned and must outlive the session; its size is set when
    // found. The outcome always arrives later, never inside this call.
    void Start(FileEntry* entry);

    [[nodiscard]] FileEntry* Entry() const { return entry_; }

  private:
    void OnLength(int64_t length) override;
    void OnMirrorsExhausted() override;
    void OnUnreachable(bool refusedAtOnce) override;
    void Fail(int32_t code);

    FileEntry* entry_ = nullptr;
    IPlatformFileSizeCheckSessionEventListener* listener_ = nullptr;
};
