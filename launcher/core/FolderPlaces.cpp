#include "launcher/core/FolderPlaces.h"

#include "launcher/core/FolderRules.h"
#include "platform/FinalPath.h"
#include "platform/Paths.h"

namespace launcher {

std::string ProgramFolder() {
    return WithSlash(platform::ProgramFolder());
}

std::string ProgramEnginePath() {
    return EnginePath(ProgramFolder());
}

std::string DefaultDownloadFolderFor(std::string_view folderName) {
    // Below the user's home on both systems; on Windows the profile's
    // Download\<name>\, not "<program-files drive>\Download\<name>\": a folder
    // made at a drive's root inherits "Authenticated Users: Modify" from the
    // root's access list, so other users could write into it and the folder
    // trust check would refuse our own default. The profile comes in the ANSI
    // code page (CP949 on a Korean Windows), whose double-byte characters
    // never hold a "/" byte, so the names appended here cannot split one.
    const std::string home = platform::HomeFolder();
    return home.empty() ? std::string() : DefaultDownloadFolder(home, folderName);
}

std::string ResolvedFolder(const std::string& folder) {
    const std::string final = platform::FinalPath(folder);
    return final.empty() ? std::string() : WithSlash(final);
}

}  // namespace launcher
