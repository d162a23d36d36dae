// The Windows launcher window and its parts, driven directly under a real
// window system (Wine in this tree's runs): no controller, no library.
#include "launcher/controls/windows/Win32.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/app/windows/CWin32MessageBox.h"
#include "launcher/controls/windows/CAnimatedPicture.h"
#include "launcher/controls/windows/CGdiBitmap.h"
#include "launcher/controls/windows/CSkinProgress.h"
#include "launcher/controls/windows/WideText.h"
#include "launcher/dialogs/windows/CNowLoading.h"
#include "launcher/dialogs/windows/CResumeDlg.h"
#include "launcher/window/windows/CTVXDownloaderDlg.h"

namespace {

using namespace launcher;

// Records what the window tells the logic behind it.
class Recorder final : public IWindowController {
  public:
    void OnInitialise() override { ++initialised; }
    // Keeps the message and its wParam only; the posting test checks arrival order through wParam.
    void HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t) override {
        handled.push_back({message, wParam});
    }
    void OnCommand(Control control) override { commands.push_back(control); }
    void OnCloseRequest() override { ++closeRequests; }
    void OnDestroy() override { ++destroyed; }

    int initialised = 0;
    int closeRequests = 0;
    int destroyed = 0;
    std::vector<std::pair<uint32_t, uintptr_t>> handled;
    std::vector<Control> commands;
};

// Answers every browse with an empty optional, as if the folder choice were cancelled.
class NoBrowser final : public IFolderBrowser {
  public:
    std::optional<std::string> Browse(const std::string&, int64_t) override { return {}; }
};

// A width x height 24-bit BMP of one colour (0xRRGGBB), with its four
// corner pixels magenta when asked.
void WriteBmp(const std::string& path, int width, int height, uint32_t color, bool keyCorners) {
    // BMP rows are padded to a multiple of 4 bytes: width 70 gives 210 bytes, rounded up to 212;
    // width 4 gives 12, already aligned.
    const int stride = (width * 3 + 3) & ~3;
    const uint32_t imageSize = static_cast<uint32_t>(stride * height);
    // 54 bytes of headers (14 for the file, 40 for the info) ahead of the pixels, zero-filled so
    // every field not set below stays 0.
    std::vector<unsigned char> file(54 + imageSize, 0);
    // Writes v little-endian, lowest byte first, as the BMP headers store it.
    auto put32 = [&file](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    // A positive height means bottom-up rows; the colour is uniform and the key marks all four
    // corners, so the row order does not matter here.
    put32(22, static_cast<uint32_t>(height));
    file[26] = 1;
    file[28] = 24;
    put32(34, imageSize);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool corner = (x == 0 || x == width - 1) && (y == 0 || y == height - 1);
            const uint32_t c = keyCorners && corner ? 0xFF00FFu : color;
            unsigned char* p = &file[54 + static_cast<size_t>(y * stride + x * 3)];
            // Pixels are stored blue, green, red: 0x4060A0 is written as A0, 60, 40.
            p[0] = static_cast<unsigned char>(c);
            p[1] = static_cast<unsigned char>(c >> 8);
            p[2] = static_cast<unsigned char>(c >> 16);
        }
    }
    // The temporary stream is flushed and closed at the end of this statement, before any test
    // reads the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
}

// Runs act on each dialog of this thread once it has been initialised: the
// moment it can be answered.
class DialogWatch {
  public:
    // Only one watch can be live at a time: the hook is a static function and reaches the instance
    // through current_ alone.
    explicit DialogWatch(std::function<void(HWND)> act) {
        current_ = this;
        act_ = std::move(act);
        // A WH_CALLWNDPROCRET hook on this thread runs after the window procedure has returned, so
        // the dialog's own WM_INITDIALOG handling is finished before act runs.
        hook_ = SetWindowsHookExW(WH_CALLWNDPROCRET, &DialogWatch::Hook, nullptr,
                                  GetCurrentThreadId());
    }
    ~DialogWatch() {
        UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    DialogWatch(const DialogWatch&) = delete;
    DialogWatch& operator=(const DialogWatch&) = delete;

  private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
        // Every call is passed on down the hook chain, whether or not it was acted on.
        if (code == HC_ACTION && call->message == WM_INITDIALOG && current_)
            current_->act_(call->hwnd);
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline DialogWatch* current_ = nullptr;
    std::function<void(HWND)> act_;
    HHOOK hook_ = nullptr;
};

class Win32ViewTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The flags ask for a broad set of common control classes, so the window's parts, the
        // tooltip among them, can be created.
        INITCOMMONCONTROLSEX controls{sizeof(controls), 0xFF};
        InitCommonControlsEx(&controls);
        // One GDI+ session for the whole suite; each test's SetUp fails when it did not start.
        gdiplus_ = std::make_unique<CGdiplusSession>();
    }
    static void TearDownTestSuite() { gdiplus_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(gdiplus_->Started());
        // A folder per process, so test processes running at once do not overwrite each other's
        // skin files.
        folder_ = std::filesystem::temp_directory_path() /
                  ("tvx-win32-view-" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(folder_);
        // The factory runs while the window is being built; it keeps a raw pointer to the Recorder
        // the window then owns, usable until window_ is reset.
        window_ = std::make_unique<CTVXDownloaderDlg>(
            "Halvard2",
            [this](IDownloaderView&) {
                auto made = std::make_unique<Recorder>();
                recorder_ = made.get();
                return made;
            },
            std::make_unique<NoBrowser>());
        ASSERT_TRUE(window_->Created());
    }
    void TearDown() override {
        window_.reset();
        // A window that ended without running its loop left its WM_QUIT in
        // this thread's queue, where it would end the next test's first
        // modal loop (a dialog closed before anything asked it to).
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        std::error_code ignored;
        // The error_code overload: a folder that cannot be removed does not throw out of TearDown.
        std::filesystem::remove_all(folder_, ignored);
    }

    // The skin folder as the window takes it, and every entry written.
    UnpackedSkin Skin(const std::vector<std::string>& without) {
        std::vector<std::string> names;
        WriteBmp((folder_ / "bk_main.jpg").string(), 640, 380, 0x202030, false);
        names.push_back("bk_main.jpg");
        // Each button gets four pictures, one per slot; a name in `without` leaves that one out,
        // giving a partly skinned button.
        for (const char* stem : {"btn_start", "btn_stop", "btn_run", "btn_close", "btn_folder"}) {
            for (const char* slot : {"", "_mo", "_se", "_di"}) {
                const std::string name = std::string(stem) + slot + ".jpg";
                if (std::find(without.begin(), without.end(), name) != without.end())
                    continue;
                // 70x22 with magenta corners, so a skinned button takes the picture's 70 px width.
                WriteBmp((folder_ / name).string(), 70, 22, 0x4060A0, true);
                names.push_back(name);
            }
        }
        WriteBmp((folder_ / "progressbar.jpg").string(), 4, 8, 0x30C030, false);
        names.push_back("progressbar.jpg");
        // The folder is passed with a trailing backslash, as in the unreadable-skin test.
        return {folder_.string() + "\\", names};
    }

    static RECT PlaceOf(HWND part) {
        RECT r{};
        GetWindowRect(part, &r);
        // The rect's two corners are mapped from screen coordinates to the parent's client area,
        // so the result compares with layout positions.
        MapWindowPoints(HWND_DESKTOP, GetParent(part), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    static inline std::unique_ptr<CGdiplusSession> gdiplus_;
    std::filesystem::path folder_;
    std::unique_ptr<CTVXDownloaderDlg> window_;
    Recorder* recorder_ = nullptr;
};

TEST(Win32ViewRules, ProgressFillsToOnePixelShortOfTheEdge) {
    struct Case {
        int low, high, position, innerWidth, fill;
    };
    const Case cases[] = {
        {0, 100, 100, 280, 279},  // never the whole inner width
        {0, 100, 0, 280, 0},      {0, 100, 50, 280, 140},
        {0, 0, 0, 280, 0},        // a span of 0 counts as 1
        {-50, 50, 0, 100, 50},    {0, 100, 42, 0, 0},
    };
    for (const Case& c : cases) {
        // Worked cases: 50 of 0..100 over 280 px fills 140; a full bar fills 279, not 280; 0 of
        // -50..50 is halfway, so 50 of 100 px; a 0 px inner width always fills 0.
        const int fill = CSkinProgress::FillWidth(
            c.innerWidth, CSkinProgress::Percent(c.low, c.high, c.position));
        EXPECT_EQ(fill, c.fill) << c.low << ".." << c.high << " at " << c.position;
    }
}

TEST(Win32ViewRules, JpegFringesOfTheKeyBecomeTheKey) {
    // 0xB040B0 is 79 off in red and blue and 64 in green, so it snaps to the key; grey 0x808080 is
    // 127 off in red and stays.
    uint32_t pixels[] = {0x00F010F5, 0x00AE50AE, 0x00FF00FF, 0x00808080, 0x00B040B0};
    SnapToKey(pixels, 5, 0x00FF00FF, 80);
    EXPECT_EQ(pixels[0], 0x00FF00FFu);
    EXPECT_EQ(pixels[1], 0x00AE50AEu);  // 81 off in red and blue: too far
    EXPECT_EQ(pixels[2], 0x00FF00FFu);
    EXPECT_EQ(pixels[3], 0x00808080u);
    EXPECT_EQ(pixels[4], 0x00FF00FFu);
}

TEST(Win32ViewRules, AFailedMessageBoxAnswersWhatChangesNothing) {
    // A result of 0 (the box failed) maps to the answer that changes nothing for each button set:
    // No, Ok, Cancel.
    EXPECT_EQ(CWin32MessageBox::AnswerFor(0, MessageButtons::kYesNo), MessageAnswer::kNo);
    EXPECT_EQ(CWin32MessageBox::AnswerFor(0, MessageButtons::kOk), MessageAnswer::kOk);
    EXPECT_EQ(CWin32MessageBox::AnswerFor(0, MessageButtons::kRetryCancel), MessageAnswer::kCancel);
    EXPECT_EQ(CWin32MessageBox::AnswerFor(IDRETRY, MessageButtons::kRetryCancel),
              MessageAnswer::kRetry);
    EXPECT_EQ(CWin32MessageBox::StyleFor(MessageButtons::kYesNo) & MB_TYPEMASK, UINT{MB_YESNO});
    // Frame waits: 0 and 4 both give 100 ms, while 5 gives 50 ms.
    EXPECT_EQ(CAnimatedPicture::FrameWaitMs(0), 100);
    EXPECT_EQ(CAnimatedPicture::FrameWaitMs(4), 100);
    EXPECT_EQ(CAnimatedPicture::FrameWaitMs(5), 50);
}

TEST_F(Win32ViewTest, StaysInvisibleUntilTheSkinThenShowsAt640x380) {
    EXPECT_FALSE(IsWindowVisible(window_->Handle()));
    window_->ApplySkin(Skin({}));
    EXPECT_TRUE(IsWindowVisible(window_->Handle()));
    RECT r{};
    GetWindowRect(window_->Handle(), &r);
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 380);
    // A freshly skinned window starts with Run disabled and the agreement box checked.
    EXPECT_FALSE(IsWindowEnabled(window_->Part(Control::Run)));
    EXPECT_TRUE(window_->IsChecked(Control::Agreement));
    // The agreement panel lies below the visible area.
    EXPECT_GE(PlaceOf(window_->Agreement().Picture().Handle()).top, 380);
}

TEST_F(Win32ViewTest, AButtonMissingOnePictureStaysPlainWhileTheOthersAreSkinned) {
    window_->ApplySkin(Skin({"btn_stop_di.jpg"}));
    CSkinButton& stop = *window_->Button(Control::Stop);
    CSkinButton& start = *window_->Button(Control::Start);
    // Missing one of its four pictures leaves even the normal slot unskinned.
    EXPECT_FALSE(stop.HasBitmap(CSkinButton::Slot::Normal));
    EXPECT_TRUE(start.HasBitmap(CSkinButton::Slot::Disabled));
    // Skinned: the picture's size at its place; plain: the plain size.
    const RECT startPlace = PlaceOf(start.Handle());
    // Start sits at x=184 with the picture's 70 px width; stop, left plain, sits at x=268 with a
    // 76 px plain width.
    EXPECT_EQ(startPlace.left, 184);
    EXPECT_EQ(startPlace.right - startPlace.left, 70);
    const RECT stopPlace = PlaceOf(stop.Handle());
    EXPECT_EQ(stopPlace.left, 268);
    EXPECT_EQ(stopPlace.right - stopPlace.left, 76);
    EXPECT_TRUE(window_->Progress().HasBitmap());
}

TEST_F(Win32ViewTest, AnUnreadableSkinLeavesTheWindowPlainButShown) {
    // A skin folder that does not exist: no picture loads, yet the window is still shown.
    window_->ApplySkin({folder_.string() + "\\missing\\", {"bk_main.jpg", "btn_start.jpg"}});
    EXPECT_TRUE(IsWindowVisible(window_->Handle()));
    EXPECT_FALSE(window_->Button(Control::Start)->HasBitmap(CSkinButton::Slot::Normal));
    EXPECT_FALSE(window_->Progress().HasBitmap());
}

TEST_F(Win32ViewTest, PostedMessagesReachTheControllerInOrderAndTheQuitEndsTheWindow) {
    window_->ApplySkin(Skin({}));
    // All 50 messages and the quit are queued before Run starts, since the thread is joined first;
    // Run then drains them in posting order.
    std::thread poster([this] {
        for (uintptr_t i = 0; i < 50; ++i)
            window_->PostToSelf(kLibraryMessage, i, 0);
        window_->PostQuit();
        // Queued behind the quit; handled must still hold exactly the 50 library messages.
        window_->PostToSelf(kRefreshDisplayMessage, 99, 0);
    });
    poster.join();
    // Run returns 0 on the quit; by then the controller was initialised and destroyed once each,
    // and the window is hidden.
    EXPECT_EQ(window_->Run(), 0);
    ASSERT_EQ(recorder_->handled.size(), 50u);
    for (uintptr_t i = 0; i < 50; ++i)
        EXPECT_EQ(recorder_->handled[i].second, i);
    EXPECT_TRUE(window_->Ended());
    EXPECT_FALSE(IsWindowVisible(window_->Handle()));
    EXPECT_EQ(recorder_->initialised, 1);
    EXPECT_EQ(recorder_->destroyed, 1);
}

TEST_F(Win32ViewTest, EscapeClosesAndTheSystemCloseAsksTheController) {
    window_->ApplySkin(Skin({}));
    // Escape on a child control goes through PreTranslate, which takes it and reports Close to the
    // controller as a command.
    const MSG escape{window_->Part(Control::Start), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    EXPECT_TRUE(window_->PreTranslate(escape));
    // The system close reaches OnCloseRequest instead of destroying the window.
    SendMessageW(window_->Handle(), WM_CLOSE, 0, 0);
    // 1011 is the start button's id; its click notification reaches OnCommand as Control::Start.
    SendMessageW(window_->Handle(), WM_COMMAND, MAKEWPARAM(1011, BN_CLICKED),
                 reinterpret_cast<LPARAM>(window_->Part(Control::Start)));
    ASSERT_EQ(recorder_->commands.size(), 2u);
    EXPECT_EQ(recorder_->commands[0], Control::Close);
    EXPECT_EQ(recorder_->commands[1], Control::Start);
    EXPECT_EQ(recorder_->closeRequests, 1);
    // The window stays until the controller closes it.
    EXPECT_TRUE(IsWindow(window_->Handle()));
    EXPECT_TRUE(IsWindowVisible(window_->Handle()));
}

TEST_F(Win32ViewTest, TheHighSpeedBoxTogglesBeforeItsCommandAndCarriesTheHint) {
    window_->SetChecked(Control::HighSpeed, true);
    // A click on the high-speed box with lParam 0: the box flips from checked to unchecked.
    SendMessageW(window_->Handle(), WM_COMMAND, MAKEWPARAM(1010, BN_CLICKED), 0);
    EXPECT_FALSE(window_->IsChecked(Control::HighSpeed));
    window_->SetHint(Control::HighSpeed, "초고속 다운로드는 다운로드 중일 때만 PC자원을 공유합니다.");
    // A second hint replaces the first: the tooltip still holds one tool, showing the latest text.
    window_->SetHint(Control::HighSpeed, "두 번째");
    EXPECT_EQ(SendMessageW(window_->ToolTip().Handle(), TTM_GETTOOLCOUNT, 0, 0), 1);
    EXPECT_EQ(window_->ToolTip().TipText(), Widen("두 번째"));
}

TEST_F(Win32ViewTest, RefreshFillsTheLabelsAndTheNoticeMovesForTheInstaller) {
    window_->ApplySkin(Skin({}));
    DisplayStrings strings;
    strings.speed = "9.08 MB/Sec";
    strings.notice = "안내 : 다운로드 받은 파일을 검사하고 설치를 실행합니다.";
    strings.folder = "C:\\Velmora\\Halvard2\\";
    window_->Refresh(strings);
    EXPECT_EQ(window_->Label(Control::Speed)->Text(), L"9.08 MB/Sec");
    EXPECT_EQ(window_->Label(Control::Notice)->Text(), Widen(strings.notice));
    EXPECT_EQ(window_->Label(Control::Folder)->Text(), L"C:\\Velmora\\Halvard2\\");
    // Installer placement puts the notice at (53, 265), 400 px wide.
    window_->PlaceNoticeForInstall();
    const RECT notice = PlaceOf(window_->Part(Control::Notice));
    EXPECT_EQ(notice.left, 53);
    EXPECT_EQ(notice.top, 265);
    EXPECT_EQ(notice.right - notice.left, 400);
}

TEST_F(Win32ViewTest, ResumeDialogAnswers) {
    struct Case {
        WPARAM command;
        int resume;
    };
    // "아니오", "예", Escape, Enter.
    for (const Case& c : {Case{MAKEWPARAM(1021, BN_CLICKED), 0}, Case{MAKEWPARAM(1020, BN_CLICKED), 1},
                          Case{IDCANCEL, 1}, Case{IDOK, 1}}) {
        // Each case answers the dialog as soon as it is initialised by posting its command; only
        // 1021 gives resume 0, while 1020, Escape (IDCANCEL) and Enter (IDOK) give 1, and
        // applyToAll is 1 in every case.
        DialogWatch watch(
            [&c](HWND dialog) { PostMessageW(dialog, WM_COMMAND, c.command, 0); });
        const ResumeAnswer answer = window_->RunResumeDialog();
        EXPECT_EQ(answer.resume, c.resume) << c.command;
        EXPECT_EQ(answer.applyToAll, 1) << c.command;
    }
}

TEST_F(Win32ViewTest, TheQuitRequestFromAnotherThreadEndsTheWaitDialogAndTheWindow) {
    window_->ApplySkin(Skin({}));
    std::thread installer;
    int frames = -1;
    // Runs inside the dialog's modal loop: the frame count is read while the dialog exists, since
    // WaitDialog is null afterwards, and the quit comes from another thread.
    DialogWatch watch([&](HWND) {
        frames = window_->WaitDialog()->Picture().FrameCount();
        installer = std::thread([this] { window_->PostQuit(); });
    });
    window_->RunWaitDialog();
    installer.join();
    EXPECT_TRUE(window_->Ended());
    EXPECT_EQ(window_->WaitDialog(), nullptr);
    // The program's built-in animation: 12 frames when it is compiled in.
    EXPECT_TRUE(frames == 12 || frames == 0) << frames;
    // Once the quit has been asked for, the wait does not start again.
    window_->RunWaitDialog();
}

TEST_F(Win32ViewTest, TheWaitDialogShowsItsTextWithoutAPicture) {
    // An empty picture span: the dialog shows its text and its picture has zero frames.
    CNowLoading dialog(std::span<const std::byte>{});
    std::wstring shown;
    int frames = -1;
    DialogWatch watch([&](HWND handle) {
        wchar_t text[128] = {};
        GetDlgItemTextW(handle, 1040, text, 128);
        shown = text;
        frames = dialog.Picture().FrameCount();
        // The quit is posted from inside the hook, which ends the dialog's Run right after
        // initialisation.
        dialog.PostQuit();
    });
    dialog.Run(window_->Handle());
    EXPECT_EQ(shown, Widen("다운로드 받은 파일을 검사하고 설치를 실행중입니다."));
    EXPECT_EQ(frames, 0);
}

TEST(Win32AnimatedPicture, StopsItsThreadAndKeepsTheFrame) {
    // Two frames of a 1x1 GIF with delay 0: the thread steps at 100 ms.
    static const unsigned char gif[] = {
        'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
        0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0,
        0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 1, 0, 0x3B};
    CGdiplusSession gdiplus;
    CAnimatedPicture picture;
    // Load takes bytes and a size; a buffer that is not a GIF makes it return false, as the last
    // check shows.
    ASSERT_TRUE(picture.Load(gif, sizeof(gif)));
    EXPECT_EQ(picture.FrameCount(), 2);
    // Drawing a two-frame picture starts its animation thread; Stop ends it, and UnLoad drops the
    // frame count to 0.
    ASSERT_TRUE(picture.Draw());
    EXPECT_TRUE(picture.IsAnimating());
    picture.Stop();
    EXPECT_FALSE(picture.IsAnimating());
    picture.UnLoad();
    EXPECT_EQ(picture.FrameCount(), 0);
    EXPECT_FALSE(picture.Load("not a gif", 9));
}

}  // namespace
