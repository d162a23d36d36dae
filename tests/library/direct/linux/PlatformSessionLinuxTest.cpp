// The direct download session where it needs Linux itself: a file size limit
// of the process, and a folder of another user.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "direct/PlatformSessionHarness.h"
#include "support/NginxServer.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

namespace {

using Strings = std::vector<std::string>;

class PlatformSessionLinuxTest : public tvxtest::PlatformSessionTestBase {
  protected:
    tvxtest::TempDir dir_{"psession-"};
};

TEST_F(PlatformSessionLinuxTest, WriteErrorWhileReceivingStopsTheFileWith513) {
    tvxtest::NginxServer nginx;
    ASSERT_TRUE(nginx.Started()) << nginx.Error();
    ASSERT_TRUE(nginx.WritePatternFile("big.bin", 1024 * 1024, 5));
    const std::string folder = dir_.Path() + "job/";
    // Files of this process may not grow past 64 KiB (root included): the
    // write fails with EFBIG instead of a signal.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Run({Entry(nginx.HttpUrl("/big.bin"), folder, "big.bin"),
         Entry(nginx.HttpUrl("/big.bin"), folder, "second.bin")});
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(listener_.Outcomes(), (Strings{"message 513 " + nginx.HttpUrl("/big.bin")}));
    struct stat st {};
    ASSERT_EQ(::stat((folder + "big.bin").c_str(), &st), 0);
    EXPECT_LE(st.st_size, 64 * 1024);
    EXPECT_EQ(WrittenBytes(), st.st_size);
    EXPECT_FALSE(std::filesystem::exists(folder + "second.bin"));
}

// Another user's folder open to all, with the game file's name planted as a
// link to a private file of ours: the game's bytes go to a new file of ours
// in the folder, and the linked file stays as it was.
TEST_F(PlatformSessionLinuxTest, LinkPlantedByAnotherUserIsReplacedNotWrittenThrough) {
    tvxtest::NginxServer nginx;
    ASSERT_TRUE(nginx.Started()) << nginx.Error();
    ASSERT_TRUE(nginx.WritePatternFile("game.bin", 200 * 1024, 5));
    const std::string victim = dir_.Path() + "secret";
    ASSERT_TRUE(tvxtest::WriteFile(victim, "private"));
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    tvxtest::SharedTempDir shared;
    const std::string folder = shared.Path() + "theirs/";
    ASSERT_TRUE(tvxtest::RunAsNobody([&] {
        return ::mkdir(folder.c_str(), 0777) == 0 && ::chmod(folder.c_str(), 0777) == 0 &&
               ::symlink(victim.c_str(), (folder + "game.bin").c_str()) == 0;
    }));
    FileEntry entry = Entry(nginx.HttpUrl("/game.bin"), folder, "game.bin");
    entry.expected = FileDigest{CSha256::Of(tvxtest::ReadFile(nginx.PathOf("game.bin"))),
                                200 * 1024};

    Run({entry});

    EXPECT_EQ(listener_.Outcomes(), (Strings{"file game.bin", "complete"}));
    EXPECT_EQ(tvxtest::ReadFile(victim), "private");
    struct stat st {};
    ASSERT_EQ(::lstat((folder + "game.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_TRUE(tvxtest::ReadFile(folder + "game.bin") == tvxtest::ReadFile(nginx.PathOf("game.bin")));
}

}  // namespace
