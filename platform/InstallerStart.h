#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/FileHandle.h"

// Starting a downloaded installer as the desktop would, from the file the
// launcher checked. On Linux a program is started directly with posix_spawn
// from the handle it was checked through, and anything else goes to
// xdg-open. On Windows a program is started with CreateProcessW by its path
// while the checked handle, which shares no write or delete access, keeps the
// file from being changed, renamed or removed; anything else goes to
// ShellExecuteExW with the "open" verb.
namespace platform {

// The system's process id; -1 for none.
using ProcessId = std::int64_t;

// The first bytes of the open file, at most n; empty when it cannot be read.
std::string ReadFileHead(const FileHandle& file, std::size_t n);

// Gives the open file its owner's execute bit (downloads carry none) and
// starts it as a program without arguments, without waiting for it. The
// program is executed from the handle, whatever path names now; path is
// what it sees as its name. The process id, or -1 when it could not start.
ProcessId StartProgramFile(const FileHandle& file, const std::string& path);

// The same for a script with a "#!" line: its interpreter is started with
// the script read from the handle (Windows runs no such script: -1). A POSIX shell sees path as its $0, so
// that the script finds its folder as if started by path; any other
// interpreter is given the handle's name (/dev/fd/N).
ProcessId StartScriptFile(const FileHandle& file, const std::string& path);

// path still names the very file held open, and no other user can change
// the names in its folder (or above it): handing path on then hands on the
// checked file.
bool PathLeadsToFile(const FileHandle& file, const std::string& path);

// Hands the file to the desktop's opener and waits for the opener's answer:
// true when a handler took the file.
bool OpenWithDesktop(const std::string& path);

}  // namespace platform
