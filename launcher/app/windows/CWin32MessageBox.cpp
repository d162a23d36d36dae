/*
 * Shows the launcher's boxes through MessageBoxW. StyleFor turns the requested buttons into a box
 * style, Show picks an owner and a modality, and AnswerFor maps the pressed button back to a
 * MessageAnswer. The owner is read from an atomic that SetOwner writes, so Show may be called from
 * any thread.
 */
#include "launcher/app/windows/CWin32MessageBox.h"

#include "launcher/controls/windows/WideText.h"

namespace launcher {

UINT CWin32MessageBox::StyleFor(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::kYesNo:
            // A question carries the information icon; the other boxes none.
            return MB_YESNO | MB_ICONINFORMATION;
        case MessageButtons::kRetryCancel:
            return MB_RETRYCANCEL;
        case MessageButtons::kOk:
            break;
    }
    return MB_OK;
}

// For example, a kRetryCancel box for which MessageBoxW returns 0 falls through to the default and
// gives kCancel.
MessageAnswer CWin32MessageBox::AnswerFor(int pressed, MessageButtons buttons) {
    switch (pressed) {
        case IDYES:
            return MessageAnswer::kYes;
        case IDNO:
            return MessageAnswer::kNo;
        case IDRETRY:
            return MessageAnswer::kRetry;
        case IDOK:
            return MessageAnswer::kOk;
        case IDCANCEL:
            return MessageAnswer::kCancel;
        default:
            break;
    }
    // The box failed: the answer that changes nothing.
    return buttons == MessageButtons::kYesNo ? MessageAnswer::kNo
           : buttons == MessageButtons::kOk  ? MessageAnswer::kOk
                                             : MessageAnswer::kCancel;
}

MessageAnswer CWin32MessageBox::Show(std::string_view caption, std::string_view text,
                                     MessageButtons buttons) {
    // Only the thread that created the owner window gets it as owner; any other thread shows the
    // box without one.
    HWND owner = owner_.load();
    if (owner && GetWindowThreadProcessId(owner, nullptr) != GetCurrentThreadId())
        owner = nullptr;
    UINT style = StyleFor(buttons) | MB_SETFOREGROUND;
    // With no owner, MB_TASKMODAL still disables the calling thread's top-level windows while the
    // box is up.
    if (!owner)
        style |= MB_TASKMODAL;
    const std::wstring wideCaption = Widen(caption);
    const std::wstring wideText = Widen(text);
    return AnswerFor(MessageBoxW(owner, wideText.c_str(), wideCaption.c_str(), style), buttons);
}

}  // namespace launcher
