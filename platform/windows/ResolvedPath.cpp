#include "platform/windows/ResolvedPath.h"

#include <winsock2.h>
#include <windows.h>

#include "platform/windows/WideText.h"

namespace platform {
namespace {

// The system's final path of what exists at path, links and junctions
// resolved; empty when nothing can be opened there. A folder opens only with
// backup semantics; no access to its contents is asked for.
std::wstring OpenedFinalPath(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= final.size()) {
        // Too small: n is the size needed, its terminating zero included.
        final.resize(n);
        n = GetFinalPathNameByHandleW(h, final.data(), static_cast<DWORD>(final.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    CloseHandle(h);
    if (n == 0 || n >= final.size())
        return {};
    final.resize(n);
    return final;
}

}  // namespace

ResolvedPath ResolveExisting(std::wstring head) {
    // Only a full path: a relative one depends on the current folder.
    const bool drive = head.size() >= 3 && head[1] == L':' && head[2] == L'\\';
    const bool share = head.rfind(L"\\\\", 0) == 0;
    if (!drive && !share)
        return {};
    ResolvedPath resolved;
    for (;;) {
        while (head.size() > 3 && head.back() == L'\\')
            head.pop_back();
        resolved.existing = WithoutLongPrefix(OpenedFinalPath(head));
        if (!resolved.existing.empty())
            return resolved;
        const size_t slash = head.rfind(L'\\');
        if (slash == std::wstring::npos || slash + 1 >= head.size() || slash < 2)
            return {};
        std::wstring name = head.substr(slash + 1);
        resolved.missing =
            resolved.missing.empty() ? std::move(name) : name + L"\\" + resolved.missing;
        head.resize(slash + 1);
    }
}

}  // namespace platform
