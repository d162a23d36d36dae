#pragma once

// Where a full Windows path leads, as far as it exists, for the files of the
// platform layer that judge a folder by its real place.

#include <string>

namespace platform {

struct ResolvedPath {
    // The deepest part that exists, every link and junction in it resolved
    // (the system's final path of an open handle, "\\?\" taken off); empty
    // when the path is not a full one (drive or share) or nothing of it opens.
    std::wstring existing;
    // The names below it that do not exist yet, "\"-separated; empty when the
    // whole path exists.
    std::wstring missing;
};

ResolvedPath ResolveExisting(std::wstring path);

}  // namespace platform
