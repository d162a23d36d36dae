#include <gtest/gtest.h>

#include "platform/SystemCertificates.h"

namespace {

// The root store is read whole, each certificate as the DER the TLS stack
// parses (an ASN.1 sequence); Wine's store holds the host's roots.
TEST(SystemCertificatesWindowsTest, TheRootStoreComesOutAsDerCertificates) {
    const auto roots = platform::SystemRootCertificates();
    ASSERT_FALSE(roots.empty());
    for (const auto& der : roots) {
        ASSERT_GT(der.size(), 100u);
        EXPECT_EQ(der[0], 0x30);
    }
}

}  // namespace
