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
    const std::string home = platform::HomeFolder();
    return home.empty() ? std::string() : DefaultDownloadFolder(home, folderName);
}

std::string ResolvedFolder(const std::string& folder) {
    const std::string final = platform::FinalPath(folder);
    return final.empty() ? std::string() : WithSlash(final);
}

}  // namespace launcher
