/*
 * Derives both user answers from the process's cached SID: the number is its last subauthority,
 * the key its text form; an unreadable token gives 0 and empty text.
 */
#include <winsock2.h>
#include <windows.h>

#include <vector>

#include "platform/User.h"
#include "platform/windows/AccountSids.h"

namespace platform {

unsigned CurrentUserId() {
    std::vector<unsigned char> sid = CurrentUserSid();
    if (sid.empty())
        return 0;
    PSID p = sid.data();
    const UCHAR count = *GetSidSubAuthorityCount(p);
    // A SID with no subauthorities has no relative id, so 0.
    return count > 0 ? static_cast<unsigned>(*GetSidSubAuthority(p, count - 1u)) : 0;
}

std::string CurrentUserKey() {
    std::vector<unsigned char> sid = CurrentUserSid();
    return sid.empty() ? std::string() : SidText(sid.data());
}

}  // namespace platform
