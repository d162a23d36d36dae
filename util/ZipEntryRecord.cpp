/*
 * Turns a ZipStoredEntry into the public ZipEntryInfo. The name is cleaned and cut to fit the name
 * field. Attributes and the Unix mode come from the external attributes, read one of two ways
 * depending on the host byte of the version made by. The MS-DOS time fills all three file times,
 * and an extended-time block in the local extra field then overrides the ones it holds. Times are
 * 100 ns steps since 1601, converted from Unix seconds.
 */
#include "util/ZipEntryRecord.h"

#include <cstring>
#include <ctime>
#include <string>

#include "util/ZipEntryName.h"

namespace {

// Little-endian, as zip stores its numbers.
uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The "UT" block of the local extra field: the times it holds replace the
// MS-DOS time.
void ApplyExtendedTimes(std::span<const uint8_t> extra, ZipEntryInfo& info) {
    const std::size_t len = extra.size();
    std::size_t pos = 0;
    // Walks blocks of a 2-byte id, a 2-byte size and the data. It stops once 4 or fewer bytes
    // remain, which keeps the flags byte at pos + 4 in bounds.
    while (pos < len && len - pos > 4) {
        const std::size_t size = extra[pos + 2];  // the high size byte is ignored
        if (extra[pos] == 'U' && extra[pos + 1] == 'T') {
            // A declared size that runs past the field is clipped to len.
            const std::size_t limit = pos + 4 + size < len ? pos + 4 + size : len;
            const uint8_t flags = extra[pos + 4];
            std::size_t p = pos + 5;
            // Flag bits 0, 1 and 2 select write, access and creation times, stored in that order,
            // 4 bytes each. With flags 0x05 the first value is the write time and the next is the
            // creation time.
            uint64_t* targets[3] = {&info.lastWriteTime, &info.lastAccessTime, &info.creationTime};
            for (int bit = 0; bit < 3; ++bit) {
                if (!(flags & (1u << bit)))
                    continue;
                // A block too short for a flagged time stops here; the remaining times keep the
                // DOS value.
                if (p + 4 > limit)
                    break;
                *targets[bit] = ZipFileTimeFromUnix(static_cast<int64_t>(Load32(&extra[p])));
                p += 4;
            }
            // Only the first "UT" block is read.
            return;
        }
        pos += 4 + size;
    }
}

// The hosts whose entries carry MS-DOS attribute bits, by the high byte of
// the version made by: MS-DOS (0), Macintosh (7), NTFS (11) and VFAT (14).
bool KeepsDosAttributes(uint32_t versionMadeBy) {
    const unsigned host = (versionMadeBy >> 8) & 0xFF;
    return host == 0 || host == 7 || host == 11 || host == 14;
}

uint32_t AttributesOf(const ZipStoredEntry& stored, std::string_view name) {
    const uint32_t fa = stored.externalAttributes;
    uint32_t attributes;
    if (KeepsDosAttributes(stored.versionMadeBy)) {
        attributes = fa & (kZipAttrReadOnly | kZipAttrHidden | kZipAttrSystem | kZipAttrDirectory |
                           kZipAttrArchive);
    } else {
        // For Unix-style hosts, 0x40000000 is S_IFDIR and 0x00800000 is the owner write bit, each
        // shifted left 16.
        attributes = kZipAttrArchive;
        if (fa & 0x40000000u)
            attributes |= kZipAttrDirectory;
        if (!(fa & 0x00800000u))
            attributes |= kZipAttrReadOnly;
    }
    // A stored name ending in a separator is a folder whatever its attributes.
    if (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        attributes |= kZipAttrDirectory;
    return attributes;
}

uint32_t ModeOf(const ZipStoredEntry& stored, uint32_t attributes) {
    if (attributes & kZipAttrDirectory)
        return 0777;
    // Unix hosts keep permission bits in the high 16 bits. DOS-style hosts, and Unix entries with
    // none stored, get 0666.
    uint32_t mode =
        KeepsDosAttributes(stored.versionMadeBy) ? 0 : (stored.externalAttributes >> 16) & 0777;
    if (mode == 0)
        mode = 0666;
    // Read-only clears every write bit: 0644 becomes 0444.
    if (attributes & kZipAttrReadOnly)
        mode &= ~0222u;
    return mode;
}

}  // namespace

uint64_t ZipFileTimeFromUnix(int64_t seconds) {
    // 116444736000000000 is the number of 100 ns steps from 1601-01-01 to 1970-01-01, so 0 seconds
    // maps to exactly that value.
    return static_cast<uint64_t>(seconds * 10000000LL + 116444736000000000LL);
}

uint64_t ZipFileTimeFromDos(uint32_t dosDate) {
    const unsigned date = (dosDate >> 16) & 0xFFFF;
    const unsigned time = dosDate & 0xFFFF;
    std::tm tm{};
    // The DOS layout stores seconds halved in 5 bits, minutes in 6 and hours in 5. The date holds
    // the day in 5 bits, a 1-based month in 4 and years since 1980 in 7, hence the -1 and the +80
    // for tm.
    tm.tm_sec = static_cast<int>((time & 0x1F) * 2);
    tm.tm_min = static_cast<int>((time >> 5) & 0x3F);
    tm.tm_hour = static_cast<int>(time >> 11);
    tm.tm_mday = static_cast<int>(date & 0x1F);
    tm.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    tm.tm_year = static_cast<int>(date >> 9) + 80;
    // With -1, mktime decides daylight saving itself and reads the fields as local time.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // mktime returns -1 for a time it cannot represent, and that maps to 0.
    return t == static_cast<std::time_t>(-1) ? 0 : ZipFileTimeFromUnix(static_cast<int64_t>(t));
}

void ZipDecodeEntry(int index, const ZipStoredEntry& stored, ZipEntryInfo& info) {
    // The whole struct is zeroed, padding included, before any field is set.
    std::memset(static_cast<void*>(&info), 0, sizeof info);
    info.index = index;

    const std::string cleaned = ZipCleanEntryName(stored.name);
    // Leaves one byte for the NUL, so at most 259 bytes are copied.
    const std::size_t n = ZipNameFitLength(cleaned, kZipMaxName - 1);
    std::memcpy(info.name, cleaned.data(), n);
    info.name[n] = '\0';

    // Attributes look at the stored name cut at its first NUL, so its trailing separator is judged
    // before cleaning.
    const std::string_view name = stored.name.substr(0, stored.name.find('\0'));
    info.attributes = AttributesOf(stored, name);
    info.mode = ModeOf(stored, info.attributes);

    const uint64_t dos = ZipFileTimeFromDos(stored.dosDate);
    info.lastAccessTime = info.creationTime = info.lastWriteTime = dos;
    // Runs after the DOS times are set, so "UT" times replace them.
    ApplyExtendedTimes(stored.localExtra, info);

    // Sizes of 4 GiB or more keep only their low 32 bits here.
    info.compressedSize = static_cast<uint32_t>(stored.compressedSize);
    info.uncompressedSize = static_cast<uint32_t>(stored.uncompressedSize);
}
