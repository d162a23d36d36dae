#include "StandInEngine.h"

namespace tvxtest {

bool StandInEngineRuns() {
    return false;
}

bool EnterEngineNetwork(std::string&) {
    return true;
}

// The update server hangs throughout these tests, so the launcher never
// reaches the engine start that would need the stand-in.
bool InstallStandInEngine(const std::string&, int) {
    return true;
}

void EndStandInEngine(const std::string&) {}

}  // namespace tvxtest
