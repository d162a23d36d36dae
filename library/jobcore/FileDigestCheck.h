#pragma once

// The check of a downloaded file against what the publisher's signed metadata
// says it must be, shared by the direct path (hashing as it writes) and the
// engine path (hashing each file the engine reports complete).

#include <cstdint>
#include <string>

#include "library/jobcore/FileEntry.h"
#include "util/Sha256.h"

// The bytes fed to hash since its last reset are the expected file; the hash
// starts over either way.
bool DigestMatches(const FileDigest& expected, CSha256& hash);

// Reads the file once and compares; false when it cannot be read.
bool FileMatchesDigest(const std::string& path, const FileDigest& expected);

// The bytes a signed file has: its signed size, or -1 for a file without
// signed metadata. Both paths bound a transfer by it, so that a server can
// never make a signed file longer than it is.
inline int64_t SignedSize(const FileEntry& file) {
    return file.expected ? file.expected->size : -1;
}

// Whether a file holding present bytes may take more bytes: within its signed
// size, or always for a file without one.
inline bool FitsSignedSize(const FileEntry& file, int64_t present, int64_t more) {
    return !file.expected || (more <= file.expected->size && present <= file.expected->size - more);
}

// The size a job expects of its file: the signed size when there is one (it
// wins over whatever the host said), else the host's size (-1: unknown).
inline int64_t ExpectedSize(const FileEntry& file) {
    return file.expected ? file.expected->size : file.size;
}
