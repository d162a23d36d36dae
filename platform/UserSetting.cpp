/*
 * Writes one name=value line into the part of an INI file before any section: StorableSetting
 * screens the pair, IniWithValue rewrites the text in memory, and RememberIniValue reads the old
 * file, makes its folder and replaces the file with the new text. Section headers and the lines
 * below them pass through unchanged.
 */
#include "platform/UserSetting.h"

#include <fstream>
#include <iterator>

#include "platform/FileSystem.h"

namespace platform {
namespace {

// Spaces and tabs go from both ends, and carriage returns from the end, so a CRLF line compares
// like an LF line.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool FitsOnOneLine(std::string_view text) {
    return text.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

// IniWithValue compares keys trimmed, so a name with outer blanks could never be matched again,
// and a leading '[' would be read as a header.
bool StorableSetting(std::string_view name, std::string_view value) {
    return !name.empty() && FitsOnOneLine(name) && FitsOnOneLine(value) &&
           name.find('=') == std::string_view::npos && Trimmed(name) == name &&
           name.front() != '[' && value.find('\0') == std::string_view::npos;
}

std::string IniWithValue(std::string_view iniText, std::string_view key, std::string_view value) {
    std::string out;
    // The 2 extra bytes are the "=" and the newline of the new line.
    out.reserve(iniText.size() + key.size() + value.size() + 2);
    const std::string line = std::string(key) + "=" + std::string(value) + "\n";
    bool placed = false;
    bool inSection = false;
    while (!iniText.empty()) {
        const size_t end = iniText.find('\n');
        const std::string_view current = iniText.substr(0, end);
        // A last line without a newline still counts; every line kept gets a newline appended
        // below.
        iniText.remove_prefix(end == std::string_view::npos ? iniText.size() : end + 1);
        const std::string_view trimmed = Trimmed(current);
        if (!trimmed.empty() && trimmed.front() == '[') {
            // Our keys live before the first section.
            if (!placed && !inSection) {
                out += line;
                placed = true;
            }
            inSection = true;
        } else if (!inSection) {
            const size_t equals = trimmed.find('=');
            // Every earlier line for key is dropped, and the new line takes the place of the first
            // one, so duplicates collapse: "a=1\na=2\n" with a and 3 gives "a=3\n".
            if (equals != std::string_view::npos && Trimmed(trimmed.substr(0, equals)) == key) {
                if (!placed)
                    out += line;
                placed = true;
                continue;
            }
        }
        out.append(current);
        out.push_back('\n');
    }
    // No header and no matching key: the line goes at the end, so empty text with k and v gives
    // "k=v\n".
    if (!placed)
        out += line;
    return out;
}

bool RememberIniValue(const std::string& iniPath, std::string_view name, std::string_view value) {
    if (iniPath.empty() || !StorableSetting(name, value))
        return false;
    // The folder up to and including the last slash is made with mode 0700; a path without a slash
    // is used as it stands.
    const size_t slash = iniPath.rfind('/');
    if (slash != std::string::npos && !MakeDirectoryPath(iniPath.substr(0, slash + 1), 0700))
        return false;
    std::string existing;
    // A missing or unreadable file counts as empty, so the new file holds only this value.
    if (std::ifstream in(iniPath, std::ios::binary); in)
        existing.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Launchers for other file lists may write the same file at the same
    // moment: each replaces it whole.
    return ReplaceFileContents(iniPath, IniWithValue(existing, name, value));
}

}  // namespace platform
