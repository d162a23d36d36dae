#pragma once

// The reader behind a zip handle: the archive held in memory, the walk to
// an entry, the entry records (the last one kept), and the entry data read
// block by block for an extraction.

#include <minizip/unzip.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "util/Zip.h"
#include "util/ZipMemoryStream.h"

// What reading an entry's data needs besides its public record.
struct ZipEntryData {
    uint64_t uncompressedSize = 0;  // the whole of it, also past 4 GiB
    uint32_t flag = 0;
    uint32_t crc = 0;
    uint32_t dosDate = 0;

    [[nodiscard]] bool Encrypted() const { return (flag & 1) != 0; }
};

// What every extraction from one archive may still write together.
struct ZipUnpackBudget {
    uint64_t limit = UINT64_MAX;
    uint64_t written = 0;

    [[nodiscard]] uint64_t Left() const { return limit - written; }
};

class ZipReader {
  public:
    // Opens the archive bytes (not copied); null, with failure set, when
    // they hold no readable archive.
    [[nodiscard]] static std::unique_ptr<ZipReader> Open(const void* data, uint32_t length,
                                                         const char* password, ZipResult& failure);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    [[nodiscard]] int EntryCount() const { return entries_; }

    // The record of entry index (0 <= index < EntryCount()). The record of
    // the last entry read is kept and given again byte for byte.
    [[nodiscard]] ZipResult Entry(int index, ZipEntryInfo& info, ZipEntryData* data = nullptr);

    // Opens the data of entry index for reading. An encrypted entry's
    // password is checked against its encryption header first.
    [[nodiscard]] ZipResult OpenData(int index, const ZipEntryData& entry);
    // The next block of the open data, in the reader's write buffer: kZipOk
    // with the bytes read, and none at the end of the entry.
    [[nodiscard]] ZipResult ReadData(std::span<const char>& block);
    // Closes the open data; a CRC that does not match fails here.
    [[nodiscard]] ZipResult CloseData();
    // Closes data left open without asking for its check.
    void DropData();

    [[nodiscard]] ZipUnpackBudget& Budget() { return budget_; }

  private:
    ZipReader(const void* data, uint32_t length, const char* password);
    bool MoveTo(int index);
    ZipResult ReadRecord(int index, ZipEntryInfo& info, ZipEntryData& data);
    ZipResult CheckPassword(const ZipEntryData& entry);

    ZipMemoryStream stream_;
    unzFile archive_ = nullptr;
    int entries_ = 0;
    int current_ = -1;    // minizip's current entry
    int openIndex_ = -1;  // entry whose data is open
    bool openEncrypted_ = false;
    int cachedIndex_ = -1;
    ZipEntryInfo cached_;
    ZipEntryData cachedData_;
    std::vector<char> buffer_;  // the 16 KiB write buffer, made on first use
    std::string password_;
    ZipUnpackBudget budget_;
};
