// The forbidden-folder rule of this system.
#include "launcher/core/FolderRules.h"

namespace launcher {

bool IsForbiddenFolder(std::string_view folder, std::string_view engineFolder) {
    return IsForbiddenUnixFolder(folder, engineFolder);
}

}  // namespace launcher
