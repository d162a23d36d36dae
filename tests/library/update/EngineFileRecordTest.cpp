// The record of what an update installed in the engine's folder, and the
// check before each start: every way the engine's files can differ from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "UpdateTestSupport.h"
#include "library/update/EngineFileRecord.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace {

class EngineFileRecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tvxtest::MakeDirs(folder_ + "lib"));
        ASSERT_TRUE(tvxtest::WriteFile(engine_, "engine"));
        ASSERT_TRUE(tvxtest::WriteFile(folder_ + "lib/libcurl.so.4", "curl"));
        ASSERT_TRUE(tvxtest::WriteFile(folder_ + "lib/libssl.so.3", "ssl"));
        ASSERT_TRUE(tvxtest::WriteFile(folder_ + "vrDownload.err", "the engine's own"));
    }
    bool RecordAsUpdate() {
        return RecordEngineInstall(
            engine_, {engine_, folder_ + "lib/libcurl.so.4", folder_ + "lib/libssl.so.3",
                      "/elsewhere/not-the-engines"});
    }

    tvxtest::TempDir dir_{"engine-record-"};
    std::string folder_ = dir_.Path() + "vrDownloader/";
    std::string engine_ = folder_ + "vrDownload.exe";
};

TEST_F(EngineFileRecordTest, EveryChangeToTheEnginesFilesIsFound) {
    const std::string outside = dir_.Path() + "outside/";
    ASSERT_TRUE(tvxtest::MakeDirs(outside));
    struct Case {
        const char* name;
        std::function<bool()> change;
        EngineInstallCheck expected;
    };
    const Case cases[] = {
        {"nothing", [] { return true; }, {EngineInstallState::kAsInstalled, ""}},
        {"the engine's other files change",
         [&] { return tvxtest::WriteFile(folder_ + "vrDownload.err", "more"); },
         {EngineInstallState::kAsInstalled, ""}},
        {"a library changed, same size",
         [&] { return tvxtest::WriteFile(folder_ + "lib/libcurl.so.4", "CURL"); },
         {EngineInstallState::kChanged, "lib/libcurl.so.4"}},
        {"the engine changed",
         [&] { return tvxtest::WriteFile(engine_, "engine!"); },
         {EngineInstallState::kChanged, "vrDownload.exe"}},
        {"a library missing",
         [&] { return platform::RemoveFile(folder_ + "lib/libssl.so.3"); },
         {EngineInstallState::kMissing, "lib/libssl.so.3"}},
        {"a library added",
         [&] { return tvxtest::WriteFile(folder_ + "lib/libc.so.6", "preloaded"); },
         {EngineInstallState::kAdded, "lib/libc.so.6"}},
        {"lib a link to another folder",
         [&] {
             // The same libraries, and whatever else that folder gets.
             return tvxtest::Shell("cp -r '" + folder_ + "lib/.' '" + outside + "' && rm -r '" +
                                   folder_ + "lib' && ln -s '" + outside + "' '" + folder_ +
                                   "lib'") == 0;
         },
         {EngineInstallState::kAdded, "lib"}},
        {"only the record of the engine file from before",
         [&] {
             return std::rename(EngineRecordPath(engine_).c_str(),
                                (engine_ + ".sha256").c_str()) == 0;
         },
         {EngineInstallState::kNotRecorded, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ASSERT_TRUE(RecordAsUpdate());
        ASSERT_TRUE(c.change());
        const EngineInstallCheck check = CheckEngineInstall(engine_);
        EXPECT_EQ(check.state, c.expected.state) << EngineInstallText(check);
        EXPECT_EQ(check.name, c.expected.name);
        tvxtest::Shell("rm -rf '" + folder_ + "' '" + outside + "'*");
    }
}

TEST_F(EngineFileRecordTest, AnInstallLeavesOnlyItsOwnLibraries) {
    // Left from before the install, or put there since: the loader would take
    // either for a library the engine asks for.
    ASSERT_TRUE(tvxtest::WriteFile(folder_ + "lib/libc.so.6", "preloaded"));
    ASSERT_TRUE(tvxtest::MakeDirs(folder_ + "lib/sub"));
    ASSERT_TRUE(RecordAsUpdate());
    EXPECT_FALSE(platform::PathExists(folder_ + "lib/libc.so.6"));
    EXPECT_FALSE(platform::PathExists(folder_ + "lib/sub"));
    EXPECT_EQ(tvxtest::ReadFile(folder_ + "lib/libcurl.so.4"), "curl");
    EXPECT_TRUE(platform::PathExists(folder_ + "vrDownload.err"));
    EXPECT_TRUE(CheckEngineInstall(engine_).AsInstalled());
    // The record of an install that placed a file it cannot read is none.
    ASSERT_TRUE(platform::RemoveFile(folder_ + "lib/libssl.so.3"));
    EXPECT_FALSE(RecordAsUpdate());
    EXPECT_FALSE(platform::PathExists(EngineRecordPath(engine_)));
    EXPECT_EQ(CheckEngineInstall(engine_).state, EngineInstallState::kNotRecorded);
}

}  // namespace
