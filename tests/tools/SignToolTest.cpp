// tvx-sign, the publisher's tool: the metadata it writes is what the client
// accepts, bound to the list's bytes and its files; bad input is refused
// with a message and nothing written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "support/TempDir.h"
#include "util/ReleaseMetadata.h"

namespace {

// Runs the tool with output discarded; the result is std::system's status, nonzero when the tool
// failed or could not run.
int RunSign(const std::string& arguments) {
    return std::system((std::string(TVX_SIGN_TOOL) + " " + arguments + " >/dev/null 2>&1").c_str());
}

TEST(SignTool, KeygenThenAFileListTheClientAccepts) {
    tvxtest::TempDir dir("tvx-sign-");
    const std::string d = dir.Path();
    ASSERT_EQ(RunSign("keygen --private " + d + "k.pem --public " + d + "k.pub"), 0);
    ASSERT_TRUE(tvxtest::WriteFile(d + "a.bin", "alpha"));
    ASSERT_TRUE(tvxtest::WriteFile(d + "Setup.exe", "#!/bin/sh\n"));
    ASSERT_TRUE(tvxtest::WriteFile(d + "img.zip", "PK skin"));
    // CRLF, surrounding spaces and a blank line test how the tool reads list lines, while the
    // signature must still cover these exact bytes.
    const std::string list = "http://h/x/a.bin\r\n  http://h/y/Setup.exe  \n\n";
    ASSERT_TRUE(tvxtest::WriteFile(d + "filelist.txt", list));
    ASSERT_EQ(RunSign("file-list --key " + d + "k.pem --list " + d +
                      "filelist.txt --url http://h/fullinst/filelist.txt --skin "
                      "http://h/fullinst/img.zip --files " +
                      d + " --version 12 --valid-days 2"),
              0);
    ReleaseMetadata metadata;
    // The bytes handed over are the list exactly as written, so the metadata is checked against
    // the raw list, not a cleaned copy.
    ASSERT_EQ(VerifyReleaseMetadata(tvxtest::ReadFile(d + "filelist.txt.release"),
                                    tvxtest::ReadFile(d + "k.pub"), ReleaseKind::kFileList,
                                    "http://h/fullinst/filelist.txt", list, 0, metadata),
              ReleaseCheck::kAccepted);
    EXPECT_EQ(metadata.version, 12u);
    // Three entries: the two listed URLs and the skin given by --skin, each hashed from the file
    // of that name under --files.
    ASSERT_EQ(metadata.files.size(), 3u);
    ASSERT_NE(metadata.Find("http://h/fullinst/img.zip"), nullptr);
    EXPECT_EQ(metadata.Find("http://h/fullinst/img.zip")->sha256, CSha256::Of("PK skin"));
    ASSERT_NE(metadata.Find("http://h/y/Setup.exe"), nullptr);
    EXPECT_EQ(metadata.Find("http://h/x/a.bin")->sha256, CSha256::Of("alpha"));
    // 5 is the length of "alpha".
    EXPECT_EQ(metadata.Find("http://h/x/a.bin")->size, 5);
}

TEST(SignTool, BadInputIsRefusedAndWritesNothing) {
    tvxtest::TempDir dir("tvx-sign-");
    const std::string d = dir.Path();
    ASSERT_EQ(RunSign("keygen --private " + d + "k.pem --public " + d + "k.pub"), 0);
    ASSERT_TRUE(tvxtest::WriteFile(d + "filelist.txt", "http://h/missing.bin\n"));
    ASSERT_TRUE(tvxtest::WriteFile(d + "ok.txt", "http://h/k.pub\n"));
    const std::string sign = "file-list --key " + d + "k.pem --url http://h/l.txt --files " + d;
    // Seconds since the epoch 100 days from now, as decimal text.
    const std::string inHundredDays = std::to_string(std::time(nullptr) + 100 * 86400);
    const struct {
        const char* name;
        std::string arguments;
    } cases[] = {
        {"a listed file is missing", sign + " --list " + d + "filelist.txt --version 1 --valid-days 1"},
        {"a public key to sign with", "file-list --key " + d + "k.pub --url http://h/l.txt --files " +
                                          d + " --list " + d + "ok.txt --version 1 --valid-days 1"},
        {"no address", "file-list --key " + d + "k.pem --files " + d + " --list " + d +
                           "ok.txt --version 1 --valid-days 1"},
        {"a skin that is not there", sign + " --list " + d + "ok.txt --skin http://h/none.zip" +
                                         " --version 1 --valid-days 1"},
        {"valid for 91 days", sign + " --list " + d + "ok.txt --version 1 --valid-days 91"},
        {"expiring in 100 days", sign + " --list " + d + "ok.txt --version 1 --expires " +
                                     inHundredDays},
        {"no version", sign + " --list " + d + "ok.txt --valid-days 1"},
        {"a version that is no number", sign + " --list " + d + "ok.txt --version 1a --valid-days 1"},
        {"both expiries", sign + " --list " + d + "ok.txt --version 1 --valid-days 1 --expires 9"},
        {"unknown command", "sign-everything"},
    };
    // SCOPED_TRACE names the case in any failure, since all share one expectation.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(RunSign(c.arguments), 0);
    }
    // After every refused run, neither list has a .release file with content beside it.
    EXPECT_TRUE(tvxtest::ReadFile(d + "filelist.txt.release").empty());
    EXPECT_TRUE(tvxtest::ReadFile(d + "ok.txt.release").empty());

    // A longer validity is the publisher's explicit choice.
    ASSERT_EQ(RunSign(sign + " --list " + d + "ok.txt --version 1 --allow-long-validity --expires " +
                      inHundredDays),
              0);
    ReleaseMetadata metadata;
    EXPECT_EQ(VerifyReleaseMetadata(tvxtest::ReadFile(d + "ok.txt.release"),
                                    tvxtest::ReadFile(d + "k.pub"), ReleaseKind::kFileList,
                                    "http://h/l.txt", "http://h/k.pub\n", 0, metadata),
              ReleaseCheck::kAccepted);
    // The signed expiry is exactly the given seconds, not rounded or recomputed.
    EXPECT_EQ(std::to_string(metadata.expires), inHundredDays);
}

}  // namespace
