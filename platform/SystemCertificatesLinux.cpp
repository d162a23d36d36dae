/*
 * Answers with an empty list, leaving the root certificates to the TLS stack.
 */
#include "platform/SystemCertificates.h"

namespace platform {

std::vector<std::vector<uint8_t>> SystemRootCertificates() {
    return {};
}

}  // namespace platform
