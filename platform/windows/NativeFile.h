#pragma once

// The HANDLEs behind the platform layer's file types, for the Windows files
// of the platform layer alone.

#include <cstdint>
#include <utility>

#include "platform/Directory.h"
#include "platform/FileHandle.h"
#include "platform/FileLock.h"

namespace platform {

struct NativeFile {
    // Takes ownership of handle (INVALID_HANDLE_VALUE: an invalid one).
    static FileHandle Adopt(void* handle) { return FileHandle(reinterpret_cast<std::intptr_t>(handle)); }
    static Directory AdoptFolder(void* handle) {
        return Directory(reinterpret_cast<std::intptr_t>(handle));
    }

    // The handle, still owned by its object.
    static void* Handle(const FileHandle& file) { return reinterpret_cast<void*>(file.native_); }
    static void* Handle(const Directory& folder) { return reinterpret_cast<void*>(folder.native_); }
    static void* Handle(const FileLock& lock) { return reinterpret_cast<void*>(lock.native_); }
    static void Set(FileLock& lock, void* handle) {
        lock.native_ = reinterpret_cast<std::intptr_t>(handle);
    }

    // Hands the handle over to the caller, who closes it.
    static void* Release(FileHandle& file) {
        return reinterpret_cast<void*>(std::exchange(file.native_, FileHandle::kNone));
    }
};

}  // namespace platform
