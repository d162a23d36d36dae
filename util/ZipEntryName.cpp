/*
 * Cleans stored entry names by repeatedly stripping drive prefixes, leading separators and
 * everything up to a ".." step. Judges whether a cleaned name stays below its folder. Finds how
 * many bytes of a name fit a limit without splitting a UTF-8 sequence.
 */
#include "util/ZipEntryName.h"

#include <string>

#include "util/Zip.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool HasDotDotStep(std::string_view path) {
    std::size_t start = 0;
    // The "<=" checks the final segment after the last separator too: "a/.." splits into "a" and
    // ".." and is refused.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string ZipCleanEntryName(std::string_view stored) {
    // Everything from an embedded NUL onward is ignored.
    const std::size_t nul = stored.find('\0');
    if (nul != npos)
        stored = stored.substr(0, nul);
    static constexpr std::string_view kSteps[4] = {"\\..\\", "\\../", "/../", "/..\\"};
    std::size_t next[4];
    // Each step's first position is found once and searched again only once start has moved past
    // it.
    for (int k = 0; k < 4; ++k)
        next[k] = stored.find(kSteps[k]);
    std::size_t start = 0;
    for (;;) {
        const std::string_view rest = stored.substr(start);
        // Any character followed by ':' is dropped with it: "C:\x" loses "C:", the next pass drops
        // "\", leaving "x".
        if (rest.size() >= 2 && rest[1] == ':') {
            start += 2;
            continue;
        }
        if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
            start += 1;
            continue;
        }
        bool matched = false;
        for (int k = 0; k < 4 && !matched; ++k) {
            // The first occurrence at or after start (occurrences only move on).
            if (next[k] != npos && next[k] < start)
                next[k] = stored.find(kSteps[k], start);
            // The step listed first in kSteps wins, not the leftmost one: in "a/../b\..\c" the
            // "\..\" at 6 is taken, leaving "c".
            if (next[k] != npos) {
                start = next[k] + kSteps[k].size();
                matched = true;
            }
        }
        if (!matched)
            break;
    }
    return std::string(stored.substr(start));
}

bool ZipIsSafeEntryName(std::string_view cleaned) {
    if (!cleaned.empty() && (cleaned[0] == '/' || cleaned[0] == '\\'))
        return false;
    return !HasDotDotStep(cleaned);
}

// Example: limit 3 and "ab" followed by 0xC3 0xA9. text[3] is a continuation byte, so n steps back
// to 2, a lead byte, and 2 is returned.
std::size_t ZipNameFitLength(std::string_view text, std::size_t limit) {
    if (text.size() <= limit)
        return text.size();
    std::size_t n = limit;
    int back = 0;
    while (n > 0 && back < 3 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n;
        ++back;
    }
    // When no non-continuation byte is found within three steps back, the cut stays at limit.
    return (static_cast<unsigned char>(text[n]) & 0xC0) != 0x80 ? n : limit;
}
