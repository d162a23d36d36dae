// The folder rules as tables, and the folder button's flow with a scripted
// browser in place of the dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/FolderChooser.h"
#include "launcher/core/FolderPlaces.h"
#include "launcher/core/FolderRules.h"
#include "platform/FileSystem.h"
#include "support/OtherUser.h"
#include "support/TempDir.h"

using namespace launcher;

namespace {

// "/" followed by n - 2 letters and "/": a folder of exactly n characters.
std::string FolderOfLength(size_t n) {
    // For n of 2 or more the result is exactly n characters long, for example FolderOfLength(5)
    // gives "/ddd/", so the length tests below can aim at the exact limit.
    return "/" + std::string(n - 2, 'd') + "/";
}

// Records each Show call and always answers kOk, so a test can count ChooseFolder's refusals and
// compare their caption and text.
struct RecordingBox : IMessageBox {
    struct Call {
        std::string caption, text;
    };
    std::vector<Call> calls;
    MessageAnswer Show(std::string_view caption, std::string_view text, MessageButtons) override {
        calls.push_back({std::string(caption), std::string(text)});
        return MessageAnswer::kOk;
    }
};

// Returns whatever answer holds, nullopt by default, which acts like a cancelled dialog. It keeps
// the folder and size it was opened with; total stays -1 if Browse was never called.
struct ScriptedBrowser : IFolderBrowser {
    std::optional<std::string> answer;
    std::string initial;
    int64_t total = -1;
    std::optional<std::string> Browse(const std::string& initialFolder,
                                      int64_t totalSize) override {
        initial = initialFolder;
        total = totalSize;
        return answer;
    }
};

}  // namespace

TEST(FolderRulesTest, PlacesBelowProgramAndHome) {
    // The engine's path is the program folder plus "TVXDownloader/TVXDownloaderEngine.exe",
    // whether or not the folder ends in "/".
    EXPECT_EQ(EnginePath("/opt/Velmora/"), "/opt/Velmora/TVXDownloader/TVXDownloaderEngine.exe");
    EXPECT_EQ(EnginePath("/opt/Velmora"), "/opt/Velmora/TVXDownloader/TVXDownloaderEngine.exe");
    EXPECT_EQ(FolderOfPath(EnginePath("/opt/Velmora/")), "/opt/Velmora/TVXDownloader/");
    // FolderOfPath keeps everything up to and including the last "/", so a path without any "/"
    // yields an empty folder.
    EXPECT_EQ(FolderOfPath("no-folder"), "");
    EXPECT_EQ(DefaultDownloadFolder("/home/u/", "halvard2"), "/home/u/Download/halvard2/");
    EXPECT_EQ(DefaultDownloadFolder("/home/u", "halvard2"), "/home/u/Download/halvard2/");
    // A Windows profile in CP949 (C:\Users\홍길동): its bytes stay as they are.
    EXPECT_EQ(DefaultDownloadFolder("C:/Users/\xC8\xAB\xB1\xE6\xB5\xBF/", "halvard2"),
              "C:/Users/\xC8\xAB\xB1\xE6\xB5\xBF/Download/halvard2/");
    EXPECT_EQ(DefaultDownloadFolder("C:/Users/\xC8\xAB\xB1\xE6\xB5\xBF", "halvard2"),
              "C:/Users/\xC8\xAB\xB1\xE6\xB5\xBF/Download/halvard2/");
    // The test main points $HOME into its own folder.
    EXPECT_EQ(DefaultDownloadFolderFor("halvard2"),
              std::string(getenv("HOME")) + "/Download/halvard2/");
}

// Each URL's name is the text after its last "/". Here "0123456789" has 10 characters and "x.exe"
// has 5, both below the floor, so 32 is used.
TEST(FolderRulesTest, LengthRuleUsesLongestFileNameButAtLeast32) {
    const std::vector<std::string> shortNames = {"http://h/a/0123456789", "http://h/b/x.exe"};
    EXPECT_EQ(LongestFileName(shortNames), 32u);
    EXPECT_EQ(LongestFileName({}), 32u);
    // The folder, the name and one more character may total at most 250. So 218 + 32 + 1 = 251 is
    // too long.
    EXPECT_FALSE(PathTooLong(FolderOfLength(217), shortNames));  // 217 + 32 + 1 = 250
    EXPECT_TRUE(PathTooLong(FolderOfLength(218), shortNames));

    const std::string name40(40, 'n');
    const std::vector<std::string> longName = {"http://h/" + name40};
    EXPECT_EQ(LongestFileName(longName), 40u);
    // With a 40-character name the limit moves down: 209 + 40 + 1 = 250 passes, and 210 fails.
    EXPECT_FALSE(PathTooLong(FolderOfLength(209), longName));
    EXPECT_TRUE(PathTooLong(FolderOfLength(210), longName));
    // Without any "/" the whole URL is the name.
    EXPECT_EQ(LongestFileName({std::string(50, 'z')}), 50u);
    // A URL ending in "/" has an empty name and falls back to the floor of 32.
    EXPECT_EQ(LongestFileName({"http://h/dir/"}), 32u);
}

TEST(FolderRulesTest, ForbiddenFolders) {
    const std::string engine = "/opt/Velmora/TVXDownloader/";
    struct Case {
        const char* folder;
        bool forbidden;
    };
    // System folders are refused along with everything below them, as /proc/1/ and /dev/shm/ show.
    // The engine's folder is refused only by itself: its parent and its own subfolder games stay
    // allowed.
    const Case cases[] = {
        {"/", true},
        {"/usr/", true},
        {"/usr/local/games/", true},
        {"/etc/", true},
        {"/bin/", true},
        {"/sbin/", true},
        {"/lib/x86_64-linux-gnu/", true},
        {"/boot/", true},
        {"/proc/1/", true},
        {"/sys/", true},
        {"/dev/shm/", true},
        {"/opt/Velmora/TVXDownloader/", true},  // the engine's folder
        {"relative/", true},
        {"", true},
        // Siblings whose names merely start like a system folder.
        {"/usrOld/", false},
        {"/etcetera/", false},
        {"/libexec/", false},
        {"/binaries/", false},
        // Exact and case-sensitive: other spellings are other folders.
        {"/USR/", false},
        {"/opt/Velmora/", false},
        {"/opt/Velmora/TVXDownloader/games/", false},
        {"/home/user/Download/halvard2/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsForbiddenFolder(c.folder, engine), c.forbidden) << c.folder;
}

// The Windows rule compares as Windows does: a lower-case "c:\\" or a
// "/"-spelt Windows folder is the same folder, not a way around the rule.
TEST(FolderRulesTest, WindowsRuleRefusesTheRootSystemAndProgramFoldersInAnySpelling) {
    const WindowsSystemFolders system{"C:\\Windows",
                                      {"C:\\Program Files", "C:\\Program Files (x86)", ""}};
    const std::string engine = "C:\\Program Files\\Velmora\\TVXDownloader\\";
    struct Case {
        std::string folder;
        bool forbidden;
    };
    // Drive letter, case and the slash direction are all ignored when comparing. Only an absolute
    // path with a drive letter can pass at all.
    const std::vector<Case> cases = {
        {"C:\\", true},
        {"c:\\", true},
        {"C:/", true},
        {"C:\\Windows\\", true},
        {"c:\\windows\\system32\\", true},
        {"C:/WINDOWS/Temp/", true},
        {"C:\\Program Files\\Game\\", true},
        {"C:\\Program Files (x86)\\", true},
        {"C:\\Users\\p\\Download\\halvard2\\", false},
        {"C:\\Users\\p\\Download\\halvard2/", false},  // as WithSlash leaves it
        {"D:\\", false},
        {"D:\\Games\\", false},
        // Siblings whose names merely start like a system folder.
        {"C:\\WindowsOld\\", false},
        {"C:\\Program Files Old\\", false},
        // Not a drive path: relative, drive-relative or a share.
        {"games\\", true},
        {"C:games\\", true},
        {"\\\\server\\share\\", true},
        {"", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsForbiddenWindowsFolder(c.folder, system, ""), c.forbidden) << c.folder;
    // With no system folders given, the engine folder alone is still matched regardless of case
    // and slash direction, and the same names on another drive pass.
    EXPECT_TRUE(IsForbiddenWindowsFolder("c:/program files/velmora/tvxdownloader/", {}, engine));
    EXPECT_FALSE(IsForbiddenWindowsFolder("D:\\Velmora\\TVXDownloader\\", {}, engine));
}

TEST(FolderRulesTest, LengthIsCheckedBeforeTheForbiddenFolders) {
    const std::vector<std::string> urls = {"http://h/setup.exe"};
    // This path lies under /usr/ and is 306 characters long, yet the verdict is kTooLong. So the
    // length rule decides before the forbidden-folder rule is consulted.
    EXPECT_EQ(CheckChosenFolder("/usr/" + std::string(300, 'x') + "/", urls, ""),
              FolderVerdict::kTooLong);
    EXPECT_EQ(CheckChosenFolder("/usr/", urls, ""), FolderVerdict::kForbidden);
    EXPECT_EQ(CheckChosenFolder("/srv/games/", urls, ""), FolderVerdict::kAccepted);
}

class ChooseFolderTest : public testing::Test {
  protected:
    // Each case runs with 3 MiB to download, one URL and an engine folder inside the temporary
    // directory.
    FolderChoiceInput Input(const std::string& current) {
        FolderChoiceInput input;
        input.currentFolder = current;
        input.totalSize = 3 * 1024 * 1024;
        // Only a pointer to the fixture's list is stored, so the input must not outlive the
        // fixture.
        input.urls = &urls_;
        input.engineFolder = dir_.Path() + "engine/";
        input.caption = "Halvard2";
        return input;
    }

    tvxtest::TempDir dir_;
    std::vector<std::string> urls_ = {"http://h/fullinst/setup.exe"};
    ScriptedBrowser browser_;
    RecordingBox box_;
};

// Cancelling returns nullopt and shows no message. The current folder still exists afterwards, and
// it is the folder the browser was opened with, along with the total size.
TEST_F(ChooseFolderTest, CancelKeepsTheFolderAndCreatesTheCurrentOne) {
    const std::string current = dir_.Path() + "games/";
    browser_.answer = std::nullopt;
    EXPECT_EQ(ChooseFolder(Input(current), browser_, box_), std::nullopt);
    EXPECT_TRUE(platform::IsDirectory(current));
    EXPECT_EQ(browser_.initial, current);
    EXPECT_EQ(browser_.total, 3 * 1024 * 1024);
    EXPECT_TRUE(box_.calls.empty());
}

// Only the last level is created, so with its parent missing nothing is made at all.
TEST_F(ChooseFolderTest, OnlyOneLevelOfTheCurrentFolderIsCreated) {
    const std::string current = dir_.Path() + "missing/games/";
    EXPECT_EQ(ChooseFolder(Input(current), browser_, box_), std::nullopt);
    EXPECT_FALSE(platform::PathExists(dir_.Path() + "missing"));
}

TEST_F(ChooseFolderTest, AcceptedSelectionGetsItsSlash) {
    browser_.answer = dir_.Path() + "elsewhere";
    // A selection without a trailing "/" comes back with one added.
    EXPECT_EQ(ChooseFolder(Input(dir_.Path()), browser_, box_), dir_.Path() + "elsewhere/");
    EXPECT_TRUE(box_.calls.empty());
}

TEST_F(ChooseFolderTest, RefusalsShowTheirMessageAndKeepTheFolder) {
    const std::string engineFolder = dir_.Path() + "engine";
    // 218 + 32 + 1 = 251 is over the limit, because the name "setup.exe" is shorter than the floor
    // of 32.
    const std::string tooLong = FolderOfLength(218);
    // The engine folder is chosen here without its trailing "/", and it is still matched to the
    // "engine/" given in Input.
    const std::string* selections[] = {&tooLong, &engineFolder};
    const char* texts[] = {kPathTooLongText, kForbiddenPathText};
    for (int i = 0; i < 2; ++i) {
        box_.calls.clear();
        browser_.answer = *selections[i];
        EXPECT_EQ(ChooseFolder(Input(dir_.Path()), browser_, box_), std::nullopt);
        ASSERT_EQ(box_.calls.size(), 1u);
        EXPECT_EQ(box_.calls[0].caption, "Halvard2");
        EXPECT_EQ(box_.calls[0].text, texts[i]);
    }
    box_.calls.clear();
    // The root is refused as a forbidden folder.
    browser_.answer = "/";
    EXPECT_EQ(ChooseFolder(Input(dir_.Path()), browser_, box_), std::nullopt);
    ASSERT_EQ(box_.calls.size(), 1u);
    EXPECT_EQ(box_.calls[0].text, kForbiddenPathText);
}

TEST_F(ChooseFolderTest, LinkToASystemFolderIsRefused) {
    // The selection passes through a link into /usr/share and a games folder that does not exist
    // yet. It is refused, so links are followed before the forbidden rule applies.
    ASSERT_EQ(symlink("/usr/share", (dir_.Path() + "share").c_str()), 0);
    browser_.answer = dir_.Path() + "share/games";
    EXPECT_EQ(ChooseFolder(Input(dir_.Path()), browser_, box_), std::nullopt);
    ASSERT_EQ(box_.calls.size(), 1u);
    EXPECT_EQ(box_.calls[0].text, kForbiddenPathText);
}

// Folders another user can put names into or swap: nobody's folder open to
// all, a folder of ours inside it, a link of ours leading there, and a
// folder of ours open to all. Each is refused with its message; a sticky
// folder of ours (others may add names but never touch ours) is accepted.
TEST_F(ChooseFolderTest, FoldersAnotherUserCanWriteAreRefused) {
    tvxtest::SharedTempDir shared;
    const std::string theirs = shared.Path() + "theirs/";
    // The folder is made as another user. The chmod sets 0777 explicitly, because the mode given
    // to mkdir can be narrowed by the umask.
    ASSERT_TRUE(tvxtest::RunAsNobody(
        [&] { return ::mkdir(theirs.c_str(), 0777) == 0 && ::chmod(theirs.c_str(), 0777) == 0; }));
    // This one is ours, but it lies inside a folder another user can write to, so it can be
    // swapped.
    ASSERT_EQ(::mkdir((theirs + "mine").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(theirs.c_str(), (dir_.Path() + "link").c_str()), 0);
    ASSERT_EQ(::mkdir((dir_.Path() + "open").c_str(), 0700), 0);
    // It is widened to 0777 only after mkdir, so the umask cannot narrow it.
    ASSERT_EQ(::chmod((dir_.Path() + "open").c_str(), 0777), 0);
    for (const std::string& folder :
         {theirs, theirs + "mine/", theirs + "new/", dir_.Path() + "link/games/",
          dir_.Path() + "open"}) {
        SCOPED_TRACE(folder);
        box_.calls.clear();
        browser_.answer = folder;
        EXPECT_EQ(ChooseFolder(Input(dir_.Path()), browser_, box_), std::nullopt);
        ASSERT_EQ(box_.calls.size(), 1u);
        EXPECT_EQ(box_.calls[0].caption, "Halvard2");
        EXPECT_EQ(box_.calls[0].text,
                  "선택하신 경로는 다른 사용자도 변경할 수 있어 사용하실 수 없습니다.");
    }
    box_.calls.clear();
    // The shared directory is taken as it is; its path already ends in "/".
    browser_.answer = shared.Path();
    EXPECT_EQ(ChooseFolder(Input(dir_.Path()), browser_, box_), shared.Path());
    EXPECT_TRUE(box_.calls.empty());
}

TEST(FolderPlacesTest, ResolvedFolderFollowsLinksAndKeepsTheMissingRest) {
    tvxtest::TempDir dir;
    // The temporary directory's own path is resolved first, because it may itself lie behind a
    // link.
    const std::string real = ResolvedFolder(dir.Path());
    ASSERT_FALSE(real.empty());
    ASSERT_EQ(symlink(real.c_str(), (dir.Path() + "link").c_str()), 0);
    // The link is followed to the real folder, and a "/" is added even though the input had none.
    EXPECT_EQ(ResolvedFolder(dir.Path() + "link"), real);
    // Components that do not exist yet cannot be resolved, so they are appended unchanged after
    // the resolved part.
    EXPECT_EQ(ResolvedFolder(dir.Path() + "link/not/yet/"), real + "not/yet/");
    EXPECT_EQ(ResolvedFolder("/"), "/");
}

TEST(FolderChooserTest, TitleAndStatusLine) {
    // 1536 bytes is 1.5 units of 1024, shown with two decimals as "1.50 KB". The title ends with a
    // newline.
    EXPECT_EQ(ChooserTitle(1536), "최소 1.50 KB의 용량이 필요합니다.\n");
    // The status is the title followed by the free space, where 3 * 1024^3 bytes is shown as "3.00
    // GB".
    EXPECT_EQ(ChooserStatus(1536, 3LL * 1024 * 1024 * 1024),
              "최소 1.50 KB의 용량이 필요합니다.\n남은용량 : 3.00 GB");
}
