#pragma once

// What the screen shows in a rectangle, saved as PNG, for the Windows test
// programs that take the window's pictures as a person sees them.

#include "launcher/controls/windows/Win32.h"

#include <string>

namespace tvxtest {

// place is in screen coordinates; false when nothing could be saved. GDI+
// must be running.
[[nodiscard]] bool SaveScreenPng(const RECT& place, const std::wstring& path);

}  // namespace tvxtest
