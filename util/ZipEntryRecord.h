#pragma once

// The decoding of an entry's record: what the central directory and the
// local header store, as the public ZipEntryInfo (cleaned name, Windows
// attributes, file times, sizes, the mode of an extracted file).

#include <cstdint>
#include <span>
#include <string_view>

#include "util/Zip.h"

// One entry as stored.
struct ZipStoredEntry {
    std::string_view name;  // as stored; may hold a NUL, which ends it
    uint32_t versionMadeBy = 0;
    uint32_t externalAttributes = 0;
    uint32_t dosDate = 0;  // MS-DOS date (high half) and time (low half)
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    std::span<const uint8_t> localExtra;  // the local header's extra field
};

// Fills info (every byte, padding included, so that copies compare equal)
// with the record of the entry at index.
void ZipDecodeEntry(int index, const ZipStoredEntry& stored, ZipEntryInfo& info);

// A file time (100 ns steps since 1601) of seconds since 1970.
[[nodiscard]] uint64_t ZipFileTimeFromUnix(int64_t seconds);
// The MS-DOS date and time, taken as local time; 0 when it is no time.
[[nodiscard]] uint64_t ZipFileTimeFromDos(uint32_t dosDate);
