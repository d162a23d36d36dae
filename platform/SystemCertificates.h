#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// The certificates of the system's root store, each DER-encoded, for a TLS
// stack that cannot read that store itself. Empty where it can: on Linux
// OpenSSL reads the system's store from its default paths. On Windows the
// store is the "ROOT" system store, which OpenSSL knows nothing of.
std::vector<std::vector<uint8_t>> SystemRootCertificates();

}  // namespace platform
