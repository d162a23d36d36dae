/*
 * Helpers shared by the custom controls: the module handle used when creating windows, class
 * registration that can be repeated, and storing an object pointer in a window's GWLP_USERDATA.
 */
#include "launcher/controls/windows/ControlWindow.h"

namespace launcher {

HINSTANCE ProgramInstance() {
    return GetModuleHandleW(nullptr);
}

bool RegisterControlClass(const wchar_t* name, WNDPROC proc, HBRUSH background, UINT style) {
    WNDCLASSEXW known{};
    known.cbSize = sizeof(known);
    // An already registered class counts as success. It keeps the procedure and brush it was first
    // registered with.
    if (GetClassInfoExW(ProgramInstance(), name, &known))
        return true;
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof(cls);
    cls.style = style;
    cls.lpfnWndProc = proc;
    cls.hInstance = ProgramInstance();
    cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    cls.hbrBackground = background;
    cls.lpszClassName = name;
    // A second thread may have registered it meanwhile: that is as good.
    return RegisterClassExW(&cls) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void BindObject(HWND window, void* object) {
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
}

}  // namespace launcher
