// A build that is neither a test build nor given the publisher's key does not
// configure: such a downloader would take every list, installer and engine
// update unsigned. The one way to build it anyway is an explicit opt-out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/TempDir.h"

namespace {

struct Configured {
    int status = -1;
    std::string output;  // white space folded to single spaces
};

// Configures the project (library and tools only) into dir with extra options.
Configured Configure(const std::string& dir, const std::string& options) {
    const std::string log = dir + "configure.log";
    const std::string command = "cmake -S '" TVX_SOURCE_ROOT "' -B '" + dir + "build' -G Ninja" +
                                " -DTVX_BUILD_TESTS=OFF -DTVX_BUILD_LAUNCHER=OFF" +
                                " -DTVX_BUILD_BENCH=OFF " + options + " >'" + log + "' 2>&1";
    Configured result;
    result.status = std::system(command.c_str());
    bool blank = false;
    for (char c : tvxtest::ReadFile(log)) {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (!space)
            result.output += c;
        else if (!blank)
            result.output += ' ';
        blank = space;
    }
    return result;
}

std::string BuiltInKey(const std::string& dir) {
    const std::string header = tvxtest::ReadFile(dir + "build/generated/tvx/PublisherKey.h");
    const size_t open = header.find("R\"tvxpem(");
    const size_t close = header.find(")tvxpem\"");
    if (open == std::string::npos || close == std::string::npos)
        return "(no header)";
    return header.substr(open + 9, close - open - 9);
}

TEST(ReleaseConfigure, AKeylessReleaseIsRefusedUnlessUnsignedContentIsAskedFor) {
    {
        tvxtest::TempDir dir("tvx-configure-");
        const Configured keyless = Configure(dir.Path(), "");
        EXPECT_NE(keyless.status, 0);
        EXPECT_NE(keyless.output.find("No publisher key: set TVX_PUBLISHER_KEY"), std::string::npos)
            << keyless.output;
        EXPECT_NE(keyless.output.find("'tvx-sign keygen --private publisher.key --public "
                                      "publisher.pub'"),
                  std::string::npos)
            << keyless.output;
        EXPECT_NE(keyless.output.find("-DTVX_ALLOW_UNSIGNED_CONTENT=ON"), std::string::npos);
        EXPECT_EQ(BuiltInKey(dir.Path()), "(no header)");
    }
    {
        tvxtest::TempDir dir("tvx-configure-");
        const Configured unsigned_ = Configure(dir.Path(), "-DTVX_ALLOW_UNSIGNED_CONTENT=ON");
        EXPECT_EQ(unsigned_.status, 0) << unsigned_.output;
        EXPECT_NE(unsigned_.output.find("this build takes file lists, installers, the skin and "
                                        "engine updates unsigned"),
                  std::string::npos)
            << unsigned_.output;
        EXPECT_EQ(BuiltInKey(dir.Path()), "");
    }
    {
        tvxtest::TempDir dir("tvx-configure-");
        const Configured keyed =
            Configure(dir.Path(), "-DTVX_PUBLISHER_KEY='" TVX_TEST_PUBLISHER_PUB "'");
        EXPECT_EQ(keyed.status, 0) << keyed.output;
        EXPECT_EQ(BuiltInKey(dir.Path()), tvxtest::ReadFile(TVX_TEST_PUBLISHER_PUB));
    }
}

}  // namespace
