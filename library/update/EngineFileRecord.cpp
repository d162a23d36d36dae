#include "library/update/EngineFileRecord.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "platform/Directory.h"
#include "platform/FileSystem.h"
#include "util/Sha256.h"

namespace {

struct RecordedFile {
    std::string name;
    int64_t size = 0;
    Sha256Digest digest{};
};

std::string FolderOf(const std::string& enginePath) {
    const size_t slash = enginePath.rfind('/');
    return slash == std::string::npos ? std::string() : enginePath.substr(0, slash + 1);
}

std::string NameOf(const std::string& enginePath) {
    return enginePath.substr(FolderOf(enginePath).size());
}

// The record of an engine installed before its libraries were recorded.
std::string OldRecordPath(const std::string& enginePath) {
    return enginePath + ".sha256";
}

std::string LibraryPrefix() {
    return std::string(kEngineLibraryFolder) + "/";
}

// "<hex> <size> <name>" lines; none when any line is not one.
std::optional<std::vector<RecordedFile>> ReadRecord(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text(std::istreambuf_iterator<char>(in), {});
    if (text.empty() || text.back() != '\n')
        return std::nullopt;
    std::vector<RecordedFile> files;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        const size_t sizeEnd = line.size() > 66 ? line.find(' ', 66) : std::string_view::npos;
        if (sizeEnd == std::string_view::npos || line[64] != ' ' || sizeEnd + 1 >= line.size())
            return std::nullopt;
        RecordedFile file;
        const std::optional<Sha256Digest> digest = ParseSha256Hex(line.substr(0, 64));
        const char* sizeStart = line.data() + 65;
        const char* sizeStop = line.data() + sizeEnd;
        if (!digest || std::from_chars(sizeStart, sizeStop, file.size).ptr != sizeStop ||
            file.size < 0)
            return std::nullopt;
        file.digest = *digest;
        file.name = std::string(line.substr(sizeEnd + 1));
        files.push_back(std::move(file));
    }
    return files;
}

// The engine's library folder as a real folder of its own (a link in its
// place is never followed). stray is set when "lib" is there but is no such
// folder: the loader would follow it wherever it points.
platform::Directory LibraryFolder(const platform::Directory& engineFolder, bool& stray) {
    platform::Directory libraries = engineFolder.Subfolder(kEngineLibraryFolder, false);
    stray = false;
    if (!libraries.IsValid()) {
        const std::vector<std::string> names = engineFolder.Names();
        stray = std::find(names.begin(), names.end(), kEngineLibraryFolder) != names.end();
    }
    return libraries;
}

bool Recorded(const std::vector<RecordedFile>& files, const std::string& name) {
    return std::any_of(files.begin(), files.end(),
                       [&](const RecordedFile& file) { return file.name == name; });
}

}  // namespace

std::string EngineRecordPath(const std::string& enginePath) {
    return enginePath + ".files";
}

bool RecordEngineInstall(const std::string& enginePath, const std::vector<std::string>& placed) {
    const std::string folder = FolderOf(enginePath);
    const std::string record = EngineRecordPath(enginePath);
    // Without a record nothing starts; a stale one must not outlive a failure.
    std::remove(record.c_str());
    std::remove(OldRecordPath(enginePath).c_str());
    if (folder.empty())
        return false;
    std::vector<std::string> names = {NameOf(enginePath)};
    for (const std::string& path : placed) {
        if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
            continue;
        std::string name = path.substr(folder.size());
        // A line of the record holds one name.
        if (name.find('\n') != std::string::npos)
            return false;
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(std::move(name));
    }

    const std::string prefix = LibraryPrefix();
    const platform::Directory engineFolder = platform::Directory::Open(folder);
    bool stray = false;
    const platform::Directory libraries = LibraryFolder(engineFolder, stray);
    // What was placed through such a link is then gone, the record fails, and
    // the next start installs into a real folder.
    if (stray && !engineFolder.RemoveTree(kEngineLibraryFolder))
        return false;
    for (const std::string& entry : libraries.Names()) {
        if (std::find(names.begin(), names.end(), prefix + entry) == names.end() &&
            !libraries.RemoveTree(entry))
            return false;
    }

    std::string text;
    for (const std::string& name : names) {
        const std::optional<FileHash> hash = HashFile(folder + name);
        if (!hash)
            return false;
        text += Sha256Hex(hash->digest) + ' ' + std::to_string(hash->size) + ' ' + name + '\n';
    }
    return platform::ReplaceFileContents(record, text);
}

bool RecordEngineFile(const std::string& enginePath) {
    return RecordEngineInstall(enginePath, {enginePath});
}

EngineInstallCheck CheckEngineInstall(const std::string& enginePath) {
    const std::string folder = FolderOf(enginePath);
    const std::optional<std::vector<RecordedFile>> files = ReadRecord(EngineRecordPath(enginePath));
    if (folder.empty() || !files || !Recorded(*files, NameOf(enginePath)))
        return {EngineInstallState::kNotRecorded, {}};
    // A library of any name in lib/ is one the loader may take in place of
    // the system's, so nothing there may be unrecorded.
    const std::string prefix = LibraryPrefix();
    bool stray = false;
    const platform::Directory libraries =
        LibraryFolder(platform::Directory::Open(folder), stray);
    if (stray)
        return {EngineInstallState::kAdded, kEngineLibraryFolder};
    for (const std::string& entry : libraries.Names()) {
        if (!Recorded(*files, prefix + entry))
            return {EngineInstallState::kAdded, prefix + entry};
    }
    for (const RecordedFile& file : *files) {
        const std::optional<FileHash> hash = HashFile(folder + file.name);
        if (!hash)
            return {EngineInstallState::kMissing, file.name};
        if (hash->size != file.size || hash->digest != file.digest)
            return {EngineInstallState::kChanged, file.name};
    }
    return {EngineInstallState::kAsInstalled, {}};
}

bool EngineFileMatchesRecord(const std::string& enginePath) {
    return CheckEngineInstall(enginePath).AsInstalled();
}

std::string EngineInstallText(const EngineInstallCheck& check) {
    switch (check.state) {
        case EngineInstallState::kAsInstalled:
            return "as installed";
        case EngineInstallState::kNotRecorded:
            return "no record of its install";
        case EngineInstallState::kChanged:
            return check.name + " changed";
        case EngineInstallState::kMissing:
            return check.name + " missing";
        case EngineInstallState::kAdded:
            return check.name + " added";
    }
    return {};
}
