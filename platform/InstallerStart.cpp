/*
 * Reads up to n bytes from the start of an open file; an empty or unreadable file gives an empty
 * string.
 */
#include "platform/InstallerStart.h"

namespace platform {

std::string ReadFileHead(const FileHandle& file, std::size_t n) {
    const int64_t size = file.Size();
    if (size <= 0)
        return {};
    std::string head(static_cast<std::size_t>(size) < n ? static_cast<std::size_t>(size) : n, '\0');
    if (!file.ReadAt(0, head.data(), head.size()))
        return {};
    return head;
}

}  // namespace platform
