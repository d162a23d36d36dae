// Who besides the user can change what a folder path leads to: the rule as a
// table over the facts of each folder, then real folders made and taken over
// by another user of the machine (nobody).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Directory.h"
#include "platform/FolderTrust.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

using platform::FolderFacts;
using platform::FolderTrust;

namespace {

constexpr uint32_t kUser = 1000;
constexpr uint32_t kRoot = 0;
constexpr uint32_t kOther = 2000;

TEST(FolderTrustTest, JudgedAlongThePath) {
    const FolderFacts root{kRoot, 0755, false};
    const FolderFacts tmp{kRoot, 01777, false};
    const FolderFacts mine{kUser, 0755, false};
    struct Case {
        const char* what;
        std::vector<FolderFacts> chain;
        bool exists;
        FolderTrust expected;
    };
    const Case cases[] = {
        {"home folder", {root, {kRoot, 0755, false}, mine, mine}, true, FolderTrust::kTrusted},
        {"own folder below /tmp", {root, tmp, mine}, true, FolderTrust::kTrusted},
        {"/tmp itself", {root, tmp}, true, FolderTrust::kOthersCanWrite},
        {"still to be made below /tmp", {root, tmp}, false, FolderTrust::kTrusted},
        {"sticky, the user's", {root, tmp, {kUser, 01777, false}}, true,
         FolderTrust::kSharedSticky},
        {"writable by all", {root, tmp, {kUser, 0777, false}}, true,
         FolderTrust::kOthersCanWrite},
        {"to be made below one writable by all", {root, {kUser, 0777, false}}, false,
         FolderTrust::kOthersCanWrite},
        {"below one writable by all", {root, {kUser, 0777, false}, mine}, true,
         FolderTrust::kOthersCanWrite},
        {"another user's, not writable", {root, {kOther, 0755, false}, mine}, true,
         FolderTrust::kOthersCanWrite},
        {"in a sticky folder of another user", {root, {kOther, 01777, false}, mine}, true,
         FolderTrust::kOthersCanWrite},
        {"group-writable, a shared group", {root, {kUser, 0775, false}}, true,
         FolderTrust::kOthersCanWrite},
        {"group-writable, the user's own group", {root, {kUser, 0775, true}}, true,
         FolderTrust::kTrusted},
        {"nothing known", {}, true, FolderTrust::kUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::JudgeFolderChain(c.chain, c.exists, kUser), c.expected) << c.what;
}

// The same rule for folders whose access is given by access lists
// (Windows): a drive root where others may make folders is as a sticky one
// above the folder, and refused as the folder itself.
TEST(FolderTrustTest, AccessListsJudgedAlongThePath) {
    using platform::AccessFacts;
    const AccessFacts trusted{true, false, false, false};
    const AccessFacts driveRoot{true, true, false, false};
    struct Case {
        const char* what;
        std::vector<AccessFacts> chain;
        bool exists;
        FolderTrust expected;
    };
    const Case cases[] = {
        {"profile folder", {driveRoot, trusted, trusted}, true, FolderTrust::kTrusted},
        {"still to be made on the drive root", {driveRoot}, false, FolderTrust::kTrusted},
        {"the drive root itself", {driveRoot}, true, FolderTrust::kOthersCanWrite},
        {"others may add to it", {driveRoot, {true, true, false, false}}, true,
         FolderTrust::kOthersCanWrite},
        {"others may remove names above it", {driveRoot, {true, false, true, false}, trusted},
         true, FolderTrust::kOthersCanWrite},
        {"others may rewrite its access list", {driveRoot, {true, false, false, true}}, true,
         FolderTrust::kOthersCanWrite},
        {"another account owns a step", {driveRoot, {false, false, false, false}, trusted}, true,
         FolderTrust::kOthersCanWrite},
        {"nothing known", {}, true, FolderTrust::kUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::JudgeAccessChain(c.chain, c.exists), c.expected) << c.what;
}

// The folders the tests play with: a sticky shared folder of the user, and
// in it a folder that nobody made open to everyone.
class FolderTrustOnDiskTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(shared_.Path().empty());
        theirs_ = shared_.Path() + "theirs/";
        ASSERT_TRUE(tvxtest::RunAsNobody([&] {
            return ::mkdir(theirs_.c_str(), 0777) == 0 && ::chmod(theirs_.c_str(), 0777) == 0;
        }));
    }
    tvxtest::SharedTempDir shared_;
    tvxtest::TempDir mine_;
    std::string theirs_;
};

TEST_F(FolderTrustOnDiskTest, FoldersOthersCanChangeAreSeen) {
    EXPECT_EQ(platform::CheckFolderTrust(mine_.Path()), FolderTrust::kTrusted);
    EXPECT_EQ(platform::CheckFolderTrust(mine_.Path() + "not/yet/"), FolderTrust::kTrusted);
    EXPECT_EQ(platform::CheckFolderTrust(shared_.Path()), FolderTrust::kSharedSticky);
    EXPECT_EQ(platform::CheckFolderTrust(theirs_), FolderTrust::kOthersCanWrite);
    EXPECT_EQ(platform::CheckFolderTrust(theirs_ + "not-yet/"), FolderTrust::kOthersCanWrite);
    // A folder of ours inside theirs: they can swap it for anything.
    ASSERT_EQ(::mkdir((theirs_ + "ours").c_str(), 0700), 0);
    EXPECT_EQ(platform::CheckFolderTrust(theirs_ + "ours/"), FolderTrust::kOthersCanWrite);
    // Ours and private, but in the shared folder: safe, the sticky bit keeps
    // it ours.
    ASSERT_EQ(::mkdir((shared_.Path() + "kept").c_str(), 0700), 0);
    EXPECT_EQ(platform::CheckFolderTrust(shared_.Path() + "kept/"), FolderTrust::kTrusted);
    // A link of ours leads into theirs.
    ASSERT_EQ(::symlink(theirs_.c_str(), (mine_.Path() + "games").c_str()), 0);
    EXPECT_EQ(platform::CheckFolderTrust(mine_.Path() + "games/"), FolderTrust::kOthersCanWrite);
    // Ours, not sticky, open to all.
    ASSERT_EQ(::mkdir((mine_.Path() + "open").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((mine_.Path() + "open").c_str(), 0777), 0);
    EXPECT_EQ(platform::CheckFolderTrust(mine_.Path() + "open/"), FolderTrust::kOthersCanWrite);
    EXPECT_EQ(platform::CheckFolderTrust("relative/"), FolderTrust::kUnknown);
}

// A download resumed in a shared folder: whatever nobody put under the
// file's name is replaced, never written through; our own file is kept.
TEST_F(FolderTrustOnDiskTest, OpenForAppendWritesOnlyTheUsersOwnFile) {
    const std::string victim = mine_.Path() + "secret";
    ASSERT_TRUE(tvxtest::WriteFile(victim, "mine"));
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    ASSERT_TRUE(tvxtest::RunAsNobody([&] {
        return ::symlink(victim.c_str(), (theirs_ + "game.bin").c_str()) == 0;
    }));
    // A second name of our file there (what nobody could plant where the
    // system does not protect hard links).
    ASSERT_EQ(::link(victim.c_str(), (theirs_ + "hard.bin").c_str()), 0);
    const platform::Directory folder = platform::Directory::Open(theirs_);
    ASSERT_TRUE(folder.IsValid());
    for (const char* name : {"game.bin", "hard.bin"}) {
        platform::FileHandle file = folder.OpenForAppend(name, 0644);
        ASSERT_TRUE(file.IsValid()) << name;
        EXPECT_TRUE(file.Write("game", 4));
    }
    EXPECT_EQ(tvxtest::ReadFile(victim), "mine");
    EXPECT_EQ(tvxtest::ReadFile(theirs_ + "game.bin"), "game");
    EXPECT_EQ(tvxtest::ReadFile(theirs_ + "hard.bin"), "game");
    // Our own file goes on at its end.
    platform::FileHandle again = folder.OpenForAppend("game.bin", 0644);
    ASSERT_TRUE(again.IsValid());
    EXPECT_TRUE(again.Write("+", 1));
    EXPECT_EQ(tvxtest::ReadFile(theirs_ + "game.bin"), "game+");
}

}  // namespace
