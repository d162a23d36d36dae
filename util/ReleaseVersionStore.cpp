/*
 * Keeps the highest accepted release version for each address in a text file of "address=version"
 * lines. AcceptedReleaseVersion scans the lines for the address and parses its value.
 * StoreAcceptedReleaseVersion rebuilds the whole text, keeping every other non-empty line and
 * appending one line for the address, then hands it to platform::ReplaceFileContents. Both read
 * through ReadWhole and ForEachLine, so a missing file reads as holding no versions.
 */
#include "util/ReleaseVersionStore.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "platform/FileSystem.h"

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty string, which both callers treat as no recorded
    // lines.
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

// Calls visit(line) for every line of text, without its "\n".
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        visit(text.substr(0, end));
        // For a last line without "\n", end is npos: substr takes the whole rest and the whole
        // rest is removed, ending the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

bool IsKeyOf(std::string_view line, std::string_view address) {
    return line.size() > address.size() && line.substr(0, address.size()) == address &&
           line[address.size()] == '=';
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

uint64_t AcceptedReleaseVersion(const std::string& storePath, std::string_view address) {
    uint64_t version = 0;
    // When the address appears on several lines, the last line with a valid number wins.
    ForEachLine(ReadWhole(storePath), [&](std::string_view line) {
        if (!IsKeyOf(line, address))
            return;
        const std::string_view value = line.substr(address.size() + 1);
        uint64_t parsed = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        // A value with trailing text ("7x") or out of uint64_t range is skipped, leaving the
        // earlier value or 0.
        if (error == std::errc() && end == value.data() + value.size())
            version = parsed;
    });
    return version;
}

bool StoreAcceptedReleaseVersion(const std::string& storePath, std::string_view address,
                                 uint64_t version) {
    // An address holding '=' or a line break would write a line that reads back under another key
    // or splits in two.
    if (storePath.empty() || address.empty() ||
        address.find_first_of("\r\n=") != std::string_view::npos)
        return false;
    const std::string folder = FolderOf(storePath);
    if (!folder.empty() && !platform::IsDirectory(folder) &&
        !platform::MakeDirectoryPath(folder, 0700))
        return false;
    std::string text;
    ForEachLine(ReadWhole(storePath), [&](std::string_view line) {
        // Every old line for the address and every blank line is dropped, so after the append the
        // file holds exactly one line for this key.
        if (!IsKeyOf(line, address) && !line.empty()) {
            text += line;
            text += '\n';
        }
    });
    // The version is written as given, without comparing it to the one already stored.
    text += std::string(address) + "=" + std::to_string(version) + "\n";
    return platform::ReplaceFileContents(storePath, text);
}
