#include "library/direct/CPlatformFileSizeCheckSession.h"

#include <string>

#include "library/api/TarvoLib.h"
#include "platform/FileSystem.h"

CPlatformFileSizeCheckSession::CPlatformFileSizeCheckSession(
    IPlatformFileSizeCheckSessionEventListener* listener)
    : CSizeCheckSession(retry::kTimeoutSeconds), listener_(listener) {}

void CPlatformFileSizeCheckSession::Start(FileEntry* entry) {
    entry_ = entry;
    SetMirrors(entry->url);
    Attempt();
}

void CPlatformFileSizeCheckSession::OnLength(int64_t length) {
    // Without a length the file could not be downloaded from this mirror
    // either; another mirror may know it.
    if (length <= 0) {
        Attempt();
        return;
    }
    // The file must fit with room to spare, the rule of every other free
    // space check of the library; a failed query counts as no room.
    if (platform::FreeBytes(entry_->folder) <= length) {
        Fail(tarvo::message::kDiskFull);
        return;
    }
    entry_->size = length;
    if (listener_)
        listener_->OnEntrySizeChecked(this);
}

void CPlatformFileSizeCheckSession::OnMirrorsExhausted() {
    Fail(tarvo::message::kDownloadFailed);
}

void CPlatformFileSizeCheckSession::OnUnreachable(bool refusedAtOnce) {
    // One failed attempt like any other. A redirect target the layer refused
    // is not asked again: the next attempt goes back to the mirror.
    if (refusedAtOnce)
        LeaveRedirect();
    Attempt();
}

void CPlatformFileSizeCheckSession::Fail(int32_t code) {
    // The checker may destroy this session inside the call; the text must
    // outlive it.
    const std::string url = entry_->url.substr(0, kMaxReportedUrl);
    if (listener_)
        listener_->OnEntrySizeCheckFailed(this, code, url.c_str());
}
