#include "launcher/core/DownloadPathStore.h"

#include "platform/Paths.h"
#include "platform/UserSetting.h"

namespace launcher {
namespace {

// The section of the publisher's settings that holds the folders: the INI
// file's name on Linux, the registry key's last part on Windows.
constexpr char kSection[] = "DownloadPath";

}  // namespace

std::string DownloadPathIniPath() {
    const std::string config = platform::ConfigFolder();
    return config.empty() ? std::string() : config + "Velmora Inc./" + kSection + ".ini";
}

std::string IniWithValue(std::string_view iniText, std::string_view key, std::string_view value) {
    return platform::IniWithValue(iniText, key, value);
}

bool RememberFolderIn(const std::string& iniPath, std::string_view folderName,
                      std::string_view folder) {
    return platform::RememberIniValue(iniPath, folderName, folder);
}

bool RememberFolder(std::string_view folderName, std::string_view folder) {
    // Kept as the system writes paths ("C:\...\" on Windows), for other
    // programs of the publisher that read it.
    return platform::RememberUserSetting(kSection, folderName,
                                         platform::ShownPath(std::string(folder)));
}

}  // namespace launcher
