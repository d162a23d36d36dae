#pragma once

// A per-user setting of the publisher's, kept where the publisher's other
// tools look for it: a string value named name in a section.
//   Linux:   a "name=value" line (before the first "[...]" header) of
//            <configuration folder>Velmora Inc./<section>.ini; the file is
//            replaced whole, so a reader never sees half of it.
//   Windows: the string value name under HKEY_CURRENT_USER
//            "SOFTWARE\Velmora Inc.\<section>" (per user: the launcher runs
//            without elevation).
// Texts are in the narrow code page (on Windows the ANSI code page, as the
// file APIs take paths). The setting is written, never read back.

#include <string>
#include <string_view>

namespace platform {

// False when it could not be stored: no configuration folder or registry
// key, or a name or value that the store cannot hold (empty name, a line
// break, "=" or a leading "[" in a name, a line break in a value).
[[nodiscard]] bool RememberUserSetting(std::string_view section, std::string_view name,
                                       std::string_view value);

// Linux's store, also usable by tests with a file of their own: the INI
// text with key set to value (an existing line for key before the first
// section is replaced, every other line kept, a missing key placed before
// the first section), and the write of one value into the file at iniPath.
[[nodiscard]] std::string IniWithValue(std::string_view iniText, std::string_view key,
                                       std::string_view value);
[[nodiscard]] bool RememberIniValue(const std::string& iniPath, std::string_view name,
                                    std::string_view value);

// Whether a name and value can be stored at all (the rules above).
[[nodiscard]] bool StorableSetting(std::string_view name, std::string_view value);

}  // namespace platform
