#include "platform/windows/WideText.h"

#include <winsock2.h>
#include <windows.h>

namespace platform {

std::wstring WideFromNarrow(std::string_view text, unsigned codePage) {
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            length);
    return wide;
}

std::string NarrowFromWide(std::wstring_view text, unsigned codePage) {
    if (text.empty())
        return {};
    // UTF-8 takes no default character: nothing of UTF-16 is lost there.
    const bool utf8 = codePage == CP_UTF8;
    const char* fallback = utf8 ? nullptr : "?";
    const int length = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, fallback, nullptr);
    std::string narrow(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                            length, fallback, nullptr);
    return narrow;
}

std::wstring WidePath(std::string_view path) {
    std::wstring wide = WideFromNarrow(path, CP_ACP);
    for (wchar_t& c : wide) {
        if (c == L'/')
            c = L'\\';
    }
    return wide;
}

std::string NarrowPath(std::wstring_view path) {
    // "/" because the second byte of a double-byte character can be 0x5C
    // ("\\") in some code pages (Shift-JIS), but never 0x2F. The separators
    // are turned in the wide text, where no byte can be mistaken.
    std::wstring copy(path);
    for (wchar_t& c : copy) {
        if (c == L'\\')
            c = L'/';
    }
    return NarrowFromWide(copy, CP_ACP);
}

std::string ExactNarrowPath(std::wstring_view path) {
    std::string narrow = NarrowPath(path);
    std::wstring separated(path);
    for (wchar_t& c : separated) {
        if (c == L'/')
            c = L'\\';
    }
    // Back again to the same wide path, or the code page lost (or best-fit
    // replaced) a character on the way.
    return WidePath(narrow) == separated ? narrow : std::string();
}

std::wstring WithoutLongPrefix(const std::wstring& path) {
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0)
        return L"\\\\" + path.substr(8);
    if (path.rfind(L"\\\\?\\", 0) == 0)
        return path.substr(4);
    return path;
}

std::string LastErrorText(unsigned long error) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                   reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n > 0 ? NarrowFromWide(std::wstring_view(buffer, n), CP_UTF8)
                             : "error " + std::to_string(error);
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

}  // namespace platform
