// Windows: a private folder is one whose access list gives nothing to any
// account but the user, SYSTEM and the Administrators. The temporary one is
// made under the user's temporary folder with an access list of the user
// alone.
#include <winsock2.h>
#include <windows.h>
#include <knownfolders.h>
#include <sddl.h>
#include <shlobj.h>

#include <mutex>
#include <random>
#include <string>

#include "platform/detail/MadeFolder.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/PrivateFolder.h"
#include "platform/windows/AccountSids.h"
#include "platform/windows/FolderAccess.h"
#include "platform/windows/WideText.h"

namespace platform {
namespace {

constexpr int kNameTries = 16;

// A new folder that only the user may enter, under base; a name that exists
// already (another user's, taken first) is never used.
std::string MakeTempFolder() {
    const std::string base = TempFolder();
    const std::vector<unsigned char>& sid = CurrentUserSid();
    if (base.empty() || sid.empty())
        return {};
    const std::wstring text =
        L"D:P(A;OICI;FA;;;" + WideFromNarrow(SidText(const_cast<unsigned char*>(sid.data()))) + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return {};
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    std::random_device random;
    std::string made;
    for (int i = 0; i < kNameTries && made.empty(); ++i) {
        const std::string path = base + "tvx-" + std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(random() & 0xFFFFFF);
        if (CreateDirectoryW(WidePath(path).c_str(), &attributes))
            made = WithTrailingSlash(path);
        else if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    LocalFree(descriptor);
    if (made.empty())
        return {};
    static detail::MadeFolder folder(made);
    return folder.Path();
}

std::string LocalAppData() {
    wchar_t* path = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path)) &&
        path)
        folder = WithTrailingSlash(NarrowPath(path));
    CoTaskMemFree(path);
    return folder;
}

}  // namespace

bool IsPrivateFolder(const std::string& path) {
    if (path.empty())
        return false;
    // The folder itself, never what a reparse point in its place leads to.
    HANDLE h = CreateFileW(WidePath(path).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    FolderAccess access;
    const bool ok = GetFileInformationByHandle(h, &info) &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                    !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                    ReadFolderAccess(h, access) && IsPrivateAccess(access);
    CloseHandle(h);
    return ok;
}

std::string PrivateTempFolder() {
    static std::once_flag once;
    static std::string folder;
    std::call_once(once, [] { folder = MakeTempFolder(); });
    return folder;
}

std::string UserRuntimeFolder() {
    const std::string local = LocalAppData();
    if (local.empty())
        return {};
    const std::string folder = local + "TVXDownload/";
    if (!MakeDirectoryPath(folder, 0700))
        return {};
    return IsPrivateFolder(folder) ? folder : std::string();
}

}  // namespace platform
