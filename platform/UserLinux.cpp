/*
 * Both answers come from geteuid; the key is that id in decimal.
 */
#include <unistd.h>

#include "platform/User.h"

namespace platform {

unsigned CurrentUserId() {
    return static_cast<unsigned>(::geteuid());
}

std::string CurrentUserKey() {
    return std::to_string(CurrentUserId());
}

}  // namespace platform
