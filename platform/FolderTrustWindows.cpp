#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/FolderTrust.h"
#include "platform/windows/FolderAccess.h"
#include "platform/windows/WideText.h"

namespace platform {
namespace {

// The deepest existing part of folder with every link resolved (the
// system's final path of an open handle), and whether that is the whole
// folder.
std::wstring ExistingResolvedPart(std::wstring head, bool& whole) {
    whole = true;
    for (;;) {
        while (head.size() > 3 && head.back() == L'\\')
            head.pop_back();
        HANDLE h = CreateFileW(head.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            wchar_t buffer[32768];
            const DWORD n = GetFinalPathNameByHandleW(h, buffer, 32768, FILE_NAME_NORMALIZED);
            CloseHandle(h);
            if (n == 0 || n >= 32768)
                return {};
            return std::wstring(buffer, n);
        }
        whole = false;
        const size_t slash = head.rfind(L'\\');
        if (slash == std::wstring::npos || slash + 1 >= head.size())
            return {};
        head.resize(slash + 1);
    }
}

// Where the root of a resolved path ends: "C:\" or "\\server\share\".
size_t RootLength(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':')
        return 3;
    if (path.rfind(L"\\\\", 0) == 0) {
        size_t at = path.find(L'\\', 2);
        at = at == std::wstring::npos ? at : path.find(L'\\', at + 1);
        return at == std::wstring::npos ? path.size() : at + 1;
    }
    return 0;
}

}  // namespace

FolderTrust CheckFolderTrust(const std::string& folder) {
    const std::wstring wide = WidePath(folder);
    // Only a full path: a relative one depends on the current folder.
    const bool drive = wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\';
    const bool share = wide.rfind(L"\\\\", 0) == 0;
    if (!drive && !share)
        return FolderTrust::kUnknown;
    bool whole = true;
    const std::wstring resolved = WithoutLongPrefix(ExistingResolvedPart(wide, whole));
    const size_t root = RootLength(resolved);
    if (resolved.empty() || root == 0)
        return FolderTrust::kUnknown;
    std::vector<AccessFacts> chain;
    // The root first, then every prefix ending before a "\", then the whole.
    for (size_t end = root;;) {
        FolderAccess access;
        if (!ReadFolderAccess(resolved.substr(0, end), access))
            return FolderTrust::kUnknown;
        chain.push_back(access.facts);
        if (end >= resolved.size())
            break;
        const size_t next = resolved.find(L'\\', end);
        end = next == std::wstring::npos ? resolved.size() : next + 1;
    }
    return JudgeAccessChain(chain, whole);
}

}  // namespace platform
