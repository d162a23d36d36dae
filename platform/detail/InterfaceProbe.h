#pragma once

namespace platform::detail {

// Whether an interface other than loopback is up and has an address, as the
// system lists its interfaces (each system's network state file).
bool InterfaceProbe();

}  // namespace platform::detail
