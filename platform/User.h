#pragma once

#include <string>

namespace platform {

// The user the process acts as, as a number: the effective user id on
// Linux; on Windows the last part (the relative id) of the user's SID, which
// tells the local accounts of one machine apart.
unsigned CurrentUserId();

// The same as a text that names the user alone: the user id in decimal on
// Linux, the user's SID ("S-1-5-21-...") on Windows.
std::string CurrentUserKey();

}  // namespace platform
