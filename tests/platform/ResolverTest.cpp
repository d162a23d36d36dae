/*
 * Tests platform::ResolveAll on local names, on a missing name and with a replacement installed
 * through SetResolver. Every result is checked to replace the vector's old contents, to keep each
 * address once in first-seen order, and to leave the vector empty on failure. gCalls counts calls
 * to the replacements, so the last test can show that SetResolver(nullptr) brings the default
 * lookup back.
 */
#include "platform/Resolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// 127.0.0.1 in network byte order.
const uint32_t kLoopback = 0x0100007F;

TEST(ResolverTest, ResolvesLocalNamesWithoutDns) {
    // Pre-filled so that the expected single entry proves the old contents are replaced, not
    // appended to.
    std::vector<uint32_t> ips{1, 2, 3};
    ASSERT_TRUE(platform::ResolveAll("127.0.0.1", ips));
    EXPECT_EQ(ips, std::vector<uint32_t>{kLoopback});

    ASSERT_TRUE(platform::ResolveAll("localhost", ips));
    EXPECT_NE(std::find(ips.begin(), ips.end(), kLoopback), ips.end());
    // Each address found must occur once only.
    for (auto it = ips.begin(); it != ips.end(); ++it)
        EXPECT_EQ(std::count(ips.begin(), ips.end(), *it), 1);
}

TEST(ResolverTest, MissingNameFailsWithEmptyList) {
    std::vector<uint32_t> ips{1};
    // A null name and an empty name both fail, and each clears the vector it was given.
    EXPECT_FALSE(platform::ResolveAll(nullptr, ips));
    EXPECT_TRUE(ips.empty());
    ips = {1};
    EXPECT_FALSE(platform::ResolveAll("", ips));
    EXPECT_TRUE(ips.empty());
}

// Counts calls to the replacement resolvers; the test using it sets it to zero first.
int gCalls = 0;

TEST(ResolverTest, OverrideAnswersInOrderWithoutDuplicates) {
    gCalls = 0;
    platform::SetResolver([](const char*, std::vector<uint32_t>& ips) {
        ++gCalls;
        ips = {7, 5, 7, 9, 5};
        return true;
    });
    std::vector<uint32_t> ips;
    EXPECT_TRUE(platform::ResolveAll("anything.test", ips));
    // From 7, 5, 7, 9, 5 the repeats are dropped and first occurrences keep their order, giving 7,
    // 5, 9.
    EXPECT_EQ(ips, (std::vector<uint32_t>{7, 5, 9}));

    // A failed lookup leaves no partial answer behind.
    platform::SetResolver([](const char*, std::vector<uint32_t>& out) {
        ++gCalls;
        out = {4};
        return false;
    });
    EXPECT_FALSE(platform::ResolveAll("anything.test", ips));
    // The replacement wrote {4} but reported failure, and nothing of it is kept.
    EXPECT_TRUE(ips.empty());
    EXPECT_EQ(gCalls, 2);

    platform::SetResolver(nullptr);
    EXPECT_TRUE(platform::ResolveAll("127.0.0.1", ips));
    // The count stays at 2, so the numeric name was answered without any replacement.
    EXPECT_EQ(gCalls, 2);
}

}  // namespace
