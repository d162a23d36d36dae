// Drives tvx-launcher.exe with the mouse through a whole download, as a
// player would, and saves what the screen shows at each step as PNG:
//
//   tvx-flow-driver.exe LAUNCHER OUT_FOLDER TITLE TOTAL_TEXT FILE_COUNT MARKER_NAME
//
// The launcher's window appears with the sizes (TOTAL_TEXT in the total
// label) and its download folder, which the driver prints ("folder: ...");
// a second launcher is refused with its message box and ends without a
// window; the start button is clicked and progress shows; the stop
// button's question is answered "yes" and the download started again; the
// completion question is answered "yes" and the launcher ends after starting
// the installer, which writes MARKER_NAME into the download folder. Every
// wait is bounded and ends early when the launcher ends; clicks are mouse
// input at the controls' screen positions. Exit status 0 when every step
// held, 1 otherwise (the reason on standard error).
#include "launcher/controls/windows/Win32.h"

#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ScreenShot.h"
#include "support/CrashFilter.h"

namespace {

using Clock = std::chrono::steady_clock;

// The launcher's window class and control ids (the window's own layout).
constexpr wchar_t kMainClass[] = L"TvxDownloaderWindow";
constexpr wchar_t kDialogClass[] = L"#32770";
constexpr int kCurrentFile = 1002;
constexpr int kTotal = 1005;
constexpr int kFolder = 1007;
constexpr int kStart = 1011;
constexpr int kStop = 1018;
constexpr int kSpeed = 1019;
constexpr int kPercent = 1021;
constexpr int kWaitText = 1040;
constexpr int kMessageText = 0xFFFF;  // a message box's text

constexpr wchar_t kAlreadyRunning[] = L"\uC774\uBBF8 \uB2E4\uC6B4\uB85C\uB4DC\uAC00 \uC9C4\uD589 \uC911 \uC785\uB2C8\uB2E4.";
constexpr wchar_t kStopQuestion[] =
    L"\uB2E4\uC6B4\uB85C\uB4DC\uB97C \uC911\uC9C0\uD558\uACA0\uC2B5\uB2C8\uAE4C?";
constexpr wchar_t kCompleted[] =
    L"\uB2E4\uC6B4\uB85C\uB4DC\uAC00 \uC644\uB8CC \uB418\uC5C8\uC2B5\uB2C8\uB2E4.\n"
    L"\uC9C0\uAE08 \uC2E4\uD589 \uD558\uC2DC\uACA0\uC2B5\uB2C8\uAE4C?";

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    std::fflush(stderr);
    std::exit(1);
}

std::wstring Wide(const char* text) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    return out;
}

std::string Utf8(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// A window's own text, read without sending it a message.
std::wstring TextOf(HWND window) {
    wchar_t buffer[512] = {};
    if (!window)
        return {};
    InternalGetWindowText(window, buffer, 512);
    return buffer;
}

std::wstring ControlText(HWND parent, int id) {
    return TextOf(GetDlgItem(parent, id));
}

// The process the driver started, to tell a launcher that ended from one
// that is slow.
struct Process {
    HANDLE handle = nullptr;
    DWORD id = 0;
    std::string name;
};

Process Start(const std::wstring& program, const std::string& name) {
    std::wstring line = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        Fail("cannot start " + name);
    CloseHandle(info.hThread);
    return {info.hProcess, info.dwProcessId, name};
}

bool Ended(const Process& process) {
    return WaitForSingleObject(process.handle, 0) == WAIT_OBJECT_0;
}

DWORD ExitCode(const Process& process) {
    DWORD code = 0;
    GetExitCodeProcess(process.handle, &code);
    return code;
}

// The launcher's main window, once found: its labels are printed when a
// wait fails.
HWND g_main = nullptr;

void PrintLabels(HWND main, const char* when) {
    std::printf("%s: file \"%s\", total \"%s\", percent \"%s\", folder \"%s\"\n", when,
                Utf8(ControlText(main, kCurrentFile)).c_str(), Utf8(ControlText(main, kTotal)).c_str(),
                Utf8(ControlText(main, kPercent)).c_str(), Utf8(ControlText(main, kFolder)).c_str());
}

// Waits until found() holds, at most `seconds`; looks again whenever the
// watched process ends or 50 ms pass, since another process's windows
// signal nothing to this one. A watched process that ends first fails the
// wait unless `endOk`.
void WaitUntil(const std::function<bool()>& found, int seconds, const std::string& what,
               const Process* watched = nullptr, bool endOk = false) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (found())
            return;
        if (watched && Ended(*watched) && !endOk && !found())
            Fail(watched->name + " ended (exit code " + std::to_string(ExitCode(*watched)) +
                 ") while waiting for " + what);
        if (Clock::now() >= deadline) {
            if (g_main)
                PrintLabels(g_main, "labels");
            Fail("no " + what + " within " + std::to_string(seconds) + " s");
        }
        if (watched)
            WaitForSingleObject(watched->handle, 50);
        else
            Sleep(50);
    }
}

// The first visible top-level window of the process with that class.
HWND TopWindow(DWORD pid, const wchar_t* cls) {
    struct Search {
        DWORD pid;
        const wchar_t* cls;
        HWND found;
    } search{pid, cls, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (owner == s->pid && IsWindowVisible(window) && std::wstring(name) == s->cls) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Any top-level window of the process with that class, shown or not.
bool HasWindowOfClass(DWORD pid, const wchar_t* cls) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, cls, nullptr))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid)
            return true;
    }
    return false;
}

// A left click at the middle of the control, as mouse input: the window
// under the pointer takes it, as it would take a player's.
void Click(HWND control, const std::string& what) {
    RECT place{};
    if (!control || !GetWindowRect(control, &place))
        Fail("no " + what + " to click");
    if (!IsWindowEnabled(control))
        Fail(what + " is disabled");
    const int x = (place.left + place.right) / 2;
    const int y = (place.top + place.bottom) / 2;
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT inputs[3]{};
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = static_cast<LONG>((x * 65535LL + width / 2) / (width - 1));
        input.mi.dy = static_cast<LONG>((y * 65535LL + height / 2) / (height - 1));
    }
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    if (SendInput(3, inputs, sizeof(INPUT)) != 3)
        Fail("cannot click " + what);
    std::printf("clicked %s at (%d, %d)\n", what.c_str(), x, y);
}

// Whether found() holds within `milliseconds`.
bool HoldsWithin(const std::function<bool()>& found, int milliseconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!found()) {
        if (Clock::now() >= deadline)
            return false;
        Sleep(50);
    }
    return true;
}

// Clicks until the click is taken, as a player clicks again when nothing
// happens: on a loaded machine a window may still be settling when it is
// first found. At most three clicks, each given 5 s.
void ClickUntil(HWND control, const std::string& what, const std::function<bool()>& taken) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0 && (taken() || !IsWindow(control)))
            break;
        Click(control, what);
        if (HoldsWithin(taken, 5000))
            return;
    }
    if (!taken())
        Fail(what + " did not take three clicks");
}

// What the screen shows where the window is, as a player sees it.
void Capture(HWND window, const std::wstring& outFolder, const std::string& name) {
    RECT place{};
    if (!window || !GetWindowRect(window, &place))
        Fail("no window for the screenshot " + name);
    const int width = place.right - place.left;
    const int height = place.bottom - place.top;
    // What the launcher changed but has not painted yet (a label's new text,
    // a box just shown above the window) is painted first: the paint is sent
    // to every window of the screen that waits for one, and each returns once
    // its window has drawn.
    RedrawWindow(nullptr, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    const std::wstring path = outFolder + L"\\" + Wide(name.c_str()) + L".png";
    if (!tvxtest::SaveScreenPng(place, path))
        Fail("cannot save the screenshot " + name);
    std::printf("screenshot %s.png (%dx%d)\n", name.c_str(), width, height);
}

void Expect(const std::wstring& seen, const std::wstring& wanted, const std::string& what) {
    if (seen != wanted)
        Fail(what + ": \"" + Utf8(seen) + "\", not \"" + Utf8(wanted) + "\"");
}

// A message box of the process with that text (the caption is the title).
HWND MessageBoxOf(DWORD pid, const std::wstring& text) {
    HWND box = TopWindow(pid, kDialogClass);
    return box && ControlText(box, kMessageText) == text ? box : nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    tvxtest::InstallCrashFilter();
    if (argc != 7) {
        std::fprintf(stderr,
                     "usage: tvx-flow-driver LAUNCHER OUT_FOLDER TITLE TOTAL_TEXT FILE_COUNT "
                     "MARKER_NAME\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::wstring launcher = argv[1];
    const std::wstring out = argv[2];
    const std::wstring title = argv[3];
    const std::wstring totalText = argv[4];
    const std::wstring fileCount = argv[5];
    const std::wstring markerName = argv[6];

    Gdiplus::GdiplusStartupInput gdiplusInput;
    ULONG_PTR gdiplusToken = 0;
    if (Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr) != Gdiplus::Ok)
        Fail("no GDI+");

    // 1. The window appears once the list, the sizes and the skin arrived.
    const Process first = Start(launcher, "the launcher");
    HWND main = nullptr;
    // Until the skin is applied the window has no size.
    WaitUntil(
        [&] {
            // A box before the window is a failure the launcher reports.
            if (HWND box = TopWindow(first.id, kDialogClass))
                Fail("the launcher shows \"" + Utf8(ControlText(box, kMessageText)) +
                     "\" instead of its window");
            RECT place{};
            g_main = main = TopWindow(first.id, kMainClass);
            return main && GetWindowRect(main, &place) && place.right - place.left == 640 &&
                   place.bottom - place.top == 380;
        },
        90, "skinned 640x380 launcher window", &first);
    Expect(TextOf(main), title, "window title");
    // The labels take their texts at once, on the refresh the skin posts.
    const std::wstring firstFile = L"[1/" + fileCount + L"]Halvard2.part01.bin";
    WaitUntil(
        [&] {
            const std::wstring folder = ControlText(main, kFolder);
            return ControlText(main, kTotal) == totalText && ControlText(main, kPercent) == L"0%" &&
                   ControlText(main, kCurrentFile) == firstFile && !folder.empty() &&
                   (folder.back() == L'\\' || folder.back() == L'/');
        },
        30, "sizes and folder in the labels", &first);
    PrintLabels(main, "ready");
    const std::wstring folder = ControlText(main, kFolder);
    std::printf("folder: %s\n", Utf8(folder).c_str());
    Capture(main, out, "01-window-start");

    // 2. A second launcher is refused with its box and ends without a window.
    const Process second = Start(launcher, "the second launcher");
    HWND refusal = nullptr;
    bool secondWindow = false;
    WaitUntil(
        [&] {
            secondWindow = secondWindow || HasWindowOfClass(second.id, kMainClass);
            return (refusal = TopWindow(second.id, kDialogClass)) != nullptr;
        },
        60, "refusal box of the second launcher", &second);
    Expect(ControlText(refusal, kMessageText), kAlreadyRunning, "second launcher's box");
    Expect(TextOf(refusal), title, "second launcher's box caption");
    Capture(refusal, out, "box-already-running");
    ClickUntil(GetDlgItem(refusal, IDOK), "the refusal box's OK",
               [&] { return !IsWindow(refusal) || Ended(second); });
    WaitUntil(
        [&] {
            secondWindow = secondWindow || HasWindowOfClass(second.id, kMainClass);
            return Ended(second);
        },
        30, "end of the second launcher");
    if (secondWindow)
        Fail("the second launcher made a window");
    if (ExitCode(second) != 0)
        Fail("the second launcher ended with " + std::to_string(ExitCode(second)));
    if (Ended(first))
        Fail("the first launcher ended with the second");
    std::printf("second launcher refused\n");

    // 3. Start: the download runs and shows its progress; stopped (the
    // question answered yes) and started again over the partial files.
    const auto start = [&](const char* what) {
        ClickUntil(GetDlgItem(main, kStart), what,
                   [&] { return Ended(first) || !IsWindowEnabled(GetDlgItem(main, kStart)); });
        if (Ended(first))
            Fail("the launcher ended on " + std::string(what));
        if (!IsWindowEnabled(GetDlgItem(main, kStop)))
            Fail("the stop button is disabled while downloading");
    };
    // Progress under way: a percent above 0 and below 100, before the
    // completion question.
    const auto awaitProgress = [&] {
        WaitUntil(
            [&] {
                if (MessageBoxOf(first.id, kCompleted))
                    Fail("the download completed before any progress was shown");
                const std::wstring percent = ControlText(main, kPercent);
                return percent != L"0%" && percent != L"100%" && !percent.empty();
            },
            60, "progress in the percent label", &first);
    };
    start("start");
    awaitProgress();
    PrintLabels(main, "downloading");
    Capture(main, out, "02-window-downloading");

    ClickUntil(GetDlgItem(main, kStop), "stop",
               [&] { return Ended(first) || MessageBoxOf(first.id, kStopQuestion); });
    HWND stopBox = MessageBoxOf(first.id, kStopQuestion);
    if (!stopBox)
        Fail("no stop question");
    Expect(TextOf(stopBox), title, "stop box caption");
    Capture(stopBox, out, "box-stop");
    ClickUntil(GetDlgItem(stopBox, IDYES), "the stop box's yes",
               [&] { return Ended(first) || IsWindowEnabled(GetDlgItem(main, kStart)); });
    if (IsWindowEnabled(GetDlgItem(main, kStop)))
        Fail("the stop button is enabled after the stop");
    WaitUntil([&] { return ControlText(main, kSpeed) == L"0 Bytes/Sec"; }, 30,
              "0 Bytes/Sec in the speed label after the stop", &first);
    PrintLabels(main, "stopped");
    Capture(main, out, "02-window-stopped");

    start("start again");
    awaitProgress();
    PrintLabels(main, "downloading again");

    // 4. The completion question, answered yes.
    HWND done = nullptr;
    WaitUntil([&] { return (done = MessageBoxOf(first.id, kCompleted)) != nullptr; }, 120,
              "completion question", &first);
    Expect(TextOf(done), title, "completion box caption");
    // The labels take the final texts on a refresh the box's loop handles.
    WaitUntil([&] { return ControlText(main, kPercent) == L"100%"; }, 30,
              "100% in the percent label at completion", &first);
    PrintLabels(main, "complete");
    Capture(main, out, "03-window-complete");
    Capture(done, out, "box-complete");
    ClickUntil(GetDlgItem(done, IDYES), "the completion box's yes",
               [&] { return !IsWindow(done) || Ended(first); });

    // 5. The installer starts; the launcher shows its wait dialog while it
    // does (a moment only: a screenshot when the driver sees it) and ends.
    bool waitShot = false;
    WaitUntil(
        [&] {
            if (!waitShot) {
                HWND wait = TopWindow(first.id, kDialogClass);
                if (wait && GetDlgItem(wait, kWaitText)) {
                    Capture(wait, out, "wait-dialog");
                    waitShot = true;
                }
            }
            return Ended(first);
        },
        60, "end of the launcher after the installer's start", &first, true);
    if (ExitCode(first) != 0)
        Fail("the launcher ended with " + std::to_string(ExitCode(first)));
    std::printf("launcher ended (wait dialog %s)\n", waitShot ? "seen" : "too brief to see");
    const std::wstring marker = folder + markerName;
    WaitUntil([&] { return GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES; }, 60,
              "installer's marker file");
    std::printf("installer ran\n");
    Gdiplus::GdiplusShutdown(gdiplusToken);
    std::printf("flow passed\n");
    return 0;
}
