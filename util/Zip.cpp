// The entry points: each checks its handle, does its work on the handle's
// reader and records its result as the last result.
#include "util/Zip.h"

#include <atomic>
#include <cstring>

#include "platform/Directory.h"
#include "util/ZipExtraction.h"
#include "util/ZipHandleTable.h"
#include "util/ZipReader.h"

namespace {

// One value for the whole process, shared by all handles and threads: a call on another thread can
// replace it before ZipLastResult reads it.
std::atomic<ZipResult> g_lastResult{kZipOk};

// Every entry point returns through this, so the code it returns and ZipLastResult agree.
ZipResult Done(ZipResult code) {
    g_lastResult.store(code);
    return code;
}

// A null handle is a faulty argument, a handle of another kind is refused.
ZipResult CheckHandle(ZipHandle handle) {
    if (handle == nullptr)
        return kZipArgs;
    // Only kind kZipReadingHandle (1) passes; a non-null handle of any other kind gives kZipMode.
    return handle.kind == kZipReadingHandle ? kZipOk : kZipMode;
}

// The reader handle stands for; a handle no longer open is a faulty argument.
ZipResult Resolve(ZipHandle handle, ZipReader*& reader) {
    if (const ZipResult code = CheckHandle(handle); code != kZipOk)
        return code;
    // The id of a closed handle is no longer in the table, so Find gives null and the call fails
    // with kZipArgs.
    reader = ZipHandleTable::Process().Find(handle.id);
    return reader ? kZipOk : kZipArgs;
}

}  // namespace

ZipHandle ZipOpenMemory(const void* data, uint32_t length, const char* password) {
    if (!data) {
        // The null handle is returned, so callers learn the reason only from ZipLastResult.
        Done(kZipArgs);
        return nullptr;
    }
    ZipResult failure = kZipOk;
    std::unique_ptr<ZipReader> reader = ZipReader::Open(data, length, password, failure);
    if (!reader) {
        Done(failure);
        return nullptr;
    }
    // The table takes ownership of the reader; the handle carries only its id.
    const uint64_t id = ZipHandleTable::Process().Add(std::move(reader));
    Done(kZipOk);
    return ZipHandle(kZipReadingHandle, id);
}

ZipResult ZipGetEntry(ZipHandle handle, int index, ZipEntryInfo* info) {
    ZipReader* reader = nullptr;
    if (const ZipResult code = Resolve(handle, reader); code != kZipOk)
        return Done(code);
    // Index -1 is the count query. Anything below it, or at or past the count, is out of range:
    // with 3 entries, -1 to 2 are valid.
    if (!info || index < -1 || index >= reader->EntryCount())
        return Done(kZipArgs);
    if (index == -1) {
        // Any entry data the reader had open is dropped before the count query is answered.
        reader->DropData();
        std::memset(static_cast<void*>(info), 0, sizeof *info);
        info->index = reader->EntryCount();
        return Done(kZipOk);
    }
    return Done(reader->Entry(index, *info));
}

ZipResult ZipExtractEntry(ZipHandle handle, int index, const platform::Directory& folder,
                          const char* destination) {
    ZipReader* reader = nullptr;
    if (const ZipResult code = Resolve(handle, reader); code != kZipOk)
        return Done(code);
    // Open data is dropped before the arguments are checked, so even a refused call leaves no
    // entry open.
    reader->DropData();
    if (!destination || !folder.IsValid() || index < 0 || index >= reader->EntryCount())
        return Done(kZipArgs);
    return Done(ZipExtractInto(*reader, index, folder, destination));
}

ZipResult ZipSetUnpackLimit(ZipHandle handle, uint64_t bytes) {
    ZipReader* reader = nullptr;
    if (const ZipResult code = Resolve(handle, reader); code != kZipOk)
        return Done(code);
    // Only the limit changes; the count of bytes already written is not reset.
    reader->Budget().limit = bytes;
    return Done(kZipOk);
}

ZipResult ZipClose(ZipHandle handle) {
    // Close uses CheckHandle, not Resolve, so a handle that is already closed reaches Remove,
    // which reports false and gives kZipArgs.
    if (const ZipResult code = CheckHandle(handle); code != kZipOk)
        return Done(code);
    // The reader closes its data and the archive as it goes; a handle closed
    // before finds nothing.
    return Done(ZipHandleTable::Process().Remove(handle.id) ? kZipOk : kZipArgs);
}

ZipResult ZipLastResult() {
    return g_lastResult.load();
}

const char* ZipResultText(ZipResult code) {
    // Each code is matched whole, so a combination of codes falls to the default text.
    switch (code) {
        case kZipOk:
            return "Success";
        case kZipNoFile:
            return "Couldn't create/open file";
        case kZipWrite:
            return "Error writing to file";
        case kZipCorrupt:
            return "Zipfile is corrupt or not a zipfile";
        case kZipRead:
            return "Error reading file";
        case kZipPassword:
            return "Correct password required";
        case kZipArgs:
            return "Caller: faulty arguments";
        case kZipMode:
            return "Caller: mixing creation and opening of zip";
        case kZipFlate:
            return "Zip-bug: an internal error during flation";
        default:
            return "unknown zip result code";
    }
}
