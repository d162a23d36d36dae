// Screenshots of the Windows launcher window, for a person to look at: the
// window is driven directly (no controller, no library) through the states
// a download passes, and each state, dialog and message box is saved as a
// PNG into the folder given.
//
//   tvx-view-screenshots.exe SKIN_FOLDER OUT_FOLDER
//
// SKIN_FOLDER holds the skin's pictures (as the skin maker writes them).
// The exit status is non-zero when a picture could not be taken or a dialog
// gave an answer other than the one pressed.
#include "launcher/controls/windows/Win32.h"

#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/app/windows/CWin32MessageBox.h"
#include "launcher/controls/windows/CGdiBitmap.h"
#include "launcher/controls/windows/WideText.h"
#include "launcher/dialogs/windows/CNowLoading.h"
#include "launcher/window/windows/CTVXDownloaderDlg.h"
#include "ScreenShot.h"

namespace {

using namespace launcher;

// Counted by Fail over both runs; main prints the count and turns any non-zero count into exit
// status 1.
int g_failures = 0;

void Fail(const std::string& what) {
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++g_failures;
}

// The controller the window builds for itself. It ignores every event except commands, which it
// prints, so a command sent during the run shows on standard output.
class Recorder final : public IWindowController {
  public:
    void OnInitialise() override {}
    void HandleMessage(uint32_t, uintptr_t, uintptr_t) override {}
    void OnCommand(Control control) override {
        std::printf("command %d\n", static_cast<int>(control));
    }
    void OnCloseRequest() override {}
    void OnDestroy() override {}
};

class NoBrowser final : public IFolderBrowser {
  public:
    // Returns an empty optional, so asking for a folder never yields one.
    std::optional<std::string> Browse(const std::string&, int64_t) override { return {}; }
};

// Handles what is waiting, so that every paint asked for has been done.
void Settle() {
    MSG message;
    // The messages dispatched in one round may post or invalidate more, and later rounds handle
    // them too; GdiFlush sends this thread's batched GDI drawing out before the screen is copied.
    for (int round = 0; round < 3; ++round) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        GdiFlush();
    }
}

// What the screen shows of the window, as a person sees it.
void Capture(HWND window, const std::string& outFolder, const std::string& name) {
    RECT place{};
    // The window rectangle is in screen coordinates and includes the frame, which is what
    // SaveScreenPng expects. The picture is taken from the screen, so anything lying over the
    // window is captured as well.
    if (!window || !GetWindowRect(window, &place)) {
        Fail("no window for " + name);
        return;
    }
    // Invalidates the window and all its children and paints them at once, so the capture shows
    // the state set just before.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Settle();
    const int width = place.right - place.left;
    const int height = place.bottom - place.top;
    // For example, out "C:\shots" and name "01-start" give "C:\shots\01-start.png".
    const std::wstring path = Widen(outFolder + "\\" + name + ".png", Narrow::kAnsi);
    if (!tvxtest::SaveScreenPng(place, path))
        Fail("cannot save " + name);
    else
        std::printf("saved %s (%dx%d)\n", name.c_str(), width, height);
}

// Returns the names of the files directly inside folder, sorted, with directories skipped. folder
// must already end in a separator because "*" is appended to it directly. The result is empty when
// the search finds nothing or fails.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(Widen(folder + "*", Narrow::kAnsi).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(Narrowed(found.cFileName, Narrow::kAnsi));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Runs act when the modal dialog of this thread has shown: a thread timer is
// dispatched by every modal loop.
std::function<void(HWND)> g_onDialog;

HWND ShownDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM out) -> BOOL {
            wchar_t cls[32] = {};
            GetClassNameW(window, cls, 32);
            // "#32770" is the window class of standard dialogs and message boxes. Returning FALSE
            // stops the enumeration at the first visible one.
            if (IsWindowVisible(window) && std::wstring(cls) == L"#32770") {
                *reinterpret_cast<HWND*>(out) = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Runs every 50 ms and does nothing until a dialog is visible and an action is waiting. Then it
// kills its own timer and takes the action out of g_onDialog before calling it, so the action runs
// only once. The explicit reset is needed because a moved-from std::function is left in an
// unspecified state.
void CALLBACK DialogWatch(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = ShownDialog();
    if (!dialog || !g_onDialog)
        return;
    KillTimer(nullptr, timer);
    auto act = std::move(g_onDialog);
    g_onDialog = nullptr;
    act(dialog);
}

void WhenDialogShows(std::function<void(HWND)> act) {
    g_onDialog = std::move(act);
    // With no window and id 0, the system picks the timer id and passes it to DialogWatch. This
    // must be called before the modal call, because that call does not return until its dialog is
    // closed.
    SetTimer(nullptr, 0, 50, &DialogWatch);
}

// Fills every text the window shows. The folder is the same for every state, and notice is empty
// unless the state sets it.
DisplayStrings Strings(const char* file, const char* elapsed, const char* remaining,
                       const char* total, const char* received, const char* speed,
                       const char* percent, const char* notice = "") {
    DisplayStrings s;
    s.currentFile = file;
    s.elapsedTime = elapsed;
    s.remainingTime = remaining;
    s.total = total;
    s.received = received;
    s.speed = speed;
    s.percent = percent;
    s.folder = "C:\\Velmora\\Halvard2\\";
    s.notice = notice;
    return s;
}

void Run(const std::string& skinFolder, const std::string& out) {
    Recorder* recorder = nullptr;
    // The factory runs when the window builds its controller and records the Recorder it made in
    // recorder.
    CTVXDownloaderDlg window(
        "Halvard2",
        [&recorder](IDownloaderView&) {
            auto made = std::make_unique<Recorder>();
            recorder = made.get();
            return made;
        },
        std::make_unique<NoBrowser>());
    if (!window.Created()) {
        Fail("the window was not created");
        return;
    }
    window.SetTitle("Halvard2");
    window.SetChecked(Control::HighSpeed, true);
    window.SetHint(Control::HighSpeed, "초고속 다운로드는 다운로드 중일 때만 PC자원을 공유합니다.");
    const std::vector<std::string> entries = FolderEntries(skinFolder);
    std::printf("skin: %zu pictures\n", entries.size());
    // Passes the folder together with the file names listed in it.
    window.ApplySkin({skinFolder, entries});
    window.Refresh(Strings("Halvard2_Setup.exe", "00:00:00", "00:00:00", "1.52 GB", "0 Bytes",
                           "0 Bytes/Sec", "0%"));
    window.EnableControl(Control::Stop, false);
    Capture(window.Handle(), out, "01-start");

    window.EnableControl(Control::Start, false);
    window.EnableControl(Control::FolderButton, false);
    window.EnableControl(Control::Stop, true);
    window.SetProgress(42);
    window.Refresh(Strings("Halvard2_Setup.exe", "00:01:12", "00:01:39", "1.52 GB", "654.21 MB",
                           "9.08 MB/Sec", "42%"));
    Capture(window.Handle(), out, "02-downloading");

    // The mouse over the stop button, then the button held down.
    CSkinButton& stop = *window.Button(Control::Stop);
    // Sent straight to the button at client point (5,5), so no real mouse movement is needed.
    SendMessageW(stop.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    if (!stop.IsMouseOver())
        Fail("the stop button did not take the mouse over");
    Capture(window.Handle(), out, "03-stop-hover");
    // Gives the button its pressed look without clicking it. The two messages after the capture
    // clear that state and the hover, so the later states show the button plain.
    SendMessageW(stop.Handle(), BM_SETSTATE, TRUE, 0);
    Capture(window.Handle(), out, "04-stop-pressed");
    SendMessageW(stop.Handle(), BM_SETSTATE, FALSE, 0);
    SendMessageW(stop.Handle(), WM_MOUSELEAVE, 0, 0);

    window.SetProgress(100);
    window.EnableControl(Control::Stop, false);
    window.EnableControl(Control::Run, true);
    window.Refresh(Strings("Halvard2_Setup.exe", "00:02:51", "00:00:00", "1.52 GB", "1.52 GB",
                           "0 Bytes/Sec", "100%"));
    Capture(window.Handle(), out, "05-complete");

    window.EnableControl(Control::Run, false);
    // The notice is placed for installing before it is shown and its text is set.
    window.PlaceNoticeForInstall();
    window.ShowControl(Control::Notice, true);
    window.Refresh(Strings("Halvard2_Setup.exe", "00:02:51", "00:00:00", "1.52 GB", "1.52 GB",
                           "0 Bytes/Sec", "100%",
                           "안내 : 다운로드 받은 파일을 검사하고 설치를 실행합니다."));
    Capture(window.Handle(), out, "06-installing");

    WhenDialogShows([&out](HWND dialog) {
        Capture(dialog, out, "07-resume");
        // "아니오"
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(1021, BN_CLICKED), 0);
    });
    const ResumeAnswer answer = window.RunResumeDialog();
    // The button pressed must produce resume 0 with applyToAll 1; any other pair counts as a
    // failure.
    if (answer.resume != 0 || answer.applyToAll != 1)
        Fail("the resume dialog answered " + std::to_string(answer.resume) + "," +
             std::to_string(answer.applyToAll) + " for 아니오");

    WhenDialogShows([&out, &window](HWND dialog) {
        Capture(dialog, out, "08-wait");
        // Ends the wait dialog's modal loop, so RunWaitDialog returns.
        window.WaitDialog()->PostQuit();
    });
    window.RunWaitDialog();

    WhenDialogShows([&out](HWND dialog) {
        Capture(dialog, out, "09-message-box");
        PostMessageW(dialog, WM_COMMAND, IDYES, 0);
    });
    const MessageAnswer pressed = window.MessageBox().Show(
        "Halvard2", "창을 닫으시면 Halvard2의 다운로드가 중지됩니다.\n지금 창을 닫으시겠습니까?",
        MessageButtons::kYesNo);
    if (pressed != MessageAnswer::kYes)
        Fail("the message box did not answer Yes");

    // Escape over the window is the close button.
    MSG escape{window.Handle(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    if (!window.PreTranslate(escape))
        Fail("Escape was not taken");
    (void)recorder;
}

// Unlike Run, this does not check Created and does not list a folder. It passes two picture names
// under a path this program never fills, so the capture shows how the window draws without its
// skin pictures.
void RunUnskinned(const std::string& out) {
    CTVXDownloaderDlg window(
        "Halvard2", [](IDownloaderView&) { return std::make_unique<Recorder>(); },
        std::make_unique<NoBrowser>());
    window.ApplySkin({"Z:\\nonexistent\\", {"bk_main.jpg", "btn_start.jpg"}});
    window.Refresh(Strings("Halvard2_Setup.exe", "00:00:00", "00:00:00", "1.52 GB", "0 Bytes",
                           "0 Bytes/Sec", "0%"));
    Capture(window.Handle(), out, "10-unskinned");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SKIN_FOLDER OUT_FOLDER\n", argv[0]);
        // Exit status 2 is kept for wrong usage, apart from 1 for failures.
        return 2;
    }
    std::string skin = argv[1];
    // Adds a separator because FolderEntries appends "*" directly. For example, "skins" becomes
    // "skins\", which is searched as "skins\*".
    if (!skin.empty() && skin.back() != '\\' && skin.back() != '/')
        skin += '\\';
    INITCOMMONCONTROLSEX controls{sizeof(controls), 0xFF};
    InitCommonControlsEx(&controls);
    // GDI+ must be running for SaveScreenPng, and it stays running until gdiplus goes out of scope
    // at the end of main.
    CGdiplusSession gdiplus;
    if (!gdiplus.Started()) {
        Fail("GDI+ did not start");
        return 1;
    }
    // The result is ignored, so an output folder that already exists is used as it is.
    CreateDirectoryW(Widen(argv[2], Narrow::kAnsi).c_str(), nullptr);
    Run(skin, argv[2]);
    RunUnskinned(argv[2]);
    std::printf("%d failures\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
