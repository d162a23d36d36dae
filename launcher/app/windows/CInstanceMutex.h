#pragma once

// One launcher per file list on Windows: a named system mutex whose name is
// the single-instance name. The handle stays open for the life of the
// process and is never closed here: the system drops it when the process
// ends in any way, so a crashed launcher never blocks the next one.

#include <string_view>

namespace launcher {

enum class InstanceClaim {
    kFirst,       // no other launcher for the name
    kOtherRuns,   // the mutex already existed: another launcher runs
    kNotCreated,  // the mutex could not be made; go on as if alone
};

// Creates (or opens) the mutex named name (UTF-8). Called once, at start-up.
[[nodiscard]] InstanceClaim ClaimInstanceMutex(std::string_view name);

// Brings the top-level window titled title (UTF-8) to the front, restoring it
// when minimised. False when there is no such window (the first launcher has
// not shown it yet).
bool ActivateWindowTitled(std::string_view title);

}  // namespace launcher
