/*
 * Creates a plain STATIC child whose colours come from the parent calling Colorize while handling
 * WM_CTLCOLORSTATIC. Without a background colour, Colorize returns the null stock brush and sets
 * transparent text mode, so the parent shows around the letters. Such a label cannot wipe out its
 * own old pixels, so SetText, SetColors and Place make the parent redraw the area under it right
 * away. The object owns the solid brush used for an opaque background, freeing it when replaced
 * and in the destructor.
 */
#include "launcher/controls/windows/CTransparentStatic.h"

#include "launcher/controls/windows/ControlWindow.h"

namespace launcher {

CTransparentStatic::~CTransparentStatic() {
    if (backgroundBrush_)
        DeleteObject(backgroundBrush_);
}

bool CTransparentStatic::Create(HWND parent, int id, RECT place, const std::wstring& text,
                                bool visible) {
    // No SS_NOTIFY: the label lets clicks through to the window (dragging).
    const DWORD style = WS_CHILD | SS_LEFTNOWORDWRAP | SS_NOPREFIX | (visible ? WS_VISIBLE : 0);
    window_ = CreateWindowExW(0, L"STATIC", text.c_str(), style, place.left, place.top,
                              place.right - place.left, place.bottom - place.top, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                              ProgramInstance(), nullptr);
    return window_ != nullptr;
}

std::wstring CTransparentStatic::Text() const {
    const int length = GetWindowTextLengthW(window_);
    // GetWindowTextW returns the count copied without the terminator, and the resize trims the
    // buffer to that. Empty text yields an empty string.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window_, text.data(), length + 1)));
    return text;
}

void CTransparentStatic::SetText(const std::wstring& text) {
    // Setting the same text does nothing, which avoids a needless repaint of the parent.
    if (text == Text())
        return;
    SetWindowTextW(window_, text.c_str());
    RepaintUnder();
}

void CTransparentStatic::SetColors(COLORREF text, std::optional<COLORREF> background) {
    text_ = text;
    background_ = background;
    // The old brush is freed before a new one is made; with no background colour none is kept.
    if (backgroundBrush_)
        DeleteObject(backgroundBrush_);
    backgroundBrush_ = background ? CreateSolidBrush(*background) : nullptr;
    RepaintUnder();
}

void CTransparentStatic::SetFont(HFONT font) {
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void CTransparentStatic::Place(RECT place) {
    // The area is redrawn both before and after the move, clearing the old place and then drawing
    // the new one.
    RepaintUnder();  // where it was
    SetWindowPos(window_, nullptr, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RepaintUnder();
}

HBRUSH CTransparentStatic::Colorize(HDC dc) const {
    SetTextColor(dc, text_);
    if (background_) {
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, *background_);
        // The brush still belongs to this object and is freed by it.
        return backgroundBrush_;
    }
    SetBkMode(dc, TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

void CTransparentStatic::RepaintUnder() const {
    HWND parent = GetParent(window_);
    // A hidden label needs no redraw underneath it.
    if (!parent || !IsWindowVisible(window_))
        return;
    RECT place{};
    GetWindowRect(window_, &place);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&place), 2);
    // The parent's surface first, then the label's text over it, now.
    RedrawWindow(parent, &place, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

}  // namespace launcher
