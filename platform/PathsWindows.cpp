// Windows: the known folders of the shell. Paths are given in the ANSI code
// page with "/" as the separator, which every W function takes as "\".
#include <winsock2.h>
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/Paths.h"
#include "platform/windows/WideText.h"

namespace platform {
namespace {

std::string KnownFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::string folder;
    // A profile named in characters the ANSI code page lacks has no narrow
    // name: no folder rather than a "?" path that leads elsewhere.
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) {
        const std::string narrow = ExactNarrowPath(path);
        if (!narrow.empty())
            folder = WithTrailingSlash(narrow);
    }
    CoTaskMemFree(path);
    return folder;
}

}  // namespace

std::string ShownPath(std::string path) {
    // Turned in the wide text: a double-byte character's second byte may be
    // 0x5C in some code pages.
    return NarrowFromWide(WidePath(path), CP_ACP);
}

std::string HomeFolder() {
    return KnownFolder(FOLDERID_Profile);
}

std::string AppDataFolder() {
    // The roaming application data folder: the engine's folder and the log
    // live there.
    return KnownFolder(FOLDERID_RoamingAppData);
}

std::string ConfigFolder() {
    return KnownFolder(FOLDERID_RoamingAppData);
}

std::string TempFolder() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH + 1)
        return {};
    return WithTrailingSlash(NarrowPath(std::wstring_view(buffer, n)));
}

std::string CurrentFolder() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(size, L'\0');
    const DWORD n = size ? GetCurrentDirectoryW(size, folder.data()) : 0;
    if (n == 0 || n >= size)
        return {};
    folder.resize(n);
    return WithTrailingSlash(NarrowPath(folder));
}

std::string ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return NarrowPath(buffer);
        }
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string ExecutableFolder() {
    const std::string path = ExecutablePath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ProgramFolder() {
    // Where the program is installed is where it runs from.
    return ExecutableFolder();
}

}  // namespace platform
