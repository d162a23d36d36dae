#pragma once

// Where the skinned window's controls sit and what they draw with, as plain
// data in window pixels: the one layout both window views (Qt and Win32)
// place their controls by. The skin package only brings the pictures.
// Rectangles run from left/top up to, not including, right/bottom.

#include <cstdint>

#include "launcher/core/IDownloaderView.h"

namespace launcher::layout {

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    [[nodiscard]] constexpr int Width() const { return right - left; }
    [[nodiscard]] constexpr int Height() const { return bottom - top; }
};
struct Point {
    int x = 0;
    int y = 0;
};
struct Rgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
};
// A face asked for by name (UTF-8), its height in pixels and its weight
// (400 normal, 700 bold).
struct FontSpec {
    const char* face;
    int pixels;
    int weight;
};

inline constexpr int kWindowWidth = 640;
inline constexpr int kWindowHeight = 380;
inline constexpr Rgb kSurfaceColor{0xC3, 0xC3, 0xC3};
inline constexpr Rgb kNoticeText{0xFF, 0xFF, 0x00};  // yellow
inline constexpr Rgb kNoticeBack{0, 0, 0};
inline constexpr int kTipMaxWidth = 350;
// Button pictures are JPEGs: this close to magenta counts as magenta.
inline constexpr int kKeyTolerance = 80;

inline constexpr FontSpec kLabelFont{"돋움", 12, 400};
inline constexpr FontSpec kNoticeFont{"Verdana", 13, 700};

struct LabelPlace {
    Control control;
    Rect rect;
};
inline constexpr LabelPlace kLabelPlaces[] = {
    {Control::CurrentFile, {112, 195, 212, 209}},   {Control::ElapsedTime, {112, 213, 212, 227}},
    {Control::RemainingTime, {112, 231, 212, 245}}, {Control::Total, {276, 195, 376, 209}},
    {Control::Received, {276, 213, 376, 227}},      {Control::Speed, {276, 231, 376, 245}},
    {Control::Percent, {404, 249, 504, 263}},       {Control::Notice, {56, 256, 456, 270}},
    {Control::Folder, {56, 302, 336, 316}},
};
// The notice moves down a little while the installer runs.
inline constexpr Rect kNoticeInstallPlace{53, 265, 453, 279};

// The picture buttons in the order they are skinned, with the stem of their
// picture names; a plain button keeps its caption and this size.
struct ButtonPlace {
    Control control;
    const char* stem;
    const char* caption;
    Rect plain;
};
inline constexpr ButtonPlace kButtonPlaces[] = {
    {Control::Start, "btn_start", "시작", {184, 332, 260, 356}},
    {Control::Stop, "btn_stop", "중지", {268, 332, 344, 356}},
    {Control::Run, "btn_run", "실행", {100, 332, 176, 356}},
    {Control::Close, "btn_close", "닫기", {352, 332, 428, 356}},
    {Control::FolderButton, "btn_folder", "폴더", {340, 294, 396, 314}},
};
inline constexpr Rect kHighSpeedPlace{13, 293, 29, 309};
inline constexpr Rect kProgressPlace{113, 250, 395, 260};

// The agreement panel, below the visible 640x380 area; its scroll bar stands
// right of the picture.
inline constexpr Rect kAgreementPanel{4, 384, 596, 484};
inline constexpr Rect kAgreementFrame{0, 380, 640, 520};
inline constexpr int kAgreementFrameWidth = 2;
inline constexpr Point kAgreementCheck{120, 487};
inline constexpr Point kAgreementText{135, 493};
inline constexpr int kAgreementMaxOffset = 345;
inline constexpr int kAgreementWheelStep = 4;
inline constexpr int kAgreementLineStep = 1;
inline constexpr int kAgreementPageStep = 8;
inline constexpr int kScrollBarWidth = 16;

}  // namespace launcher::layout
