#pragma once

// What the engine downloader's tests need of the system around the link: a
// network of the test's own, and the stand-in engine the real launcher
// installs and starts should the update step give up.

#include <string>

namespace tvxtest {

// Whether the stand-in engine can run here: it is a Linux program, and Wine
// gives a Windows program no handle of a Linux process it starts.
[[nodiscard]] bool StandInEngineRuns();
// Enters a network of the test's own where the system has one (a namespace on
// Linux); elsewhere the loopback is shared and the scripted engine holds its
// port for one test at a time. False with a reason on failure.
[[nodiscard]] bool EnterEngineNetwork(std::string& why);
// Installs the stand-in as the engine; once started it writes its process id
// to mark (none when mark is empty) and lingers lingerMs. True with nothing
// to do where the stand-in cannot run.
[[nodiscard]] bool InstallStandInEngine(const std::string& mark, int lingerMs);
// Ends the stand-in whose process id is in mark, if one started.
void EndStandInEngine(const std::string& mark);

}  // namespace tvxtest
