// Linked into the Windows test programs with a main of their own (the flow
// test's launcher, not the shipped one; the screenshot program): a crash
// ends it with the test programs' crash code before main() has a say, since
// under Wine a crashing program otherwise exits 0 in some runs and the test
// would take the crash for the launcher's normal end.
#include "support/CrashFilter.h"

namespace {

[[maybe_unused]] const bool kFilterInstalled = (tvxtest::InstallCrashFilter(), true);

}  // namespace
