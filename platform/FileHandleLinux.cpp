/*
 * Implements FileHandle on Linux over a plain file descriptor kept in native_ and reached through
 * NativeFile::Descriptor. Both open functions open non-blocking, then use fstat to check for a
 * regular file and hand back an invalid handle for anything else. ReadAt and Write loop over
 * partial transfers and retry on EINTR. Close swaps native_ for kNone before closing, so the
 * destructor and move assignment may call it any number of times.
 */
#include "platform/FileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/linux/NativeFile.h"

namespace platform {

// Close does nothing on an invalid handle, so a moved-from or never-opened object closes nothing;
// an error from the close is lost here.
FileHandle::~FileHandle() {
    Close();
}

// Closes the current descriptor before taking the other's and leaves other as kNone so its
// destructor closes nothing; the self check keeps a self-move from closing the descriptor it would
// keep.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        native_ = std::exchange(other.native_, kNone);
    }
    return *this;
}

FileHandle FileHandle::OpenForReading(const std::string& path) {
    // Non-blocking, so that a FIFO put in the file's place cannot hang the
    // open; anything but a regular file is refused right after.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    // A failed open, a failing fstat or a non-regular file all return an empty handle; the local
    // file closes the descriptor as it goes out of scope.
    if (!file.IsValid() || ::fstat(NativeFile::Descriptor(file), &st) != 0 || !S_ISREG(st.st_mode))
        return FileHandle();
    return file;
}

FileHandle FileHandle::OpenForReadingNoFollow(const std::string& path) {
    // O_NOFOLLOW makes open fail when the last path part is a symbolic link, which gives an
    // invalid handle; links in earlier parts are still followed.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat st {};
    if (!file.IsValid() || ::fstat(NativeFile::Descriptor(file), &st) != 0 || !S_ISREG(st.st_mode))
        return FileHandle();
    return file;
}

bool FileHandle::IsOwnedByUser() const {
    struct stat st {};
    // Compares against the effective user id, not the real one.
    return IsValid() && ::fstat(NativeFile::Descriptor(*this), &st) == 0 && st.st_uid == ::geteuid();
}

int64_t FileHandle::Size() const {
    struct stat st {};
    if (!IsValid() || ::fstat(NativeFile::Descriptor(*this), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool FileHandle::ReadAt(uint64_t offset, void* buffer, size_t length) const {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    // pread leaves the descriptor's own position unchanged, so each pass names its offset
    // explicitly.
    while (done < length) {
        const ssize_t n =
            ::pread(NativeFile::Descriptor(*this), out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is end of file before length bytes; it and any other error end with false,
        // with part of buffer possibly filled.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool FileHandle::Write(const void* data, size_t length, size_t* written) {
    const auto* in = static_cast<const char*>(data);
    size_t done = 0;
    bool ok = true;
    while (done < length) {
        const ssize_t n = ::write(NativeFile::Descriptor(*this), in + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero or failed write stops the loop; done still counts the bytes that went out, and
        // *written reports them.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (written)
        *written = done;
    return ok;
}

bool FileHandle::SetTimes(int64_t accessNs, int64_t writeNs) {
    // Keeps tv_nsec within 0..999999999: for -1 ns the division gives 0 s and -1 ns, adjusted to
    // -1 s and 999999999 ns.
    const auto split = [](int64_t ns) {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(ns / 1000000000LL);
        ts.tv_nsec = static_cast<long>(ns % 1000000000LL);
        if (ts.tv_nsec < 0) {
            ts.tv_nsec += 1000000000L;
            --ts.tv_sec;
        }
        return ts;
    };
    // futimens takes the access time first and the modification time second.
    const timespec times[2] = {split(accessNs), split(writeNs)};
    return IsValid() && ::futimens(NativeFile::Descriptor(*this), times) == 0;
}

bool FileHandle::Sync() {
    return IsValid() && ::fsync(NativeFile::Descriptor(*this)) == 0;
}

bool FileHandle::Close() {
    if (!IsValid())
        return true;
    // native_ is cleared before the close, so a failed close is never retried on a descriptor
    // number the system may have reused.
    const int rc = ::close(static_cast<int>(std::exchange(native_, kNone)));
    return rc == 0;
}

}  // namespace platform
