// The file and folder facilities on Windows: Korean names through the ANSI
// code page and the wide API, folders other accounts may write refused,
// reparse points never followed, and the lock file held against a second
// opener.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "platform/CodePage.h"
#include "platform/Directory.h"
#include "platform/FileHandle.h"
#include "platform/FileLock.h"
#include "platform/FileSystem.h"
#include "platform/FolderTrust.h"
#include "platform/Paths.h"
#include "platform/PrivateFolder.h"
#include "platform/User.h"
#include "platform/windows/WideText.h"

namespace {

// "게임" in CP949, the ANSI code page of a Korean Windows.
constexpr const char* kGameCp949 = "\xB0\xD4\xC0\xD3";

// A folder of the test's own under the temporary folder, made with the
// access list given (SDDL with "%USER%" for the user's SID), removed after.
class WindowsFolder {
  public:
    explicit WindowsFolder(const std::string& name, const std::wstring& sddl = L"") {
        path_ = platform::TempFolder() + name + "-" + std::to_string(GetCurrentProcessId()) + "/";
        std::wstring text = sddl;
        const std::string user = platform::CurrentUserKey();
        for (size_t at; (at = text.find(L"%USER%")) != std::wstring::npos;)
            text.replace(at, 6, std::wstring(user.begin(), user.end()));
        made_ = CreateDirectoryA(path_.c_str(), nullptr) != 0;
        // Set after the making, as an owner changes a folder's access: Wine
        // keeps no access list given at the making, but maps a set one onto
        // the folder's permission bits.
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (made_ && !text.empty() &&
            ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                                 &descriptor, nullptr)) {
            BOOL present = FALSE;
            BOOL defaulted = FALSE;
            PACL dacl = nullptr;
            GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
            const std::wstring wide(path_.begin(), path_.end());
            made_ = SetNamedSecurityInfoW(const_cast<wchar_t*>(wide.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION |
                                              PROTECTED_DACL_SECURITY_INFORMATION,
                                          nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
            LocalFree(descriptor);
        }
    }
    ~WindowsFolder() {
        std::string trimmed = path_.substr(0, path_.size() - 1);
        const size_t slash = trimmed.rfind('/');
        platform::Directory::Open(trimmed.substr(0, slash + 1)).RemoveTree(trimmed.substr(slash + 1));
    }
    bool Made() const { return made_; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
    bool made_ = false;
};

TEST(FileFacilitiesWindowsTest, KoreanNamesRoundTripThroughTheWideApi) {
    if (GetACP() != 949)
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not CP949";
    WindowsFolder base("tvx-names");
    ASSERT_TRUE(base.Made());
    const platform::Directory folder = platform::Directory::Open(base.Path());
    const platform::Directory game = folder.Subfolder(kGameCp949, true);
    ASSERT_TRUE(game.IsValid());
    platform::FileHandle file = game.CreateNewFile(std::string(kGameCp949) + ".txt", 0644);
    ASSERT_TRUE(file.IsValid());
    ASSERT_TRUE(file.Write("abc", 3));
    ASSERT_TRUE(file.Close());

    // The system holds the name as the Korean characters themselves.
    const std::wstring wide = L"\uAC8C\uC784";
    const std::wstring widePath =
        std::wstring(base.Path().begin(), base.Path().end()) + wide + L"\\" + wide + L".txt";
    EXPECT_NE(GetFileAttributesW(widePath.c_str()), INVALID_FILE_ATTRIBUTES);
    // And every way back gives the narrow name again.
    const std::string narrowPath = base.Path() + kGameCp949 + "/" + kGameCp949 + ".txt";
    EXPECT_EQ(platform::RegularFileSize(narrowPath), 3);
    const platform::FileHandle read = platform::FileHandle::OpenForReading(narrowPath);
    char back[3] = {};
    ASSERT_TRUE(read.ReadAt(0, back, 3));
    EXPECT_EQ(std::string(back, 3), "abc");
    EXPECT_EQ(game.Names(), std::vector<std::string>{std::string(kGameCp949) + ".txt"});
    EXPECT_EQ(platform::NarrowToUtf8(kGameCp949), "\xEA\xB2\x8C\xEC\x9E\x84");
    EXPECT_EQ(platform::Utf8ToNarrow("\xEA\xB2\x8C\xEC\x9E\x84"), kGameCp949);
}

// A profile such as C:\Users\홍길동 has a narrow name in CP949; one in
// characters CP949 lacks has none, and must not come back as a "?" path.
TEST(FileFacilitiesWindowsTest, ProfilePathsAreNarrowedExactlyOrNotAtAll) {
    if (GetACP() != 949)
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not CP949";
    EXPECT_EQ(platform::ExactNarrowPath(L"C:\\Users\\\uD64D\uAE38\uB3D9\\"),
              "C:/Users/\xC8\xAB\xB1\xE6\xB5\xBF/");
    EXPECT_EQ(platform::ExactNarrowPath(L"C:/Users/me"), "C:/Users/me");
    const std::wstring thai = L"C:\\Users\\\u0E01\\";
    EXPECT_EQ(platform::NarrowPath(thai), "C:/Users/?/");  // what a plain narrowing gives
    EXPECT_EQ(platform::ExactNarrowPath(thai), "");
    EXPECT_EQ(platform::ExactNarrowPath(L"C:\\Users\\\u0101"), "");  // best fit gives "a"
}

// What the player reads and the registry keeps is Windows' own form: the
// program's "/" turned into "\" and nothing else, Korean names whole.
TEST(FileFacilitiesWindowsTest, PathsAreShownWithBackslashes) {
    if (GetACP() != 949)
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not CP949";
    EXPECT_EQ(platform::ShownPath("C:/Users/\xC8\xAB\xB1\xE6\xB5\xBF/Download/halvard2/"),
              "C:\\Users\\\xC8\xAB\xB1\xE6\xB5\xBF\\Download\\halvard2\\");
    EXPECT_EQ(platform::ShownPath("D:\\Games/halvard2\\"), "D:\\Games\\halvard2\\");
    EXPECT_EQ(platform::ShownPath(""), "");
}

TEST(FileFacilitiesWindowsTest, AFolderAnotherAccountMayWriteIsRefused) {
    struct Case {
        const char* what;
        const wchar_t* sddl;
        bool isPrivate;
        // Wine keeps no access list: it maps the one set onto the folder's
        // permission bits, which hold write for others but not these.
        bool beyondWine;
    };
    const Case cases[] = {
        {"the user's alone", L"D:P(A;OICI;FA;;;%USER%)", true, false},
        {"with SYSTEM and the Administrators",
         L"D:P(A;OICI;FA;;;%USER%)(A;;FA;;;SY)(A;;FA;;;BA)", true, false},
        {"everyone may add files", L"D:P(A;OICI;FA;;;%USER%)(A;;0x2;;;WD)", false, false},
        {"the users may delete names", L"D:P(A;OICI;FA;;;%USER%)(A;;0x40;;;BU)", false, true},
        {"everyone may change the access list", L"D:P(A;OICI;FA;;;%USER%)(A;;WD;;;WD)", false,
         true},
        {"no access list at all", L"D:NO_ACCESS_CONTROL", false, true},
    };
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    for (const Case& c : cases) {
        if (wine && c.beyondWine)
            continue;
        WindowsFolder folder("tvx-trust", c.sddl);
        ASSERT_TRUE(folder.Made()) << c.what;
        EXPECT_EQ(platform::IsPrivateFolder(folder.Path()), c.isPrivate) << c.what;
        EXPECT_EQ(platform::Directory::Open(folder.Path()).IsPrivate(), c.isPrivate) << c.what;
        if (!c.isPrivate) {
            EXPECT_EQ(platform::CheckFolderTrust(folder.Path()), platform::FolderTrust::kOthersCanWrite)
                << c.what;
        }
    }
}

TEST(FileFacilitiesWindowsTest, TheTemporaryFolderIsTheUsersAlone) {
    const std::string folder = platform::PrivateTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(platform::IsPrivateFolder(folder));
    EXPECT_EQ(folder.find('\\'), std::string::npos);
}

TEST(FileFacilitiesWindowsTest, ALinkInTheWayIsReplacedNotFollowed) {
    WindowsFolder base("tvx-links");
    ASSERT_TRUE(base.Made());
    const std::string target = base.Path() + "target.txt";
    ASSERT_TRUE(platform::ReplaceFileContents(target, "keep"));
    const std::string link = base.Path() + "link.txt";
    std::wstring wideLink(link.begin(), link.end());
    std::wstring wideTarget(target.begin(), target.end());
    if (!CreateSymbolicLinkW(wideLink.c_str(), wideTarget.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "no symbolic link can be made here (" << GetLastError() << ")";
    EXPECT_FALSE(platform::FileHandle::OpenForReadingNoFollow(link).IsValid());
    const platform::Directory folder = platform::Directory::Open(base.Path());
    platform::FileHandle file = folder.CreateNewFile("link.txt", 0644);
    ASSERT_TRUE(file.IsValid());
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(platform::RegularFileSize(target), 4);
    EXPECT_EQ(platform::RegularFileSize(link), 3);
}

TEST(FileFacilitiesWindowsTest, TheLockIsHeldAgainstASecondOpener) {
    WindowsFolder base("tvx-lock");
    ASSERT_TRUE(base.Made());
    const std::string path = base.Path() + "instance.lock";
    {
        platform::FileLock first;
        platform::FileLock second;
        ASSERT_EQ(first.TryAcquire(path), platform::FileLock::Result::kAcquired);
        EXPECT_EQ(second.TryAcquire(path), platform::FileLock::Result::kHeld);
    }
    platform::FileLock again;
    EXPECT_EQ(again.TryAcquire(path), platform::FileLock::Result::kAcquired);
}

TEST(FileFacilitiesWindowsTest, FreeSpaceIsAskedOfTheNearestFolderThatExists) {
    const std::string missing = platform::TempFolder() + "tvx-no-such/deeper/";
    EXPECT_GT(platform::FreeBytes(missing), 0);
}

}  // namespace
