// The file list's check: a hostile server's list is not parsed until the
// publisher's signature vouched for its exact bytes.
#include <gtest/gtest.h>

#include <string>

#include "launcher/core/SignedFileList.h"
#include "support/TempDir.h"
#include "util/ReleaseMetadata.h"

namespace {

// A fixed clock passed to the check as the current time, so the genuine metadata's expiry of kNow
// + 60 is always in the future, whatever the machine's clock says.
constexpr int64_t kNow = 1800000000;
// The target named in the signed metadata; every call passes this same URL, so only the bytes and
// the signature decide each case.
constexpr char kListUrl[] = "http://h/fullinst/filelist.txt";

TEST(SignedFileList, AListIsParsedOnlyAfterItsMetadataPassed) {
    tvxtest::TempDir dir("tvx-signed-list-");
    const std::string privatePem = tvxtest::ReadFile(TVX_TEST_PUBLISHER_KEY);
    const std::string publicPem = tvxtest::ReadFile(TVX_TEST_PUBLISHER_PUB);
    // 16 MiB of one-character lines: costly to split into URLs.
    std::string hostile;
    for (size_t i = 0; i < (size_t{16} << 20) / 2; ++i)
        hostile += "a\n";
    const std::string list = "http://h/a.bin\n";
    ReleaseMetadata genuine;
    genuine.kind = ReleaseKind::kFileList;
    genuine.target = kListUrl;
    genuine.version = 3;
    genuine.expires = kNow + 60;
    // Hash and size describe `list`, not `hostile`, so this same signed text fails for the hostile
    // bytes in the third case.
    genuine.subjectSha256 = CSha256::Of(list);
    genuine.subjectSize = static_cast<int64_t>(list.size());
    genuine.files.push_back({"http://h/a.bin", 1, CSha256::Of("a")});
    const std::string genuineText = SignedReleaseText(genuine, privatePem);

    int parses = 0;
    // Wraps the real parser and counts its calls; the check takes the parser as an argument, so
    // the test sees whether it ran at all.
    const launcher::FileListParser counting = [&](std::string_view text) {
        ++parses;
        return launcher::ParseFileList(text);
    };
    const struct {
        const char* name;
        std::string metadata;
    } cases[] = {
        {"no metadata", ""},
        {"garbage", "<html>404</html>\n"},
        {"the genuine metadata of other bytes", genuineText},
        {"signed with another key",
         SignedReleaseText(genuine, tvxtest::ReadFile(TVX_TEST_OTHER_KEY))},
    };
    const std::string ini = dir.Path() + "ReleaseVersion.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const launcher::FileListCheck check = launcher::CheckSignedFileList(
            hostile, c.metadata, publicPem, kListUrl, ini, kNow, counting);
        EXPECT_FALSE(check.Accepted());
        EXPECT_TRUE(check.parsed.urls.empty());
    }
    // No parse in any of the four rejections: each was refused before the hostile bytes reached
    // the parser.
    EXPECT_EQ(parses, 0);

    const launcher::FileListCheck check =
        launcher::CheckSignedFileList(list, genuineText, publicPem, kListUrl, ini, kNow, counting);
    EXPECT_TRUE(check.Accepted());
    EXPECT_EQ(parses, 1);
    EXPECT_EQ(check.parsed.urls, std::vector<std::string>{"http://h/a.bin"});
    // Acceptance records the metadata's version 3 in the ini under the list URL.
    EXPECT_EQ(launcher::AcceptedReleaseVersion(ini, kListUrl), 3u);
}

}  // namespace
