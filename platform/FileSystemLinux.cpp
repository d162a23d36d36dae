/*
 * Implements the FileSystem functions on Linux with POSIX calls on paths split at '/'.
 * ReplaceFileContents writes a mkostemp file beside the target, syncs it and renames it over the
 * target, removing the temporary on any failure. SystemFreeBytes climbs the path until statvfs
 * succeeds. The directory functions accept EEXIST only when a folder is what exists.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/SystemFreeBytes.h"

namespace platform {

bool AppendLine(const std::string& path, std::string_view text) {
    // O_APPEND moves to the end before each write, so lines from concurrent writers land whole; a
    // new file gets 0666 less the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    std::string line;
    line.reserve(text.size() + kTextLineEnd.size());
    line.append(text).append(kTextLineEnd);
    // One write call with no retry: a short or interrupted write returns false rather than
    // appending the rest.
    const ssize_t n = ::write(fd, line.data(), line.size());
    const bool closed = ::close(fd) == 0;
    return n == static_cast<ssize_t>(line.size()) && closed;
}

int64_t SystemFreeBytes(std::string path) {
    if (path.empty())
        return 0;
    // Walk up to the nearest ancestor that exists.
    for (;;) {
        struct statvfs st {};
        if (statvfs(path.c_str(), &st) == 0)
            return static_cast<int64_t>(st.f_bfree) * static_cast<int64_t>(st.f_frsize);
        // Only a missing part of the path moves the walk up; any other error ends with 0.
        if (errno != ENOENT && errno != ENOTDIR)
            return 0;
        // For /a/b/c the walk tries /a/b, then /a, then /; a trailing slash is dropped first, and
        // a relative name with no slash left gives 0.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return 0;
        path.resize(slash == 0 ? 1 : slash);
    }
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectory(const std::string& path) {
    if (path.empty())
        return false;
    if (mkdir(path.c_str(), 0755) == 0)
        return true;
    // An existing path counts only when it is a folder.
    return errno == EEXIST && IsDirectory(path);
}

bool RemoveFile(const std::string& path) {
    return unlink(path.c_str()) == 0;
}

bool MakeDirectoryPath(const std::string& path, uint32_t mode) {
    if (path.empty())
        return false;
    // Starting at index 1 skips a leading '/', so / itself is never made; for a/b/c the prefixes a
    // and a/b are made in turn, EEXIST passing.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return false;
    }
    // A trailing slash means the loop's last prefix was already the whole path.
    if (path.back() != '/' && mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 &&
        errno != EEXIST)
        return false;
    return IsDirectory(path);
}

bool ReplaceFileContents(const std::string& path, std::string_view contents) {
    std::string temp = path + ".XXXXXX";
    // mkostemp replaces the six X with a unique suffix and creates the file exclusively with mode
    // 0600.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // The data is synced before the rename, so after a crash the name leads to either the old or
    // the complete new contents.
    const bool written = done == contents.size() && fsync(fd) == 0;
    if (close(fd) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

int64_t RegularFileSize(const std::string& path) {
    struct stat st {};
    // lstat looks at a link itself, so a symbolic link fails S_ISREG and gives -1.
    if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace platform
