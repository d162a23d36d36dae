#include "platform/Directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/NativeFile.h"

namespace platform {
namespace {

int Fd(const Directory& folder) {
    return NativeFile::Descriptor(folder);
}

int Fd(const FileHandle& file) {
    return NativeFile::Descriptor(file);
}

// A single component that stays in its folder.
bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

Directory::~Directory() {
    if (IsValid())
        ::close(Fd(*this));
}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (IsValid())
            ::close(Fd(*this));
        native_ = std::exchange(other.native_, kNone);
    }
    return *this;
}

Directory Directory::Open(const std::string& path) {
    if (path.empty())
        return Directory();
    return Directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool Directory::IsPrivate() const {
    struct stat st {};
    return IsValid() && ::fstat(Fd(*this), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

Directory Directory::Subfolder(std::string_view name, bool create) const {
    if (!IsValid() || !IsPlainName(name))
        return Directory();
    const std::string n(name);
    if (create && ::mkdirat(Fd(*this), n.c_str(), 0700) != 0 && errno != EEXIST)
        return Directory();
    // O_NOFOLLOW with O_DIRECTORY: a link in the folder's place is refused.
    return Directory(::openat(Fd(*this), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Directory Directory::Descend(std::string_view relative, bool create) const {
    if (!IsValid())
        return Directory();
    Directory current(::fcntl(Fd(*this), F_DUPFD_CLOEXEC, 0));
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
    const std::string n(name);
    struct stat st {};
    if (::fstatat(Fd(*this), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode))
            return FileHandle();
        if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
            return FileHandle();
        if (::unlinkat(Fd(*this), n.c_str(), 0) != 0)
            return FileHandle();
    }
    // O_EXCL: whatever appears under the name after the removal is not
    // opened; O_NOFOLLOW for the same reason.
    return NativeFile::Adopt(::openat(Fd(*this), n.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                      static_cast<mode_t>(mode & 07777)));
}

FileHandle Directory::OpenForAppend(std::string_view name, uint32_t mode) const {
    if (!IsValid() || !IsPlainName(name))
        return FileHandle();
    const std::string n(name);
    // Non-blocking, so that a FIFO in the file's place cannot hang the open.
    FileHandle file = NativeFile::Adopt(
        ::openat(Fd(*this), n.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (file.IsValid() && ::fstat(Fd(file), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid() && st.st_nlink == 1) {
        const int flags = ::fcntl(Fd(file), F_GETFL);
        if (flags >= 0)
            ::fcntl(Fd(file), F_SETFL, flags & ~O_NONBLOCK);
        if (::lseek(Fd(file), 0, SEEK_END) >= 0)
            return file;
    }
    file.Close();
    return CreateNewFile(name, mode);
}

bool Directory::MakeWritable(std::string_view name) const {
    if (!IsValid() || !IsPlainName(name))
        return false;
    const std::string n(name);
    // The mode is changed through a handle of the file itself, opened without
    // following a link and without blocking on a FIFO: the file checked is the
    // file changed.
    const int file = ::openat(Fd(*this), n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return errno == ENOENT;
    struct stat st {};
    bool ok = false;
    if (::fstat(file, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        ok = (st.st_mode & S_IWUSR) || ::fchmod(file, (st.st_mode & 07777) | S_IWUSR) == 0;
    ::close(file);
    return ok;
}

std::vector<std::string> Directory::Names() const {
    std::vector<std::string> names;
    // A duplicate of the handle: closing the listing must not close the folder.
    const int listing = IsValid() ? ::fcntl(Fd(*this), F_DUPFD_CLOEXEC, 0) : -1;
    if (DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr) {
        // The duplicate shares the folder's read position, which an earlier
        // listing left at the end.
        ::rewinddir(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        ::closedir(dir);
    } else if (listing >= 0) {
        ::close(listing);
    }
    return names;
}

bool Directory::Remove(std::string_view name) const {
    if (!IsValid() || !IsPlainName(name))
        return false;
    return ::unlinkat(Fd(*this), std::string(name).c_str(), 0) == 0;
}

bool Directory::RemoveTree(std::string_view name) const {
    if (!IsValid() || !IsPlainName(name))
        return false;
    const std::string n(name);
    if (::unlinkat(Fd(*this), n.c_str(), 0) == 0 || errno == ENOENT)
        return true;
    Directory sub = Subfolder(name, false);
    if (!sub.IsValid())
        return false;
    // The names first, then the removals: the listing is not changed under
    // the reader.
    for (const std::string& entry : sub.Names())
        sub.RemoveTree(entry);
    return ::unlinkat(Fd(*this), n.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace platform
