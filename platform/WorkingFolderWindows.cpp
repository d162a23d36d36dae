/*
 * Reads the current folder as wide text, narrows it with forward slashes and adds a trailing
 * slash; it is empty on failure.
 */
#include <winsock2.h>
#include <windows.h>

#include <string>

#include "platform/Paths.h"
#include "platform/WorkingFolder.h"
#include "platform/windows/WideText.h"

namespace platform {

std::string WorkingFolder() {
    // With no buffer the call reports the size needed, terminator included.
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0)
        return {};
    std::wstring folder(size, L'\0');
    const DWORD n = GetCurrentDirectoryW(size, folder.data());
    // A result that no longer fits means the folder changed between the two calls.
    if (n == 0 || n >= size)
        return {};
    folder.resize(n);
    return WithTrailingSlash(NarrowPath(folder));
}

}  // namespace platform
