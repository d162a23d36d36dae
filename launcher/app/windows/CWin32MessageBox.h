#pragma once

// The launcher's message boxes as the system's own (MessageBoxW): the
// buttons are Windows' and speak the system's language. A box shown on the
// owner window's thread belongs to that window; one shown from another
// thread (the installer launch) has no owner.

#include "launcher/controls/windows/Win32.h"

#include <atomic>

#include "launcher/core/IMessageBox.h"

namespace launcher {

class CWin32MessageBox final : public IMessageBox {
  public:
    CWin32MessageBox() = default;
    // The owner of boxes shown on its thread once it is visible; nullptr
    // for none.
    void SetOwner(HWND owner) { owner_ = owner; }

    MessageAnswer Show(std::string_view caption, std::string_view text,
                       MessageButtons buttons) override;

    // The box's style and what its answer means, for each kind of box.
    [[nodiscard]] static UINT StyleFor(MessageButtons buttons);
    [[nodiscard]] static MessageAnswer AnswerFor(int pressed, MessageButtons buttons);

  private:
    std::atomic<HWND> owner_{nullptr};
};

}  // namespace launcher
