// Fuzzes the zip reader on arbitrary archive bytes: open, count,
// read every entry record, read the first again, close. Nothing is extracted.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "util/Zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ZipHandle h = ZipOpenMemory(data, static_cast<uint32_t>(size), nullptr);
    if (!h) {
        if (ZipLastResult() != kZipNoFile)
            __builtin_trap();
        return 0;
    }
    ZipEntryInfo info;
    if (ZipGetEntry(h, -1, &info) != kZipOk)
        __builtin_trap();
    const int count = info.index < 200 ? info.index : 200;
    ZipEntryInfo first;
    ZipResult firstResult = kZipArgs;
    for (int i = 0; i < count; ++i) {
        ZipEntryInfo e;
        const ZipResult result = ZipGetEntry(h, i, &e);
        if (result == kZipOk && std::memchr(e.name, '\0', sizeof e.name) == nullptr)
            __builtin_trap();
        if (i == 0) {
            firstResult = result;
            std::memcpy(static_cast<void*>(&first), &e, sizeof e);  // padding too
        }
    }
    // Backwards once, through the first entry again: the same result, and
    // the same record.
    if (count > 1) {
        if (ZipGetEntry(h, 0, &info) != firstResult)
            __builtin_trap();
        if (firstResult == kZipOk && std::memcmp(&info, &first, sizeof info) != 0)
            __builtin_trap();
    }
    if (ZipClose(h) != kZipOk || ZipClose(h) != kZipArgs)
        __builtin_trap();
    return 0;
}
