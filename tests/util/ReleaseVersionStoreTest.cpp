// The accepted release versions: one per address, kept across writes, and a
// store that cannot be written says so.
#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"
#include "util/ReleaseVersionStore.h"

namespace {

// The store sits under folders that do not exist yet, and storing creates them. An address never
// stored reads as 0, and storing again replaces the old value. The final text shows one
// "address=version" line per address, with the rewritten address now after the other one.
TEST(ReleaseVersionStore, EachAddressKeepsItsOwnVersion) {
    tvxtest::TempDir dir("tvx-versions-");
    const std::string store = dir.Path() + "new/folder/ReleaseVersion.ini";
    EXPECT_EQ(AcceptedReleaseVersion(store, "http://h/a.txt"), 0u);
    ASSERT_TRUE(StoreAcceptedReleaseVersion(store, "http://h/a.txt", 100));
    ASSERT_TRUE(StoreAcceptedReleaseVersion(store, "http://h/a.txt.beta", 150));
    ASSERT_TRUE(StoreAcceptedReleaseVersion(store, "http://h/a.txt", 101));
    EXPECT_EQ(AcceptedReleaseVersion(store, "http://h/a.txt"), 101u);
    EXPECT_EQ(AcceptedReleaseVersion(store, "http://h/a.txt.beta"), 150u);
    EXPECT_EQ(AcceptedReleaseVersion(store, "http://h/a"), 0u);  // a prefix is not a key
    EXPECT_EQ(tvxtest::ReadFile(store), "http://h/a.txt.beta=150\nhttp://h/a.txt=101\n");
}

// Storing fails if a parent of the path is a file or the path is empty. It also fails for keys
// holding "=" or a line break, since such keys could not be read back from an address=version
// line.
TEST(ReleaseVersionStore, AStoreThatCannotBeWrittenFails) {
    tvxtest::TempDir dir("tvx-versions-");
    ASSERT_TRUE(tvxtest::WriteFile(dir.Path() + "file", "not a folder"));
    EXPECT_FALSE(StoreAcceptedReleaseVersion(dir.Path() + "file/ReleaseVersion.ini", "k", 1));
    EXPECT_FALSE(StoreAcceptedReleaseVersion("", "k", 1));
    EXPECT_FALSE(StoreAcceptedReleaseVersion(dir.Path() + "v.ini", "a=b", 1));
    EXPECT_FALSE(StoreAcceptedReleaseVersion(dir.Path() + "v.ini", "a\nb=9", 1));
}

}  // namespace
