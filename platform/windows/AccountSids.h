#pragma once

// The accounts that folder and file checks trust on Windows, for the
// Windows files of the platform layer. SIDs are passed as the system's PSID
// (void* here, so that this header needs no system header).

#include <string>
#include <vector>

namespace platform {

// The SID of the process's user (from its token), as bytes; empty when the
// token cannot be read.
const std::vector<unsigned char>& CurrentUserSid();

// sid is the process's user.
bool IsCurrentUser(void* sid);
// sid is the process's user, SYSTEM or the Administrators group: the
// accounts that may own or write a folder the program trusts.
bool IsTrustedAccount(void* sid);

// A SID as text ("S-1-5-21-..."); empty when it cannot be shown.
std::string SidText(void* sid);

}  // namespace platform
