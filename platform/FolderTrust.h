#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whether another user of the machine can change what a folder path leads
// to: put a name of its own into the folder (a link to one of our files, a
// program in place of ours) or swap the folder or one above it for another.
namespace platform {

enum class FolderTrust {
    // Nobody but the user (and the administrator) can change anything along
    // the path.
    kTrusted,
    // The folder itself is the user's and sticky (like /tmp): others may add
    // names of their own to it, but cannot remove, rename or replace the
    // user's. Everything above it is trusted.
    kSharedSticky,
    // Another user owns the folder or one above it, or can write into one of
    // them without the sticky bit holding it back.
    kOthersCanWrite,
    // The path could not be looked at.
    kUnknown,
};

// What the system says of one folder along a path.
struct FolderFacts {
    uint32_t owner = 0;
    uint32_t mode = 0;  // permission bits, sticky bit included
    // The folder's group holds nobody but the user (the user's private
    // group), so its write permission gives no other user anything.
    bool groupIsUsersOwn = false;
};

// The judgement over a path's folders, from "/" down to the deepest one that
// exists. folderExists says whether that deepest one is the folder itself
// (otherwise it is an ancestor below which the user will make the rest).
// user is the user's id; the administrator (0) is trusted as its owner.
FolderTrust JudgeFolderChain(const std::vector<FolderFacts>& chain, bool folderExists,
                             uint32_t user);

// The same for a folder on this machine, links along it resolved.
FolderTrust CheckFolderTrust(const std::string& folder);

}  // namespace platform
