#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace platform {

struct NativeFile;

// One open file, owned: closed when the object goes. Made by Directory (for
// writing, relative to a folder handle) or by OpenForReading.
class FileHandle {
  public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // A regular file, for reading; invalid for anything else (a folder, a
    // device, a FIFO that would block).
    static FileHandle OpenForReading(const std::string& path);
    // The same without following a link at path itself: a link (a reparse
    // point on Windows) there gives an invalid handle. For a file that is
    // checked and then used: on Windows, while it is open nobody may write,
    // rename or remove it (no write or delete sharing).
    static FileHandle OpenForReadingNoFollow(const std::string& path);

    bool IsValid() const { return native_ != kNone; }
    // The size of a regular file; -1 when it cannot be asked.
    int64_t Size() const;
    // Reads exactly length bytes at offset; false when fewer are there.
    bool ReadAt(uint64_t offset, void* buffer, size_t length) const;
    // Writes every byte at the current position; *written (when given)
    // receives how many went out, also when a write failed part-way.
    bool Write(const void* data, size_t length, size_t* written = nullptr);
    // The file belongs to the process's user.
    bool IsOwnedByUser() const;
    // Sets the last-access and last-write times (nanoseconds since
    // 1970-01-01 UTC).
    bool SetTimes(int64_t accessNs, int64_t writeNs);
    // Flushes the contents to the disk.
    bool Sync();
    // Closes; false when the close reported an error (a lost write).
    bool Close();

  private:
    // The system's handle is reached only by the platform layer's own files
    // (through NativeFile), so that nothing above it depends on its kind.
    friend struct NativeFile;
    // No handle: -1 is both an invalid descriptor and INVALID_HANDLE_VALUE.
    static constexpr std::intptr_t kNone = -1;
    explicit FileHandle(std::intptr_t native) : native_(native) {}

    std::intptr_t native_ = kNone;
};

}  // namespace platform
