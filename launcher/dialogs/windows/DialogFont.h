#pragma once

// The font of the launcher's dialogs. Asked for by name: a Korean face, so
// that the texts show on any system that has one under this name (a Korean
// Windows has Dotum; elsewhere a font substitute maps it).
inline constexpr wchar_t kDialogFontFace[] = L"\uB3CB\uC6C0";  // 돋움
inline constexpr unsigned short kDialogFontPoints = 9;
