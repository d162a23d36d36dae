/*
 * Converts text between narrow strings (UTF-8 or the ANSI code page) and wide strings with two
 * calls each. The first call measures the result, and the second fills a buffer of exactly that
 * length.
 */
#include "launcher/controls/windows/WideText.h"

#include "launcher/controls/windows/Win32.h"

namespace launcher {
namespace {

UINT CodePage(Narrow coding) {
    return coding == Narrow::kUtf8 ? CP_UTF8 : CP_ACP;
}

}  // namespace

std::wstring Widen(std::string_view text, Narrow coding) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CodePage(coding), 0, text.data(), size, nullptr, 0);
    // Zero is the API's failure result. The caller then gets an empty string, just as for empty
    // input.
    if (length <= 0)
        return {};
    // Sized to the measured count, so the second call fills the string exactly and no terminator
    // has to be trimmed.
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CodePage(coding), 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Narrowed(std::wstring_view text, Narrow coding) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CodePage(coding), 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CodePage(coding), 0, text.data(), size, narrow.data(), length, nullptr,
                        nullptr);
    return narrow;
}

}  // namespace launcher
