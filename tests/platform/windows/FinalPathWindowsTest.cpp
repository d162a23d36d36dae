// Where a chosen path really leads on Windows: a symbolic link or a
// junction into the Windows folder is resolved to the Windows folder, the
// "\\?\" prefix of the system's final path left off, the missing rest kept.
#include <winsock2.h>
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/FinalPath.h"
#include "platform/windows/WideText.h"
#include "support/TempDir.h"

namespace {

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

// Windows compares names without regard to case.
bool SamePath(const std::string& a, const std::string& b) {
    return Lower(platform::WidePath(a)) == Lower(platform::WidePath(b));
}

bool RunsUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring WindowsFolder() {
    wchar_t buffer[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
    return std::wstring(buffer, n);
}

// A junction (mount point) at link to target, as "mklink /J" makes it: an
// empty folder with a mount-point reparse point. No privilege needed.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr))
        return false;
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        RemoveDirectoryW(link.c_str());
        return false;
    }
    const std::wstring substitute = L"\\??\\" + target;
    const std::wstring print = target;
    // The mount-point layout: tag, data length, reserved, then four name
    // offsets and lengths in bytes and both names, each with its zero.
    const size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    const size_t header = 8;
    std::vector<BYTE> data(header + 8 + names, 0);
    auto put16 = [&](size_t at, size_t value) {
        const WORD w = static_cast<WORD>(value);
        std::memcpy(data.data() + at, &w, sizeof(w));
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(data.data(), &tag, sizeof(tag));
    put16(4, 8 + names);
    put16(8, 0);
    put16(10, substitute.size() * sizeof(wchar_t));
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));
    put16(14, print.size() * sizeof(wchar_t));
    std::memcpy(data.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(data.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));
    DWORD returned = 0;
    const BOOL made =
        DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                        nullptr, 0, &returned, nullptr);
    CloseHandle(h);
    if (!made)
        RemoveDirectoryW(link.c_str());
    return made != FALSE;
}

bool MakeSymbolicLink(const std::wstring& link, const std::wstring& target) {
    return CreateSymbolicLinkW(link.c_str(), target.c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY |
                                   SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != FALSE;
}

TEST(FinalPathWindowsTest, PlainFolderKeepsItsNameAndTheMissingRest) {
    tvxtest::TempDir dir;
    const std::string real = platform::FinalPath(dir.Path());
    ASSERT_FALSE(real.empty());
    EXPECT_EQ(real.rfind("//?/", 0), std::string::npos) << real;
    EXPECT_TRUE(SamePath(platform::FinalPath(dir.Path() + "not/yet/"), real + "/not/yet"))
        << platform::FinalPath(dir.Path() + "not/yet/");
    EXPECT_EQ(platform::FinalPath("relative/folder"), "");
    EXPECT_EQ(platform::FinalPath(""), "");
}

TEST(FinalPathWindowsTest, LinksIntoTheWindowsFolderLeadThere) {
    tvxtest::TempDir dir;
    const std::wstring windows = WindowsFolder();
    ASSERT_FALSE(windows.empty());
    const std::string windowsFinal = platform::FinalPath(platform::NarrowPath(windows));
    ASSERT_FALSE(windowsFinal.empty());

    const std::wstring base = platform::WidePath(dir.Path());
    struct Kind {
        const char* name;
        bool (*make)(const std::wstring&, const std::wstring&);
    };
    int made = 0;
    for (const Kind& kind : {Kind{"junction", &MakeJunction}, Kind{"symlink", &MakeSymbolicLink}}) {
        const std::wstring link = base + platform::WideFromNarrow(kind.name);
        if (!kind.make(link, windows))
            continue;  // Wine makes no junction (ERROR_NOT_SUPPORTED)
        ++made;
        const std::string narrow = platform::NarrowPath(link);
        if (RunsUnderWine() && SamePath(platform::FinalPath(narrow), narrow)) {
            RemoveDirectoryW(link.c_str());
            GTEST_SKIP() << "Wine's GetFinalPathNameByHandleW names the " << kind.name
                         << " itself, not where it leads";
        }
        EXPECT_TRUE(SamePath(platform::FinalPath(narrow), windowsFinal))
            << kind.name << ": " << platform::FinalPath(narrow);
        EXPECT_TRUE(
            SamePath(platform::FinalPath(narrow + "/Games/New/"), windowsFinal + "/Games/New"))
            << kind.name << ": " << platform::FinalPath(narrow + "/Games/New/");
        RemoveDirectoryW(link.c_str());
    }
    if (made == 0)
        GTEST_SKIP() << "neither a junction nor a symbolic link can be made here";
}

}  // namespace
