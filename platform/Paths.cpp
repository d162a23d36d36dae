/*
 * Normalises folder text so that callers can append a name directly.
 */
#include "platform/Paths.h"

namespace platform {

std::string WithTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder.push_back('/');
    return folder;
}

}  // namespace platform
