/*
 * Stores a setting as a REG_SZ value under the current user's registry key for the section,
 * creating the key when it is missing. The narrow texts are widened from the ANSI code page first.
 * The key is opened with the right to set values only, and closed whether or not the write
 * succeeded.
 */
#include <winsock2.h>
#include <windows.h>

#include <string>

#include "platform/UserSetting.h"

namespace platform {
namespace {

std::wstring FromAnsi(std::string_view text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // Measures first, then converts; a failed conversion gives empty text rather than a negative
    // size.
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<size_t>(wide > 0 ? wide : 0), L'\0');
    if (wide > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), size, out.data(), wide);
    return out;
}

}  // namespace

bool RememberUserSetting(std::string_view section, std::string_view name,
                         std::string_view value) {
    // A backslash in the section would make nested subkeys instead of one.
    if (section.empty() || section.find('\\') != std::string_view::npos ||
        !StorableSetting(name, value))
        return false;
    const std::wstring key = L"SOFTWARE\\Velmora Inc.\\" + FromAnsi(section);
    HKEY opened = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &opened, nullptr) != ERROR_SUCCESS)
        return false;
    // REG_SZ data with its terminating zero, as readers of the value expect.
    const std::wstring data = FromAnsi(value);
    // An empty value is still written, as a single terminating zero.
    const LSTATUS set = RegSetValueExW(opened, FromAnsi(name).c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(data.c_str()),
                                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
    return set == ERROR_SUCCESS;
}

}  // namespace platform
