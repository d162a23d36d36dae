#pragma once

// Where the skinned window's parts sit and what they draw with: plain data
// in window pixels. The skin package only brings the pictures.

#include "launcher/controls/windows/Win32.h"

#include "launcher/core/IDownloaderView.h"

namespace launcher::layout {

inline constexpr int kWindowWidth = 640;
inline constexpr int kWindowHeight = 380;
inline constexpr COLORREF kSurfaceColor = RGB(0xC3, 0xC3, 0xC3);
inline constexpr COLORREF kNoticeText = RGB(0xFF, 0xFF, 0x00);  // yellow
inline constexpr COLORREF kNoticeBack = RGB(0, 0, 0);
inline constexpr int kTipMaxWidth = 350;
// Button pictures are JPEGs: this close to magenta counts as magenta.
inline constexpr int kKeyTolerance = 80;

struct LabelPlace {
    Control control;
    RECT rect;
};
inline constexpr LabelPlace kLabelPlaces[] = {
    {Control::CurrentFile, {112, 195, 212, 209}},   {Control::ElapsedTime, {112, 213, 212, 227}},
    {Control::RemainingTime, {112, 231, 212, 245}}, {Control::Total, {276, 195, 376, 209}},
    {Control::Received, {276, 213, 376, 227}},      {Control::Speed, {276, 231, 376, 245}},
    {Control::Percent, {404, 249, 504, 263}},       {Control::Notice, {56, 256, 456, 270}},
    {Control::Folder, {56, 302, 336, 316}},
};
inline constexpr RECT kNoticeInstallPlace{53, 265, 453, 279};

// The picture buttons in the order they are skinned, with the stem of their
// picture names; a plain button keeps its caption and this size.
struct ButtonPlace {
    Control control;
    const char* stem;
    const char* caption;
    RECT plain;
};
inline constexpr ButtonPlace kButtonPlaces[] = {
    {Control::Start, "btn_start", "시작", {184, 332, 260, 356}},
    {Control::Stop, "btn_stop", "중지", {268, 332, 344, 356}},
    {Control::Run, "btn_run", "실행", {100, 332, 176, 356}},
    {Control::Close, "btn_close", "닫기", {352, 332, 428, 356}},
    {Control::FolderButton, "btn_folder", "폴더", {340, 294, 396, 314}},
};
inline constexpr RECT kHighSpeedPlace{13, 293, 29, 309};
inline constexpr RECT kProgressPlace{113, 250, 395, 260};

// The agreement panel, below the visible 640x380 area.
inline constexpr RECT kAgreementPanel{4, 384, 596, 484};
inline constexpr RECT kAgreementFrame{0, 380, 640, 520};
inline constexpr int kAgreementFrameWidth = 2;
inline constexpr POINT kAgreementCheck{120, 487};
inline constexpr POINT kAgreementText{135, 493};
inline constexpr int kAgreementMaxOffset = 345;
inline constexpr int kAgreementWheelStep = 4;
inline constexpr int kAgreementLineStep = 1;
inline constexpr int kAgreementPageStep = 8;
inline constexpr int kScrollBarWidth = 16;

}  // namespace launcher::layout
