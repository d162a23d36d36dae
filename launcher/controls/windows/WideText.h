#pragma once

// Text between our narrow strings and the wide strings the window system
// takes. Texts written in the source are UTF-8; paths and other file-system
// names are in the ANSI code page, as the file APIs expect them.

#include <string>
#include <string_view>

namespace launcher {

enum class Narrow { kUtf8, kAnsi };

[[nodiscard]] std::wstring Widen(std::string_view text, Narrow coding = Narrow::kUtf8);
[[nodiscard]] std::string Narrowed(std::wstring_view text, Narrow coding = Narrow::kUtf8);

}  // namespace launcher
