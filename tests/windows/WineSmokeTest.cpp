// What every Windows test program relies on, checked first so that a broken
// toolchain, runtime or Wine prefix shows as itself and not as a hundred
// unrelated failures: the posix-thread runtime's threads and condition
// variables, the test's private folders, and paths with Korean text.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace {

TEST(WineSmoke, ThreadHandsOverThroughConditionVariable) {
    // libstdc++ 12 for mingw loses wake-ups in std::atomic::wait and the
    // semaphores built on it; the project waits with a mutex and a condition
    // variable, and this is the pair that must work.
    std::mutex lock;
    std::condition_variable changed;
    int stage = 0;
    std::thread worker([&] {
        std::unique_lock held(lock);
        changed.wait(held, [&] { return stage == 1; });
        stage = 2;
        changed.notify_all();
    });
    {
        std::unique_lock held(lock);
        stage = 1;
        changed.notify_all();
        changed.wait(held, [&] { return stage == 2; });
    }
    worker.join();
    EXPECT_EQ(stage, 2);
}

TEST(WineSmoke, TemporaryFilesStayInTheTestsFolder) {
    // The test main points TMP below its own folder; a temporary folder made
    // now lies inside it.
    tvxtest::TempDir dir("smoke-");
    ASSERT_FALSE(dir.Path().empty());
    EXPECT_NE(dir.Path().find("/tmp/smoke-"), std::string::npos) << dir.Path();
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(dir.Path())));
}

TEST(WineSmoke, KoreanFileNameRoundTrips) {
    tvxtest::TempDir dir("smoke-");
    ASSERT_FALSE(dir.Path().empty());
    const std::filesystem::path file =
        std::filesystem::path(dir.Path()) / std::filesystem::u8path(u8"\uD560\uBC14\uB4DC2.txt");
    {
        std::ofstream out(file, std::ios::binary);
        out << "ok";
    }
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        found = found || entry.path().filename().u8string() == u8"\uD560\uBC14\uB4DC2.txt";
    EXPECT_TRUE(found);
    std::ifstream in(file, std::ios::binary);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "ok");
}

}  // namespace
