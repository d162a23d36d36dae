// On Windows the chosen folder is taken as written: the folder browser hands
// back the shell's own path, and the forbidden-folder rules compare it
// without regard to case or separator. Junctions are not followed.
#include "launcher/core/FolderPlaces.h"
#include "launcher/core/FolderRules.h"

namespace launcher {

std::string ResolvedFolder(const std::string& folder) {
    return WithSlash(folder);
}

}  // namespace launcher
