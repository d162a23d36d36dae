/*
 * Resolves the path's deepest existing part, appends the missing rest after one backslash, and
 * returns it narrowed; empty when no part exists.
 */
#include <string>

#include "platform/FinalPath.h"
#include "platform/windows/ResolvedPath.h"
#include "platform/windows/WideText.h"

namespace platform {

std::string FinalPath(const std::string& path) {
    const ResolvedPath resolved = ResolveExisting(WidePath(path));
    if (resolved.existing.empty())
        return {};
    std::wstring final = resolved.existing;
    if (!resolved.missing.empty())
        final += (final.back() == L'\\' ? L"" : L"\\") + resolved.missing;
    return ExactNarrowPath(final);
}

}  // namespace platform
