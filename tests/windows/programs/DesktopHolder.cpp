// Keeps the Wine prefix's desktop alive while the Windows tests run, as the
// desktop of a Windows session always is.
//
// Wine closes a desktop one second after its last program ended, and the next
// program's first window waits for a new one (a start of explorer.exe). The
// library's worker makes its notification window before it signals the host,
// which waits 3000 ms: a host program started after the suite, in a new
// prefix, waited longer than that and its start failed. This program makes a
// window, so the desktop exists, prints "ready" on its standard output and
// then waits, a user of the desktop, until the run's end stops the prefix's
// server.
#include <windows.h>

#include <cstdio>

int main() {
    // A message-only window, as the library's own: without a display Wine
    // makes no other kind, and any window needs the desktop.
    const HWND window = CreateWindowExW(0, L"STATIC", L"tvx desktop holder", 0, 0, 0, 0, 0,
                                        HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "desktop holder: no window (error %lu)\n", GetLastError());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // Messages are answered, so nothing that asks this window waits on it.
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
