#pragma once

// What a folder's owner and access list give to accounts other than the
// trusted ones (the user, SYSTEM, the Administrators), for the Windows files
// of the platform layer.

#include <string>

#include "platform/FolderTrust.h"

namespace platform {

struct FolderAccess {
    AccessFacts facts;
    bool ownerIsUser = false;
};

// From an open handle (READ_CONTROL) or a path; false when the security
// information cannot be read.
bool ReadFolderAccess(void* handle, FolderAccess& out);
bool ReadFolderAccess(const std::wstring& path, FolderAccess& out);

// The user's own folder that nobody else may change in any way.
inline bool IsPrivateAccess(const FolderAccess& access) {
    return access.ownerIsUser && !access.facts.othersMayAdd &&
           !access.facts.othersMayRemoveNames && !access.facts.othersMayReplace;
}

}  // namespace platform
