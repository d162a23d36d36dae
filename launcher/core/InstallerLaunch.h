#pragma once

// Starting the downloaded installer at the end of the download. Downloaded
// files carry no execute bit, so what the file is decides how it starts: a
// program or a script is made executable for its owner and started directly;
// anything else (a Windows program, a document) goes to the desktop's opener.
//
// The installer is opened once, without following a link, and everything
// after that works on that handle: it must be the user's own file, match the
// digest the publisher signed for it (when there is one), and it is started
// from the handle, so a file put in its place after the download is never run.

#include <string>
#include <string_view>

#include "launcher/core/IMessageBox.h"
#include "platform/InstallerStart.h"
#include "util/Sha256.h"

namespace launcher {

enum class InstallerKind { kElf, kScript, kOther };

// From the first bytes of the file: "\x7f" "ELF" or "#!".
InstallerKind ClassifyInstaller(std::string_view head);

// "해당 경로(<path>)에 파일이 존재 하지 않습니다.", with "NULL" for an empty path.
std::string MissingInstallerText(std::string_view path);
// "해당 경로(<path>)의 파일이 변경되어 실행할 수 없습니다.": the file is not the
// one that was downloaded and checked.
std::string ChangedInstallerText(std::string_view path);

// Starts the installer at path. An empty or missing path (or one that is no
// regular file of its own, such as a folder or a link) is reported on box
// under caption (boxes without an owner: this runs on the installer thread);
// so is a file of another user, or one whose SHA-256 is not signedDigest
// (when given). A program or script is started with posix_spawn from the
// checked handle and counts as started once it runs; other files are handed
// to xdg-open by path, only while no other user can change the names in the
// folder, and the opener must succeed. True when a process was started. For a
// directly started program, *spawned (when given) receives its process id so
// the caller may reap it; it is -1 otherwise.
bool LaunchInstaller(const std::string& path, std::string_view caption, IMessageBox& box,
                     platform::ProcessId* spawned = nullptr,
                     const Sha256Digest* signedDigest = nullptr);

}  // namespace launcher
