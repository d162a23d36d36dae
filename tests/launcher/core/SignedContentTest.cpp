// The controller with a publisher key and the real library against nginx:
// a signed game is taken and installed; a list or a file that the
// publisher's signature does not vouch for never is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ControllerHarness.h"
#include "launcher/core/CDownloaderController.h"
#include "launcher/core/DownloaderTexts.h"
#include "launcher/core/SignedFileList.h"
#include "library/api/CDownloadLibThread.h"
#include "library/direct/CPlatFormDownloader.h"
#include "library/direct/CPlatformReporter.h"
#include "library/engine/EnginePathConfig.h"
#include "library/jobs/CJobManager.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/NetworkState.h"
#include "platform/Paths.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"
#include "util/ReleaseMetadata.h"

namespace {

using launcher::Control;
using launcher::MessageAnswer;
using launcher::MessageButtons;
using namespace std::chrono_literals;
namespace text = launcher::text;

bool NetworkUp() {
    return true;
}

// Each test gets its own temporary folder, server and scripted view. The server holds two pattern
// files, the installer script and a zipped skin. The controller is built only by Start, with
// whatever public key publicKey_ holds at that moment.
class SignedContentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetInternetProbe(&NetworkUp);
        tarvo::SetEnginePathEnabled(false);
        ASSERT_TRUE(server_.Started()) << server_.Error();
        ASSERT_TRUE(tvxtest::WriteFile(dir_.Path() + "bk_main.jpg", "picture"));
        // -X leaves extra file attributes out of the package. The skin's bytes are read back from
        // disk both for serving and for hashing into the metadata.
        ASSERT_EQ(
            std::system(("cd '" + dir_.Path() + "' && zip -q -X skin.zip bk_main.jpg").c_str()), 0);
        ASSERT_TRUE(
            server_.WriteFile("fullinst/img.zip", tvxtest::ReadFile(dir_.Path() + "skin.zip")));
        ASSERT_TRUE(server_.WritePatternFile("fullinst/a.bin", 300 * 1024, 1));
        ASSERT_TRUE(server_.WritePatternFile("fullinst/b.bin", 200 * 1024, 2));
        ASSERT_TRUE(server_.WriteFile("fullinst/Setup.EXE", kInstaller));
    }
    // OnDestroy runs only when a test left a controller alive; Stop resets the pointer to avoid
    // destroying it twice.
    void TearDown() override {
        if (controller_)
            controller_->OnDestroy();
        platform::SetInternetProbe(nullptr);
    }

    // The installer writes "installed" into a file named mark beside itself, which shows where it
    // ran and that it ran at all.
    static constexpr char kInstaller[] = "#!/bin/sh\necho installed > \"$(dirname \"$0\")/mark\"\n";

    std::string Url(const std::string& name) const { return server_.HttpUrl("/fullinst/" + name); }
    std::string GameList() const {
        // The first line ends in CRLF and the rest in LF. The signature covers these exact bytes,
        // endings included.
        return Url("a.bin") + "\r\n" + Url("b.bin") + "\n" + Url("Setup.EXE") + "\n";
    }
    // Metadata for the list served as listName, with an entry for every served
    // file it names and for the skin.
    ReleaseMetadata MetadataFor(const std::string& list, uint64_t version = 5,
                                const std::string& listName = "filelist.txt") const {
        // Version defaults to 5, and the metadata expires one hour after now. The target is
        // Url(listName), so another name yields metadata for a different list. File entries are
        // read from the server's disk at call time, so a served file changed afterwards no longer
        // matches.
        ReleaseMetadata metadata;
        metadata.kind = ReleaseKind::kFileList;
        metadata.target = Url(listName);
        metadata.version = version;
        metadata.expires = platform::Clock().CalendarSeconds() + 3600;
        metadata.subjectSha256 = CSha256::Of(list);
        metadata.subjectSize = static_cast<int64_t>(list.size());
        for (const char* name : {"a.bin", "b.bin", "Setup.EXE", "img.zip"}) {
            const std::string bytes =
                tvxtest::ReadFile(server_.PathOf(std::string("fullinst/") + name));
            metadata.files.push_back(
                {Url(name), static_cast<int64_t>(bytes.size()), CSha256::Of(bytes)});
        }
        return metadata;
    }
    void Serve(const std::string& listName, const std::string& list, const std::string& metadata) {
        ASSERT_TRUE(server_.WriteFile("fullinst/" + listName, list));
        const std::string metadataName = "fullinst/" + listName + kReleaseMetadataSuffix;
        // Empty metadata deletes the file, so the server has no metadata for that list at all,
        // rather than an empty one.
        if (metadata.empty()) {
            std::remove(server_.PathOf(metadataName).c_str());
        } else {
            ASSERT_TRUE(server_.WriteFile(metadataName, metadata));
        }
    }

    // A non-empty iniPath_ replaces the default store of accepted versions in dir_.
    void Start(const std::string& listName = "filelist.txt") {
        launcher::DownloaderConfig config =
            tvxtest::GameConfig(Url(listName), Url("img.zip"), dir_.Path(), publicKey_);
        if (!iniPath_.empty())
            config.releaseVersionPath = iniPath_;
        controller_ = std::make_unique<launcher::CDownloaderController>(view_, std::move(config));
        view_.controller = controller_.get();
        controller_->OnInitialise();
        tvxtest::MuteReports();
    }
    // The controller is destroyed and dropped, so the next Start begins with no state from this
    // run.
    void Stop() {
        controller_->OnDestroy();
        controller_.reset();
    }
    // This also returns true when the controller quits, so callers still check view_.quit.
    bool ReachReady() {
        return view_.PumpUntil([this] { return controller_->SkinApplied() || view_.quit; });
    }
    std::string IniPath() const { return dir_.Path() + "ReleaseVersion.ini"; }
    // Where the skin is unpacked: nothing may land there from a refused one.
    bool SkinUnpacked() const { return platform::PathExists(dir_.Path() + "halvard2/bk_main.jpg"); }
    std::string Folder() const { return platform::HomeFolder() + "Download/halvard2/"; }
    // Requests for the file; with ranged set, only the downloads' (they ask
    // for "bytes=0-" and get 206, where the size checks get 200).
    int Requests(const std::string& name, bool ranged = false) const {
        // Counts GET lines for the file in the server's access log. With ranged set, "206 " must
        // follow, so two ranged downloads of b.bin count 2, while 200-status size checks do not
        // count. Without it, every GET counts, whatever its status.
        const std::string log = server_.AccessLog();
        const std::string request =
            "\"GET /fullinst/" + name + " HTTP/1.1\" " + (ranged ? "206 " : "");
        int count = 0;
        for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1))
            ++count;
        return count;
    }

    // publicKey_ is not const so a test can clear it before Start and run without signature
    // checks.
    const std::string privateKey_ = tvxtest::ReadFile(TVX_TEST_PUBLISHER_KEY);
    std::string publicKey_ = tvxtest::ReadFile(TVX_TEST_PUBLISHER_PUB);
    tvxtest::TempDir dir_{"tvx-signed-"};
    tvxtest::NginxServer server_;
    tvxtest::ScriptedView view_;
    std::unique_ptr<launcher::CDownloaderController> controller_;
    // The accepted versions' store when not the default one in dir_.
    std::string iniPath_;
};

TEST_F(SignedContentTest, SignedGameCompletesAndItsInstallerRuns) {
    const std::string list = GameList();
    Serve("filelist.txt", list, SignedReleaseText(MetadataFor(list, 5), privateKey_));
    view_.answer = [](const std::string& text, MessageButtons) {
        return text == text::kCompleteQuestion ? MessageAnswer::kYes : MessageAnswer::kOk;
    };
    Start();
    ASSERT_TRUE(ReachReady());
    ASSERT_FALSE(view_.quit) << testing::PrintToString(view_.Texts());
    ASSERT_NE(controller_->Release(), nullptr);
    EXPECT_EQ(controller_->Release()->version, 5u);
    EXPECT_TRUE(SkinUnpacked());
    // Version 5 is already stored under the list's URL before any download starts.
    EXPECT_EQ(launcher::AcceptedReleaseVersion(IniPath(), Url("filelist.txt")), 5u);

    controller_->OnCommand(Control::Start);
    ASSERT_TRUE(view_.PumpUntil([this] { return view_.quit.load(); }))
        << testing::PrintToString(view_.Texts());
    // The completion question is the only box shown; the yes answer picks the installer in the
    // download folder.
    EXPECT_EQ(view_.Texts(), std::vector<std::string>{text::kCompleteQuestion});
    EXPECT_TRUE(controller_->Finished());
    EXPECT_EQ(controller_->InstallerPath(), Folder() + "Setup.EXE");
    EXPECT_EQ(Requests("a.bin", true), 1);
    controller_->OnDestroy();
    // The installer runs as its own process after OnDestroy, so the test polls for the mark: at
    // most 100 times 50 ms, about five seconds.
    for (int i = 0; i < 100 && !platform::PathExists(Folder() + "mark"); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(tvxtest::ReadFile(Folder() + "mark"), "installed\n");
}

TEST_F(SignedContentTest, OneFlippedByteIsFetchedTwiceThenTheJobFailsAndNothingRuns) {
    const std::string list = GameList();
    Serve("filelist.txt", list, SignedReleaseText(MetadataFor(list), privateKey_));
    // The server's copy changes after signing: one byte in the middle.
    std::string bytes = tvxtest::ReadFile(server_.PathOf("fullinst/b.bin"));
    // The metadata was built before this line, so it holds the unflipped hash. Flipping the lowest
    // bit of the middle byte makes the served b.bin differ from what was signed.
    bytes[bytes.size() / 2] ^= 0x01;
    ASSERT_TRUE(server_.WriteFile("fullinst/b.bin", bytes));
    view_.answer = [](const std::string&, MessageButtons) { return MessageAnswer::kYes; };
    Start();
    ASSERT_TRUE(ReachReady());
    ASSERT_FALSE(view_.quit) << testing::PrintToString(view_.Texts());
    controller_->OnCommand(Control::Start);
    const std::string failed =
        "Halvard2 다운로드를 실패 했습니다.\n잠시 후에 다시 시도해 주십시요.";
    ASSERT_TRUE(view_.PumpUntil([&] {
        for (const auto& box : view_.boxes)
            if (box.text == failed)
                return true;
        return false;
    })) << testing::PrintToString(view_.Texts());
    EXPECT_EQ(Requests("a.bin", true), 1);
    // b.bin is downloaded twice before the job fails. Setup.EXE never has a ranged request, so the
    // failure ended the job before the installer was fetched.
    EXPECT_EQ(Requests("b.bin", true), 2);
    EXPECT_EQ(Requests("Setup.EXE", true), 0);
    EXPECT_FALSE(controller_->Finished());
    EXPECT_FALSE(controller_->Installing());
    // The bad download is removed, not left in the folder.
    EXPECT_FALSE(platform::PathExists(Folder() + "b.bin"));  // never left behind
    EXPECT_FALSE(platform::PathExists(Folder() + "Setup.EXE"));
    EXPECT_FALSE(platform::PathExists(Folder() + "mark"));
}

TEST_F(SignedContentTest, ListsTheSignatureDoesNotVouchForAreRefused) {
    const std::string list = GameList();
    const std::string extra = list + Url("evil.exe") + "\n";
    ASSERT_TRUE(server_.WriteFile("fullinst/evil.exe", "#!/bin/sh\necho owned\n"));
    // These are built for the name "refused", the same list name the loop serves, so only the
    // detail each case changes can cause the refusal.
    ReleaseMetadata older = MetadataFor(list, 4, "refused");
    ReleaseMetadata expired = MetadataFor(list, 9, "refused");
    expired.expires = platform::Clock().CalendarSeconds() - 1;
    // Its subject is the extended list's bytes, but its entries cover only the four fixed names,
    // so evil.exe stays unvouched for.
    ReleaseMetadata withoutEvil = MetadataFor(extra, 9, "refused");

    const struct {
        const char* name;
        std::string list;
        std::string metadata;  // empty: none served
    } cases[] = {
        {"extra URL, metadata of the list without it", extra,
         SignedReleaseText(MetadataFor(list, 9, "refused"), privateKey_)},
        {"extra URL, signed list bytes without its file", extra,
         SignedReleaseText(withoutEvil, privateKey_)},
        {"older release (replay)", list, SignedReleaseText(older, privateKey_)},
        {"expired", list, SignedReleaseText(expired, privateKey_)},
        {"signed with another key", list,
         SignedReleaseText(MetadataFor(list, 9, "refused"), tvxtest::ReadFile(TVX_TEST_OTHER_KEY))},
        {"another list's genuine metadata", list,
         SignedReleaseText(MetadataFor(list, 9, "filelist.txt"), privateKey_)},
        {"no metadata", list, ""},
        {"garbage metadata", list, "<html>not found</html>\n"},
    };
    // A newer release was accepted before: release 4 is a replay.
    ASSERT_TRUE(launcher::StoreAcceptedReleaseVersion(IniPath(), Url("refused"), 5));
    // Each case overwrites the list and its metadata. Boxes and the quit flag are reset so the
    // previous case's refusal does not end the wait at once.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Serve("refused", c.list, c.metadata);
        view_.boxes.clear();
        view_.quit = false;
        Start("refused");
        ASSERT_TRUE(view_.PumpUntil([this] { return view_.quit.load(); }));
        ASSERT_FALSE(view_.boxes.empty());
        EXPECT_EQ(view_.boxes[0].text, text::kListRequestFailed);
        EXPECT_TRUE(controller_->Urls().empty());
        EXPECT_EQ(controller_->Release(), nullptr);
        EXPECT_FALSE(controller_->SkinApplied());
        Stop();
        // No refused case changes the stored version: it stays 5 throughout.
        EXPECT_EQ(launcher::AcceptedReleaseVersion(IniPath(), Url("refused")), 5u);
    }
    // Neither the skin nor evil.exe is ever requested: nothing is fetched until a list is
    // accepted.
    EXPECT_EQ(Requests("img.zip"), 0);
    EXPECT_EQ(Requests("evil.exe"), 0);
}

// Metadata for the version already stored, 5, is accepted again; only an older one counts as a
// replay.
TEST_F(SignedContentTest, SameReleaseAgainIsTakenAndNoKeyMeansUnsignedAsBefore) {
    const std::string list = GameList();
    Serve("filelist.txt", list, SignedReleaseText(MetadataFor(list, 5), privateKey_));
    ASSERT_TRUE(launcher::StoreAcceptedReleaseVersion(IniPath(), Url("filelist.txt"), 5));
    Start();
    ASSERT_TRUE(ReachReady());
    EXPECT_FALSE(view_.quit) << testing::PrintToString(view_.Texts());
    EXPECT_EQ(controller_->Urls().size(), 3u);
    Stop();

    // Without a key, a list with no metadata at all is taken as it is.
    Serve("unsigned", list, "");
    // Cleared before Start, so this controller runs with no key.
    publicKey_.clear();
    Start("unsigned");
    ASSERT_TRUE(ReachReady());
    EXPECT_FALSE(view_.quit) << testing::PrintToString(view_.Texts());
    EXPECT_EQ(controller_->Urls().size(), 3u);
    EXPECT_EQ(controller_->Release(), nullptr);
    // Without a key the metadata file is not even requested.
    EXPECT_EQ(Requests(std::string("unsigned") + kReleaseMetadataSuffix), 0);
}

TEST_F(SignedContentTest, AnotherListsGenuineMetadataNeitherPassesNorBlocksThisListsRelease) {
    // One key signs another product's list (a beta channel, say) as release 150.
    const std::string otherList = Url("evil.exe") + "\n";
    ASSERT_TRUE(server_.WriteFile("fullinst/evil.exe", "#!/bin/sh\necho owned\n"));
    ReleaseMetadata other = MetadataFor(otherList, 150, "beta.txt");
    // 21 is the script's length: "#!/bin/sh\n" is 10 bytes and "echo owned\n" is 11.
    other.files.push_back({Url("evil.exe"), 21, CSha256::Of("#!/bin/sh\necho owned\n")});
    Serve("filelist.txt", otherList, SignedReleaseText(other, privateKey_));
    Start();
    ASSERT_TRUE(view_.PumpUntil([this] { return view_.quit.load(); }));
    EXPECT_EQ(view_.Texts(), std::vector<std::string>{text::kListRequestFailed});
    EXPECT_EQ(controller_->Release(), nullptr);
    EXPECT_EQ(launcher::AcceptedReleaseVersion(IniPath(), Url("filelist.txt")), 0u);
    Stop();

    // This game's own release 100 is still taken afterwards.
    const std::string list = GameList();
    Serve("filelist.txt", list, SignedReleaseText(MetadataFor(list, 100), privateKey_));
    view_.boxes.clear();
    view_.quit = false;
    Start();
    ASSERT_TRUE(ReachReady());
    EXPECT_FALSE(view_.quit) << testing::PrintToString(view_.Texts());
    // Release 100 is taken even though the refused metadata said 150, so that number never reached
    // the store.
    EXPECT_EQ(launcher::AcceptedReleaseVersion(IniPath(), Url("filelist.txt")), 100u);
    EXPECT_EQ(Requests("evil.exe"), 0);
}

TEST_F(SignedContentTest, AVersionThatCannotBeStoredRefusesTheListWithAMessage) {
    const std::string list = GameList();
    Serve("filelist.txt", list, SignedReleaseText(MetadataFor(list), privateKey_));
    // The store's folder is a file: the version cannot be written.
    ASSERT_TRUE(tvxtest::WriteFile(dir_.Path() + "settings", "a file"));
    iniPath_ = dir_.Path() + "settings/ReleaseVersion.ini";
    Start();
    ASSERT_TRUE(view_.PumpUntil([this] { return view_.quit.load(); }));
    EXPECT_EQ(view_.Texts(), std::vector<std::string>{text::kListRequestFailed});
    EXPECT_EQ(controller_->Release(), nullptr);
    EXPECT_TRUE(controller_->Urls().empty());
    EXPECT_EQ(Requests("img.zip"), 0);
}

TEST_F(SignedContentTest, ASkinTheListsMetadataDoesNotVouchForIsNeverUnpacked) {
    const std::string list = GameList();
    ReleaseMetadata withoutSkin = MetadataFor(list);
    // Drops the last entry, img.zip, the fourth of MetadataFor's fixed names.
    withoutSkin.files.pop_back();
    // A hostile server's own window pictures, a valid package.
    ASSERT_TRUE(tvxtest::WriteFile(dir_.Path() + "bk_main.jpg", "other picture"));
    ASSERT_EQ(std::system(("cd '" + dir_.Path() + "' && zip -q -X other.zip bk_main.jpg").c_str()),
              0);
    const struct {
        const char* name;
        std::string metadata;
        std::string skin;  // what the server hands out after signing
    } cases[] = {
        {"unsigned skin", SignedReleaseText(withoutSkin, privateKey_),
         tvxtest::ReadFile(dir_.Path() + "skin.zip")},
        {"another skin", SignedReleaseText(MetadataFor(list), privateKey_),
         tvxtest::ReadFile(dir_.Path() + "other.zip")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Serve("filelist.txt", list, c.metadata);
        ASSERT_TRUE(server_.WriteFile("fullinst/img.zip", c.skin));
        view_.boxes.clear();
        view_.quit = false;
        Start();
        ASSERT_TRUE(view_.PumpUntil([this] { return view_.quit.load(); }));
        EXPECT_EQ(view_.Texts(), std::vector<std::string>{text::kSkinFailed});
        EXPECT_FALSE(controller_->SkinApplied());
        EXPECT_TRUE(view_.skins.empty());
        EXPECT_FALSE(SkinUnpacked());
        Stop();
    }
    // The skin is requested once per case and never unpacked, so the check happens after the
    // download and before unpacking.
    EXPECT_EQ(Requests("img.zip"), 2);
}

}  // namespace
