/*
 * Wraps one minizip handle opened over a ZipMemoryStream and tracks minizip's position in
 * current_, so MoveTo can step forward or rewind to reach an entry. Entry reads a record through
 * ReadRecord and keeps the last one. OpenData, ReadData and CloseData then stream that entry's
 * data in blocks through buffer_. Only one entry's data is open at a time, marked by openIndex_.
 * Entry and OpenData drop it first, because ReadRecord and CheckPassword open and close minizip's
 * current file themselves.
 */
#include "util/ZipReader.h"

#include <cstring>

#include "util/ZipEntryRecord.h"
#include "util/ZipPasswordCheck.h"

namespace {
constexpr std::size_t kWriteBufferSize = 0x4000;
}

ZipReader::ZipReader(const void* data, uint32_t length, const char* password)
    : stream_(data, length), password_(password ? password : "") {}

std::unique_ptr<ZipReader> ZipReader::Open(const void* data, uint32_t length, const char* password,
                                           ZipResult& failure) {
    // Not make_unique: the constructor is the reader's own.
    std::unique_ptr<ZipReader> reader(new ZipReader(data, length, password));
    zlib_filefunc64_def functions = reader->stream_.Functions();
    // The name is not a path: OpenStream ignores it, and minizip reads through the stream's
    // callbacks.
    reader->archive_ = unzOpen2_64("memory", &functions);
    unz_global_info64 global{};
    // A count above INT_MAX does not fit entries_, so such an archive is refused like an
    // unreadable one. Returning null destroys the reader, and its destructor closes any handle
    // already opened.
    if (!reader->archive_ || unzGetGlobalInfo64(reader->archive_, &global) != UNZ_OK ||
        global.number_entry > 0x7FFFFFFF) {
        failure = kZipNoFile;
        return nullptr;
    }
    reader->entries_ = static_cast<int>(global.number_entry);
    reader->current_ = reader->entries_ > 0 ? 0 : -1;  // minizip stands on the first entry
    return reader;
}

ZipReader::~ZipReader() {
    // DropData uses archive_, so it must run before unzClose.
    DropData();
    if (archive_)
        unzClose(archive_);
}

void ZipReader::DropData() {
    if (openIndex_ >= 0) {
        unzCloseCurrentFile(archive_);
        openIndex_ = -1;
    }
}

bool ZipReader::MoveTo(int index) {
    // current_ is -1 after a failed step, which means minizip's place is unknown. That case, or a
    // target behind the current entry, rewinds to the first entry. For example, standing at 3 and
    // asking for 1 rewinds to 0 and steps once.
    if (current_ < 0 || index < current_) {
        if (unzGoToFirstFile(archive_) != UNZ_OK)
            return false;
        current_ = 0;
    }
    while (current_ < index) {
        if (unzGoToNextFile(archive_) != UNZ_OK) {
            current_ = -1;
            return false;
        }
        ++current_;
    }
    return true;
}

ZipResult ZipReader::Entry(int index, ZipEntryInfo& info, ZipEntryData* data) {
    DropData();
    if (index != cachedIndex_) {
        // The kept record is written only once the entry was read in full.
        ZipEntryData read;
        const ZipResult code = ReadRecord(index, cached_, read);
        if (code != kZipOk)
            return code;
        cachedIndex_ = index;
        cachedData_ = read;
    }
    std::memcpy(static_cast<void*>(&info), &cached_, sizeof info);  // the identical record
    if (data)
        *data = cachedData_;
    return kZipOk;
}

ZipResult ZipReader::ReadRecord(int index, ZipEntryInfo& info, ZipEntryData& data) {
    if (!MoveTo(index))
        return kZipCorrupt;
    unz_file_info64 fi{};
    if (unzGetCurrentFileInfo64(archive_, &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return kZipCorrupt;
    // The first call only learns the name's length; the second fills a string of exactly that
    // size, with no terminator added.
    std::string name(fi.size_filename, '\0');
    if (fi.size_filename > 0 &&
        unzGetCurrentFileInfo64(archive_, &fi, name.data(), fi.size_filename, nullptr, 0, nullptr,
                                0) != UNZ_OK)
        return kZipCorrupt;

    // The local header must agree with the central directory; then its extra field.
    int method = 0, level = 0;
    // The last argument 1 opens the entry raw, reading the local header without decompressing or
    // decrypting; this is needed only to reach the local extra field.
    if (unzOpenCurrentFile2(archive_, &method, &level, 1) != UNZ_OK)
        return kZipCorrupt;
    std::vector<uint8_t> extra;
    // With a null buffer, minizip returns the field's length: a negative value is an error and 0
    // means there is no field.
    const int extraSize = unzGetLocalExtrafield(archive_, nullptr, 0);
    bool extraRead = extraSize >= 0;
    if (extraSize > 0) {
        extra.resize(static_cast<std::size_t>(extraSize));
        extraRead = unzGetLocalExtrafield(archive_, extra.data(),
                                          static_cast<unsigned>(extraSize)) == extraSize;
    }
    // Closed before either return below, so minizip is left with no file open whichever way this
    // ends.
    unzCloseCurrentFile(archive_);
    if (!extraRead)
        return kZipRead;

    const ZipStoredEntry stored{name,
                                static_cast<uint32_t>(fi.version),
                                static_cast<uint32_t>(fi.external_fa),
                                static_cast<uint32_t>(fi.dosDate),
                                fi.compressed_size,
                                fi.uncompressed_size,
                                extra};
    ZipDecodeEntry(index, stored, info);
    // These fields feed OpenData and CheckPassword later, possibly from the copy kept in
    // cachedData_.
    data.uncompressedSize = fi.uncompressed_size;
    data.flag = static_cast<uint32_t>(fi.flag);
    data.crc = static_cast<uint32_t>(fi.crc);
    data.dosDate = static_cast<uint32_t>(fi.dosDate);
    return kZipOk;
}

ZipResult ZipReader::CheckPassword(const ZipEntryData& entry) {
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(archive_, &method, &level, 1) != UNZ_OK)
        return kZipCorrupt;
    // Right after a raw open, this position is where the stored bytes begin, which for an
    // encrypted entry is its 12-byte encryption header.
    const ZPOS64_T at = unzGetCurrentFileZStreamPos64(archive_);
    unzCloseCurrentFile(archive_);
    // The header is read from memory directly rather than through minizip. A header cut off by the
    // end of the archive gives kZipFlate.
    const uint8_t* header = stream_.BytesAt(at, kZipEncryptionHeaderSize);
    if (!header)
        return kZipFlate;
    const uint8_t check = ZipPasswordCheckByte(entry.flag, entry.crc, entry.dosDate);
    return ZipPasswordMatches(password_, header, check) ? kZipOk : kZipPassword;
}

ZipResult ZipReader::OpenData(int index, const ZipEntryData& entry) {
    DropData();
    if (!MoveTo(index))  // a kept record leaves minizip where it stands
        return kZipCorrupt;
    const bool encrypted = entry.Encrypted();
    if (encrypted) {
        // A wrong password stops here, before minizip is asked to open the data.
        if (const ZipResult code = CheckPassword(entry); code != kZipOk)
            return code;
    }
    // Debian's minizip is built without decryption (NOUNCRYPT): a password it
    // is given makes it refuse the entry, so an encrypted entry whose header
    // check passed still cannot be read.
    if (unzOpenCurrentFilePassword(archive_, encrypted ? password_.c_str() : nullptr) != UNZ_OK)
        return encrypted ? kZipPassword : kZipCorrupt;
    // openEncrypted_ later decides whether read and CRC failures are reported as kZipPassword.
    openIndex_ = index;
    openEncrypted_ = encrypted;
    // Allocated once and then reused for every later entry of this reader.
    if (buffer_.empty())
        buffer_.resize(kWriteBufferSize);
    return kZipOk;
}

ZipResult ZipReader::ReadData(std::span<const char>& block) {
    // Cleared first, so a failure never leaves an old block for the caller.
    block = {};
    if (openIndex_ < 0)
        return kZipArgs;
    const int n =
        unzReadCurrentFile(archive_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
    // Any read error in an encrypted entry is reported as kZipPassword; otherwise it is reported
    // as a data error.
    if (n < 0)
        return openEncrypted_ ? kZipPassword : kZipFlate;
    // Nothing read before minizip reports the end: the data ended early.
    if (n == 0 && unzeof(archive_) != 1)
        return kZipFlate;
    // Zero bytes with kZipOk is the end signal. The block stays valid only until the next
    // ReadData, which overwrites buffer_.
    block = std::span<const char>(buffer_.data(), static_cast<std::size_t>(n));
    return kZipOk;
}

ZipResult ZipReader::CloseData() {
    if (openIndex_ < 0)
        return kZipOk;
    // openIndex_ is reset even when closing fails, so the same data is never closed twice.
    const int closed = unzCloseCurrentFile(archive_);
    openIndex_ = -1;
    // Only a CRC mismatch fails here; every other close result counts as success.
    if (closed == UNZ_CRCERROR)
        return openEncrypted_ ? kZipPassword : kZipFlate;
    return kZipOk;
}
