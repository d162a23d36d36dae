/*
 * Implements the main window on Win32. The constructor registers the window class, creates the
 * hidden frameless window and its children, and then builds the controller with this object as its
 * view. Other threads reach the window only through PostToSelf: messages wait in a mutex-guarded
 * queue, and each posted wake message delivers exactly one of them to the controller on the
 * window's thread. End hides the window and posts the loop's quit; ended_ then stops any further
 * commands, posted messages and close requests from reaching the controller. ApplySkin loads the
 * pictures, centres and sizes the window, skins the buttons and progress bar, and shows
 * everything.
 */
#include "launcher/window/windows/CTVXDownloaderDlg.h"

#include <windowsx.h>

#include "launcher/controls/windows/ControlWindow.h"
#include "launcher/controls/windows/WideText.h"
#include "launcher/dialogs/windows/CNowLoading.h"
#include "launcher/dialogs/windows/CResumeDlg.h"
#include "launcher/window/windows/Win32Layout.h"
#include "platform/Paths.h"

namespace launcher {
namespace {

constexpr wchar_t kClassName[] = L"TvxDownloaderWindow";
// Wakes the window for the next posted message of its queue.
constexpr UINT kWakeMessage = WM_APP + 0x10;
// The quit request travels with the other posted messages, so it takes
// effect only after the handler that asked for it has returned.
constexpr uint32_t kQuitMessage = 0x0012;

// The folder label shows a path (ANSI code page); every other text is ours.
Narrow LabelCoding(Control control) {
    return control == Control::Folder ? Narrow::kAnsi : Narrow::kUtf8;
}

// Asked for by name, as a Korean Windows has it; variable pitch, of the
// Swiss family. The label face has Korean letters itself; the notice face
// (Verdana) has none, so the notice asks for the Korean character set and
// the system picks a face that can show its Korean text.
HFONT SkinFont(const layout::FontSpec& font, BYTE charset) {
    // A positive height asks for that cell height; a width of 0 lets the system choose the
    // matching width.
    return CreateFontW(font.pixels, 0, 0, 0, font.weight, FALSE, FALSE, FALSE, charset,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       VARIABLE_PITCH | FF_SWISS, Widen(font.face).c_str());
}

}  // namespace

CTVXDownloaderDlg::CTVXDownloaderDlg(std::string gameTitle, const ControllerMaker& makeController,
                                     std::unique_ptr<IFolderBrowser> browser, IMessageBox* boxes)
    : gameTitle_(std::move(gameTitle)),
      browser_(std::move(browser)),
      boxes_(boxes ? boxes : &ownBoxes_),
      labelFont_(SkinFont(layout::kLabelFont, ANSI_CHARSET)),
      noticeFont_(SkinFont(layout::kNoticeFont, HANGUL_CHARSET)),
      surfaceBrush_(CreateSolidBrush(layout::ToColor(layout::kSurfaceColor))) {
    // If registration fails, window_ stays null and Created() reports false.
    if (RegisterControlClass(kClassName, &CTVXDownloaderDlg::Proc, nullptr)) {
        // Frameless, with the system menu (Alt+F4, the taskbar's close) and
        // minimising; no WS_CLIPCHILDREN: the window paints the surface the
        // transparent labels and buttons show.
        window_ = CreateWindowExW(WS_EX_APPWINDOW, kClassName, L"",
                                  WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0, nullptr,
                                  nullptr, ProgramInstance(), this);
    }
    // A single failed part discards the whole window.
    if (window_ && !CreateParts()) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    // Made last so that the controller meets existing parts.
    controller_ = makeController(*this);
}

// Unbinding before DestroyWindow makes Proc send the destruction messages to DefWindowProcW
// instead of this half-destroyed object.
CTVXDownloaderDlg::~CTVXDownloaderDlg() {
    // The library and the installer thread end before anything they post
    // to goes away.
    if (controller_)
        controller_->OnDestroy();
    controller_.reset();
    if (window_) {
        BindObject(window_, nullptr);
        DestroyWindow(window_);
    }
    // Deleted only after the window is gone, because painting and WM_CTLCOLOR replies hand out
    // this brush.
    DeleteObject(surfaceBrush_);
}

// Each creation call sits left of && made, so every part is attempted even after an earlier one
// fails; the result is false if any failed.
bool CTVXDownloaderDlg::CreateParts() {
    using namespace layout;
    bool made = true;
    for (const LabelPlace& place : kLabelPlaces) {
        // The notice is an opaque bar over the progress area: hidden until
        // it has something to say.
        const bool notice = place.control == Control::Notice;
        // The last argument is false only for the notice.
        made = labels_[place.control].Create(window_, static_cast<int>(place.control),
                                             ToRect(place.rect), {}, !notice) &&
               made;
    }
    labels_[Control::Notice].SetColors(ToColor(kNoticeText), ToColor(kNoticeBack));

    for (const ButtonPlace& place : kButtonPlaces) {
        CSkinButton& button = buttons_[place.control];
        made = button.Create(window_, static_cast<int>(place.control), Widen(place.caption),
                             ToRect(place.plain)) &&
               made;
        // Set for every listed button whether or not its creation succeeded.
        button.SetFont(labelFont_.get());
    }
    CSkinButton& highSpeed = buttons_[Control::HighSpeed];
    // Created apart from the listed buttons, with no caption, hidden, and turned into a check box.
    made = highSpeed.Create(window_, static_cast<int>(Control::HighSpeed), L"",
                            ToRect(kHighSpeedPlace), false) &&
           made;
    highSpeed.SetCheckBox(true);

    made = progress_.Create(window_, static_cast<int>(Control::Progress), ToRect(kProgressPlace)) &&
           made;
    made = toolTip_.Create(window_) && made;
    made = agreement_.Create(window_) && made;
    return made;
}

// Guarded so that Run and an earlier explicit call start the controller only once.
void CTVXDownloaderDlg::Initialise() {
    if (initialised_)
        return;
    initialised_ = true;
    controller_->OnInitialise();
}

// GetMessageW returns 0 on the quit that End posts and -1 on error; the > 0 test ends the loop on
// both.
int CTVXDownloaderDlg::Run() {
    Initialise();
    MSG message;
    // End() posts the loop's quit; a nested modal loop hands it on.
    while (!ended_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Checked before translation so that Escape never reaches the focused child.
        if (PreTranslate(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The controller shuts down here, after the loop.
    controller_->OnDestroy();
    return 0;
}

// Only an Escape key-down aimed at the window or one of its descendants is taken. After the window
// has ended, it is still swallowed but no longer acts as Close.
bool CTVXDownloaderDlg::PreTranslate(const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != VK_ESCAPE || !window_)
        return false;
    if (message.hwnd != window_ && !IsChild(window_, message.hwnd))
        return false;
    if (!ended_)
        controller_->OnCommand(Control::Close);
    return true;
}

void CTVXDownloaderDlg::Activate() {
    // Before the skin there is no window to bring forward.
    if (!shown_ || ended_)
        return;
    // A minimised window is restored first, since bringing it forward alone would leave it
    // minimised.
    if (IsIconic(window_))
        ShowWindow(window_, SW_RESTORE);
    SetForegroundWindow(window_);
}

// May be called from any thread; the queue is filled under the lock, and the wake is posted
// outside it.
void CTVXDownloaderDlg::PostToSelf(uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back({message, wParam, lParam});
    }
    // One wake per message: each turn of the loop handles one, so modal
    // loops in between deliver them as well.
    if (window_)
        PostMessageW(window_, kWakeMessage, 0, 0);
}

void CTVXDownloaderDlg::PostQuit() {
    PostToSelf(kQuitMessage, 0, 0);
}

// The entry is handled after the lock is released, so a handler that calls PostToSelf does not
// deadlock on the non-recursive mutex.
void CTVXDownloaderDlg::OnWake() {
    Posted next{};
    {
        std::lock_guard lock(postedMutex_);
        if (posted_.empty())
            return;
        next = posted_.front();
        posted_.pop_front();
    }
    OnPosted(next);
}

void CTVXDownloaderDlg::OnPosted(const Posted& posted) {
    // The quit is honoured even after End, while everything else is dropped then.
    if (posted.message == kQuitMessage) {
        OnQuit();
        return;
    }
    // A closed window handles nothing more; shutdown follows.
    if (ended_)
        return;
    controller_->HandleMessage(posted.message, posted.wParam, posted.lParam);
}

void CTVXDownloaderDlg::OnQuit() {
    // Set so that a wait dialog asked for later never starts.
    quitRequested_ = true;
    if (waitDialog_)
        waitDialog_->PostQuit();
    End();
}

void CTVXDownloaderDlg::End() {
    // Repeated calls do nothing, so the quit is posted once.
    if (ended_)
        return;
    ended_ = true;
    ShowWindow(window_, SW_HIDE);
    PostQuitMessage(0);
}

void CTVXDownloaderDlg::CloseWindow() {
    End();
}

IMessageBox& CTVXDownloaderDlg::MessageBox() {
    // Points either at the given boxes or at ownBoxes_, as the constructor chose.
    return *boxes_;
}

IFolderBrowser& CTVXDownloaderDlg::FolderBrowser() {
    return *browser_;
}

void CTVXDownloaderDlg::SetTitle(std::string_view title) {
    // Start-up finds a running launcher's window by this title.
    SetWindowTextW(window_, Widen(title).c_str());
}

// Looks in labels, then buttons, then the progress bar, then the agreement check box. Any other
// control gives nullptr, which EnableControl and ShowControl take as nothing to do.
HWND CTVXDownloaderDlg::Part(Control control) const {
    if (const auto it = labels_.find(control); it != labels_.end())
        return it->second.Handle();
    if (const auto it = buttons_.find(control); it != buttons_.end())
        return it->second.Handle();
    if (control == Control::Progress)
        return progress_.Handle();
    if (control == Control::Agreement)
        return agreement_.CheckBox();
    return nullptr;
}

CTransparentStatic* CTVXDownloaderDlg::Label(Control control) {
    const auto it = labels_.find(control);
    return it == labels_.end() ? nullptr : &it->second;
}

CSkinButton* CTVXDownloaderDlg::Button(Control control) {
    const auto it = buttons_.find(control);
    return it == buttons_.end() ? nullptr : &it->second;
}

void CTVXDownloaderDlg::RepaintArea(HWND part) const {
    RECT place{};
    // The rectangle is in screen coordinates; mapping its two corners gives client coordinates of
    // window_.
    GetWindowRect(part, &place);
    MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&place), 2);
    // RDW_UPDATENOW paints before returning, so the uncovered area never shows stale pixels.
    RedrawWindow(window_, &place, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CTVXDownloaderDlg::EnableControl(Control control, bool enabled) {
    if (HWND part = Part(control))
        EnableWindow(part, enabled ? TRUE : FALSE);
}

void CTVXDownloaderDlg::ShowControl(Control control, bool shown) {
    HWND part = Part(control);
    if (!part)
        return;
    ShowWindow(part, shown ? SW_SHOWNA : SW_HIDE);
    // What lay under a hidden part is the window's to paint again.
    RepaintArea(part);
}

void CTVXDownloaderDlg::SetChecked(Control control, bool checked) {
    // The agreement box is a plain Win32 check box; all other checks go through the skin buttons,
    // and unknown controls are ignored.
    if (control == Control::Agreement)
        SendMessageW(agreement_.CheckBox(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    else if (CSkinButton* button = Button(control))
        button->SetCheck(checked ? 1 : 0);
}

bool CTVXDownloaderDlg::IsChecked(Control control) const {
    if (control == Control::Agreement)
        return SendMessageW(agreement_.CheckBox(), BM_GETCHECK, 0, 0) == BST_CHECKED;
    const auto it = buttons_.find(control);
    // False for a control with no button.
    return it != buttons_.end() && it->second.GetCheck() != 0;
}

void CTVXDownloaderDlg::SetHint(Control control, std::string_view text) {
    // The width is set again on every call, before the tool is added.
    toolTip_.SetMaxTipWidth(layout::kTipMaxWidth);
    toolTip_.AddTool(Part(control), Widen(text));
}

void CTVXDownloaderDlg::SetProgress(int percent) {
    progress_.SetPos(percent);
}

void CTVXDownloaderDlg::PlaceNoticeForInstall() {
    labels_[Control::Notice].Place(layout::ToRect(layout::kNoticeInstallPlace));
}

void CTVXDownloaderDlg::Refresh(const DisplayStrings& strings) {
    // The folder as Windows writes paths, with "\".
    const std::string folder = platform::ShownPath(strings.folder);
    const std::pair<Control, const std::string*> texts[] = {
        {Control::CurrentFile, &strings.currentFile},
        {Control::Received, &strings.received},
        {Control::Total, &strings.total},
        {Control::RemainingTime, &strings.remainingTime},
        {Control::ElapsedTime, &strings.elapsedTime},
        {Control::Speed, &strings.speed},
        {Control::Folder, &folder},
        {Control::Percent, &strings.percent},
        {Control::Notice, &strings.notice},
    };
    // Pointers avoid copying the strings. The folder uses the ANSI code page and every other label
    // uses UTF-8.
    for (const auto& [control, text] : texts)
        labels_[control].SetText(Widen(*text, LabelCoding(control)));
}

void CTVXDownloaderDlg::ApplySkin(const UnpackedSkin& skin) {
    using namespace layout;
    // Loaded first, because SkinButtons, SkinProgress and PaintSurface all read these pictures.
    images_.Load(skin.folder, skin.entries);

    // Centred on the work area of the screen.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // For example, a 0,0,1920,1040 work area and a 640x380 window give x = (1920-640)/2 = 640 and
    // y = (1040-380)/2 = 330.
    const int x = work.left + (work.right - work.left - kWindowWidth) / 2;
    const int y = work.top + (work.bottom - work.top - kWindowHeight) / 2;
    SetWindowPos(window_, nullptr, x, y, kWindowWidth, kWindowHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    agreement_.Layout(labelFont_.get());
    // Run starts disabled.
    EnableWindow(buttons_[Control::Run].Handle(), FALSE);
    SkinButtons();
    SkinProgress();
    for (const LabelPlace& place : kLabelPlaces)
        labels_[place.control].SetFont(place.control == Control::Notice ? noticeFont_.get()
                                                                        : labelFont_.get());
    // From here on, Activate acts, and message boxes are owned by this window.
    shown_ = true;
    ownBoxes_.SetOwner(window_);
    ShowWindow(window_, SW_SHOW);
    RedrawWindow(window_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CTVXDownloaderDlg::SkinButtons() {
    using namespace layout;
    for (const ButtonPlace& place : kButtonPlaces) {
        // Each button looks for four pictures: the stem with .jpg, _mo.jpg, _se.jpg and _di.jpg.
        const std::string stem = place.stem;
        CGdiBitmap pictures[] = {
            images_.Copy(stem + ".jpg"),
            images_.Copy(stem + "_mo.jpg"),
            images_.Copy(stem + "_se.jpg"),
            images_.Copy(stem + "_di.jpg"),
        };
        CSkinButton& button = buttons_[place.control];
        // Only moved here; the size comes later from SizeToContent.
        SetWindowPos(button.Handle(), nullptr, place.plain.left, place.plain.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        bool complete = true;
        for (CGdiBitmap& picture : pictures) {
            // Every present picture goes through SnapToKey, but the set is used only when none of
            // the four is empty.
            complete = complete && !picture.Empty();
            if (!picture.Empty())
                SnapToKey(picture.Pixels(), picture.PixelCount(), 0x00FF00FF, kKeyTolerance);
        }
        if (!complete)
            continue;  // any picture missing: the plain look, caption and all
        constexpr COLORREF key = CSkinButton::kMagenta;
        // If the button rejects the pictures, it keeps its caption and plain look.
        if (button.SetBitmaps(std::move(pictures[0]), key, std::move(pictures[1]), key,
                              std::move(pictures[2]), key, std::move(pictures[3]),
                              key) != SkinButtonResult::Ok)
            continue;
        // The picture carries the caption.
        button.SetCaption(L"");
        button.DrawTransparent();
        button.SizeToContent();
    }
}

void CTVXDownloaderDlg::SkinProgress() {
    // Without this picture, the progress bar keeps its default look.
    CGdiBitmap bar = images_.Copy("progressbar.jpg");
    if (bar.Empty())
        return;
    progress_.SetBitmap(std::move(bar));
    // The range of 0..100 matches the percent that SetProgress passes; the format shows 42 as
    // "42%".
    progress_.SetRange(0, 100);
    progress_.SetPos(0);
    progress_.SetTextFormat(L"%d%%");
    progress_.SetBarFont(noticeFont_.get());
    // No edges: the bar is the skin's picture only.
    HWND bar_window = progress_.Handle();
    const LONG_PTR exStyle = GetWindowLongPtrW(bar_window, GWL_EXSTYLE);
    SetWindowLongPtrW(bar_window, GWL_EXSTYLE, exStyle & ~(WS_EX_STATICEDGE | WS_EX_CLIENTEDGE));
    const RECT place = layout::ToRect(layout::kProgressPlace);
    // SWP_FRAMECHANGED makes the changed edge styles take effect.
    SetWindowPos(bar_window, nullptr, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

ResumeAnswer CTVXDownloaderDlg::RunResumeDialog() {
    CResumeDlg dialog(gameTitle_);
    dialog.Run(window_);
    // Modal over the window; the two answers come from the dialog after it closes.
    return {dialog.Resume(), dialog.ApplyToAll()};
}

void CTVXDownloaderDlg::RunWaitDialog() {
    // A quit that has already arrived means the dialog is never shown.
    if (quitRequested_)
        return;
    CNowLoading dialog;
    // Points at a stack object only while Run executes, so OnQuit can end it and nothing reaches
    // it afterwards.
    waitDialog_ = &dialog;
    dialog.Run(window_);
    waitDialog_ = nullptr;
}

void CTVXDownloaderDlg::PaintSurface(HDC dc) const {
    using namespace layout;
    // The fill reaches down to the agreement frame's bottom, below the background picture's
    // window-sized area.
    RECT all{0, 0, kWindowWidth, kAgreementFrame.bottom};
    FillRect(dc, &all, surfaceBrush_);
    if (const CGdiBitmap* background = images_.Lookup("bk_main.jpg")) {
        HDC source = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(source, background->Handle());
        BitBlt(dc, 0, 0, kWindowWidth, kWindowHeight, source, 0, 0, SRCCOPY);
        SelectObject(source, old);
        DeleteDC(source);
    }
    // The frame of the agreement panel; below the visible area like the
    // panel itself.
    const RECT outer = ToRect(kAgreementFrame);
    const int w = kAgreementFrameWidth;
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    // Four strips of width w form the border. For example, w = 2 gives a top strip covering rows
    // top to top+2.
    const RECT edges[] = {
        {outer.left, outer.top, outer.right, outer.top + w},
        {outer.left, outer.bottom - w, outer.right, outer.bottom},
        {outer.left, outer.top, outer.left + w, outer.bottom},
        {outer.right - w, outer.top, outer.right, outer.bottom},
    };
    for (const RECT& edge : edges)
        FillRect(dc, &edge, black);
}

void CTVXDownloaderDlg::OnCommand(int id) {
    const auto control = static_cast<Control>(id);
    // Only button ids act. The button's Clicked runs first, then the controller unless the window
    // has ended.
    if (CSkinButton* button = Button(control)) {
        button->Clicked();
        if (!ended_)
            controller_->OnCommand(control);
    }
}

// window_ is set at WM_NCCREATE because Handle uses it before CreateWindowExW returns. Messages
// that come before the binding go to DefWindowProcW.
LRESULT CALLBACK CTVXDownloaderDlg::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        BindObject(window, create->lpCreateParams);
        static_cast<CTVXDownloaderDlg*>(create->lpCreateParams)->window_ = window;
    }
    auto* self = BoundObject<CTVXDownloaderDlg>(window);
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->Handle(message, wParam, lParam);
}

LRESULT CTVXDownloaderDlg::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kWakeMessage:
            OnWake();
            return 0;
        case WM_ERASEBKGND:
            // Nothing is erased; WM_PAINT fills everything.
            return 1;  // the paint covers every pixel
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window_, &paint);
            PaintSurface(dc);
            EndPaint(window_, &paint);
            return 0;
        }
        case WM_PRINTCLIENT:
            // Paints into the DC the message brings, with no BeginPaint.
            PaintSurface(reinterpret_cast<HDC>(wParam));
            return 0;
        // Labels and the agreement text pick their own colours. Any other static or button gets
        // the surface colour and brush.
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            HWND part = reinterpret_cast<HWND>(lParam);
            for (auto& [control, label] : labels_) {
                if (label.Handle() == part)
                    return reinterpret_cast<LRESULT>(label.Colorize(reinterpret_cast<HDC>(wParam)));
            }
            if (agreement_.Text().Handle() == part)
                return reinterpret_cast<LRESULT>(
                    agreement_.Text().Colorize(reinterpret_cast<HDC>(wParam)));
            SetBkColor(reinterpret_cast<HDC>(wParam), layout::ToColor(layout::kSurfaceColor));
            return reinterpret_cast<LRESULT>(surfaceBrush_);
        }
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (CSkinButton* button = Button(static_cast<Control>(item.CtlID)))
                button->Draw(item);
            // Reported as handled even when no button matches the id.
            return TRUE;
        }
        case WM_COMMAND:
            // A double click counts as a click too.
            if (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == BN_DOUBLECLICKED)
                OnCommand(LOWORD(wParam));
            return 0;
        // A press on the window's own surface, not on a child, starts a drag; both positions are
        // taken in screen coordinates.
        case WM_LBUTTONDOWN:
            dragging_ = true;
            GetCursorPos(&dragPointer_);
            {
                RECT place{};
                GetWindowRect(window_, &place);
                dragWindow_ = {place.left, place.top};
            }
            // Capture keeps the move messages coming when the pointer leaves the window.
            SetCapture(window_);
            return 0;
        case WM_MOUSEMOVE:
            if (dragging_) {
                POINT now{};
                GetCursorPos(&now);
                // The window follows the pointer's movement since the press. For example, a window
                // at (100,50) pressed at (300,200) with the pointer now at (320,190) moves to
                // (120,40).
                SetWindowPos(window_, nullptr, dragWindow_.x + now.x - dragPointer_.x,
                             dragWindow_.y + now.y - dragPointer_.y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        case WM_LBUTTONUP:
            if (dragging_) {
                dragging_ = false;
                ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Losing capture in any way ends the drag.
            dragging_ = false;
            return 0;
        case WM_MOUSEWHEEL:
            // Every wheel turn over the window scrolls the agreement panel.
            agreement_.Wheel(GET_WHEEL_DELTA_WPARAM(wParam));
            return 0;
        case WM_VSCROLL:
            if (reinterpret_cast<HWND>(lParam) == agreement_.ScrollBar())
                agreement_.OnScroll(LOWORD(wParam));
            return 0;
        case WM_SYSCOMMAND:
            // The window has one size only: it is never maximised.
            if ((wParam & 0xFFF0) == SC_MAXIMIZE)
                return 0;
            break;
        case WM_CLOSE:
            // The controller decides; it closes the window itself when it
            // agrees.
            if (!ended_)
                controller_->OnCloseRequest();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace launcher
