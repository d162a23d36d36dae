/*
 * Implements the FileSystem functions on Windows with wide-character Win32 calls, converting each
 * path through WidePath and taking both '/' and '\\' as separators. FirstMadeComponent finds where
 * a path's root ends; MakeDirectoryPath uses it to skip parts that cannot be made, and
 * SystemFreeBytes uses it to stop climbing. ReplaceFileContents writes a temporary with a
 * per-process, per-call name, flushes it and moves it over the target, deleting the temporary on
 * failure.
 */
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/FileSystem.h"
#include "platform/SystemFreeBytes.h"
#include "platform/windows/WideText.h"

namespace platform {
namespace {

DWORD Attributes(const std::string& path) {
    // An empty path is reported as absent without a system call.
    return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(WidePath(path).c_str());
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Where the folders to make start: after "C:/", "//server/share/" or "/".
size_t FirstMadeComponent(const std::string& path) {
    // For C:/x the result is 3; for C:x it is 2, a path relative to the drive's current folder.
    if (path.size() >= 2 && path[1] == ':')
        return path.size() > 2 && IsSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // A share's root cannot be made: skip the server and share names.
        size_t at = path.find_first_of("/\\", 2);
        at = at == std::string::npos ? at : path.find_first_of("/\\", at + 1);
        return at == std::string::npos ? path.size() : at + 1;
    }
    // /x starts at 1; a relative x starts at 0.
    return IsSeparator(path.front()) ? 1 : 0;
}

// A name of its own beside path for a replacement being written.
std::string TempNameBeside(const std::string& path) {
    // The process id separates processes and the counter separates calls within one, as in
    // data.txt.1234-0.tmp then data.txt.1234-1.tmp.
    static std::atomic<unsigned> counter{0};
    return path + "." + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(counter.fetch_add(1)) + ".tmp";
}

}  // namespace

bool AppendLine(const std::string& path, std::string_view text) {
    // FILE_APPEND_DATA alone: every write goes to the end, also when another
    // writer has appended since the file was opened.
    HANDLE file = CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string line;
    line.reserve(text.size() + kTextLineEnd.size());
    line.append(text).append(kTextLineEnd);
    DWORD written = 0;
    // A single WriteFile with no retry, so a partial write is not completed.
    const BOOL wrote =
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    const BOOL closed = CloseHandle(file);
    // written is compared with the whole line, so a short write fails even when WriteFile reports
    // success.
    return wrote && closed && written == line.size();
}

bool PathExists(const std::string& path) {
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeDirectory(const std::string& path) {
    if (path.empty())
        return false;
    if (CreateDirectoryW(WidePath(path).c_str(), nullptr))
        return true;
    // An existing path counts only when it is a folder.
    return GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(path);
}

bool RemoveFile(const std::string& path) {
    return !path.empty() && DeleteFileW(WidePath(path).c_str());
}

bool MakeDirectoryPath(const std::string& path, uint32_t /*mode: folders inherit their
                                                           parent's access list*/) {
    if (path.empty())
        return false;
    // Each prefix ending at a separator past the root is made in turn: for C:/a/b/c that is C:/a
    // and C:/a/b, and the last part follows below.
    for (size_t at = path.find_first_of("/\\", FirstMadeComponent(path)); at != std::string::npos;
         at = path.find_first_of("/\\", at + 1)) {
        const std::string part = path.substr(0, at);
        if (!CreateDirectoryW(WidePath(part).c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    // A trailing separator means the loop already made the whole path.
    if (!IsSeparator(path.back()) && !CreateDirectoryW(WidePath(path).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    return IsDirectory(path);
}

bool ReplaceFileContents(const std::string& path, std::string_view contents) {
    const std::string temp = TempNameBeside(path);
    const std::wstring wideTemp = WidePath(temp);
    // CREATE_NEW: never a file another process put under the name.
    HANDLE h = CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    size_t done = 0;
    bool ok = true;
    // Pieces of at most 1 GiB keep each length within a DWORD; a write of zero bytes ends the loop
    // as a failure.
    while (ok && done < contents.size()) {
        const DWORD want =
            static_cast<DWORD>(std::min<size_t>(contents.size() - done, 1u << 30));
        DWORD put = 0;
        ok = WriteFile(h, contents.data() + done, want, &put, nullptr) && put > 0;
        done += put;
    }
    ok = ok && FlushFileBuffers(h);
    // The handle is closed even when an earlier step failed, and a failed close fails the call
    // too.
    ok = CloseHandle(h) && ok;
    // MOVEFILE_WRITE_THROUGH returns only once the move has been flushed to disk; on failure the
    // temporary is deleted.
    if (!ok || !MoveFileExW(wideTemp.c_str(), WidePath(path).c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(wideTemp.c_str());
        return false;
    }
    return true;
}

int64_t RegularFileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A reparse point gives -1, so a link to a file is not measured by its target; folders and
    // devices are refused too.
    if (path.empty() ||
        !GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
        return -1;
    // The size comes as two 32-bit halves joined here.
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                data.nFileSizeLow);
}

int64_t SystemFreeBytes(std::string path) {
    // Walk up to the nearest ancestor that exists.
    while (!path.empty()) {
        ULARGE_INTEGER available{};
        // available is the space open to the calling user, which can be less than the volume's
        // free space under quotas.
        if (GetDiskFreeSpaceExW(WidePath(path).c_str(), &available, nullptr, nullptr))
            return static_cast<int64_t>(available.QuadPart);
        const DWORD error = GetLastError();
        // Only errors of a missing or malformed path move the walk up; any other error gives 0.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
            error != ERROR_DIRECTORY && error != ERROR_INVALID_NAME)
            return 0;
        while (path.size() > 1 && IsSeparator(path.back()))
            path.pop_back();
        const size_t slash = path.find_last_of("/\\");
        if (slash == std::string::npos)
            return 0;
        // The separator is kept, so C:/a/b becomes C:/a/ and then C:/, a root that
        // GetDiskFreeSpaceExW accepts.
        path.resize(slash + 1);
        // Once only the root is left and it does not exist, there is nothing above to try.
        if (path.size() <= FirstMadeComponent(path) && !PathExists(path))
            return 0;
    }
    return 0;
}

}  // namespace platform
