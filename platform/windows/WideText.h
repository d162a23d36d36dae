#pragma once

// Text between the program's narrow strings (the ANSI code page, CP949 on a
// Korean Windows) and the wide strings of the system's W functions, for the
// Windows files of the platform layer.

#include <string>
#include <string_view>

namespace platform {

// Narrow text of code page (CP_ACP by default) to UTF-16; bytes that are no
// character of the code page become U+FFFD.
std::wstring WideFromNarrow(std::string_view text, unsigned codePage = 0);
// UTF-16 to narrow text of code page; characters it cannot hold become "?"
// (in UTF-8 nothing is lost).
std::string NarrowFromWide(std::wstring_view text, unsigned codePage = 0);

// A path for the W functions: from the ANSI code page, "/" turned into "\".
std::wstring WidePath(std::string_view path);
// A path the system gave, for the program: to the ANSI code page, "\" turned
// into "/" (the separator the rest of the program splits on).
std::string NarrowPath(std::wstring_view path);
// The same, but empty when the code page cannot hold every character of the
// path: a "?" in its place would name another path (or none).
std::string ExactNarrowPath(std::wstring_view path);

// A path the system resolved, in the form the program compares:
// "\\?\C:\a\b" -> "C:\a\b"; "\\?\UNC\server\share\a" -> "\\server\share\a".
std::wstring WithoutLongPrefix(const std::wstring& path);

// The text of the calling thread's last error in one line (English).
std::string LastErrorText(unsigned long error);

}  // namespace platform
