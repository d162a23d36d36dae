/*
 * Asks in a captionless modal dialog built from a template whether to resume the download, and
 * leaves the answer in resume_ and applyToAll_ for the caller to read once Run returns. Yes and No
 * record their answer and post WM_CLOSE, where the checkbox state is read before the dialog ends.
 * Enter and Escape end the dialog directly and keep the values that Run set.
 */
#include "launcher/dialogs/windows/CResumeDlg.h"

#include "launcher/controls/windows/WideText.h"
#include "launcher/dialogs/windows/DialogFont.h"
#include "launcher/dialogs/windows/DialogTemplate.h"

namespace launcher {
namespace {

constexpr int kYes = 1020;
constexpr int kNo = 1021;
constexpr int kFirstLine = 1037;
constexpr int kSecondLine = 1041;
constexpr int kAllFiles = 1019;

std::wstring FirstLineFor(const std::string& gameTitle) {
    return Widen(gameTitle) + Widen(" 클라이언트를 다운 받습니다.");
}

}  // namespace

// Both text lines are built once here; the first names the game by gameTitle.
CResumeDlg::CResumeDlg(const std::string& gameTitle)
    : firstLine_(FirstLineFor(gameTitle)), secondLine_(Widen("이어받기 하시겠습니까?")) {}

void CResumeDlg::Run(HWND owner) {
    // A pop-up with a thin border, no caption.
    DialogTemplate dialog(WS_POPUP | WS_BORDER | DS_CENTER, {0, 0, 216, 91}, L"",
                          kDialogFontFace, kDialogFontPoints);
    dialog.Add(WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, kYes, {31, 70, 31 + 54, 70 + 14},
               DialogTemplate::kButton, Widen("예"));
    dialog.Add(WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, kNo, {132, 70, 132 + 54, 70 + 14},
               DialogTemplate::kButton, Widen("아니오"));
    dialog.Add(WS_VISIBLE | SS_CENTER, kFirstLine, {7, 17, 7 + 202, 17 + 17},
               DialogTemplate::kStatic, firstLine_);
    dialog.Add(WS_VISIBLE | SS_LEFT, kSecondLine, {65, 36, 65 + 86, 36 + 8},
               DialogTemplate::kStatic, secondLine_);
    // Created hidden and checked: the answer always holds for every file.
    dialog.Add(WS_TABSTOP | BS_AUTOCHECKBOX, kAllFiles, {72, 53, 72 + 66, 53 + 10},
               DialogTemplate::kButton, Widen("모든파일 적용"));
    // Every showing asks afresh: an answer given last time is not a default.
    resume_ = 1;
    // The checkbox starts checked and stays hidden, so WM_CLOSE reads it back as checked and
    // applyToAll_ ends as 1 however the dialog is closed.
    applyToAll_ = 1;
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(), owner, &CResumeDlg::Proc,
                            reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CResumeDlg::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG)
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto* self = reinterpret_cast<CResumeDlg*>(GetWindowLongPtrW(dialog, DWLP_USER));
    return self ? self->Handle(dialog, message, wParam) : FALSE;
}

INT_PTR CResumeDlg::Handle(HWND dialog, UINT message, WPARAM wParam) {
    switch (message) {
        case WM_INITDIALOG:
            CheckDlgButton(dialog, kAllFiles, applyToAll_ ? BST_CHECKED : BST_UNCHECKED);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kYes:
                    resume_ = 1;
                    // Closing through WM_CLOSE rather than EndDialog lets one place read the
                    // checkbox for both answers.
                    PostMessageW(dialog, WM_CLOSE, 0, 0);
                    return TRUE;
                case kNo:
                    resume_ = 0;
                    PostMessageW(dialog, WM_CLOSE, 0, 0);
                    return TRUE;
                case IDOK:      // Enter
                case IDCANCEL:  // Escape
                    // These skip WM_CLOSE, so resume_ keeps the 1 set by Run: Enter or Escape
                    // counts as resuming.
                    EndDialog(dialog, LOWORD(wParam));
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_CLOSE:
            // Read before EndDialog, while the control still exists.
            applyToAll_ = IsDlgButtonChecked(dialog, kAllFiles) == BST_CHECKED ? 1 : 0;
            EndDialog(dialog, IDOK);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace launcher
