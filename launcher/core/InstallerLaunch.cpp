#include "launcher/core/InstallerLaunch.h"

#include <algorithm>
#include <vector>

#include "launcher/core/DownloaderTexts.h"
#include "library/common/Log.h"
#include "platform/FileHandle.h"
#include "platform/Paths.h"

namespace launcher {
namespace {

// The handle's bytes hashed from the start: what will be started is what
// is checked.
bool HandleMatches(const platform::FileHandle& file, const Sha256Digest& expected) {
    const int64_t size = file.Size();
    if (size < 0)
        return false;
    CSha256 hash;
    std::vector<char> buffer(1 << 20);
    for (int64_t offset = 0; offset < size;) {
        const size_t chunk = static_cast<size_t>(
            std::min<int64_t>(size - offset, static_cast<int64_t>(buffer.size())));
        if (!file.ReadAt(static_cast<uint64_t>(offset), buffer.data(), chunk))
            return false;
        hash.Update(buffer.data(), chunk);
        offset += static_cast<int64_t>(chunk);
    }
    return hash.Final() == expected;
}

std::string WithPath(std::string_view pattern, std::string_view path) {
    std::string text(pattern);
    const size_t mark = text.find("%s");
    if (mark != std::string::npos)
        text.replace(mark, 2, path);
    return text;
}

}  // namespace

InstallerKind ClassifyInstaller(std::string_view head) {
    if (head.size() >= 4 && head.substr(0, 4) == std::string_view("\x7f"
                                                                  "ELF",
                                                                  4))
        return InstallerKind::kElf;
    if (head.size() >= 2 && head.substr(0, 2) == "#!")
        return InstallerKind::kScript;
    return InstallerKind::kOther;
}

std::string MissingInstallerText(std::string_view path) {
    return WithPath(text::kInstallerMissing,
                    path.empty() ? std::string("NULL") : platform::ShownPath(std::string(path)));
}

std::string ChangedInstallerText(std::string_view path) {
    return WithPath(text::kInstallerChanged, platform::ShownPath(std::string(path)));
}

bool LaunchInstaller(const std::string& path, std::string_view caption, IMessageBox& box,
                     platform::ProcessId* spawned, const Sha256Digest* signedDigest) {
    if (spawned)
        *spawned = -1;
    // A folder is no installer either (it would only open a file manager),
    // and neither is a link, which may lead anywhere.
    const platform::FileHandle file =
        path.empty() ? platform::FileHandle() : platform::FileHandle::OpenForReadingNoFollow(path);
    if (!file.IsValid()) {
        box.Show(caption, MissingInstallerText(path), MessageButtons::kOk);
        return false;
    }
    // Another user's file in its place was not downloaded by this user.
    if (!file.IsOwnedByUser()) {
        WriteLogFormat("[Launcher] Installer refused, not the user's own file : %s", path.c_str());
        box.Show(caption, ChangedInstallerText(path), MessageButtons::kOk);
        return false;
    }
    if (signedDigest && !HandleMatches(file, *signedDigest)) {
        WriteLogFormat("[Launcher] Installer refused, not the signed file : %s", path.c_str());
        box.Show(caption, ChangedInstallerText(path), MessageButtons::kOk);
        return false;
    }
    const InstallerKind kind = ClassifyInstaller(platform::ReadFileHead(file, 4));
    if (kind != InstallerKind::kOther) {
        const platform::ProcessId pid = kind == InstallerKind::kScript
                                            ? platform::StartScriptFile(file, path)
                                            : platform::StartProgramFile(file, path);
        if (spawned)
            *spawned = pid;
        return pid > 0;
    }
    // The opener takes a path, not a handle: the path is handed on only while
    // it still names the checked file and nobody else can change that.
    if (!platform::PathLeadsToFile(file, path)) {
        WriteLogFormat("[Launcher] Installer refused, its folder is not the user's alone : %s",
                       path.c_str());
        box.Show(caption, ChangedInstallerText(path), MessageButtons::kOk);
        return false;
    }
    return platform::OpenWithDesktop(path);
}

}  // namespace launcher
