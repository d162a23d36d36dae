#include <winsock2.h>
#include <windows.h>

#include "platform/FileLock.h"
#include "platform/windows/NativeFile.h"
#include "platform/windows/WideText.h"

namespace platform {

FileLock::~FileLock() {
    // Closing the handle drops the lock; the system drops it too when the
    // process ends in any way.
    if (Held())
        CloseHandle(static_cast<HANDLE>(NativeFile::Handle(*this)));
}

FileLock::Result FileLock::TryAcquire(const std::string& path) {
    if (Held())
        return Result::kAcquired;
    // Not inherited (no security attributes asking for it); a reparse point
    // at path is opened as itself and refused.
    HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Result::kFailed;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(h);
        return Result::kFailed;
    }
    OVERLAPPED at{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const bool held = GetLastError() == ERROR_LOCK_VIOLATION;
        CloseHandle(h);
        return held ? Result::kHeld : Result::kFailed;
    }
    NativeFile::Set(*this, h);
    return Result::kAcquired;
}

}  // namespace platform
