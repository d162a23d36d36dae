/*
 * Unpacks a zip held in memory through the zip wrapper: the archive is opened over the buffer,
 * capped at kMaxUpdateUnpackBytes, and walked entry by entry. Folder entries are made at once;
 * file entries are extracted to staged paths and renamed into place only after all of them
 * succeeded. Any failure returns early, and the staged files are then removed when the
 * CStagedFiles goes out of scope.
 */
#include "library/actions/CGZipExtractAction.h"

#include <limits>

#include "library/actions/CStagedFiles.h"
#include "library/common/DirectoryPath.h"
#include "platform/Directory.h"
#include "util/Zip.h"
#include "util/ZipArchive.h"

namespace {

// Entry index of archive to the file at path, through a handle of its folder.
bool ExtractTo(const ZipArchive& archive, int index, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const platform::Directory folder = platform::Directory::Open(path.substr(0, slash + 1));
    return ZipExtractEntry(archive.Handle(), index, folder, path.c_str() + slash + 1) == kZipOk;
}

}  // namespace

int32_t CGZipExtractAction::Extract(const uint8_t* data, int64_t size, const std::string& folder,
                                    std::vector<std::string>* placed) {
    if (!data || size <= 0 || folder.empty())
        return kExtractBadArguments;
    // The wrapper takes a 32-bit size, so a larger buffer is refused rather than cut short.
    if (size > std::numeric_limits<uint32_t>::max())
        return kExtractUnsupported;
    const ZipArchive archive(data, static_cast<uint32_t>(size));
    // Without the cap the archive is not unpacked at all.
    if (!archive.IsOpen() || ZipSetUnpackLimit(archive.Handle(), kMaxUpdateUnpackBytes) != kZipOk)
        return kExtractUnsupported;

    const int count = archive.Count();
    CStagedFiles staged(NormaliseFolder(folder));
    for (int i = 0; i < count; ++i) {
        ZipEntryInfo info;
        if (ZipGetEntry(archive.Handle(), i, &info) != kZipOk)
            return kExtractUnsupported;
        if (info.attributes & kZipAttrDirectory) {
            // A folder name that leaves the destination is refused.
            if (!staged.MakeFolder(info.name))
                return kExtractUnsupported;
            continue;
        }
        // An empty path means a refused name or a folder along it that could not be made.
        const std::string path = staged.Stage(info.name);
        if (path.empty() || !ExtractTo(archive, i, path))
            return kExtractUnsupported;
    }
    return staged.Commit(placed) ? kExtractOk : kExtractUnsupported;
}
