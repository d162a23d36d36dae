#include "util/ZipExtraction.h"

#include <string>

#include "platform/Directory.h"
#include "platform/FileHandle.h"
#include "util/ZipReader.h"

namespace {

// A file time (100 ns steps since 1601) as nanoseconds since 1970.
int64_t UnixNanoseconds(uint64_t fileTime) {
    return (static_cast<int64_t>(fileTime) - 116444736000000000LL) * 100;
}

// The entry's data into the open file, within what the archive may still
// unpack.
ZipResult CopyData(ZipReader& reader, const ZipEntryData& entry, platform::FileHandle& file) {
    ZipUnpackBudget& budget = reader.Budget();
    uint64_t entryBytes = 0;
    for (;;) {
        std::span<const char> block;
        if (const ZipResult code = reader.ReadData(block); code != kZipOk)
            return code;
        if (block.empty())
            return kZipOk;
        // An entry that inflates past the size it declared is lying (a
        // compression bomb): it is stopped there. The cap of the whole
        // archive holds all the same.
        entryBytes += block.size();
        if (entryBytes > entry.uncompressedSize)
            return kZipFlate;
        if (block.size() > budget.Left())
            return kZipWrite;
        if (!file.Write(block.data(), block.size()))
            return kZipWrite;
        budget.written += block.size();
    }
}

// A file entry as name in dir. Everything that can fail before a byte is
// written (the cap, the password, the entry's data) is asked first; once the
// file exists, any failure removes it again, so that a failed entry leaves
// nothing behind.
ZipResult ExtractFile(ZipReader& reader, int index, const ZipEntryInfo& info,
                      const ZipEntryData& entry, const platform::Directory& dir,
                      const std::string& name) {
    // An entry that says it is larger than what is left of the cap is
    // refused before a byte is written.
    if (entry.uncompressedSize > reader.Budget().Left())
        return kZipWrite;
    if (const ZipResult code = reader.OpenData(index, entry); code != kZipOk)
        return code;
    platform::FileHandle file = dir.CreateNewFile(name, info.mode);
    if (!file.IsValid()) {
        reader.DropData();
        return kZipNoFile;
    }
    ZipResult code = CopyData(reader, entry, file);
    if (code == kZipOk)
        code = reader.CloseData();
    else
        reader.DropData();
    // Linux keeps no creation time: last access and last write are set. A
    // time the file system refuses leaves the file whole: not a failure.
    if (code == kZipOk)
        file.SetTimes(UnixNanoseconds(info.lastAccessTime), UnixNanoseconds(info.lastWriteTime));
    if (!file.Close() && code == kZipOk)
        code = kZipWrite;
    if (code != kZipOk)
        dir.Remove(name);
    return code;
}

}  // namespace

ZipResult ZipExtractInto(ZipReader& reader, int index, const platform::Directory& folder,
                         std::string_view destination) {
    ZipEntryInfo info;
    ZipEntryData entry;
    if (const ZipResult code = reader.Entry(index, info, &entry); code != kZipOk)
        return code;
    std::string path(destination);
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    // A zip slip is refused: the entry's name and the destination must both
    // stay below the folder.
    if (path.empty() || !ZipIsSafeEntryName(info.name) || !ZipIsSafeEntryName(path))
        return kZipNoFile;
    if (info.attributes & kZipAttrDirectory)
        return folder.Descend(path, true).IsValid() ? kZipOk : kZipNoFile;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return kZipNoFile;
    const platform::Directory dir =
        folder.Descend(slash == std::string::npos ? std::string() : path.substr(0, slash), true);
    if (!dir.IsValid())
        return kZipNoFile;
    return ExtractFile(reader, index, info, entry, dir, name);
}
