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

// What the system says of one folder along a path where access is given by
// access lists (Windows): an account is trusted when it is the user, SYSTEM
// or the Administrators; every other account that an allowing entry names
// counts as another.
struct AccessFacts {
    bool ownerTrusted = false;
    // Another account may add files or folders to it.
    bool othersMayAdd = false;
    // Another account may remove or rename names in it (delete-child), or
    // write the folder's own data or attributes.
    bool othersMayRemoveNames = false;
    // Another account may delete or rename the folder itself, or change its
    // access list or owner (and so give itself any other right).
    bool othersMayReplace = false;
};

// The judgement over such a chain, from the drive's root down, as
// JudgeFolderChain does for permission bits. A folder where others may only
// add names (a drive's root) is above the folder as the sticky bit is: it
// cannot have the user's names taken away. The folder itself is refused
// when anybody else may add, remove or replace anything in it.
FolderTrust JudgeAccessChain(const std::vector<AccessFacts>& chain, bool folderExists);

// The same for a folder on this machine, links along it resolved.
FolderTrust CheckFolderTrust(const std::string& folder);

}  // namespace platform
