// The installer is only ever one of the launcher's own job files: a
// completed-file record that names anything else (an engine's detail text may
// name any path) is not taken, and at the end nothing is run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "ControllerHarness.h"
#include "launcher/core/CDownloaderController.h"
#include "launcher/core/DownloaderTexts.h"
#include "launcher/core/FileListText.h"
#include "launcher/core/InstallerLaunch.h"
#include "library/api/CDownloadLibThread.h"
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

using launcher::MessageAnswer;
using launcher::MessageButtons;
namespace text = launcher::text;

// Per these cases, JobFilePath joins the folder and the URL's text after its last slash. A
// trailing separator is not doubled and a missing one is added, and backslashes in the folder come
// out as forward slashes. A URL with no slash is taken whole, so "no-slash" in "/d\game\" gives
// "/d/game/no-slash".
TEST(JobFilePathTest, TheLibrarysNameForAUrlInAFolder) {
    EXPECT_EQ(launcher::JobFilePath("/d/game/", "http://h/x/Setup.exe"), "/d/game/Setup.exe");
    EXPECT_EQ(launcher::JobFilePath("/d/game", "http://h/a.bin"), "/d/game/a.bin");
    EXPECT_EQ(launcher::JobFilePath("/d\\game\\", "no-slash"), "/d/game/no-slash");
}

// A direct downloader the test drives: it holds the job and reports what the
// test tells it to.
class ScriptedDownloader final : public CJobDownloader {
  public:
    using CJobDownloader::CJobDownloader;
    using CJobDownloader::CompleteJob;
    using CJobDownloader::ReportFileDone;
    // The job last handed to Begin, kept so the test can later report a finished file for that
    // same job and complete it. It stays null until the controller starts a download through this
    // downloader.
    CJob* job = nullptr;

  protected:
    // Takes every job at once and transfers nothing, so the job only moves when the test calls
    // ReportFileDone and CompleteJob itself.
    ResultCode Begin(CJob* j) override {
        job = j;
        return tarvo::result::kSuccess;
    }
    void End(CJob*) override {}
    void Tick(CJob*) override {}
};

// An internet probe that always reports a connection, so the controller never stops at its network
// check.
bool NetworkUp() {
    return true;
}

TEST(InstallerChoiceTest, ARecordNamingAPathOutsideTheJobIsNeverRun) {
    platform::SetInternetProbe(&NetworkUp);
    tarvo::SetEnginePathEnabled(false);
    tvxtest::TempDir dir("tvx-choice-");
    tvxtest::NginxServer server;
    ASSERT_TRUE(server.Started()) << server.Error();
    const std::string url = server.HttpUrl("/fullinst/Setup.exe");
    ASSERT_TRUE(server.WriteFile("fullinst/Setup.exe", "#!/bin/sh\n"));
    ASSERT_TRUE(server.WriteFile("fullinst/other.bin", "x"));
    // The served list names the installer and a second file, so the job the controller starts
    // carries two URLs.
    ASSERT_TRUE(server.WriteFile("fullinst/filelist.txt",
                                 url + "\n" + server.HttpUrl("/fullinst/other.bin") + "\n"));
    // Packs bk_main.jpg into a skin package with the system zip tool. The test needs zip on PATH
    // and fails here unless the command exits with 0.
    ASSERT_EQ(std::system(
                  ("cd '" + dir.Path() + "' && echo p > bk_main.jpg && zip -q skin.zip bk_main.jpg")
                      .c_str()),
              0);
    ASSERT_TRUE(server.WriteFile("fullinst/img.zip", tvxtest::ReadFile(dir.Path() + "skin.zip")));
    // Someone else's script, which leaves a mark if it is ever run.
    const std::string stranger = dir.Path() + "elsewhere/Setup.exe";
    ASSERT_TRUE(tvxtest::MakeDirs(dir.Path() + "elsewhere"));
    // If this script is ever started, it touches a file named after itself plus ".ran". The last
    // check looks for that file.
    ASSERT_TRUE(tvxtest::WriteFile(stranger, "#!/bin/sh\ntouch \"$0.ran\"\n"));

    tvxtest::ScriptedView view;
    // Yes to the completion question, OK to any other box, so after the job completes the
    // controller goes on to choose an installer.
    view.answer = [](const std::string& t, MessageButtons) {
        return t == text::kCompleteQuestion ? MessageAnswer::kYes : MessageAnswer::kOk;
    };
    // Unsigned content, as without a key built in.
    const launcher::DownloaderConfig config =
        tvxtest::GameConfig(server.HttpUrl("/fullinst/filelist.txt"),
                            server.HttpUrl("/fullinst/img.zip"), dir.Path(), {});
    launcher::CDownloaderController controller(view, config);
    view.controller = &controller;
    controller.OnInitialise();
    // A quit before the skin is applied means setup failed. The box texts are printed to show why.
    ASSERT_TRUE(view.PumpUntil([&] { return controller.SkinApplied() || view.quit; }));
    ASSERT_FALSE(view.quit) << testing::PrintToString(view.Texts());

    CJobManager& manager = *CDownloadLibThread::Instance()->Manager();
    ScriptedDownloader* direct = nullptr;
    {
        // The direct downloader is swapped under the manager's lock, and the manager owns it
        // afterwards; only the raw pointer is kept. This must come before Start so the new job
        // reaches the scripted downloader.
        std::lock_guard guard(manager.Lock());
        auto owned = std::make_unique<ScriptedDownloader>(&manager, manager.LockRef());
        direct = owned.get();
        manager.SetDirectDownloader(std::move(owned));
    }
    controller.OnCommand(launcher::Control::Start);
    // Start must have called Begin synchronously, since the job is read here without pumping the
    // view.
    ASSERT_NE(direct->job, nullptr);
    const std::string folder = platform::HomeFolder() + "Download/halvard2/";
    // The named file really exists in the job's download folder, so the record cannot be rejected
    // merely as missing.
    ASSERT_TRUE(tvxtest::WriteFile(folder + "Setup.exe", "#!/bin/sh\n"));
    {
        std::lock_guard guard(manager.Lock());
        // The job's own Setup.exe, but with a detail text naming the stranger's.
        direct->ReportFileDone(direct->job, (folder + "Setup.exe").c_str(), stranger.c_str(),
                               url.c_str());
        // The job is completed under the same lock right after the report, so the controller sees
        // the record and the completion together.
        direct->CompleteJob(direct->job, 0, 0);
    }
    ASSERT_TRUE(view.PumpUntil([&] { return view.quit.load(); }))
        << testing::PrintToString(view.Texts());
    // An empty installer path shows the record was refused as a whole: the controller fell back
    // neither to the stranger's path nor to the job's own file named in the record.
    EXPECT_EQ(controller.InstallerPath(), "");
    controller.OnDestroy();
    // Only the question and the missing-installer text for an empty path appear, so no launch was
    // tried with either path.
    EXPECT_EQ(view.Texts(), (std::vector<std::string>{text::kCompleteQuestion,
                                                      launcher::MissingInstallerText("")}));
    EXPECT_FALSE(platform::PathExists(stranger + ".ran"));
    // The probe is reset so later tests in the same process do not inherit the always-connected
    // answer.
    platform::SetInternetProbe(nullptr);
}

}  // namespace
