#pragma once

namespace tvxtest {

// Makes a crash of the test program a failure that no runner can miss: on
// Windows an unhandled exception (an access violation, a stack overflow, an
// abort) prints its code and ends the process with exit code 3, with no error
// dialog waiting for a click. Under Wine a crashing program otherwise exits 0
// in a fifth to a third of runs. Called first thing in main().
void InstallCrashFilter();

// The exit code of a test program ended by the filter.
inline constexpr int kCrashExitCode = 3;

}  // namespace tvxtest
