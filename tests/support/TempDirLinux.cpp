/*
 * Makes a fresh directory under TMPDIR or /tmp with mkdtemp; path_ ends in a slash and stays empty
 * on failure.
 */
#include "support/TempDir.h"

#include <cstdlib>

namespace tvxtest {

TempDir::TempDir(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()))
        path_ = pattern + "/";
}

}  // namespace tvxtest
