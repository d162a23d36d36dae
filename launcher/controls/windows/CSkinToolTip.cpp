/*
 * Manages one tooltip window, owned by the parent, with at most one tool: a child window
 * identified by its handle. AddTool deletes the earlier tool before adding the new one. The tool's
 * text pointer refers to the buffer of text_, which is kept on this object.
 */
#include "launcher/controls/windows/CSkinToolTip.h"

#include <commctrl.h>

#include "launcher/controls/windows/ControlWindow.h"

namespace launcher {
namespace {

TTTOOLINFOW ToolInfo(HWND parent, HWND tool, wchar_t* text) {
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    // The tool area is the child's rectangle; the tooltip relays the
    // child's mouse messages by subclassing it.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = parent;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = text;
    return info;
}

}  // namespace

CSkinToolTip::~CSkinToolTip() {
    // The owned tooltip may already have been destroyed along with its parent, so the handle is
    // checked first.
    if (window_ && IsWindow(window_))
        DestroyWindow(window_);
}

bool CSkinToolTip::Create(HWND parent) {
    parent_ = parent;
    window_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                              WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr,
                              ProgramInstance(), nullptr);
    return window_ != nullptr;
}

void CSkinToolTip::SetMaxTipWidth(int width) {
    if (window_)
        SendMessageW(window_, TTM_SETMAXTIPWIDTH, 0, width);
}

// Passing a null tool only removes the current tool.
void CSkinToolTip::AddTool(HWND tool, const std::wstring& text) {
    if (!window_)
        return;
    if (tool_) {
        // Deleting needs only the identifying fields (parent and handle), so no text is given.
        TTTOOLINFOW old = ToolInfo(parent_, tool_, nullptr);
        SendMessageW(window_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&old));
    }
    tool_ = tool;
    text_ = text;
    if (!tool_)
        return;
    TTTOOLINFOW info = ToolInfo(parent_, tool_, text_.data());
    SendMessageW(window_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

}  // namespace launcher
