#pragma once

// The descriptors behind the platform layer's file types, for the Linux
// files of the platform layer (and the Linux-only engine) alone.

#include <utility>

#include "platform/Directory.h"
#include "platform/FileHandle.h"
#include "platform/FileLock.h"

namespace platform {

struct NativeFile {
    // Takes ownership of fd (-1: an invalid handle).
    static FileHandle Adopt(int fd) { return FileHandle(fd); }
    static Directory AdoptFolder(int fd) { return Directory(fd); }

    // The descriptor, still owned by its object (-1 when invalid).
    static int Descriptor(const FileHandle& file) { return static_cast<int>(file.native_); }
    static int Descriptor(const Directory& folder) { return static_cast<int>(folder.native_); }
    static int Descriptor(const FileLock& lock) { return static_cast<int>(lock.native_); }
    static void Set(FileLock& lock, int fd) { lock.native_ = fd; }

    // Hands the descriptor over to the caller, who closes it.
    static int Release(FileHandle& file) {
        return static_cast<int>(std::exchange(file.native_, FileHandle::kNone));
    }
    static int Release(FileHandle&& file) { return Release(file); }
};

}  // namespace platform
