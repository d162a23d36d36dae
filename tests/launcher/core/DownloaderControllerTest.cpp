// The main window controller with a scripted view and the real library
// against nginx: the whole flow from the file list to the installer, and
// every failure on the way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ControllerHarness.h"
#include "launcher/core/CDownloaderController.h"
#include "launcher/core/DownloadPathStore.h"
#include "launcher/core/DownloaderTexts.h"
#include "launcher/core/FolderRules.h"
#include "launcher/core/Format.h"
#include "library/api/CDownloadLibThread.h"
#include "library/direct/CPlatFormDownloader.h"
#include "library/direct/CPlatformReporter.h"
#include "library/engine/EnginePathConfig.h"
#include "library/jobcore/CJob.h"
#include "library/jobcore/CJobDownloader.h"
#include "library/jobs/CJobManager.h"
#include "platform/FileSystem.h"
#include "platform/NetworkState.h"
#include "platform/Paths.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"

namespace {

using launcher::Control;
using launcher::MessageAnswer;
using launcher::MessageButtons;
using namespace std::chrono_literals;
namespace text = launcher::text;

// Installed as the internet probe in SetUp, it answers true on every call, so the controller's
// network check never depends on the machine running the test; TearDown removes it again.
bool NetworkUp() {
    return true;
}

// A zip of a few small files, made by the zip command.
std::string MakeZip(const std::string& dir, const std::vector<std::string>& names) {
    // Each file holds "picture " plus its own name, so an unpacked file can be matched to its
    // source, as the first test does for bk_main.jpg.
    for (const std::string& name : names)
        EXPECT_TRUE(tvxtest::WriteFile(dir + name, "picture " + name));
    // zip's -q keeps it quiet and -X leaves out extra file attributes; the archive is written as
    // skin.zip inside dir and holds only the given names.
    std::string command = "cd '" + dir + "' && zip -q -X skin.zip";
    for (const std::string& name : names)
        command += " '" + name + "'";
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void; a failed zip still returns whatever skin.zip holds.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return tvxtest::ReadFile(dir + "skin.zip");
}

// Every test gets its own nginx server, temporary directory, scripted view and controller. The
// constructor's string goes into the server's options, which the slow fixture below uses to
// throttle the server.
class DownloaderControllerTest : public ::testing::Test {
  protected:
    explicit DownloaderControllerTest(std::string serverConfig = {})
        : server_(tvxtest::NginxServer::Options{std::move(serverConfig)}) {}

    // Runs in this order: probe, engine path, server check, then the skin archive is served as
    // fullinst/img.zip, which every Start names as its skin URL.
    void SetUp() override {
        platform::SetInternetProbe(&NetworkUp);
        // These tests are about the controller: jobs take the direct path,
        // with no engine to install from the placeholder update server.
        tarvo::SetEnginePathEnabled(false);
        ASSERT_TRUE(server_.Started()) << server_.Error();
        ASSERT_TRUE(server_.WriteFile("fullinst/img.zip",
                                      MakeZip(dir_.Path(), {"bk_main.jpg", "btn_start.jpg"})));
    }
    // The controller is told to go before the fixture's members are destroyed. Both probes are
    // reset so that a probe installed by one test, such as the free-space probe, never reaches the
    // next.
    void TearDown() override {
        if (controller_)
            controller_->OnDestroy();
        platform::SetInternetProbe(nullptr);
        platform::SetFreeBytesProbe(nullptr);
    }

    // Builds a URL for a file under fullinst/ on this test's server; Url("a.bin") names the file
    // that ServeGame writes as fullinst/a.bin.
    std::string Url(const std::string& name) const { return server_.HttpUrl("/fullinst/" + name); }

    // The three-file game: two data files and the installer script last,
    // which leaves a mark next to itself when it runs.
    static constexpr char kInstaller[] = "#!/bin/sh\necho installed > \"$(dirname \"$0\")/mark\"\n";

    // Two data files of dataSize bytes each (300 KiB by default) and the installer, listed last.
    // The first list line ends in "\r\n" and the others in "\n", so both line ends must be parsed.
    // The job's total is 2 × dataSize plus the installer's length.
    void ServeGame(uint64_t dataSize = 300 * 1024) {
        ASSERT_TRUE(server_.WritePatternFile("fullinst/a.bin", dataSize, 1));
        ASSERT_TRUE(server_.WritePatternFile("fullinst/b.bin", dataSize, 2));
        ASSERT_TRUE(server_.WriteFile("fullinst/Setup.EXE", kInstaller));
        ASSERT_TRUE(server_.WriteFile(
            "fullinst/filelist.txt",
            Url("a.bin") + "\r\n" + Url("b.bin") + "\n" + Url("Setup.EXE") + "\n"));
    }

    // An empty fileList stands for the served filelist.txt. publisherKey_ and mode_ are read here,
    // so a test must set them before calling Start. view_.controller is pointed at the new
    // controller before OnInitialise runs.
    void Start(std::string fileList = {}) {
        launcher::DownloaderConfig config =
            tvxtest::GameConfig(fileList.empty() ? Url("filelist.txt") : fileList, Url("img.zip"),
                                dir_.Path(), publisherKey_);
        config.downloadMode = mode_;
        controller_ = std::make_unique<launcher::CDownloaderController>(view_, config);
        view_.controller = controller_.get();
        controller_->OnInitialise();
        tvxtest::MuteReports();
    }

    // Stops waiting at either outcome: a skin applied or the launcher quitting. Callers check
    // view_.quit afterwards to tell the two apart.
    bool ReachReady() {
        return view_.PumpUntil([this] { return controller_->SkinApplied() || view_.quit; });
    }
    // True only for an exact match with the text of a box already shown.
    bool Shown(std::string_view text) const {
        for (const auto& box : view_.boxes)
            if (box.text == text)
                return true;
        return false;
    }
    // The default download folder, with a trailing slash; status strings, installer paths and
    // downloaded files are all compared against it.
    std::string Folder() const { return platform::HomeFolder() + "Download/halvard2/"; }

    // Unsigned content, as without a key built in; signed content has tests
    // of its own.
    std::string publisherKey_;
    // The download mode given to the controller; "2" starts jobs with the peer flag 1, and "1"
    // with 0, as the mode test checks.
    std::string mode_ = "2";
    tvxtest::TempDir dir_{"tvx-controller-"};
    tvxtest::NginxServer server_;
    tvxtest::ScriptedView view_;
    // Declared after view_, so it is destroyed before the view it was built with, since members
    // are destroyed in reverse order of declaration.
    std::unique_ptr<launcher::CDownloaderController> controller_;
};

TEST_F(DownloaderControllerTest, DownloadsTheListAndLaunchesTheInstaller) {
    ServeGame();
    // Yes only to the completion question; every other box is answered OK.
    view_.answer = [](const std::string& text, MessageButtons) {
        return text == text::kCompleteQuestion ? MessageAnswer::kYes : MessageAnswer::kOk;
    };
    Start();
    ASSERT_TRUE(ReachReady());
    ASSERT_FALSE(view_.quit) << testing::PrintToString(view_.Texts());
    EXPECT_EQ(view_.title, "Halvard2");
    // With mode "2" the high-speed box starts checked.
    EXPECT_TRUE(view_.checked[Control::HighSpeed]);
    ASSERT_EQ(view_.skins.size(), 1u);
    // The skin is unpacked into a folder named after the game inside the configured directory.
    EXPECT_EQ(view_.skins[0].folder, dir_.Path() + "halvard2/");
    EXPECT_EQ(view_.skins[0].entries, (std::vector<std::string>{"bk_main.jpg", "btn_start.jpg"}));
    EXPECT_EQ(tvxtest::ReadFile(dir_.Path() + "halvard2/bk_main.jpg"), "picture bk_main.jpg");
    // All three list lines count as URLs, the one ending in "\r\n" included.
    EXPECT_EQ(controller_->Urls().size(), 3u);
    EXPECT_TRUE(view_.enabled[Control::Start]);
    EXPECT_FALSE(view_.enabled[Control::Stop]);
    EXPECT_FALSE(view_.enabled[Control::Run]);

    // The status strings are only meaningful after the first refresh, so the test waits for one
    // before reading them.
    ASSERT_TRUE(view_.PumpUntil([this] { return view_.refreshes > 0; }));
    EXPECT_EQ(view_.strings.currentFile, "[1/3]a.bin");
    // 2 × 307200 data bytes plus the installer script; sizeof counts the string's terminating NUL,
    // hence the -1.
    EXPECT_EQ(view_.strings.total, launcher::SizeText(2 * 300 * 1024 + sizeof kInstaller - 1));
    EXPECT_EQ(view_.strings.received, "0 Bytes");
    EXPECT_EQ(view_.strings.speed, "0 Bytes/Sec");
    EXPECT_EQ(view_.strings.elapsedTime, "00:00:00");
    EXPECT_EQ(view_.strings.percent, "0%");
    EXPECT_EQ(view_.strings.folder, Folder());

    controller_->OnCommand(Control::Start);
    EXPECT_TRUE(controller_->HasJob());
    EXPECT_FALSE(view_.enabled[Control::Start]);
    EXPECT_TRUE(view_.enabled[Control::Stop]);
    // Yes to the completion question starts the installer, and the launcher asks to quit after
    // that; this wait covers the whole download.
    ASSERT_TRUE(view_.PumpUntil([this] { return view_.quit.load(); }))
        << testing::PrintToString(view_.Texts());

    EXPECT_EQ(view_.Texts(), std::vector<std::string>{text::kCompleteQuestion});
    EXPECT_TRUE(controller_->Finished());
    EXPECT_TRUE(controller_->Installing());
    // The installer start showed the wait dialog once.
    EXPECT_EQ(view_.waitDialogs, 1);
    EXPECT_EQ(view_.strings.notice, text::kInstallNotice);
    EXPECT_EQ(view_.progress, 100);
    EXPECT_EQ(controller_->InstallerPath(), Folder() + "Setup.EXE");
    for (const char* name : {"a.bin", "b.bin"})
        EXPECT_TRUE(tvxtest::ReadFile(Folder() + name) ==
                    tvxtest::ReadFile(server_.PathOf(std::string("fullinst/") + name)))
            << name;
    // The installer runs on its own, so its mark is polled for at most 100 × 50 ms, about five
    // seconds.
    controller_->OnDestroy();
    for (int i = 0; i < 100 && !platform::PathExists(Folder() + "mark"); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(tvxtest::ReadFile(Folder() + "mark"), "installed\n");
}

// Run before the download is complete only says so. After completion the default answer declines
// the question, the Run button then starts the installer, and while installing the Close button
// only warns but the system's close request closes the window.
TEST_F(DownloaderControllerTest, CloseWhileInstallingStaysForTheButtonAndClosesForTheSystem) {
    ServeGame(20 * 1024);
    Start();
    ASSERT_TRUE(ReachReady());
    controller_->OnCommand(Control::Run);
    EXPECT_EQ(view_.Texts(), std::vector<std::string>{text::kNotComplete});
    controller_->OnCommand(Control::Start);
    // No to the completion question: the run button starts the installer.
    ASSERT_TRUE(view_.PumpUntil([this] { return controller_->Finished(); }));
    EXPECT_TRUE(view_.enabled[Control::Run]);
    EXPECT_FALSE(view_.enabled[Control::Start]);
    EXPECT_FALSE(view_.enabled[Control::FolderButton]);
    controller_->OnCommand(Control::Run);
    ASSERT_TRUE(controller_->Installing());
    EXPECT_FALSE(view_.enabled[Control::Run]);

    // Cleared so that the next check sees only the box shown by the Close button.
    view_.boxes.clear();
    controller_->OnCommand(Control::Close);
    EXPECT_EQ(view_.Texts(), std::vector<std::string>{text::kInstalling});
    EXPECT_FALSE(view_.closed);
    controller_->OnCloseRequest();
    EXPECT_TRUE(view_.closed);
    // The system's close request added no box of its own.
    EXPECT_EQ(view_.boxes.size(), 1u);
    // The posted installer start still runs and ends with the quit request.
    ASSERT_TRUE(view_.PumpUntil([this] { return view_.quit.load(); }));
}

// 4 MiB is large enough for the job to still be running when Close and Stop are pressed. The
// view's default answer keeps the job both times; with Yes, the system's close request removes the
// job and closes the window.
TEST_F(DownloaderControllerTest, CloseAndStopWithAJobAskFirst) {
    ServeGame(4 * 1024 * 1024);
    Start();
    ASSERT_TRUE(ReachReady());
    // Without a job, Stop neither asks nor shows anything.
    controller_->OnCommand(Control::Stop);  // no job: nothing
    EXPECT_TRUE(view_.boxes.empty());
    controller_->OnCommand(Control::Start);
    ASSERT_TRUE(controller_->HasJob());
    const std::string closeQuestion =
        "창을 닫으시면 Halvard2의 다운로드가 중지됩니다.\n지금 창을 닫으시겠습니까?";
    controller_->OnCommand(Control::Close);  // No keeps it
    controller_->OnCommand(Control::Stop);   // No keeps it running
    EXPECT_EQ(view_.Texts(), (std::vector<std::string>{closeQuestion, text::kStopQuestion}));
    EXPECT_TRUE(controller_->HasJob());
    EXPECT_FALSE(view_.closed);
    view_.answer = [](const std::string&, MessageButtons) { return MessageAnswer::kYes; };
    controller_->OnCloseRequest();
    EXPECT_FALSE(controller_->HasJob());
    EXPECT_TRUE(view_.closed);
}

TEST_F(DownloaderControllerTest, ListFailuresEndTheLauncher) {
    // Pads a URL on the test server with 'a's to exactly 1023 bytes: if Url("x") is 40 bytes long,
    // 983 are added. The 1023-byte line is accepted, and the 1024-byte line below is refused as a
    // bad URL.
    const std::string url1023 = Url("x") + std::string(1023 - Url("x").size(), 'a');
    const struct {
        const char* name;
        std::string list;  // empty: not served
        std::string firstBox;
        size_t urls;
    } cases[] = {
        {"missing", "", text::kListFailed, 0},
        {"only line ends", "\r\n\n\r\n", text::kListFailed, 0},
        {"1024-byte line", std::string(1024, 'u') + "\n", text::kBadUrl, 0},
        // Accepted, then the size check of a URL that names nothing fails.
        {"1023-byte line", url1023 + "\n", text::kSizeCheckFailed, 1},
    };
    // Each case is served under its own name, except "missing", which is never written, so the
    // server has no such file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.list.empty()) {
            ASSERT_TRUE(server_.WriteFile(std::string("fullinst/") + c.name, c.list));
        }
        // The view's boxes and quit flag are reset so that each case is judged on its own.
        view_.boxes.clear();
        view_.quit = false;
        Start(Url(c.name));
        ASSERT_TRUE(view_.PumpUntil([this] { return view_.quit.load(); }));
        ASSERT_FALSE(view_.boxes.empty());
        EXPECT_EQ(view_.boxes[0].text, c.firstBox);
        EXPECT_EQ(view_.boxes[0].caption, "Halvard2");
        EXPECT_EQ(controller_->Urls().size(), c.urls);
        EXPECT_FALSE(controller_->SkinApplied());
        // Each case's controller is ended and released before the next Start makes a new one.
        controller_->OnDestroy();
        controller_.reset();
    }
}

// First a list whose only URL names no file, which fails the size check. Then a complete game
// whose skin archive was deleted, which fails at the skin; neither reaches a skin in the view.
TEST_F(DownloaderControllerTest, SizeCheckAndSkinFailuresEndTheLauncher) {
    ASSERT_TRUE(server_.WriteFile("fullinst/nothing.txt", Url("missing.bin") + "\n"));
    Start(Url("nothing.txt"));
    ASSERT_TRUE(view_.PumpUntil([this] { return view_.quit.load(); }));
    EXPECT_EQ(view_.Texts(), std::vector<std::string>{text::kSizeCheckFailed});
    controller_->OnDestroy();
    controller_.reset();

    ServeGame(1024);
    ASSERT_TRUE(platform::RemoveFile(server_.PathOf("fullinst/img.zip")));
    view_.boxes.clear();
    view_.quit = false;
    Start();
    ASSERT_TRUE(view_.PumpUntil([this] { return view_.quit.load(); }));
    EXPECT_EQ(view_.Texts(), std::vector<std::string>{text::kSkinFailed});
    EXPECT_FALSE(controller_->SkinApplied());
    EXPECT_TRUE(view_.skins.empty());
}

// Free space as the test says; the download folder's disk is "full" until
// the test makes room.
std::atomic<int64_t> gFreeBytes{0};
// Ignores the path asked about and returns what the test set. gFreeBytes is atomic, so the value
// written in an answer callback is read without a data race wherever the probe is called.
int64_t FreeBytesNow(const std::string&) {
    return gFreeBytes;
}

// With nginx's limit_rate 256k, a 2 MiB file takes about eight seconds to serve at 256 KiB/s,
// which keeps the download running while the disk check is answered.
class SlowControllerTest : public DownloaderControllerTest {
  protected:
    SlowControllerTest() : DownloaderControllerTest("limit_rate 256k;") {}
};

// Free space is zero from the start. The first Retry asks again with the same text, Cancel leaves
// no job, and a later Start runs the check again; once the answer makes room, Retry starts a job.
TEST_F(SlowControllerTest, DiskFullAsksRetryOrCancelAndTheNextStartChecksAgain) {
    ServeGame(2 * 1024 * 1024);
    Start();
    ASSERT_TRUE(ReachReady());
    gFreeBytes = 0;
    platform::SetFreeBytesProbe(&FreeBytesNow);
    int asked = 0;
    // Only the Retry/Cancel question counts: Retry the first time and Cancel the second. Any other
    // box gets OK.
    view_.answer = [&asked](const std::string&, MessageButtons buttons) {
        if (buttons != MessageButtons::kRetryCancel)
            return MessageAnswer::kOk;
        return ++asked == 1 ? MessageAnswer::kRetry : MessageAnswer::kCancel;
    };
    controller_->OnCommand(Control::Start);
    ASSERT_TRUE(view_.PumpUntil([&] { return asked == 2; }));
    ASSERT_GE(view_.boxes.size(), 2u);
    // The message starts with this text naming the folder; rfind(prefix, 0) == 0 tests that the
    // text starts with the prefix.
    const std::string prefix = "해당 디스크(" + Folder() + ")의 공간이 부족(";
    EXPECT_EQ(view_.boxes[0].text.rfind(prefix, 0), 0u) << view_.boxes[0].text;
    EXPECT_EQ(view_.boxes[0].text, view_.boxes[1].text);
    EXPECT_FALSE(controller_->HasJob());
    EXPECT_TRUE(view_.enabled[Control::Start]);

    // The next start checks again; Retry once there is room starts anew.
    bool madeRoom = false;
    // Any box, not only the Retry/Cancel one, sets the free space to 2^40 bytes (1 TiB) before
    // answering Retry, so the retried check passes.
    view_.answer = [&](const std::string&, MessageButtons buttons) {
        if (buttons == MessageButtons::kRetryCancel)
            madeRoom = true;
        gFreeBytes = int64_t{1} << 40;
        return MessageAnswer::kRetry;
    };
    controller_->OnCommand(Control::Start);
    ASSERT_TRUE(view_.PumpUntil([&] { return madeRoom && controller_->HasJob(); }));
    // One box more than the two from the first round: the check was asked once and then passed.
    EXPECT_EQ(view_.boxes.size(), 3u);
    EXPECT_EQ(view_.boxes[2].text, view_.boxes[0].text);
}

// A direct downloader the test drives: the job's status and events come from
// the test, the rest of the library is real.
class DrivenDownloader final : public CJobDownloader {
  public:
    using CJobDownloader::CJobDownloader;
    using CJobDownloader::QueueJobMessage;
    using CJobDownloader::ReportFileDone;
    using CJobDownloader::SetJobStatus;
    // Each Answer call adds its (resume, remember) pair here; the test reads the vector under the
    // manager's lock.
    std::vector<std::pair<int, int>> answers;
    // What starting a job answers: a test sets a failure to have the start
    // refused.
    ResultCode beginResult = tarvo::result::kSuccess;

  protected:
    // Starting a job returns only beginResult; End and Tick do nothing, so a job changes only
    // through the status, messages and file reports the test sets.
    ResultCode Begin(CJob*) override { return beginResult; }
    void End(CJob*) override {}
    void Tick(CJob*) override {}
    // Records the answer and reports success, so the job continues as if the answer had been
    // taken.
    ResultCode Answer(CJob*, uint8_t resume, uint8_t remember) override {
        answers.emplace_back(resume, remember);
        return tarvo::result::kSuccess;
    }
};

// The direct downloader is replaced under the manager's lock before Start, so the new job goes to
// the driven one. The first resume question is asked in a dialog. Once progress has been seen, the
// next question is answered at once with resume 1. A job-size event clears that, and the dialog is
// shown again.
TEST_F(DownloaderControllerTest, ProgressShowsTheStatusAndResumeIsAnsweredOnceProgressWasSeen) {
    ServeGame(1024);
    Start();
    ASSERT_TRUE(ReachReady());
    CJobManager& manager = *CDownloadLibThread::Instance()->Manager();
    DrivenDownloader* driven = nullptr;
    {
        std::lock_guard guard(manager.Lock());
        auto downloader = std::make_unique<DrivenDownloader>(&manager, manager.LockRef());
        driven = downloader.get();
        manager.SetDirectDownloader(std::move(downloader));
    }
    controller_->OnCommand(Control::Start);
    const JobHandle job = controller_->Job();
    ASSERT_NE(job, 0u);
    const auto event = [&](int32_t code) {
        controller_->HandleMessage(launcher::kLibraryMessage, static_cast<uintptr_t>(code), job);
    };

    // Before any progress the user is asked.
    view_.resumeAnswer = {0, 1};
    event(tarvo::event::kResumeQuestion);
    EXPECT_EQ(view_.resumeDialogs, 1);

    JobStatus status{};
    status.total = 3 * 1024 * 1024;
    status.downloaded = 1024 * 1024;
    status.speed = 2048;
    // 61 seconds are shown as 00:01:01.
    status.elapsed = 61;
    // 25 h 3 min, that is 90180 s; the expected text keeps only 1 of the 25 hours.
    status.remaining = 25 * 3600 + 3 * 60;
    status.percent = 33;
    {
        std::lock_guard guard(manager.Lock());
        driven->SetJobStatus(manager.FindJob(job), status);
    }
    event(tarvo::event::kJobProgress);
    ASSERT_TRUE(view_.PumpUntil([this] { return view_.strings.percent == "33%"; }));
    EXPECT_EQ(view_.strings.remainingTime, "01:03:00");
    EXPECT_EQ(view_.strings.elapsedTime, "00:01:01");
    EXPECT_EQ(view_.strings.received, "1.00 MB");
    EXPECT_EQ(view_.strings.total, "3.00 MB");
    // 2048 bytes a second are shown as 2.00 KB/Sec, just as 1048576 bytes are shown as 1.00 MB.
    EXPECT_EQ(view_.strings.speed, "2.00 KB/Sec");
    EXPECT_EQ(view_.progress, 33);

    // Progress was seen: answered at once, continue for every file.
    event(tarvo::event::kResumeQuestion);
    EXPECT_EQ(view_.resumeDialogs, 1);
    // A job-size event clears it: the user is asked again.
    event(tarvo::event::kJobSize);
    event(tarvo::event::kResumeQuestion);
    EXPECT_EQ(view_.resumeDialogs, 2);
    // The answers are recorded on the library's side, so they are read under its lock while the
    // view keeps pumping.
    ASSERT_TRUE(view_.PumpUntil([&] {
        std::lock_guard guard(manager.Lock());
        return driven->answers.size() == 3;
    }));
    // The dialog, the immediate resume, then the dialog again.
    EXPECT_EQ(driven->answers, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {0, 1}}));
    EXPECT_TRUE(view_.boxes.empty()) << testing::PrintToString(view_.Texts());
}

// The controller at Ready with a driven downloader in place of the direct
// one: the test makes the library's events, the controller reacts as the
// user sees it.
class DrivenControllerTest : public DownloaderControllerTest {
  protected:
    // An optional list overwrites the filelist.txt written by ServeGame, and the mode is set, both
    // before Start reads them. The downloader is replaced only after the first refresh, so the
    // list, size and skin steps ran against the real one.
    void ReachDrivenReady(const std::string& mode = "2", const std::string& list = {}) {
        ServeGame(1024);
        if (!list.empty()) {
            ASSERT_TRUE(server_.WriteFile("fullinst/filelist.txt", list));
        }
        mode_ = mode;
        Start();
        ASSERT_TRUE(ReachReady());
        ASSERT_TRUE(view_.PumpUntil([this] { return view_.refreshes > 0; }));
        CJobManager& manager = Manager();
        std::lock_guard guard(manager.Lock());
        auto downloader = std::make_unique<DrivenDownloader>(&manager, manager.LockRef());
        driven_ = downloader.get();
        manager.SetDirectDownloader(std::move(downloader));
    }
    static CJobManager& Manager() { return *CDownloadLibThread::Instance()->Manager(); }
    // The library raises the event; the controller handles it from its queue.
    void Raise(int32_t code) {
        controller_->HandleMessage(launcher::kLibraryMessage, static_cast<uintptr_t>(code),
                                   controller_->Job());
    }
    // The message's event is posted to the view and handled like any other.
    void QueueMessage(int32_t code) {
        {
            std::lock_guard guard(Manager().Lock());
            driven_->QueueJobMessage(Manager().FindJob(controller_->Job()), code, nullptr);
        }
        view_.PumpPending();
    }
    // With a total of 100, the downloaded count equals the percent; 4096 bytes a second are shown
    // as 4.00 KB/Sec.
    void Progress(int32_t percent) {
        JobStatus status{};
        status.total = 100;
        status.downloaded = percent;
        status.speed = 4096;
        status.percent = percent;
        {
            std::lock_guard guard(Manager().Lock());
            driven_->SetJobStatus(Manager().FindJob(controller_->Job()), status);
        }
        Raise(tarvo::event::kJobProgress);
        view_.PumpPending();
    }
    // Reports the file as finished at its path in the download folder, with the URL it came from.
    void FileDone(const std::string& name) {
        {
            std::lock_guard guard(Manager().Lock());
            driven_->ReportFileDone(Manager().FindJob(controller_->Job()),
                                    (Folder() + name).c_str(), nullptr, Url(name).c_str());
        }
        view_.PumpPending();
    }

    DrivenDownloader* driven_ = nullptr;
};

// Each job message shows one OK box with the game's title as its caption and leaves the same job
// in place.
TEST_F(DrivenControllerTest, JobMessagesShowTheirBoxesAndKeepTheJob) {
    ReachDrivenReady();
    controller_->OnCommand(Control::Start);
    ASSERT_TRUE(controller_->HasJob());
    const JobHandle job = controller_->Job();
    const struct {
        int32_t code;
        std::string text;
    } cases[] = {
        {tarvo::message::kNetworkDown, text::kNetworkDown},
        {tarvo::message::kNetworkBack, text::kNetworkBack},
        {tarvo::message::kDownloadFailed,
         "Halvard2 다운로드를 실패 했습니다.\n잠시 후에 다시 시도해 주십시요."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        view_.boxes.clear();
        QueueMessage(c.code);
        ASSERT_EQ(view_.boxes.size(), 1u);
        EXPECT_EQ(view_.boxes[0].text, c.text);
        EXPECT_EQ(view_.boxes[0].caption, "Halvard2");
        EXPECT_EQ(view_.boxes[0].buttons, MessageButtons::kOk);
        EXPECT_EQ(controller_->Job(), job);
    }
}

// The first Retry/Cancel box raises a second job-message event while it is still open. asked stays
// 1, so that event opened no second question, and Cancel leaves the job stopped.
TEST_F(DrivenControllerTest, DiskFullAsAJobMessageStopsAndAsksOnce) {
    ReachDrivenReady();
    controller_->OnCommand(Control::Start);
    const JobHandle job = controller_->Job();
    int asked = 0;
    view_.answer = [&](const std::string&, MessageButtons buttons) {
        if (buttons == MessageButtons::kRetryCancel && ++asked == 1) {
            // A second report while the box is up opens no second loop.
            controller_->HandleMessage(launcher::kLibraryMessage, tarvo::event::kJobMessage, job);
        }
        return MessageAnswer::kCancel;
    };
    QueueMessage(tarvo::message::kDiskFull);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].text.rfind("해당 디스크(" + Folder() + ")의 공간이 부족(", 0), 0u)
        << view_.boxes[0].text;
    // The job was stopped before the question; Cancel leaves it stopped.
    EXPECT_FALSE(controller_->HasJob());
    EXPECT_TRUE(view_.enabled[Control::Start]);
}

// Each finished file moves the label to the next one in the list, and the last label stays. The
// installer is the most recently finished .exe, matched without regard to case, and a data file
// keeps the installer unchanged.
TEST_F(DrivenControllerTest, EachCompletedFileStepsTheLabelAndTheLastInstallerWins) {
    // Two installers and a data file: both .exe files qualify, the last wins.
    ASSERT_TRUE(server_.WriteFile("fullinst/a.exe", "a"));
    ASSERT_TRUE(server_.WriteFile("fullinst/b.EXE", "b"));
    ASSERT_TRUE(server_.WriteFile("fullinst/c.bin", "c"));
    ReachDrivenReady("2", Url("a.exe") + "\n" + Url("b.EXE") + "\n" + Url("c.bin") + "\n");
    EXPECT_EQ(view_.strings.currentFile, "[1/3]a.exe");
    controller_->OnCommand(Control::Start);
    const struct {
        const char* name;
        const char* label;
        const char* installer;
    } cases[] = {
        {"a.exe", "[2/3]b.EXE", "a.exe"},
        {"b.EXE", "[3/3]c.bin", "b.EXE"},
        // The last file: nothing further to name, and it is no installer.
        {"c.bin", "[3/3]c.bin", "b.EXE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileDone(c.name);
        EXPECT_EQ(view_.strings.currentFile, c.label);
        EXPECT_EQ(controller_->InstallerPath(), Folder() + c.installer);
    }
}

// After progress, a resume question is answered without a dialog. Yes to Stop removes the job, so
// the library no longer reports its progress, and pumping resets the speed to zero. A new job
// starts without seen progress and is asked again.
TEST_F(DrivenControllerTest, StopWithYesRemovesTheJobAndTheNextResumeIsAskedAgain) {
    ReachDrivenReady();
    view_.resumeAnswer = {1, 1};
    controller_->OnCommand(Control::Start);
    const JobHandle job = controller_->Job();
    Progress(40);
    EXPECT_EQ(view_.strings.percent, "40%");
    EXPECT_EQ(view_.strings.speed, "4.00 KB/Sec");
    Raise(tarvo::event::kResumeQuestion);
    EXPECT_EQ(view_.resumeDialogs, 0);  // answered at once after progress

    view_.answer = [](const std::string&, MessageButtons) { return MessageAnswer::kYes; };
    controller_->OnCommand(Control::Stop);
    EXPECT_EQ(view_.Texts(), std::vector<std::string>{text::kStopQuestion});
    EXPECT_FALSE(controller_->HasJob());
    JobStatus status{};
    EXPECT_NE(TarvoLib_GetJobProgress(job, &status), tarvo::result::kSuccess);
    view_.PumpPending();
    EXPECT_EQ(view_.strings.speed, "0 Bytes/Sec");
    EXPECT_TRUE(view_.enabled[Control::Start]);
    EXPECT_FALSE(view_.enabled[Control::Stop]);
    EXPECT_TRUE(view_.enabled[Control::FolderButton]);

    controller_->OnCommand(Control::Start);
    ASSERT_TRUE(controller_->HasJob());
    Raise(tarvo::event::kResumeQuestion);
    EXPECT_EQ(view_.resumeDialogs, 1);
}

// With no job, the folder button takes the browsed folder. Start records it in the ini file as
// "halvard2=<folder>", and while a job runs the button changes nothing.
TEST_F(DrivenControllerTest, TheFolderButtonWorksOnlyWithoutAJobAndTheFolderIsWrittenAtStart) {
    ReachDrivenReady();
    const std::string chosen = dir_.Path() + "chosen/";
    ASSERT_TRUE(platform::MakeDirectory(chosen));
    view_.browsed = chosen;
    controller_->OnCommand(Control::FolderButton);
    ASSERT_EQ(view_.strings.folder, chosen) << testing::PrintToString(view_.Texts());

    controller_->OnCommand(Control::Start);
    EXPECT_NE(tvxtest::ReadFile(launcher::DownloadPathIniPath()).find("halvard2=" + chosen),
              std::string::npos)
        << tvxtest::ReadFile(launcher::DownloadPathIniPath());
    // With a job the button does nothing.
    view_.browsed = dir_.Path();
    controller_->OnCommand(Control::FolderButton);
    EXPECT_EQ(view_.strings.folder, chosen);
}

// The default folder was never chosen, so the start checks it: open to
// every user it is refused with the folder message and no job is made; made
// sticky (others can add names but never touch the user's) it is used.
TEST_F(DrivenControllerTest, StartInAFolderAnotherUserCanWriteIsRefused) {
    // Mode 0777 lets every user write to the folder, so Start refuses it; 01777 adds the sticky
    // bit, and the same folder is then accepted.
    ReachDrivenReady();
    ASSERT_TRUE(platform::MakeDirectoryPath(Folder(), 0755));
    ASSERT_EQ(::chmod(Folder().c_str(), 0777), 0);
    controller_->OnCommand(Control::Start);
    EXPECT_FALSE(controller_->HasJob());
    EXPECT_EQ(view_.Texts(), std::vector<std::string>{launcher::kSharedPathText});
    EXPECT_TRUE(view_.enabled[Control::Start]);
    EXPECT_TRUE(view_.enabled[Control::FolderButton]);

    ASSERT_EQ(::chmod(Folder().c_str(), 01777), 0);
    view_.boxes.clear();
    controller_->OnCommand(Control::Start);
    EXPECT_TRUE(controller_->HasJob());
    EXPECT_TRUE(view_.boxes.empty()) << testing::PrintToString(view_.Texts());
}

// A library that can no longer make a job (here: ended under the window)
// gives no handle: the user is told the download failed, nothing is added to
// a job that does not exist, the folder is not recorded as used, and start
// stays possible.
TEST_F(DrivenControllerTest, AJobTheLibraryCannotCreateIsReportedAndNothingStarts) {
    ReachDrivenReady();
    const std::string chosen = dir_.Path() + "never-used/";
    ASSERT_TRUE(platform::MakeDirectory(chosen));
    view_.browsed = chosen;
    controller_->OnCommand(Control::FolderButton);
    ASSERT_EQ(view_.strings.folder, chosen);
    // The library is ended under the open window; its result does not matter here.
    static_cast<void>(TarvoLib_Finalize());

    view_.checked[Control::Agreement] = true;
    controller_->OnCommand(Control::Start);
    EXPECT_EQ(view_.Texts(),
              std::vector<std::string>{
                  "Halvard2 다운로드를 실패 했습니다.\n잠시 후에 다시 시도해 주십시요."});
    EXPECT_FALSE(controller_->HasJob());
    EXPECT_EQ(controller_->CurrentPhase(), launcher::Phase::kReady);
    EXPECT_TRUE(view_.enabled[Control::Start]);
    EXPECT_FALSE(view_.enabled[Control::Stop]);
    EXPECT_TRUE(view_.enabled[Control::FolderButton]);
    // The folder chosen earlier is not in the ini file, because no job used it.
    EXPECT_EQ(tvxtest::ReadFile(launcher::DownloadPathIniPath()).find(chosen), std::string::npos);
}

// A job the library made but will not start would show a download that
// never moves: the job is removed, the user is told the download failed, and
// start stays possible and works once the library starts jobs again.
TEST_F(DrivenControllerTest, AJobTheLibraryCannotStartIsRemovedAndReported) {
    // Begin is made to fail under the manager's lock. The job is removed, leaving no job in the
    // manager. Resetting beginResult lets the next Start create and start a job.
    ReachDrivenReady();
    {
        std::lock_guard guard(Manager().Lock());
        driven_->beginResult = tarvo::result::kNotReady;
    }
    controller_->OnCommand(Control::Start);
    EXPECT_EQ(view_.Texts(),
              std::vector<std::string>{
                  "Halvard2 다운로드를 실패 했습니다.\n잠시 후에 다시 시도해 주십시요."});
    EXPECT_FALSE(controller_->HasJob());
    EXPECT_EQ(controller_->CurrentPhase(), launcher::Phase::kReady);
    EXPECT_TRUE(view_.enabled[Control::Start]);
    EXPECT_FALSE(view_.enabled[Control::Stop]);
    {
        std::lock_guard guard(Manager().Lock());
        EXPECT_EQ(Manager().JobCount(), 0u);
        driven_->beginResult = tarvo::result::kSuccess;
    }

    view_.boxes.clear();
    controller_->OnCommand(Control::Start);
    EXPECT_TRUE(controller_->HasJob());
    EXPECT_EQ(controller_->CurrentPhase(), launcher::Phase::kDownloading);
    EXPECT_TRUE(view_.boxes.empty()) << testing::PrintToString(view_.Texts());
}

// Mode "2" gives the job the peer flag 1; mode "1", or Yes after unchecking the high-speed box,
// gives 0.
TEST_F(DrivenControllerTest, ModeOneOrYesInTheHighSpeedBoxStartsWithoutPeers) {
    const struct {
        const char* name;
        std::string mode;
        bool answerYes;  // unchecks the high-speed box and answers its question
        int32_t peerFlag;
    } cases[] = {
        {"high speed", "2", false, 1},
        {"built-in mode 1", "1", false, 0},
        {"Yes in the high-speed box", "2", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's controller is ended before ReachDrivenReady builds a new one.
        if (controller_) {
            controller_->OnDestroy();
            controller_.reset();
        }
        ReachDrivenReady(c.mode);
        if (c.answerYes) {
            view_.answer = [](const std::string&, MessageButtons) { return MessageAnswer::kYes; };
            view_.checked[Control::HighSpeed] = false;
            controller_->OnCommand(Control::HighSpeed);
            view_.answer = nullptr;
        }
        controller_->OnCommand(Control::Start);
        // The lock is held while the job is looked up and read.
        std::lock_guard guard(Manager().Lock());
        const CJob* job = Manager().FindJob(controller_->Job());
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->Mode(), c.peerFlag);
    }
}

// The list and the skin have already arrived; a further data-complete event applies no second
// skin, leaves the URLs as they were, and shows nothing.
TEST_F(DrivenControllerTest, AThirdDataEventIsIgnored) {
    ReachDrivenReady();
    const std::vector<std::string> urls = controller_->Urls();
    view_.boxes.clear();
    Raise(tarvo::event::kDataComplete);
    EXPECT_EQ(view_.skins.size(), 1u);
    EXPECT_EQ(controller_->Urls(), urls);
    EXPECT_TRUE(view_.boxes.empty());
    EXPECT_FALSE(view_.quit);
}

// A controller that was never initialised. Unchecking the box asks the question; the default
// answer checks it again and keeps mode "2", while Yes leaves it unchecked with mode "1". Both
// clicks asked the same question.
TEST(DownloaderControllerAlone, HighSpeedBoxAndTheStartBeforeAgreement) {
    tvxtest::ScriptedView view;
    launcher::DownloaderConfig config;
    config.gameTitle = "Halvard2";
    launcher::CDownloaderController controller(view, config);
    view.controller = &controller;
    // The click has unchecked the box; No checks it again.
    view.checked[Control::HighSpeed] = false;
    controller.OnCommand(Control::HighSpeed);
    EXPECT_TRUE(view.checked[Control::HighSpeed]);
    EXPECT_EQ(controller.DownloadMode(), "2");
    view.answer = [](const std::string&, MessageButtons) { return MessageAnswer::kYes; };
    view.checked[Control::HighSpeed] = false;
    controller.OnCommand(Control::HighSpeed);
    EXPECT_FALSE(view.checked[Control::HighSpeed]);
    EXPECT_EQ(controller.DownloadMode(), "1");
    EXPECT_EQ(view.Texts(), std::vector<std::string>(2, text::kHighSpeedQuestion));

    view.boxes.clear();
    // Start without the agreement box checked only shows the agreement message.
    controller.OnCommand(Control::Start);  // agreement not checked
    EXPECT_EQ(view.Texts(), std::vector<std::string>{text::kAgreementNeeded});
    controller.OnDestroy();
}

// With no skin URL, OnInitialise shows the message and quits before the library thread is created,
// so Instance() stays null.
TEST(DownloaderControllerAlone, EmptySkinUrlQuitsAtOnce) {
    tvxtest::ScriptedView view;
    launcher::DownloaderConfig config;
    config.gameTitle = "Halvard2";
    config.fileListUrl = "http://127.0.0.1:1/fullinst/filelist.txt";
    launcher::CDownloaderController controller(view, config);
    controller.OnInitialise();
    EXPECT_EQ(view.Texts(), std::vector<std::string>{text::kSkinUrlMissing});
    EXPECT_TRUE(view.quit);
    EXPECT_EQ(CDownloadLibThread::Instance(), nullptr);
}

// A library that will not start (here: already started by someone else)
// leaves nothing to wait for: the launcher ends after the message instead of
// staying as an invisible window.
TEST(DownloaderControllerAlone, FailedInitialisationQuits) {
    platform::QueueMessageTarget other;
    ASSERT_EQ(TarvoLib_Initialize(&other, nullptr, 0), tarvo::result::kSuccess);
    tvxtest::ScriptedView view;
    launcher::DownloaderConfig config;
    config.gameTitle = "Halvard2";
    config.fileListUrl = "http://127.0.0.1:1/fullinst/filelist.txt";
    config.skinUrl = "http://127.0.0.1:1/fullinst/img.zip";
    {
        launcher::CDownloaderController controller(view, config);
        view.controller = &controller;
        controller.OnInitialise();
        EXPECT_EQ(view.Texts(), std::vector<std::string>{"TarvoLib 초기화 실패."});
        EXPECT_TRUE(view.quit);
    }
    static_cast<void>(TarvoLib_Finalize());
}

}  // namespace
