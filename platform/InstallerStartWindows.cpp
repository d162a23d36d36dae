// Windows: a program is started by its path, since the system starts none
// from a handle. The checked handle, which shares no write or delete access,
// is held over the start, so that the file under the path cannot be
// changed, renamed or removed in between; the path is checked to lead to
// that very file right before.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "platform/FolderTrust.h"
#include "platform/InstallerStart.h"
#include "platform/windows/NativeFile.h"
#include "platform/windows/WideText.h"

namespace platform {
namespace {

struct FileId {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
};

bool IdOf(HANDLE h, FileId& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info))
        return false;
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// path itself (not what a reparse point there leads to) is the held file.
bool SameFile(const FileHandle& file, const std::string& path) {
    FileId held;
    if (!file.IsValid() || !IdOf(static_cast<HANDLE>(NativeFile::Handle(file)), held))
        return false;
    HANDLE named = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    FileId id;
    const bool same = IdOf(named, id) && id.volume == held.volume && id.high == held.high &&
                      id.low == held.low;
    CloseHandle(named);
    return same;
}

}  // namespace

ProcessId StartProgramFile(const FileHandle& file, const std::string& path) {
    if (!SameFile(file, path))
        return -1;
    const std::wstring program = WidePath(path);
    // The command line is the quoted program name alone: no arguments.
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return -1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<ProcessId>(process.dwProcessId);
}

ProcessId StartScriptFile(const FileHandle& /*file*/, const std::string& /*path*/) {
    // No "#!" script runs on Windows by itself.
    return -1;
}

bool PathLeadsToFile(const FileHandle& file, const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return SameFile(file, path) && slash != std::string::npos &&
           CheckFolderTrust(path.substr(0, slash + 1)) == FolderTrust::kTrusted;
}

bool OpenWithDesktop(const std::string& path) {
    const std::wstring file = WidePath(path);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The answer once the shell has handed the file on, not before.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    const bool taken = ShellExecuteExW(&info);
    if (info.hProcess)
        CloseHandle(info.hProcess);
    return taken;
}

}  // namespace platform
