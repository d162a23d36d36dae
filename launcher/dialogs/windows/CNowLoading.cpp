/*
 * Runs a modal, captionless wait dialog built from an in-memory template, holding the animation
 * control and one line of text. Proc stores the object pointer with the window so that Handle
 * receives its messages. PostQuit may come from another thread and closes the dialog by posting
 * WM_CLOSE, which Finish handles by stopping the animation before ending the dialog. The quit flag
 * and the dialog handle are atomics because PostQuit and the dialog thread touch them
 * concurrently.
 */
#include "launcher/dialogs/windows/CNowLoading.h"

#include "launcher/controls/windows/WideText.h"
#include "launcher/dialogs/windows/BuiltinResources.h"
#include "launcher/dialogs/windows/DialogFont.h"
#include "launcher/dialogs/windows/DialogTemplate.h"

namespace launcher {
namespace {

constexpr int kPicture = 1038;
constexpr int kText = 1040;
constexpr char kWaitText[] = "다운로드 받은 파일을 검사하고 설치를 실행중입니다.";

}  // namespace

CNowLoading::CNowLoading() : CNowLoading(WaitAnimationBytes()) {}

CNowLoading::CNowLoading(std::span<const std::byte> gif)
    : gif_(gif), white_(CreateSolidBrush(RGB(255, 255, 255))) {}

CNowLoading::~CNowLoading() {
    picture_.Stop();
    DeleteObject(white_);
}

std::wstring CNowLoading::Text() const {
    return Widen(kWaitText);
}

void CNowLoading::Run(HWND owner) {
    // A quit that arrived before Run means the dialog is never shown.
    if (quit_)
        return;
    if (!CAnimatedPicture::RegisterWindowClass())
        return;
    DialogTemplate dialog(WS_POPUP | WS_BORDER | DS_CENTER, {0, 0, 213, 86}, L"",
                          kDialogFontFace, kDialogFontPoints);
    dialog.Add(WS_VISIBLE, kPicture, {90, 18, 90 + 20, 18 + 20}, CAnimatedPicture::ClassName(),
               L"");
    dialog.Add(WS_VISIBLE | SS_CENTER | SS_NOPREFIX, kText, {8, 67, 8 + 195, 67 + 8},
               DialogTemplate::kStatic, Text());
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(), owner, &CNowLoading::Proc,
                            reinterpret_cast<LPARAM>(this));
    // Cleared once the dialog has ended, so a later PostQuit only sets the flag and posts to no
    // window.
    dialog_ = nullptr;
}

void CNowLoading::PostQuit() {
    quit_ = true;
    // quit_ is set before the handle is read, while Handle stores the handle before reading quit_,
    // so a request that races with WM_INITDIALOG is seen by at least one side.
    if (HWND dialog = dialog_.load())
        PostMessageW(dialog, WM_CLOSE, 0, 0);
}

void CNowLoading::Finish(HWND dialog) {
    picture_.Stop();
    picture_.UnLoad();
    EndDialog(dialog, IDOK);
}

INT_PTR CALLBACK CNowLoading::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG)
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto* self = reinterpret_cast<CNowLoading*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG find no pointer yet and get the default handling.
    return self ? self->Handle(dialog, message, wParam, lParam) : FALSE;
}

INT_PTR CNowLoading::Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            dialog_ = dialog;
            // Without its picture the dialog still says what is going on.
            if (picture_.Attach(GetDlgItem(dialog, kPicture)) &&
                picture_.Load(gif_.data(), gif_.size()))
                picture_.Draw();
            // A quit request that came while the dialog was being made.
            if (quit_)
                PostMessageW(dialog, WM_CLOSE, 0, 0);
            return TRUE;
        case WM_CTLCOLORDLG:
            // The same white brush paints the dialog and, with a transparent text background, the
            // static text.
            return reinterpret_cast<INT_PTR>(white_);
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(0, 0, 0));
            SetBkMode(dc, TRANSPARENT);
            (void)lParam;
            return reinterpret_cast<INT_PTR>(white_);
        }
        case WM_COMMAND:
            // Escape closes it, as the close request does; Enter does nothing.
            if (LOWORD(wParam) == IDCANCEL)
                Finish(dialog);
            return TRUE;
        case WM_CLOSE:
            Finish(dialog);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace launcher
