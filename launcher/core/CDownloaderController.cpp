/*
 * Runs the launcher's flow as a state machine over Phase. OnInitialise starts the library and
 * requests the file list. Each posted library event then comes back through HandleMessage, and
 * ReactionTo(phase_, event) picks the handler. That handler may check the list's signed metadata,
 * then goes through the size check, the skin, Ready, the user-started job, completion and the
 * installer thread. Every phase change goes through MoveTo, and job_ is nonzero exactly while
 * Downloading. Handlers write display text into strings_ and post a refresh; the view redraws from
 * it when that message returns. OnDestroy ends the job and the library once.
 */
#include "launcher/core/CDownloaderController.h"

#include <limits>

#include "launcher/core/DiskSpace.h"
#include "launcher/core/DownloadPathStore.h"
#include "launcher/core/DownloaderTexts.h"
#include "launcher/core/FileListText.h"
#include "launcher/core/FolderPlaces.h"
#include "launcher/core/FolderRules.h"
#include "launcher/core/Format.h"
#include "launcher/core/InstallerLaunch.h"
#include "launcher/core/SignedFileList.h"
#include "launcher/core/SkinPackage.h"
#include "library/common/Log.h"
#include "platform/Clock.h"
#include "platform/FolderTrust.h"
#include "platform/Paths.h"
#include "util/DebugCheck.h"

namespace launcher {
namespace {

using tarvo::result::kSuccess;

// A library step whose failure leaves the user nothing to do differently is
// still written to the log, so that a run's log shows what did not happen.
void LogIfFailed(const char* step, ResultCode result) {
    if (result != kSuccess)
        WriteLogFormat("[Launcher] %s failed : %d", step, result);
}

// The pattern with each "%s" replaced by the next value, in order.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    auto value = values.begin();
    // Placeholders beyond the values stay literal, and extra values are dropped. For example,
    // Fill("%s of %s", {"A"}) gives "A of %s".
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's' &&
            value != values.end()) {
            out += *value++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// The library's 64-bit sizes travel as two halves.
uint32_t Low(int64_t value) {
    return static_cast<uint32_t>(static_cast<uint64_t>(value));
}
// The 64-bit value is split into its unsigned bits. For 5 GiB (0x140000000), Low is 0x40000000 and
// High is 1. For -1, Low is 0xFFFFFFFF and High is -1.
int32_t High(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
}

constexpr char kZeroTime[] = "00:00:00";

}  // namespace

// target_ wraps the view, so everything the library posts lands on the view's queue and returns
// through HandleMessage.
CDownloaderController::CDownloaderController(IDownloaderView& view, DownloaderConfig config)
    : view_(view), config_(std::move(config)), target_(view), enginePath_(ProgramEnginePath()) {}

// OnDestroy returns at once in kClosed, so a view that already called it makes this a no-op.
CDownloaderController::~CDownloaderController() {
    OnDestroy();
}

void CDownloaderController::MoveTo(Phase next) {
    // The second check means callers must set job_ before moving to kDownloading and clear it
    // before moving out.
    TVX_DCHECK(CanMove(phase_, next));
    TVX_DCHECK((next == Phase::kDownloading) == (job_ != 0));
    phase_ = next;
}

MessageAnswer CDownloaderController::Box(std::string_view text, MessageButtons buttons) {
    return view_.MessageBox().Show(config_.gameTitle, text, buttons);
}

void CDownloaderController::PostRefresh() {
    view_.PostToSelf(kRefreshDisplayMessage, 0, 0);
}

void CDownloaderController::FailAndQuit(std::string_view text, bool stop) {
    // The box shows before the job stops. The quit is only queued, so the current message finishes
    // first.
    Box(text);
    if (stop)
        StopDownload();
    view_.PostQuit();
}

void CDownloaderController::OnInitialise() {
    view_.SetHint(Control::HighSpeed, text::kHighSpeedHint);
    // The default id is used later as the job's name and for unpacking the skin.
    if (config_.gameId.empty())
        config_.gameId = "velmora";
    // Nothing can be started before the skin shows the window.
    for (Control c : {Control::Start, Control::Stop, Control::Run, Control::FolderButton})
        view_.EnableControl(c, false);

    if (config_.skinUrl.empty()) {
        Box(text::kSkinUrlMissing);
        view_.PostQuit();
        return;
    }
    // Without the library or the file list nothing further can happen, and
    // the window is still invisible until a skin arrives: the launcher ends
    // after the message rather than staying as a process nobody can reach.
    if (TarvoLib_Initialize(&target_, nullptr, 0) != kSuccess) {
        Box(Fill(text::kInitFailed, {"TarvoLib"}));
        view_.PostQuit();
        return;
    }
    // Set only after a successful start, so OnDestroy finalises only a library this controller
    // started.
    initialised_ = true;
    if (TarvoLib_DownloadData2(config_.fileListUrl.c_str()) != kSuccess) {
        Box(text::kListRequestFailed);
        view_.PostQuit();
        return;
    }
    // The phase moves only after the request was accepted. The data event for the list is then
    // routed by kFetchingList.
    MoveTo(Phase::kFetchingList);
    view_.SetTitle(config_.gameTitle);
    // Any mode other than "1" is stored as "2". "1" leaves the box unchecked and later selects
    // peer value 0 in StartDownload and EndJob.
    if (config_.downloadMode == "1") {
        view_.SetChecked(Control::HighSpeed, false);
    } else {
        config_.downloadMode = "2";
        view_.SetChecked(Control::HighSpeed, true);
    }
    LogIfFailed("SetEngineText", TarvoLib_SetEngineText(config_.fileListUrl.c_str()));
}

void CDownloaderController::HandleMessage(uint32_t message, uintptr_t wParam, uintptr_t lParam) {
    switch (message) {
        case kLibraryMessage:
            // The event code travels in wParam and the job handle in lParam.
            OnLibraryEvent(static_cast<int32_t>(wParam), static_cast<JobHandle>(lParam));
            break;
        case kRefreshDisplayMessage:
            view_.Refresh(strings_);
            break;
        case kStartInstallMessage:
            StartInstallThread();
            // The installer thread starts before the wait dialog runs its own loop.
            view_.RunWaitDialog();
            break;
        default:
            break;
    }
}

void CDownloaderController::OnLibraryEvent(int32_t code, JobHandle job) {
    namespace event = tarvo::event;
    // Events for a job carry its handle. They are dropped when the handle is zero or the phase
    // ignores job events, such as a late report after Stop.
    const bool jobEvent =
        (code >= event::kJobSize && code <= event::kJobMessage) || code == event::kResumeQuestion;
    if (jobEvent && (job == 0 || ReactionTo(phase_, FlowEvent::kJobEvent) == Reaction::kIgnore))
        return;
    switch (code) {
        case event::kJobSize: {
            JobSizeRecord record{};
            // Only the call's success is used: it zeroes the remaining time and clears
            // progressSeen_, so the next progress checks the disk again.
            if (TarvoLib_GetJobSize(job, &record) != kSuccess)
                return;
            strings_.remainingTime = kZeroTime;
            progressSeen_ = false;
            PostRefresh();
            break;
        }
        case event::kJobProgress:
            OnProgress(job);
            break;
        case event::kFileCompleted:
            OnFileCompleted(job);
            break;
        case event::kJobCompleted:
            OnJobCompleted(job);
            break;
        case event::kJobMessage:
            OnJobMessage(job);
            break;
        case event::kDataComplete:
            OnData();
            break;
        case event::kDataFailed:
            OnDataFailed();
            break;
        case event::kResumeQuestion:
            OnResumeQuestion();
            break;
        case event::kSizeCheckComplete:
            // The size-check results act only in the phase that expects them.
            if (ReactionTo(phase_, FlowEvent::kSizesKnown) == Reaction::kFetchSkin)
                OnSizeCheckComplete();
            break;
        case event::kSizeCheckFailed:
            if (ReactionTo(phase_, FlowEvent::kSizeCheckFailed) == Reaction::kSizeCheckFailed) {
                Box(text::kSizeCheckFailed);
                view_.PostQuit();
            }
            break;
        default:
            break;
    }
}

void CDownloaderController::OnData() {
    // The bytes are read first, and the phase then decides which handler gets them. Empty or
    // unreadable data still reaches that handler as zero bytes.
    int64_t size = 0;
    // A size the library cannot give counts as no data.
    if (TarvoLib_GetDataSize(&size) != kSuccess)
        size = 0;
    std::vector<char> bytes;
    // A size the library cannot have (negative, beyond memory) counts as no
    // data rather than an allocation that fails.
    if (size > 0 && static_cast<uint64_t>(size) < std::numeric_limits<size_t>::max() / 2) {
        bytes.resize(static_cast<size_t>(size));
        DataBuffer buffer{bytes.data(), size};
        if (TarvoLib_GetData(&buffer) != kSuccess)
            bytes.clear();
    }
    switch (ReactionTo(phase_, FlowEvent::kDataArrived)) {
        case Reaction::kParseList:
            OnListBytes(std::move(bytes));
            break;
        case Reaction::kCheckListMetadata:
            OnListMetadata(std::string_view(bytes.data(), bytes.size()));
            break;
        case Reaction::kApplySkin:
            OnSkin(bytes.data(), static_cast<int64_t>(bytes.size()));
            break;
        default:
            break;
    }
}

void CDownloaderController::OnListBytes(std::vector<char> bytes) {
    // Without a key, release_ stays null, so SetFileDigests, SkinIsSigned and InstallerDigest skip
    // every check.
    if (config_.publisherKey.empty()) {
        WriteLog("[Launcher] No publisher key built in: the file list and its files are unsigned");
        OnFileList(ParseFileList(std::string_view(bytes.data(), bytes.size())));
        return;
    }
    // The list's bytes wait here. The new phase routes the next data or failure event to the
    // metadata handlers.
    signedList_.assign(bytes.begin(), bytes.end());
    MoveTo(Phase::kFetchingListMetadata);
    if (TarvoLib_DownloadData2(ReleaseMetadataUrl(config_.fileListUrl).c_str()) != kSuccess)
        FailAndQuit(text::kListRequestFailed, true);
}

void CDownloaderController::OnListMetadata(std::string_view metadata) {
    // Back to kFetchingList before the check, so the failure paths and OnFileList both start from
    // the list phase.
    MoveTo(Phase::kFetchingList);
    const std::string iniPath =
        config_.releaseVersionPath.empty() ? ReleaseVersionIniPath() : config_.releaseVersionPath;
    FileListCheck check =
        CheckSignedFileList(signedList_, metadata, config_.publisherKey, config_.fileListUrl,
                            iniPath, platform::Clock().CalendarSeconds());
    // Swapping with an empty string frees the capacity, which clear would keep.
    std::string().swap(signedList_);  // up to 16 MiB, no longer needed
    if (check.versionNotStored) {
        // Without the record, an older signed list could be served again
        // unnoticed: the list is not taken.
        WriteLogFormat("[Launcher] File list refused: its release version could not be stored "
                       "in %s",
                       iniPath.empty() ? "(no settings folder)" : iniPath.c_str());
        FailAndQuit(text::kListRequestFailed, true);
        return;
    }
    if (!check.Accepted()) {
        WriteLogFormat("[Launcher] File list refused: %s%s%s", ReleaseCheckText(check.result),
                       check.url.empty() ? "" : " : ", check.url.c_str());
        FailAndQuit(text::kListRequestFailed, true);
        return;
    }
    WriteLogFormat("[Launcher] File list accepted: release %llu, %llu signed files",
                   static_cast<unsigned long long>(check.metadata.version),
                   static_cast<unsigned long long>(check.metadata.files.size()));
    // Kept for the whole run: it supplies each file's digest, the skin's entry and the installer's
    // digest.
    release_ = std::make_unique<ReleaseMetadata>(std::move(check.metadata));
    OnFileList(std::move(check.parsed));
}

void CDownloaderController::SetFileDigests() {
    if (!release_)
        return;
    // Each signed size is split into halves, the way the library takes 64-bit values.
    for (const ReleaseFile& file : release_->files) {
        // Refused only for a file the job does not hold (its AddFile failed,
        // so it never downloads) or a malformed digest, which Sha256Hex
        // cannot make.
        LogIfFailed("SetFileDigest",
                    TarvoLib_SetFileDigest(job_, file.name.c_str(), Sha256Hex(file.sha256).c_str(),
                                           Low(file.size), High(file.size)));
    }
}

void CDownloaderController::OnDataFailed() {
    // The phase tells which fetch failed, and so which message is shown.
    switch (ReactionTo(phase_, FlowEvent::kDataFailed)) {
        case Reaction::kListFailed:
            FailAndQuit(text::kListFailed, true);
            break;
        case Reaction::kListMetadataFailed:
            WriteLog("[Launcher] File list refused: its release metadata could not be fetched");
            FailAndQuit(text::kListRequestFailed, true);
            break;
        case Reaction::kSkinFailed:
            FailAndQuit(text::kSkinFailed, true);
            break;
        default:
            break;
    }
}

void CDownloaderController::OnFileList(ParsedFileList parsed) {
    for (int i = 0; i < parsed.refusedLines; ++i)
        FailAndQuit(text::kBadUrl, true);
    // A list must name at least one URL; an empty one ends the launcher.
    urls_ = std::move(parsed.urls);
    if (urls_.empty()) {
        FailAndQuit(text::kListFailed, true);
        return;
    }
    MoveTo(Phase::kCheckingSizes);
    // Here, in OnSizeCheckComplete and in OnSkin, stop is false, because no job exists before
    // kReady.
    for (const std::string& url : urls_) {
        if (TarvoLib_AddSizeCheckUrl(url.c_str()) != kSuccess)
            FailAndQuit(text::kSizeCheckFailed, false);
    }
    if (TarvoLib_StartSizeCheck() != kSuccess)
        FailAndQuit(text::kSizeCheckFailed, false);
}

void CDownloaderController::OnSizeCheckComplete() {
    int64_t total = 0;
    // A check that completed without a total would show a wrong size.
    if (TarvoLib_GetTotalSize(&total) != kSuccess) {
        FailAndQuit(text::kSizeCheckFailed, false);
        return;
    }
    // Kept for the folder chooser, which receives it in OnFolderButton.
    totalSize_ = total;
    strings_.total = SizeText(total);
    MoveTo(Phase::kFetchingSkin);
    if (TarvoLib_DownloadData2(config_.skinUrl.c_str()) != kSuccess)
        FailAndQuit(text::kSkinRequestFailed, false);
}

bool CDownloaderController::SkinIsSigned(std::string_view bytes) const {
    // Without a publisher key, any skin is accepted.
    if (config_.publisherKey.empty())
        return true;
    const ReleaseFile* entry = release_ ? release_->Find(config_.skinUrl) : nullptr;
    if (!entry) {
        WriteLogFormat("[Launcher] Skin refused: the release metadata names no skin at %s",
                       config_.skinUrl.c_str());
        return false;
    }
    if (!MatchesReleaseFile(*entry, bytes)) {
        WriteLogFormat("[Launcher] Skin refused: not the signed skin (%llu bytes) : %s",
                       static_cast<unsigned long long>(bytes.size()), config_.skinUrl.c_str());
        return false;
    }
    WriteLog("[Launcher] Skin verified against the publisher's signature");
    return true;
}

void CDownloaderController::OnSkin(const void* data, int64_t length) {
    // The zip reader and the picture decoders see only what the publisher
    // signed.
    if (!SkinIsSigned(std::string_view(static_cast<const char*>(data),
                                       length > 0 ? static_cast<size_t>(length) : 0))) {
        FailAndQuit(text::kSkinFailed, false);
        return;
    }
    // An empty folder stands for the process's private temporary folder.
    const UnpackedSkin skin = UnpackSkinPackage(data, length, config_.tempFolder, config_.gameId);
    view_.ApplySkin(skin);
    // The agreement panel lies below the visible area: checked, so start is
    // never refused for it.
    view_.SetChecked(Control::Agreement, true);
    view_.ShowControl(Control::Agreement, true);

    // The display starts from the first file and zero counters before the first refresh.
    strings_.currentFile = CurrentFileText();
    strings_.elapsedTime = kZeroTime;
    strings_.remainingTime = kZeroTime;
    strings_.received = SizeText(0);
    strings_.speed = SpeedText(0);
    strings_.percent = PercentText(0);
    strings_.folder = DefaultDownloadFolderFor(config_.folderName);
    MoveTo(Phase::kReady);
    // Called after the move to kReady: with job_ at 0, Start and the folder button are enabled and
    // Stop is not.
    UpdateButtons();
    PostRefresh();
}

void CDownloaderController::OnResumeQuestion() {
    // Once progress was seen in this run, every resume question is answered resume and apply to
    // all, without a dialog.
    if (progressSeen_) {
        LogIfFailed("AnswerResume", TarvoLib_AnswerResume(job_, 1, 1));
        return;
    }
    const ResumeAnswer answer = view_.RunResumeDialog();
    LogIfFailed("AnswerResume",
                TarvoLib_AnswerResume(job_, static_cast<uint8_t>(answer.resume != 0),
                                      static_cast<uint8_t>(answer.applyToAll != 0)));
}

void CDownloaderController::OnProgress(JobHandle job) {
    JobStatus status{};
    if (TarvoLib_GetJobProgress(job, &status) != kSuccess)
        return;
    // The display follows every progress report. Only the first report of a downloading run goes
    // on to check the disk.
    view_.SetProgress(status.percent);
    strings_.percent = PercentText(status.percent);
    strings_.remainingTime = TimeText(status.remaining);
    strings_.elapsedTime = TimeText(status.elapsed);
    strings_.received = SizeText(status.downloaded);
    strings_.total = SizeText(status.total);
    strings_.speed = SpeedText(static_cast<int64_t>(status.speed));
    PostRefresh();
    if (progressSeen_ || phase_ != Phase::kDownloading)
        return;
    // Set before the check: a disk-full Cancel clears it again, so that the
    // first progress after the next start checks once more.
    progressSeen_ = true;
    int64_t remaining = 0;
    // Without the remaining size there is nothing to check the disk against.
    if (TarvoLib_GetRemainingSize(job_, &remaining) != kSuccess)
        return;
    // A failed check takes the same path as the library's own disk-full message, so it ends in
    // RunDiskFull.
    if (DiskCheck(strings_.folder, remaining) != kSuccess)
        HandleJobMessage(tarvo::message::kDiskFull);
}

void CDownloaderController::OnFileCompleted(JobHandle job) {
    CompletedFileRecord record{};
    if (TarvoLib_GetCompletedFile(job, &record) != kSuccess)
        return;
    // The record's text buffer may arrive unterminated, so its last byte is forced to end it.
    record.text[sizeof record.text - 1] = '\0';
    // The index starts at 0 and the number at 1. With 3 URLs, after the third file the index is 3
    // and the display keeps the last name.
    ++fileIndex_;
    ++fileNumber_;
    if (static_cast<size_t>(fileIndex_) < urls_.size()) {
        strings_.currentFile = CurrentFileText();
        PostRefresh();
    }
    const std::string path = TextAfterFirstComma(record.text);
    // A path becomes the installer only if this job added it, whatever the record names, and if
    // IsInstallerCandidate agrees for the list's size.
    if (jobFiles_.count(path) != 0 && IsInstallerCandidate(path, urls_.size()))
        installerPath_ = path;
}

void CDownloaderController::OnJobCompleted(JobHandle job) {
    JobResultRecord record{};
    if (TarvoLib_GetJobResult(job, &record) != kSuccess)
        return;
    // This moves to kFinished. From then on, StopDownload and StartDownload return at once,
    // because Finished() holds.
    StopDownload(Phase::kFinished);
    strings_.remainingTime = kZeroTime;
    view_.ShowControl(Control::Notice, false);
    view_.SetProgress(100);
    strings_.percent = PercentText(100);
    // StopDownload's UpdateButtons has just disabled Run, so it is enabled again here.
    view_.EnableControl(Control::Run, true);
    for (Control c : {Control::Start, Control::Stop, Control::FolderButton})
        view_.EnableControl(c, false);
    PostRefresh();
    // The box runs its own loop, where the run button may have begun the
    // installer already: Yes goes the way of the button.
    if (Box(text::kCompleteQuestion, MessageButtons::kYesNo) == MessageAnswer::kYes)
        React(FlowEvent::kRunPressed);
}

void CDownloaderController::OnJobMessage(JobHandle job) {
    int32_t length = 0;
    // A length that cannot be read leaves no room for the text; the code
    // still arrives.
    static_cast<void>(TarvoLib_GetJobMessageLength(job, &length));
    // One byte more than asked for, so the text always ends.
    std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 0, '\0');
    // A message that cannot be fetched keeps the preset code, which no
    // reaction answers.
    JobMessage message{kSuccess, text.empty() ? nullptr : text.data()};
    static_cast<void>(TarvoLib_GetJobMessage(job, &message));
    HandleJobMessage(message.code);
}

void CDownloaderController::HandleJobMessage(int32_t code) {
    // Only a running job's messages mean anything.
    if (phase_ != Phase::kDownloading)
        return;
    // Codes not listed here are ignored, including the preset kSuccess of a message that could not
    // be fetched.
    switch (code) {
        case tarvo::message::kDiskFull:
            RunDiskFull();
            break;
        case tarvo::message::kNetworkDown:
            Box(text::kNetworkDown);
            break;
        case tarvo::message::kNetworkBack:
            Box(text::kNetworkBack);
            break;
        case tarvo::message::kDownloadFailed:
            Box(Fill(text::kDownloadFailed, {config_.gameTitle}));
            break;
        default:
            break;
    }
}

void CDownloaderController::RunDiskFull() {
    // A box runs its own message loop: a second disk-full report arriving
    // meanwhile must not open a second loop.
    if (diskPromptActive_)
        return;
    diskPromptActive_ = true;
    int64_t remaining = 0;
    // The question still stands without the size; it then names 0 bytes.
    LogIfFailed("GetRemainingSize", TarvoLib_GetRemainingSize(job_, &remaining));
    // Stopping first moves the phase to kReady, so a Retry's StartDownload creates a fresh job.
    StopDownload();
    const std::string question = Fill(text::kDiskFull, {strings_.folder, SizeText(remaining)});
    // Each Retry checks the same folder against the same remaining size. Cancel leaves the
    // launcher in kReady with progressSeen_ cleared.
    for (;;) {
        if (Box(question, MessageButtons::kRetryCancel) != MessageAnswer::kRetry) {
            diskPromptActive_ = false;
            progressSeen_ = false;
            return;
        }
        if (DiskCheck(strings_.folder, remaining) == kSuccess) {
            StartDownload();
            diskPromptActive_ = false;
            return;
        }
    }
}

void CDownloaderController::StartDownload() {
    // Peer 0 for mode "1" and 1 otherwise, the same mapping EndJob uses.
    const uint8_t peer = config_.downloadMode == "1" ? 0 : 1;
    if (Finished())
        return;
    if (config_.fileListUrl.empty()) {
        Box(text::kNoProtocol);
        return;
    }
    // A new job is made only from kReady. In any other phase this only refreshes the buttons.
    if (phase_ == Phase::kReady) {
        // Checked again at every start: the default folder was never chosen,
        // and a chosen one may have changed hands since.
        const FolderVerdict writers = JudgeFolderWriters(platform::CheckFolderTrust(strings_.folder));
        if (writers != FolderVerdict::kAccepted) {
            WriteLogFormat("[Launcher] Download folder refused, another user can write it : %s",
                           strings_.folder.c_str());
            Box(VerdictText(writers));
            UpdateButtons();
            return;
        }
        LogIfFailed("SetEngineText", TarvoLib_SetEngineText(config_.gameId.c_str()));
        JobHandle job = 0;
        const ResultCode created = TarvoLib_CreateJob(&job, nullptr, config_.gameId.c_str());
        if (created != kSuccess || job == 0) {
            // Without a job nothing downloads: the user hears so at once and
            // may start again, rather than watching a download that never
            // began.
            WriteLogFormat("[Launcher] Download job not created : %d", created);
            Box(Fill(text::kDownloadFailed, {config_.gameTitle}));
            UpdateButtons();
            return;
        }
        job_ = job;
        // job_ is assigned before the move, as MoveTo's check requires.
        MoveTo(Phase::kDownloading);
        LogIfFailed("SetJobFlag", TarvoLib_SetJobFlag(job_));
        jobFiles_.clear();
        for (const std::string& url : urls_) {
            if (TarvoLib_AddFile(job_, url.c_str(), strings_.folder.c_str(), nullptr, Low(-1),
                                 High(-1), 1) == kSuccess)
                jobFiles_.emplace(JobFilePath(strings_.folder, url), url);
        }
        // Digests are set after the files are added, since the job refuses a digest for a file it
        // does not hold, and before the start.
        SetFileDigests();
        const ResultCode started = TarvoLib_StartJob2(job_, peer);
        if (started != kSuccess) {
            // A job that never starts would show a download that never moves:
            // it goes, and the user may start again.
            WriteLogFormat("[Launcher] Download job not started : %d", started);
            // This ends and removes the new job and returns to kReady, so Start works again.
            StopDownload();
            Box(Fill(text::kDownloadFailed, {config_.gameTitle}));
            return;
        }
        strings_.percent = PercentText(0);
        view_.SetProgress(0);
        PostRefresh();
        // The folder is remembered only after the job has started.
        RememberFolder(config_.folderName, strings_.folder);
    }
    UpdateButtons();
}

void CDownloaderController::EndJob() {
    LogIfFailed("StopJob", TarvoLib_StopJob2(job_, config_.downloadMode == "1" ? 0 : 1));
    LogIfFailed("RemoveJob", TarvoLib_RemoveJob(job_));
}

void CDownloaderController::StopDownload(Phase next) {
    if (Finished())
        return;
    // Outside Downloading there is no job to end, so only the buttons, the speed and the display
    // are reset.
    if (phase_ == Phase::kDownloading) {
        EndJob();
        job_ = 0;
        fileIndex_ = 0;
        // The counters go back to the first file for the next start.
        fileNumber_ = 1;
        MoveTo(next);
    }
    view_.EnableControl(Control::Stop, false);
    view_.EnableControl(Control::Start, true);
    strings_.speed = SpeedText(0);
    UpdateButtons();
    PostRefresh();
}

void CDownloaderController::UpdateButtons() {
    // Run is always disabled here. OnJobCompleted enables it afterwards.
    view_.EnableControl(Control::Run, false);
    view_.EnableControl(Control::Start, job_ == 0);
    view_.EnableControl(Control::Stop, job_ != 0);
    view_.EnableControl(Control::FolderButton, job_ == 0);
}

void CDownloaderController::OnCommand(Control control) {
    switch (control) {
        case Control::Start:
            // Once Start passes this check, the agreement box is disabled for the rest of the run.
            if (!view_.IsChecked(Control::Agreement)) {
                Box(text::kAgreementNeeded);
                return;
            }
            view_.EnableControl(Control::Agreement, false);
            React(FlowEvent::kStartPressed);
            break;
        case Control::Stop:
            React(FlowEvent::kStopPressed);
            break;
        case Control::Run:
            React(FlowEvent::kRunPressed);
            break;
        case Control::Close:
            React(FlowEvent::kClosePressed);
            break;
        case Control::HighSpeed:
            OnHighSpeedBox();
            break;
        case Control::FolderButton:
            React(FlowEvent::kFolderPressed);
            break;
        default:
            break;
    }
}

void CDownloaderController::OnCloseRequest() {
    React(FlowEvent::kCloseRequested);
}

void CDownloaderController::React(FlowEvent event) {
    // The same command means different things by phase. ReactionTo decides, and reactions not
    // listed here do nothing.
    switch (ReactionTo(phase_, event)) {
        case Reaction::kStartDownload:
            StartDownload();
            break;
        case Reaction::kUpdateButtons:
            UpdateButtons();
            break;
        case Reaction::kAskStop:
            OnStopButton();
            break;
        case Reaction::kNotComplete:
            Box(text::kNotComplete);
            break;
        case Reaction::kBeginInstall:
            BeginInstall();
            break;
        case Reaction::kSayInstalling:
            Box(text::kInstalling);
            break;
        case Reaction::kAskClose:
            AskAndClose();
            break;
        case Reaction::kCloseWindow:
            view_.CloseWindow();
            break;
        case Reaction::kChooseFolder:
            OnFolderButton();
            break;
        default:
            break;
    }
}

void CDownloaderController::OnStopButton() {
    if (Box(text::kStopQuestion, MessageButtons::kYesNo) != MessageAnswer::kYes)
        return;
    // Cleared so that after the next start, the first progress checks the disk and a resume
    // question reaches the dialog again.
    progressSeen_ = false;
    StopDownload();
}

void CDownloaderController::OnHighSpeedBox() {
    // Checking the box sets mode "2" at once. Unchecking asks first: Yes keeps it unchecked with
    // mode "1", and No checks it again.
    if (view_.IsChecked(Control::HighSpeed)) {
        config_.downloadMode = "2";
        view_.SetChecked(Control::HighSpeed, true);
        return;
    }
    if (Box(text::kHighSpeedQuestion, MessageButtons::kYesNo) == MessageAnswer::kYes) {
        config_.downloadMode = "1";
    } else {
        config_.downloadMode = "2";
        view_.SetChecked(Control::HighSpeed, true);
    }
}

void CDownloaderController::OnFolderButton() {
    FolderChoiceInput input;
    input.currentFolder = strings_.folder;
    input.totalSize = totalSize_;
    input.urls = &urls_;
    input.engineFolder = FolderOfPath(enginePath_);
    input.caption = config_.gameTitle;
    const std::optional<std::string> chosen =
        ChooseFolder(input, view_.FolderBrowser(), view_.MessageBox());
    // A cancelled or refused choice keeps the current folder.
    if (!chosen)
        return;
    strings_.folder = *chosen;
    view_.Refresh(strings_);
}

void CDownloaderController::BeginInstall() {
    // The notice is drawn and refreshed before the posted message starts the thread and the wait
    // dialog.
    MoveTo(Phase::kInstalling);
    view_.EnableControl(Control::Run, false);
    view_.PlaceNoticeForInstall();
    strings_.notice = text::kInstallNotice;
    view_.ShowControl(Control::Notice, true);
    view_.Refresh(strings_);
    view_.PostToSelf(kStartInstallMessage, 0, 0);
}

void CDownloaderController::StartInstallThread() {
    // A repeated start message finds the thread already made and starts no second one.
    if (!installer_) {
        // The thread reads only its own copies; the view's box and quit
        // request are thread-safe.
        installer_ = std::make_unique<std::thread>([path = installerPath_,
                                                    caption = config_.gameTitle,
                                                    digest = InstallerDigest(), &view = view_] {
            LaunchInstaller(path, caption, view.MessageBox(), nullptr,
                            digest ? &*digest : nullptr);
            view.PostQuit();
        });
    }
}

std::optional<Sha256Digest> CDownloaderController::InstallerDigest() const {
    const auto file = jobFiles_.find(installerPath_);
    // A digest exists only for an installer path this job added whose URL the signed metadata
    // names.
    if (!release_ || file == jobFiles_.end())
        return std::nullopt;
    const ReleaseFile* signedFile = release_->Find(file->second);
    if (!signedFile)
        return std::nullopt;
    return signedFile->sha256;
}

void CDownloaderController::AskAndClose() {
    if (Box(Fill(text::kCloseQuestion, {config_.gameTitle}), MessageButtons::kYesNo) !=
        MessageAnswer::kYes)
        return;
    StopDownload();
    view_.CloseWindow();
}

void CDownloaderController::OnDestroy() {
    // A second call, from the view or the destructor, returns here.
    if (phase_ == Phase::kClosed)
        return;
    // The window is going away: end the job without touching the view.
    if (phase_ == Phase::kDownloading) {
        // The job is ended directly rather than through StopDownload, which would touch the view.
        EndJob();
        job_ = 0;
    }
    MoveTo(Phase::kClosed);
    if (installer_) {
        // Waits until the installer launch returns, before the library is finalised.
        installer_->join();
        installer_.reset();
    }
    if (initialised_) {
        LogIfFailed("Finalize", TarvoLib_Finalize());
        initialised_ = false;
    }
}

std::string CDownloaderController::CurrentFileText() const {
    const size_t index = static_cast<size_t>(fileIndex_);
    // An index past the list, as after the last file, gives an empty name.
    const std::string name = index < urls_.size() ? FileNameOfUrl(urls_[index]) : std::string();
    return PositionText(fileNumber_, static_cast<int>(urls_.size()), name);
}

}  // namespace launcher
