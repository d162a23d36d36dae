/*
 * Points the XDG data, configuration and runtime folders, HOME and TMPDIR at five sub-folders of
 * base, making each first; setenv's last argument 1 overwrites values already set.
 */
#include "support/UserFolders.h"

#include <cstdlib>

#include "support/TempDir.h"

namespace tvxtest {

void UseFoldersBelow(const std::string& base) {
    for (const char* sub : {"data", "config", "home", "tmp", "run"})
        MakeDirs(base + sub);
    setenv("XDG_DATA_HOME", (base + "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (base + "config").c_str(), 1);
    setenv("HOME", (base + "home").c_str(), 1);
    setenv("TMPDIR", (base + "tmp").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "run").c_str(), 1);
}

}  // namespace tvxtest
