// Windows: every name is opened relative to the folder's handle with
// NtCreateFile (the system's own "open at"), and always as the reparse point
// itself, so that a junction or a symbolic link put below the folder is
// removed or refused, never followed.
#include <winsock2.h>
#include <windows.h>
#include <aclapi.h>
#include <winternl.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Directory.h"
#include "platform/windows/AccountSids.h"
#include "platform/windows/FolderAccess.h"
#include "platform/windows/NativeFile.h"
#include "platform/windows/WideText.h"


namespace platform {
namespace {

constexpr uint32_t kOwnerWrite = 0200;
// FileDispositionInfoEx (Windows 10 1709), which the headers name only when
// built for that version; older systems refuse it and the plain one is used.
constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

HANDLE H(const Directory& folder) {
    return static_cast<HANDLE>(NativeFile::Handle(folder));
}

// A single component that stays in its folder: no separator of either kind,
// no drive or stream colon, no "." or "..".
bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

struct Opened {
    HANDLE handle = INVALID_HANDLE_VALUE;
    NTSTATUS status = 0;
    bool ok() const { return handle != INVALID_HANDLE_VALUE; }
};

// NtCreateFile of name relative to folder, synchronous, never through a
// reparse point.
Opened OpenAt(HANDLE folder, std::string_view name, ACCESS_MASK access, ULONG share,
              ULONG disposition, ULONG options, ULONG attributes = FILE_ATTRIBUTE_NORMAL) {
    const std::wstring wide = WideFromNarrow(name);
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(wide.c_str());
    text.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    Opened out;
    out.status = NtCreateFile(&handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes,
                              share, disposition,
                              options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT,
                              nullptr, 0);
    if (NT_SUCCESS(out.status) && handle)
        out.handle = handle;
    return out;
}

bool NotFound(NTSTATUS status) {
    const ULONG error = RtlNtStatusToDosError(status);
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool Info(HANDLE h, FILE_BASIC_INFO& basic, FILE_STANDARD_INFO& standard) {
    return GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
           GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard);
}

bool IsOwnedByUser(HANDLE h) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool mine = IsCurrentUser(owner);
    LocalFree(descriptor);
    return mine;
}

// Marks the open object for removal when its handle closes (POSIX-like
// removal first, which frees the name at once where the system has it).
bool RemoveOpened(HANDLE h) {
    FILE_DISPOSITION_INFO_EX posix{};
    posix.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
    if (SetFileInformationByHandle(h, kDispositionInfoEx, &posix, sizeof posix))
        return true;
    // Before Windows 10 1709: the name goes when the last handle closes.
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

bool ClearReadOnly(HANDLE h, FILE_BASIC_INFO basic) {
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
}

// Removes the file or reparse point name (a folder only when folders is set
// and it is empty). A read-only file loses the attribute first, as unlink
// ignores the mode on Linux.
bool RemoveAt(HANDLE folder, std::string_view name, bool folders) {
    Opened opened = OpenAt(folder, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
    if (!opened.ok())
        return false;
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    bool ok = Info(opened.handle, basic, standard);
    const bool reparse = ok && (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (ok && standard.Directory && !reparse && !folders)
        ok = false;
    if (ok && (basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
        ClearReadOnly(opened.handle, basic);
    ok = ok && RemoveOpened(opened.handle);
    CloseHandle(opened.handle);
    return ok;
}

}  // namespace

Directory::~Directory() {
    if (IsValid())
        CloseHandle(H(*this));
}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (IsValid())
            CloseHandle(H(*this));
        native_ = std::exchange(other.native_, kNone);
    }
    return *this;
}

Directory Directory::Open(const std::string& path) {
    if (path.empty())
        return Directory();
    // A folder handle; links along the path are the caller's own choice.
    HANDLE h = ::CreateFileW(WidePath(path).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE |
                               FILE_READ_ATTRIBUTES | READ_CONTROL,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    Directory folder = NativeFile::AdoptFolder(h);
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!folder.IsValid() || !Info(h, basic, standard) || !standard.Directory)
        return Directory();
    return folder;
}

bool Directory::IsPrivate() const {
    FolderAccess access;
    return IsValid() && ReadFolderAccess(H(*this), access) && IsPrivateAccess(access);
}

Directory Directory::Subfolder(std::string_view name, bool create) const {
    if (!IsValid() || !IsPlainName(name))
        return Directory();
    // Made and opened in one step where it is missing; a reparse point in
    // its place is opened as itself and refused below.
    Opened opened = OpenAt(H(*this), name,
                           FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           create ? FILE_OPEN_IF : FILE_OPEN, FILE_DIRECTORY_FILE);
    Directory folder = NativeFile::AdoptFolder(opened.handle);
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!folder.IsValid() || !Info(opened.handle, basic, standard) || !standard.Directory ||
        (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return Directory();
    return folder;
}

Directory Directory::Descend(std::string_view relative, bool create) const {
    if (!IsValid())
        return Directory();
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), H(*this), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return Directory();
    Directory current = NativeFile::AdoptFolder(copy);
    while (current.IsValid() && !relative.empty()) {
        const size_t slash = relative.find('/');
        const std::string_view name = relative.substr(0, slash);
        relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
        if (name.empty() || name == ".")
            continue;
        current = current.Subfolder(name, create);
    }
    return current;
}

FileHandle Directory::CreateNewFile(std::string_view name, uint32_t mode) const {
    if (!IsValid() || !IsPlainName(name))
        return FileHandle();
    Opened existing =
        OpenAt(H(*this), name, FILE_READ_ATTRIBUTES,
               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
    if (existing.ok()) {
        FILE_BASIC_INFO basic{};
        FILE_STANDARD_INFO standard{};
        const bool known = Info(existing.handle, basic, standard);
        CloseHandle(existing.handle);
        const bool reparse = known && (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        if (!known || (standard.Directory && !reparse))
            return FileHandle();
        if (!reparse && (basic.FileAttributes & FILE_ATTRIBUTE_READONLY))
            return FileHandle();
        if (!RemoveAt(H(*this), name, false))
            return FileHandle();
    } else if (!NotFound(existing.status)) {
        return FileHandle();
    }
    // FILE_CREATE: whatever appears under the name after the removal is not
    // opened. No write or delete sharing while we write it.
    const ULONG attributes =
        (mode & kOwnerWrite) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    Opened made = OpenAt(H(*this), name,
                         GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ,
                         FILE_CREATE, FILE_NON_DIRECTORY_FILE, attributes);
    return NativeFile::Adopt(made.handle);
}

FileHandle Directory::OpenForAppend(std::string_view name, uint32_t mode) const {
    if (!IsValid() || !IsPlainName(name))
        return FileHandle();
    Opened opened = OpenAt(H(*this), name,
                           GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ,
                           FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    FileHandle file = NativeFile::Adopt(opened.handle);
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (file.IsValid() && Info(opened.handle, basic, standard) && !standard.Directory &&
        !(basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && standard.NumberOfLinks == 1 &&
        IsOwnedByUser(opened.handle)) {
        LARGE_INTEGER end{};
        if (SetFilePointerEx(opened.handle, end, nullptr, FILE_END))
            return file;
    }
    file.Close();
    return CreateNewFile(name, mode);
}

bool Directory::MakeWritable(std::string_view name) const {
    if (!IsValid() || !IsPlainName(name))
        return false;
    // The attribute is changed through a handle of the file itself: the file
    // checked is the file changed.
    Opened opened = OpenAt(H(*this), name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
    if (!opened.ok())
        return NotFound(opened.status);
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    bool ok = false;
    if (Info(opened.handle, basic, standard) && !standard.Directory &&
        !(basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsOwnedByUser(opened.handle))
        ok = !(basic.FileAttributes & FILE_ATTRIBUTE_READONLY) || ClearReadOnly(opened.handle, basic);
    CloseHandle(opened.handle);
    return ok;
}

std::vector<std::string> Directory::Names() const {
    std::vector<std::string> names;
    if (!IsValid())
        return names;
    // A handle of its own: the listing position is not shared with the
    // folder's, so every listing starts at the beginning.
    Opened listing = OpenAt(H(*this), "", FILE_LIST_DIRECTORY,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                            FILE_DIRECTORY_FILE);
    if (!listing.ok())
        return names;
    alignas(8) unsigned char buffer[64 * 1024];
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(listing.handle, kind, buffer, sizeof buffer)) {
        kind = FileIdBothDirectoryInfo;
        for (size_t offset = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
            const std::wstring_view wide(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (wide != L"." && wide != L"..")
                names.push_back(NarrowFromWide(wide));
            if (entry->NextEntryOffset == 0)
                break;
            offset += entry->NextEntryOffset;
        }
    }
    CloseHandle(listing.handle);
    return names;
}

bool Directory::Remove(std::string_view name) const {
    return IsValid() && IsPlainName(name) && RemoveAt(H(*this), name, false);
}

bool Directory::RemoveTree(std::string_view name) const {
    if (!IsValid() || !IsPlainName(name))
        return false;
    if (RemoveAt(H(*this), name, false))
        return true;
    Opened probe = OpenAt(H(*this), name, FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
    if (!probe.ok())
        return NotFound(probe.status);
    CloseHandle(probe.handle);
    Directory sub = Subfolder(name, false);
    if (!sub.IsValid())
        return false;
    // The names first, then the removals: the listing is not changed under
    // the reader.
    for (const std::string& entry : sub.Names())
        sub.RemoveTree(entry);
    sub = Directory();
    return RemoveAt(H(*this), name, true);
}

}  // namespace platform
