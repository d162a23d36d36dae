#include "support/UserFolders.h"

#include <cstdlib>

#include "support/TempDir.h"

namespace tvxtest {

// The variables Windows programs read for these folders. GetTempPathW follows
// TMP and TEMP; the known folders (SHGetKnownFolderPath) do not follow
// APPDATA, which is why every test run also has a Wine prefix of its own.
void UseFoldersBelow(const std::string& base) {
    for (const char* sub : {"appdata", "localappdata", "home", "tmp"})
        MakeDirs(base + sub);
    _putenv_s("APPDATA", (base + "appdata").c_str());
    _putenv_s("LOCALAPPDATA", (base + "localappdata").c_str());
    _putenv_s("USERPROFILE", (base + "home").c_str());
    _putenv_s("TMP", (base + "tmp").c_str());
    _putenv_s("TEMP", (base + "tmp").c_str());
}

}  // namespace tvxtest
