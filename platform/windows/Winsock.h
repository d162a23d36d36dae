#pragma once

// Winsock must be started in a process before its first socket or lookup.

namespace platform {

// Starts Winsock 2.2 once for the process (later calls only answer); false
// when the system refused it.
bool EnsureWinsock();

}  // namespace platform
