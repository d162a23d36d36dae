/*
 * Keeps a list of staged and final paths for one archive: Stage adds a pair, Commit renames each
 * staged file to its final name, and the destructor deletes the staged files the list still holds.
 * Commit clears the list on success, so committed files are left alone.
 */
#include "library/actions/CStagedFiles.h"

#include <cstdio>

#include "library/common/DirectoryPath.h"
#include "util/Zip.h"

namespace {
// Appended to the final path, so the entry "bin/e.dll" is first written as "bin/e.dll.tvx-part"
// under the folder.
constexpr const char* kStagedSuffix = ".tvx-part";
}

CStagedFiles::CStagedFiles(std::string folder) : folder_(NormaliseFolder(std::move(folder))) {}

CStagedFiles::~CStagedFiles() {
    for (const Entry& entry : entries_)
        std::remove(entry.staged.c_str());
}

std::optional<std::string> CStagedFiles::Relative(const std::string& name) {
    std::string relative = name;
    for (char& c : relative) {
        if (c == '\\')
            c = '/';
    }
    if (!ZipIsSafeEntryName(relative))
        return std::nullopt;
    return relative;
}

std::string CStagedFiles::Stage(const std::string& name) {
    const std::optional<std::string> relative = Relative(name);
    // A name ending in "/" names a folder, not a file, so it gets no staging path.
    if (!relative || relative->empty() || relative->back() == '/')
        return {};
    const std::string final = folder_ + *relative;
    if (!EnsureDirectoryPath(final))
        return {};
    // A repeated name reuses its staged path, so its later data overwrites the earlier and the
    // file is renamed only once.
    for (const Entry& entry : entries_) {
        if (entry.final == final)
            return entry.staged;  // the same name again: the later entry wins
    }
    entries_.push_back({final + kStagedSuffix, final});
    return entries_.back().staged;
}

bool CStagedFiles::MakeFolder(const std::string& name) {
    const std::optional<std::string> relative = Relative(name);
    if (!relative)
        return false;
    std::string path = folder_ + *relative;
    if (path.back() != '/')
        path.push_back('/');
    return EnsureDirectoryPath(path);
}

bool CStagedFiles::Commit(std::vector<std::string>* placed) {
    bool ok = true;
    for (const Entry& entry : entries_) {
        // After the first failed rename no further file is renamed.
        if (ok && std::rename(entry.staged.c_str(), entry.final.c_str()) != 0)
            ok = false;
    }
    if (!ok)
        return false;
    if (placed) {
        for (Entry& entry : entries_)
            placed->push_back(std::move(entry.final));
    }
    entries_.clear();
    return true;
}
