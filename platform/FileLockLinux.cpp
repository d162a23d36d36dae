/*
 * Implements FileLock on Linux with flock on a descriptor stored through NativeFile; the lock
 * lasts while that descriptor stays open.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/NativeFile.h"

namespace platform {

FileLock::~FileLock() {
    if (Held())
        ::close(NativeFile::Descriptor(*this));
}

FileLock::Result FileLock::TryAcquire(const std::string& path) {
    // A second call on a held lock succeeds without opening again.
    if (Held())
        return Result::kAcquired;
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return Result::kFailed;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // EWOULDBLOCK means another open file holds the lock; any other error is kFailed.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Result::kHeld : Result::kFailed;
    }
    NativeFile::Set(*this, fd);
    return Result::kAcquired;
}

}  // namespace platform
