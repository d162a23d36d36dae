/*
 * Table tests for two text helpers. SplitMirrors breaks a bar-separated text into mirror addresses
 * and drops empty pieces, so leading, trailing or doubled bars add nothing. IsSafeFileName decides
 * whether a name may be used as a file inside one folder. SCOPED_TRACE tags each row, so a failing
 * row reports its own input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/MirrorList.h"
#include "util/SafeFileName.h"

namespace {

using Strings = std::vector<std::string>;

TEST(MirrorList, SplitsAtBarsAndSkipsEmptyPieces) {
    const struct {
        const char* text;
        Strings mirrors;
    } cases[] = {
        {"", {}},
        {"|", {}},
        {"||", {}},
        {"http://a/f", {"http://a/f"}},
        {"http://a/f|http://b/f", {"http://a/f", "http://b/f"}},
        {"|http://a/f||http://b/f|", {"http://a/f", "http://b/f"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitMirrors(c.text), c.mirrors);
    }
}

// A leading ".." alone is not refused: "..game" passes, while "..", "." and empty text fail, and
// so do names holding "/" or "\".
TEST(SafeFileName, RefusesNamesThatLeaveTheFolder) {
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"game.bin", true}, {"..game", true},  {"", false},         {".", false},
        {"..", false},      {"a/b", false},    {"..\\x", false},     {"/etc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSafeFileName(c.name), c.safe);
    }
}

}  // namespace
