#include "support/CrashFilter.h"

namespace tvxtest {

// A crash already ends a Linux program by its signal, which every runner
// counts as a failure: nothing to install.
void InstallCrashFilter() {}

}  // namespace tvxtest
