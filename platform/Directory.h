#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/FileHandle.h"

namespace platform {

// A folder held open, and the work done inside it relative to that handle:
// no name below it is looked up again from the root, and no symbolic link
// below it is ever followed (nor a reparse point on Windows), so another user who can change the path around
// it cannot redirect a write, a mode change or a removal to a file of ours.
//
// Names handed to the operations are single components ("pic.jpg"), except
// for Descend, which walks a relative path of them.
class Directory {
  public:
    Directory() = default;
    ~Directory();
    Directory(Directory&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // Opens a folder by its path (links along the path are the caller's own
    // choice and are followed). Invalid when it is no folder.
    static Directory Open(const std::string& path);

    bool IsValid() const { return native_ != kNone; }

    // True when the folder belongs to this process's user and nobody else
    // may write into it (no group or other write permission; on Windows no
    // write, add or delete right for any other account but SYSTEM and the
    // Administrators).
    bool IsPrivate() const;

    // The folder name below this one; created (mode 0700) when missing and
    // create is set. Invalid when it is anything but a real folder (a
    // symbolic link included) or cannot be made.
    Directory Subfolder(std::string_view name, bool create) const;
    // The same along a relative path of names separated by "/" (empty names
    // and "." skipped; ".." refused).
    Directory Descend(std::string_view relative, bool create) const;

    // A new file name for writing with permission bits mode (before the
    // umask; on Windows a mode without owner write makes it read-only). An
    // existing file of that name is replaced, unless it is a folder or has no
    // owner write permission (then: invalid, and it stays); a symbolic link of
    // that name is removed, never followed. (Not "CreateFile": windows.h,
    // which libarchive's header includes too, renames that name wherever it
    // is seen.)
    FileHandle CreateNewFile(std::string_view name, uint32_t mode) const;

    // The regular file name for writing on at its end (a download resumed),
    // made anew with mode when missing. It is written only when it is the
    // user's own with no second name; anything else under the name (a link,
    // another user's file, a hard link to a file elsewhere) is removed and a
    // new file made in its place, as CreateNewFile does.
    FileHandle OpenForAppend(std::string_view name, uint32_t mode) const;

    // Gives the owner write permission on the regular file name when it has
    // none; a link, a folder or another user's file is left alone. True when
    // name is now writable by its owner or does not exist.
    bool MakeWritable(std::string_view name) const;

    // The names in the folder ("." and ".." left out), in no set order; empty
    // when it cannot be read.
    std::vector<std::string> Names() const;

    // Removes the file (or link) name; false when it is a folder or missing.
    bool Remove(std::string_view name) const;
    // Removes name with everything below it (links are removed, never
    // followed). True when nothing of it is left.
    bool RemoveTree(std::string_view name) const;

  private:
    // The system's folder handle, reached only through NativeFile by the
    // platform layer's own files.
    friend struct NativeFile;
    static constexpr std::intptr_t kNone = -1;
    explicit Directory(std::intptr_t native) : native_(native) {}

    std::intptr_t native_ = kNone;
};

}  // namespace platform
