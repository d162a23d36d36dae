/*
 * Judges a folder on Windows by resolving its existing part, reading the access facts of the root
 * and of each deeper prefix, and judging that chain with JudgeAccessChain.
 */
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/FolderTrust.h"
#include "platform/windows/FolderAccess.h"
#include "platform/windows/ResolvedPath.h"
#include "platform/windows/WideText.h"

namespace platform {
namespace {

// Where the root of a resolved path ends: "C:\" or "\\server\share\".
size_t RootLength(const std::wstring& path) {
    // A drive path such as "C:\x" has a three-character root.
    if (path.size() >= 3 && path[1] == L':')
        return 3;
    if (path.rfind(L"\\\\", 0) == 0) {
        size_t at = path.find(L'\\', 2);
        // For "\\srv\share\x" the backslash after the share name ends the root: length 12; with
        // none, the whole path is root.
        at = at == std::wstring::npos ? at : path.find(L'\\', at + 1);
        return at == std::wstring::npos ? path.size() : at + 1;
    }
    return 0;
}

}  // namespace

FolderTrust CheckFolderTrust(const std::string& folder) {
    const ResolvedPath real = ResolveExisting(WidePath(folder));
    const std::wstring& resolved = real.existing;
    const bool whole = real.missing.empty();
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
        // Each prefix past the root keeps its trailing backslash: "C:\a\b" gives "C:\", "C:\a\",
        // then "C:\a\b".
        const size_t next = resolved.find(L'\\', end);
        end = next == std::wstring::npos ? resolved.size() : next + 1;
    }
    return JudgeAccessChain(chain, whole);
}

}  // namespace platform
