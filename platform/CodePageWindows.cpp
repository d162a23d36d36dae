// Windows: the ANSI code page (CP949 on a Korean Windows) through
// MultiByteToWideChar and WideCharToMultiByte.
#include <winsock2.h>
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "platform/CodePage.h"
#include "platform/windows/WideText.h"

namespace platform {
namespace {

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The code page a codeset name stands for; 0 when it is unknown.
unsigned CodePageOf(std::string_view name) {
    if (SameName(name, "UTF-8") || SameName(name, "UTF8"))
        return CP_UTF8;
    if (SameName(name, "EUC-KR") || SameName(name, "CP949") || SameName(name, "UHC"))
        return 949;
    if (SameName(name, "ASCII") || SameName(name, "US-ASCII") || SameName(name, "ANSI_X3.4-1968"))
        return 20127;
    if (SameName(name, "ISO-8859-1") || SameName(name, "LATIN1"))
        return 28591;
    if (name.size() > 2 && SameName(name.substr(0, 2), "CP")) {
        const std::string digits(name.substr(2));
        char* end = nullptr;
        const unsigned long page = std::strtoul(digits.c_str(), &end, 10);
        if (end && *end == '\0' && page > 0 && IsValidCodePage(static_cast<UINT>(page)))
            return static_cast<unsigned>(page);
    }
    return 0;
}

}  // namespace

std::string NarrowCodeset() {
    const UINT page = GetACP();
    return page == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(page);
}

bool ConvertCodeset(std::string_view text, const char* from, const char* to, std::string& out) {
    const unsigned source = CodePageOf(from ? from : "");
    const unsigned target = CodePageOf(to ? to : "");
    if (source == 0 || target == 0) {
        out.assign(text);
        return false;
    }
    // Through UTF-16: bytes the source cannot read become U+FFFD there, and
    // characters the target cannot show become "?" (U+FFFD in UTF-8).
    std::wstring wide = WideFromNarrow(text, source);
    std::wstring one;
    one.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        const wchar_t c = wide[i];
        // The system reads the bytes CP949 leaves undefined as U+F8F7.
        if (source == 949 && c == 0xF8F7) {
            one += 0xFFFD;
        } else if (target != CP_UTF8 && c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() &&
                   wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
            // A character beyond the BMP is two UTF-16 units: one replacement
            // for it, not one per unit.
            one += 0xFFFD;
            ++i;
        } else {
            one += c;
        }
    }
    out = NarrowFromWide(one, target);
    return true;
}

std::string NarrowToUtf8(std::string_view text) {
    if (GetACP() == CP_UTF8)
        return std::string(text);
    return NarrowFromWide(WideFromNarrow(text, CP_ACP), CP_UTF8);
}

std::string Utf8ToNarrow(std::string_view text) {
    if (GetACP() == CP_UTF8)
        return std::string(text);
    return NarrowFromWide(WideFromNarrow(text, CP_UTF8), CP_ACP);
}

}  // namespace platform
