#pragma once

// The main window's logic without a window: it asks the library for the file
// list, the total size and the skin, runs the download the user starts, turns
// every library event into what the view shows or asks, and starts the
// installer at the end. A view (the Qt window or the terminal) owns it, feeds
// it the posted messages one at a time on the user-interface thread, and
// forwards the user's commands.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "TarvoLib.h"
#include "launcher/core/ControllerPhase.h"
#include "launcher/core/DownloaderConfig.h"
#include "launcher/core/FileListText.h"
#include "launcher/core/IDownloaderView.h"
#include "util/ReleaseMetadata.h"
#include "platform/MessageTarget.h"

namespace launcher {

class CDownloaderController {
  public:
    CDownloaderController(IDownloaderView& view, DownloaderConfig config);
    // Runs the shutdown when the view did not.
    ~CDownloaderController();
    CDownloaderController(const CDownloaderController&) = delete;
    CDownloaderController& operator=(const CDownloaderController&) = delete;

    // The window was created: start the library and ask for the file list.
    void OnInitialise();
    // A posted message: a library event, the refresh or the installer start.
    void HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t lParam);
    // A button (or the Escape key, as Close).
    void OnCommand(Control control);
    // The window system asks the window to close (window menu, Alt+F4).
    void OnCloseRequest();
    // The window is going away: stop the job, wait for the installer thread,
    // end the library. Runs once.
    void OnDestroy();

    // For views that need to know where the flow stands.
    Phase CurrentPhase() const { return phase_; }
    bool HasJob() const { return job_ != 0; }
    JobHandle Job() const { return job_; }
    bool Finished() const { return phase_ == Phase::kFinished || phase_ == Phase::kInstalling; }
    bool Installing() const { return phase_ == Phase::kInstalling; }
    bool SkinApplied() const {
        return phase_ == Phase::kReady || phase_ == Phase::kDownloading || Finished();
    }
    const DisplayStrings& Strings() const { return strings_; }
    const std::vector<std::string>& Urls() const { return urls_; }
    const std::string& InstallerPath() const { return installerPath_; }
    const std::string& DownloadMode() const { return config_.downloadMode; }
    // The accepted release metadata of the file list; nullptr for unsigned content.
    const ReleaseMetadata* Release() const { return release_.get(); }
    int64_t TotalSize() const { return totalSize_; }

  private:
    // The library posts to the view's queue through this.
    class ViewTarget final : public platform::MessageTarget {
      public:
        explicit ViewTarget(IDownloaderView& view) : view_(view) {}
        void Post(uint32_t message, uintptr_t wParam, uintptr_t lParam) override {
            view_.PostToSelf(message, wParam, lParam);
        }

      private:
        IDownloaderView& view_;
    };

    // The one place the phase changes.
    void MoveTo(Phase next);
    // A button's command, as the phase reads it.
    void React(FlowEvent event);

    MessageAnswer Box(std::string_view text, MessageButtons buttons = MessageButtons::kOk);
    void PostRefresh();
    void FailAndQuit(std::string_view text, bool stop);

    void OnLibraryEvent(int32_t code, JobHandle job);
    void OnData();
    void OnDataFailed();
    void OnFileList(ParsedFileList parsed);
    // A list arrived: with a publisher key, fetch its signed metadata first.
    void OnListBytes(std::vector<char> bytes);
    void OnListMetadata(std::string_view metadata);
    // Hands the job the digest of every signed file.
    void SetFileDigests();
    // With a publisher key, the skin's bytes must be the file the list's
    // metadata names for the skin URL; logs why not.
    bool SkinIsSigned(std::string_view bytes) const;
    void OnSkin(const void* data, int64_t length);
    void OnSizeCheckComplete();
    void OnResumeQuestion();
    void OnProgress(JobHandle job);
    void OnFileCompleted(JobHandle job);
    void OnJobCompleted(JobHandle job);
    void OnJobMessage(JobHandle job);
    void HandleJobMessage(int32_t code);
    void RunDiskFull();

    void StartDownload();
    // Stops and removes the job, if any, and goes on to next (Ready, or
    // Finished for a job that completed).
    void StopDownload(Phase next = Phase::kReady);
    // Stops the library's job and removes it; job_ stays for the caller.
    void EndJob();
    void UpdateButtons();
    void OnStopButton();
    void OnHighSpeedBox();
    void OnFolderButton();
    void BeginInstall();
    void StartInstallThread();
    // The SHA-256 the publisher signed for the installer; none for unsigned
    // content.
    std::optional<Sha256Digest> InstallerDigest() const;
    void AskAndClose();
    std::string CurrentFileText() const;

    IDownloaderView& view_;
    DownloaderConfig config_;
    ViewTarget target_;
    std::string enginePath_;
    std::string installerPath_;
    // The local paths of the current job's files, each with its URL text:
    // the only candidates for the installer, whatever a completed-file record
    // names; the URL finds the installer's signed digest.
    std::unordered_map<std::string, std::string> jobFiles_;

    Phase phase_ = Phase::kStarting;
    // Set exactly while Downloading.
    JobHandle job_ = 0;
    // This controller started the library and ends it.
    bool initialised_ = false;
    bool progressSeen_ = false;
    bool diskPromptActive_ = false;
    int fileIndex_ = 0;
    int fileNumber_ = 1;
    std::vector<std::string> urls_;
    int64_t totalSize_ = 0;
    DisplayStrings strings_;
    std::unique_ptr<std::thread> installer_;
    // The list's bytes while its signed metadata is on the way.
    std::string signedList_;
    std::unique_ptr<ReleaseMetadata> release_;
};

}  // namespace launcher
