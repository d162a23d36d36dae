#include "platform/windows/FolderAccess.h"

#include <winsock2.h>
#include <windows.h>
#include <aclapi.h>

#include "platform/windows/AccountSids.h"

namespace platform {
namespace {

constexpr ACCESS_MASK kAdd = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | GENERIC_WRITE | GENERIC_ALL;
constexpr ACCESS_MASK kRemoveNames =
    FILE_DELETE_CHILD | GENERIC_ALL;
constexpr ACCESS_MASK kReplace = DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;

// Allowing entries only: a denying entry could take a right away again, but
// counting the right as given refuses a folder rather than trusting it.
void Judge(PSID owner, PACL dacl, FolderAccess& out) {
    out.ownerIsUser = IsCurrentUser(owner);
    out.facts.ownerTrusted = IsTrustedAccount(owner);
    if (!dacl) {
        // No access list at all: everybody may do everything.
        out.facts.othersMayAdd = out.facts.othersMayRemoveNames = out.facts.othersMayReplace =
            true;
        return;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // An entry only handed down to what is made inside does not apply here.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (IsTrustedAccount(&allowed->SidStart))
            continue;
        out.facts.othersMayAdd |= (allowed->Mask & kAdd) != 0;
        out.facts.othersMayRemoveNames |= (allowed->Mask & kRemoveNames) != 0;
        out.facts.othersMayReplace |= (allowed->Mask & kReplace) != 0;
    }
}

}  // namespace

bool ReadFolderAccess(void* handle, FolderAccess& out) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(static_cast<HANDLE>(handle), SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    out = FolderAccess{};
    Judge(owner, dacl, out);
    LocalFree(descriptor);
    return true;
}

bool ReadFolderAccess(const std::wstring& path, FolderAccess& out) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    out = FolderAccess{};
    Judge(owner, dacl, out);
    LocalFree(descriptor);
    return true;
}

}  // namespace platform
