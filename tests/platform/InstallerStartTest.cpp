// Programs and scripts are started from the handle they were checked
// through: a file renamed into their place afterwards is not what runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/InstallerStart.h"
#include "support/TempDir.h"

namespace {

// Waits for the child and returns its exit code. It returns -1 when the pid is not positive, when
// the wait fails, or when the child did not exit normally, for example because a signal killed it.
int ExitStatusOf(platform::ProcessId pid) {
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InstallerStartTest : public testing::Test {
  protected:
    // Opens path, then puts the file other in its place.
    platform::FileHandle OpenThenSwap(const std::string& path, const std::string& other) {
        // Opened without following links. The handle keeps the original file even after the name
        // is given to another.
        platform::FileHandle file = platform::FileHandle::OpenForReadingNoFollow(path);
        EXPECT_TRUE(file.IsValid());
        // After the rename, the path names the other file. Only the handle still leads to the one
        // that was checked.
        EXPECT_EQ(std::rename(other.c_str(), path.c_str()), 0);
        return file;
    }
    tvxtest::TempDir dir_;
};

TEST_F(InstallerStartTest, ProgramRunsFromItsHandle) {
    const std::string path = dir_.Path() + "setup";
    ASSERT_TRUE(tvxtest::WriteFile(path, tvxtest::ReadFile("/bin/true")));
    ASSERT_TRUE(tvxtest::WriteFile(dir_.Path() + "other", tvxtest::ReadFile("/bin/false")));
    ASSERT_EQ(::chmod((dir_.Path() + "other").c_str(), 0755), 0);
    // The other file exits with 1, so an exit code of 0 shows that the handle's file ran.
    const platform::FileHandle file = OpenThenSwap(path, dir_.Path() + "other");
    EXPECT_EQ(ExitStatusOf(platform::StartProgramFile(file, path)), 0);
}

TEST_F(InstallerStartTest, ScriptRunsFromItsHandleUnderItsOwnName) {
    const std::string path = dir_.Path() + "setup.sh";
    const std::string marker = dir_.Path() + "marker";
    // $0 is the script's own path. The marker therefore shows both which script ran and the name
    // it ran under.
    ASSERT_TRUE(tvxtest::WriteFile(path, "#!/bin/sh -e\necho \"checked $0\" > '" + marker + "'\n"));
    ASSERT_TRUE(tvxtest::WriteFile(dir_.Path() + "other",
                                   "#!/bin/sh\necho swapped > '" + marker + "'\n"));
    const platform::FileHandle file = OpenThenSwap(path, dir_.Path() + "other");
    // Had the swapped file run, the marker would read "swapped".
    EXPECT_EQ(ExitStatusOf(platform::StartScriptFile(file, path)), 0);
    EXPECT_EQ(tvxtest::ReadFile(marker), "checked " + path + "\n");

    // Any other interpreter reads the script through the handle's name.
    const std::string awk = dir_.Path() + "setup.awk";
    ASSERT_TRUE(tvxtest::WriteFile(
        awk, "#!/usr/bin/awk -f\nBEGIN { print \"awk ran\" > \"" + marker + "\" }\n"));
    const platform::FileHandle awkFile = platform::FileHandle::OpenForReadingNoFollow(awk);
    // No swap here: this only checks that a non-shell interpreter named in the first line also
    // runs the script from the handle.
    EXPECT_EQ(ExitStatusOf(platform::StartScriptFile(awkFile, awk)), 0);
    EXPECT_EQ(tvxtest::ReadFile(marker), "awk ran\n");
}

}  // namespace
