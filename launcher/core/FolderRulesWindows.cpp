// The forbidden-folder rule of this system, with the Windows folder and the
// program-files folders as the system's environment names them.
#include <cstdlib>

#include "launcher/core/FolderRules.h"

namespace launcher {
namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

const WindowsSystemFolders& SystemFoldersHere() {
    // Read once: they do not change while the launcher runs.
    static const WindowsSystemFolders kFolders = [] {
        WindowsSystemFolders folders;
        folders.windowsFolder = Variable("SystemRoot");
        if (folders.windowsFolder.empty())
            folders.windowsFolder = Variable("windir");
        for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"})
            folders.programFolders.push_back(Variable(name));
        return folders;
    }();
    return kFolders;
}

}  // namespace

bool IsForbiddenFolder(std::string_view folder, std::string_view engineFolder) {
    return IsForbiddenWindowsFolder(folder, SystemFoldersHere(), engineFolder);
}

}  // namespace launcher
