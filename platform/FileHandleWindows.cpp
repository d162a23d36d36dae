/*
 * Implements FileHandle on Windows, where native_ holds a HANDLE read back through
 * NativeFile::Handle by the helper H. Both open functions go through Open, which calls CreateFileW
 * for read access with the caller's sharing and flags and keeps the handle only when IsRegularFile
 * accepts it. Reads and writes are split into pieces of at most kChunk bytes because the Win32
 * calls take a DWORD length. SetTimes converts Unix nanoseconds to FILETIME ticks through
 * ToFileTime.
 */
#include <winsock2.h>
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <utility>

#include "platform/FileHandle.h"
#include "platform/windows/AccountSids.h"
#include "platform/windows/NativeFile.h"
#include "platform/windows/WideText.h"

namespace platform {
namespace {

// 100 ns steps between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000LL;
// The most one ReadFile or WriteFile call moves.
constexpr size_t kChunk = 1u << 30;

HANDLE H(const FileHandle& file) {
    return static_cast<HANDLE>(NativeFile::Handle(file));
}

// A regular file on a disk: not a folder, a device, a pipe or (when refused)
// a reparse point.
bool IsRegularFile(HANDLE h, bool refuseReparse) {
    BY_HANDLE_FILE_INFORMATION info{};
    // GetFileType rules out pipes and character devices before the attributes are read.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info))
        return false;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return false;
    return !(refuseReparse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
}

FILETIME ToFileTime(int64_t ns) {
    // Floor division, so that a time before 1970 is not rounded up.
    int64_t ticks = ns / 100;
    // For ns = -150 the quotient is -1 and the remainder -50, so ticks drops to -2, the floor of
    // -1.5 steps.
    if (ns % 100 < 0)
        --ticks;
    ticks += kEpochDifference;
    // A time before 1601 cannot be held in a FILETIME and is clamped to its earliest value.
    if (ticks < 0)
        ticks = 0;
    FILETIME ft{};
    // FILETIME stores the 64-bit tick count as two 32-bit halves.
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return ft;
}

FileHandle Open(const std::string& path, DWORD share, DWORD flags, bool refuseReparse) {
    // An empty path is refused before it reaches CreateFileW.
    if (path.empty())
        return FileHandle();
    FileHandle file = NativeFile::Adopt(CreateFileW(WidePath(path).c_str(), GENERIC_READ, share,
                                                    nullptr, OPEN_EXISTING, flags, nullptr));
    // A handle that IsRegularFile refuses is closed when file goes out of scope, and the caller
    // gets an empty handle.
    if (!file.IsValid() || !IsRegularFile(H(file), refuseReparse))
        return FileHandle();
    return file;
}

}  // namespace

FileHandle::~FileHandle() {
    Close();
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        native_ = std::exchange(other.native_, kNone);
    }
    return *this;
}

FileHandle FileHandle::OpenForReading(const std::string& path) {
    // All three sharing modes are granted, so other processes may still write, rename or delete
    // the file while it is open here.
    return Open(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_ATTRIBUTE_NORMAL,
                false);
}

FileHandle FileHandle::OpenForReadingNoFollow(const std::string& path) {
    // The reparse point itself is opened, and then refused: its target is
    // never reached. Read sharing only: the checked file stays the file.
    return Open(path, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, true);
}

bool FileHandle::IsOwnedByUser() const {
    if (!IsValid())
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Asks for the owner only; owner points into descriptor, so IsCurrentUser must run before
    // LocalFree releases it.
    if (GetSecurityInfo(H(*this), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool mine = IsCurrentUser(owner);
    LocalFree(descriptor);
    return mine;
}

int64_t FileHandle::Size() const {
    LARGE_INTEGER size{};
    if (!IsValid() || !GetFileSizeEx(H(*this), &size))
        return -1;
    return static_cast<int64_t>(size.QuadPart);
}

bool FileHandle::ReadAt(uint64_t offset, void* buffer, size_t length) const {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        // A positioned read: the handle's own position is not used.
        OVERLAPPED at{};
        const uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        // Each call moves at most kChunk bytes so the length fits a DWORD; got == 0 means end of
        // file before length bytes and fails the read.
        const DWORD want = static_cast<DWORD>(std::min(length - done, kChunk));
        DWORD got = 0;
        if (!ReadFile(H(*this), out + done, want, &got, &at) || got == 0)
            return false;
        done += got;
    }
    return true;
}

bool FileHandle::Write(const void* data, size_t length, size_t* written) {
    const auto* in = static_cast<const char*>(data);
    size_t done = 0;
    // An invalid handle fails without any write call and reports 0 written.
    bool ok = IsValid();
    while (ok && done < length) {
        const DWORD want = static_cast<DWORD>(std::min(length - done, kChunk));
        DWORD put = 0;
        // put is added even when WriteFile fails, so *written counts whatever it reported as gone
        // out.
        if (!WriteFile(H(*this), in + done, want, &put, nullptr) || put == 0)
            ok = false;
        done += put;
    }
    if (written)
        *written = done;
    return ok;
}

bool FileHandle::SetTimes(int64_t accessNs, int64_t writeNs) {
    const FILETIME access = ToFileTime(accessNs);
    const FILETIME write = ToFileTime(writeNs);
    // SetFileTime gets nullptr for the creation time, which leaves that time unchanged.
    return IsValid() && SetFileTime(H(*this), nullptr, &access, &write);
}

bool FileHandle::Sync() {
    return IsValid() && FlushFileBuffers(H(*this));
}

bool FileHandle::Close() {
    if (!IsValid())
        return true;
    // native_ is cleared first, so a failed CloseHandle is never tried again on the same value.
    return CloseHandle(reinterpret_cast<HANDLE>(std::exchange(native_, kNone))) != 0;
}

}  // namespace platform
