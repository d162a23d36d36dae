#pragma once

// Our own window classes and the object behind each window: a class is
// registered once per process, and every window of it carries a pointer to
// the object that handles its messages.

#include "launcher/controls/windows/Win32.h"

namespace launcher {

// Registers the class on first use; true when it is (or already was) there.
[[nodiscard]] bool RegisterControlClass(const wchar_t* name, WNDPROC proc, HBRUSH background,
                                        UINT style = 0);
void BindObject(HWND window, void* object);
template <class T>
T* BoundObject(HWND window) {
    return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// The module of the program: our classes and resources live there.
HINSTANCE ProgramInstance();

}  // namespace launcher
