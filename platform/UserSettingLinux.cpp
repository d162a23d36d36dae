/*
 * Keeps the setting in an INI file named after the section, in a vendor folder under the user's
 * configuration folder; with no configuration folder or an empty section it fails before any file
 * is touched.
 */
#include "platform/Paths.h"
#include "platform/UserSetting.h"

namespace platform {

bool RememberUserSetting(std::string_view section, std::string_view name,
                         std::string_view value) {
    const std::string config = ConfigFolder();
    if (config.empty() || section.empty())
        return false;
    return RememberIniValue(config + "Velmora Inc./" + std::string(section) + ".ini", name, value);
}

}  // namespace platform
