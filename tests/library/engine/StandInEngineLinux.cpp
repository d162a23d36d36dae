#include "StandInEngine.h"

#include <signal.h>

#include <cstdlib>

#include "UpdateTestSupport.h"
#include "support/PrivateNetwork.h"
#include "support/TempDir.h"

namespace tvxtest {

bool StandInEngineRuns() {
    return true;
}

bool EnterEngineNetwork(std::string& why) {
    return EnterPrivateNetwork(why);
}

bool InstallStandInEngine(const std::string& mark, int lingerMs) {
    // An empty mark unsets the variable, so a mark set for an earlier test is not reused.
    if (mark.empty())
        unsetenv("TVX_TEST_ENGINE_MARK");
    else
        setenv("TVX_TEST_ENGINE_MARK", mark.c_str(), 1);
    setenv("TVX_TEST_ENGINE_LINGER_MS", std::to_string(lingerMs).c_str(), 1);
    return InstallTestEngine();
}

void EndStandInEngine(const std::string& mark) {
    // atoi gives 0 for empty or non-numeric contents, so nothing is killed when no id was written.
    const int pid = std::atoi(ReadFile(mark).c_str());
    if (pid > 0)
        kill(pid, SIGKILL);
}

}  // namespace tvxtest
