/*
 * Drives one download from a terminal through the library's C interface. Start initialises the
 * library with this host's queue and asks for the file list; Run then takes posted messages, and
 * OnEvent sends each library event to a step of the chain: list fetched, size-check URLs added,
 * total size known, disk checked and job started, then progress, finished files and job
 * completion. Stop requests arrive through the same queue, so each one is handled on Run's thread
 * between events. Failures go through Fail and then Finish, which removes the job, finalises the
 * library and sets done_ so that Run returns exitCode_.
 */
#include "DemoHost.h"

#include <unistd.h>

#include <chrono>

#include "FileList.h"
#include "launcher/core/Format.h"
#include "tvx/BuiltinConfig.h"

namespace {

namespace event = tarvo::event;
namespace result = tarvo::result;

// The queue's wait needs a bound; an idle minute simply waits again. Stop
// requests arrive through the same queue, so none waits for the bound.
constexpr uint32_t kTakeTimeoutMs = 60'000;

// A steady clock, so the elapsed time in the summary cannot jump with changes to the wall clock.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The library takes 64-bit sizes as two 32-bit halves: 5 GiB (0x140000000) gives Low 0x40000000
// and High 1.
uint32_t Low(int64_t size) {
    return static_cast<uint32_t>(static_cast<uint64_t>(size) & 0xFFFFFFFFu);
}

int32_t High(int64_t size) {
    return static_cast<int32_t>(size >> 32);
}

std::string Code(ResultCode code) {
    return std::to_string(code);
}

// Unknown codes get the generic "job message" text; the numeric code is still printed beside it.
const char* MessageMeaning(int32_t code) {
    switch (code) {
        case tarvo::message::kDiskFull:
            return "not enough disk space";
        case tarvo::message::kNetworkDown:
            return "고객님 PC의 네트워크 상태가 좋지 않습니다. (network trouble)";
        case tarvo::message::kNetworkBack:
            return "고객님 PC의 네트워크가 복구 되었습니다. (network back)";
        case tarvo::message::kDownloadFailed:
            return "download failed";
        case tarvo::message::kEngineGaveUp:
            return "the engine gave the job up";
        default:
            return "job message";
    }
}

}  // namespace

DemoHost::DemoHost(DemoHostOptions options, std::FILE* out, std::FILE* err)
    : options_(std::move(options)), out_(out), err_(err) {
    // Decided once: a terminal gets one progress line rewritten in place, anything else gets one
    // line per progress event.
    outIsTerminal_ = ::isatty(::fileno(out_)) == 1;
}

DemoHost::~DemoHost() {
    // Finish clears initialised_, so the library is finalised here only when the run never reached
    // Finish.
    if (initialised_) {
        StopJob();
        // Nothing is left to tell at the end.
        static_cast<void>(TarvoLib_Finalize());
    }
}

void DemoHost::RequestStop(int signal) {
    // Only posts to the queue; the stop itself happens in Run's loop, after the event being
    // handled ends.
    queue_.Post(kStopMessage, static_cast<uintptr_t>(signal), 0);
}

int DemoHost::Run() {
    if (!Start())
        return exitCode_;
    platform::PostedMessage message;
    while (!done_) {
        // A timeout returns false and the loop simply waits again.
        if (!queue_.Take(message, kTakeTimeoutMs))
            continue;
        if (message.message == kStopMessage) {
            EndProgressLine();
            std::fprintf(err_, "tvx-demo-host: stopped by signal %d\n",
                         static_cast<int>(message.wParam));
            // The exit code carries the signal: signal 2 ends with kSignalBase + 2.
            Finish(demo_exit::kSignalBase + static_cast<int>(message.wParam));
        } else if (message.message == tarvo::kLibraryMessage) {
            OnEvent(static_cast<int32_t>(message.wParam), message.lParam);
        }
    }
    return exitCode_;
}

bool DemoHost::Start() {
    // Passing queue_ makes library events arrive as kLibraryMessage posts that Run takes.
    const ResultCode init = TarvoLib_Initialize(&queue_, nullptr, 0);
    if (init != result::kSuccess) {
        // A failed initialisation still leaves the library to be finalised.
        initialised_ = init != result::kAlreadyInitialised;
        Fail(std::string(tvx::config::kGameTitle) + " 초기화 실패. (TarvoLib_Initialize answered " +
             Code(init) + ")");
        return false;
    }
    initialised_ = true;
    Info("file list " + options_.listUrl);
    // Only a request: the list arrives later as kDataComplete or kDataFailed.
    const ResultCode data = TarvoLib_DownloadData2(options_.listUrl.c_str());
    if (data != result::kSuccess) {
        Fail("파일목록 다운로드 실패 (TarvoLib_DownloadData2 answered " + Code(data) + ")");
        return false;
    }
    // A failure here is only reported; the download goes on.
    Warn("TarvoLib_SetEngineText", TarvoLib_SetEngineText(options_.listUrl.c_str()));
    return true;
}

void DemoHost::OnEvent(int32_t code, uintptr_t handle) {
    // Job events name their job; those of another (or no) job are not ours.
    const bool jobEvent =
        (code >= event::kJobSize && code <= event::kJobMessage) || code == event::kResumeQuestion;
    if (jobEvent && (job_ == 0 || handle != job_))
        return;
    switch (code) {
        case event::kDataComplete:
            // listParsed_ keeps a repeated completion from starting a second size check.
            if (!listParsed_)
                OnFileList();
            break;
        case event::kDataFailed:
            if (!listParsed_)
                Fail("파일 리스트 다운로드에 실패하였습니다. (cannot download " + options_.listUrl +
                     ")");
            break;
        case event::kSizeCheckComplete:
            OnTotalSize();
            break;
        case event::kSizeCheckFailed:
            Fail("파일크기 확인 실패 (the size check failed)");
            break;
        case event::kJobSize:
            OnJobSize();
            break;
        case event::kJobProgress:
            OnProgress();
            break;
        case event::kFileCompleted:
            OnFileCompleted();
            break;
        case event::kJobCompleted:
            OnJobCompleted();
            break;
        case event::kJobMessage:
            OnJobMessage();
            break;
        case event::kResumeQuestion:
            // A terminal host has nobody to ask: resume, as the launcher does
            // once the download is under way.
            Warn("TarvoLib_AnswerResume", TarvoLib_AnswerResume(job_, 1, 1));
            break;
        case event::kEngineFailed:
            Info("the local engine is not available; downloading directly");
            break;
        case event::kDownloadPathFailed:
            Fail("the download folder " + options_.dest + " cannot be created");
            break;
        default:
            break;
    }
}

void DemoHost::OnFileList() {
    int64_t size = 0;
    // A size the library cannot give counts as no data.
    if (TarvoLib_GetDataSize(&size) != result::kSuccess)
        size = 0;
    // A negative or unreadable size leaves an empty list, which then fails as holding no URL.
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        DataBuffer buffer{bytes.data(), size};
        if (TarvoLib_GetData(&buffer) != result::kSuccess) {
            Fail("파일 리스트 다운로드에 실패하였습니다. (the fetched list cannot be read)");
            return;
        }
    }
    FileList list = SplitFileList(bytes);
    // longLine is the number of the first line that is too long; 0 means no such line.
    if (list.longLine != 0) {
        Fail("잘못된 URL이 입력 되었습니다. (line " + std::to_string(list.longLine) +
             " of the file list is " + std::to_string(kMaxLineLength) + " bytes or longer)");
        return;
    }
    if (list.urls.empty()) {
        Fail("파일 리스트 다운로드에 실패하였습니다. (the file list holds no URL)");
        return;
    }
    // Set before the size check starts, so later data events are ignored.
    listParsed_ = true;
    urls_ = std::move(list.urls);
    Info("file list: " + std::to_string(urls_.size()) + " files");
    for (const std::string& url : urls_) {
        Info("  " + url);
        const ResultCode added = TarvoLib_AddSizeCheckUrl(url.c_str());
        if (added != result::kSuccess) {
            Fail("파일크기 확인 실패 (TarvoLib_AddSizeCheckUrl answered " + Code(added) + " for " +
                 url + ")");
            return;
        }
    }
    // Its answer arrives as kSizeCheckComplete, which leads to OnTotalSize.
    const ResultCode started = TarvoLib_StartSizeCheck();
    if (started != result::kSuccess)
        Fail("파일크기 확인 실패 (TarvoLib_StartSizeCheck answered " + Code(started) + ")");
}

void DemoHost::OnTotalSize() {
    int64_t total = 0;
    if (const ResultCode code = TarvoLib_GetTotalSize(&total); code != result::kSuccess) {
        Fail("TarvoLib_GetTotalSize answered " + Code(code));
        return;
    }
    total_ = total;
    Info("total size: " + launcher::SizeText(total));
    if (TarvoLib_CheckDiskSpace(options_.dest.c_str(), Low(total), High(total)) !=
        result::kSuccess) {
        Fail("해당 디스크(" + options_.dest + ")의 공간이 부족(" + launcher::SizeText(total) +
             ") 합니다. (not enough free space)");
        return;
    }
    // startedAt_ is set only for a started job; the completion summary measures from it.
    if (StartJob(total))
        startedAt_ = NowMs();
}

bool DemoHost::StartJob(int64_t total) {
    Warn("TarvoLib_SetEngineText", TarvoLib_SetEngineText(tvx::config::kGameId));
    // From here job_ holds the handle that OnEvent compares against each job event.
    ResultCode code = TarvoLib_CreateJob(&job_, nullptr, tvx::config::kGameId);
    if (code != result::kSuccess) {
        Fail("TarvoLib_CreateJob answered " + Code(code));
        return false;
    }
    Warn("TarvoLib_SetJobFlag", TarvoLib_SetJobFlag(job_));
    // The size of each file is left unknown (-1): the library measures it.
    for (const std::string& url : urls_) {
        // Low(-1) is 0xFFFFFFFF and High(-1) is -1, which together make the 64-bit -1 again.
        code = TarvoLib_AddFile(job_, url.c_str(), options_.dest.c_str(), nullptr, Low(-1),
                                High(-1), 1);
        // A missing folder gets its own message, naming the destination.
        if (code == result::kMissingFolder) {
            Fail("the download folder " + options_.dest +
                 " cannot be created (TarvoLib_AddFile answered " + Code(code) + ")");
            return false;
        }
        if (code != result::kSuccess) {
            Fail("TarvoLib_AddFile answered " + Code(code) + " for " + url);
            return false;
        }
    }
    // The same mode is passed again to TarvoLib_StopJob2 when the job is stopped.
    code = TarvoLib_StartJob2(job_, options_.mode);
    if (code != result::kSuccess) {
        Fail("TarvoLib_StartJob2 answered " + Code(code));
        return false;
    }
    Info("downloading " + std::to_string(urls_.size()) + " files (" + launcher::SizeText(total) +
         ") into " + options_.dest);
    return true;
}

void DemoHost::OnJobSize() {
    JobSizeRecord record{};
    // A non-positive size keeps the earlier total.
    if (TarvoLib_GetJobSize(job_, &record) == result::kSuccess && record.total > 0)
        total_ = record.total;
    // A new size makes the next progress event check the free space again.
    diskChecked_ = false;
}

void DemoHost::OnProgress() {
    JobStatus status{};
    if (TarvoLib_GetJobProgress(job_, &status) != result::kSuccess)
        return;
    received_ = status.downloaded;
    if (!options_.quiet) {
        const std::string line = launcher::PercentText(status.percent) + "  " +
                                 launcher::SizeText(status.downloaded) + " / " +
                                 launcher::SizeText(status.total) + "  " +
                                 launcher::SpeedText(static_cast<int64_t>(status.speed)) +
                                 "  elapsed " + launcher::TimeText(status.elapsed) +
                                 "  remaining " + launcher::TimeText(status.remaining) + "  " +
                                 launcher::PositionText(status.filesCompleted + 1 > status.fileCount
                                                            ? status.fileCount
                                                            : status.filesCompleted + 1,
                                                        status.fileCount, status.currentName);
        if (outIsTerminal_) {
            // \r returns to the start of the line and \033[K erases what is left of the longer old
            // text.
            std::fprintf(out_, "\r%s\033[K", line.c_str());
            progressLineOpen_ = true;
        } else {
            std::fprintf(out_, "progress %s\n", line.c_str());
        }
        std::fflush(out_);
    }
    // The folder's free space is checked once against what is still to come,
    // after the first progress of the job (and again after a new size).
    if (!diskChecked_) {
        diskChecked_ = true;
        int64_t remaining = 0;
        // If the remaining size cannot be read, no check is made, and none is made again until a
        // new size event.
        if (TarvoLib_GetRemainingSize(job_, &remaining) == result::kSuccess &&
            TarvoLib_CheckDiskSpace(options_.dest.c_str(), Low(remaining), High(remaining)) !=
                result::kSuccess) {
            Fail("해당 디스크(" + options_.dest + ")의 공간이 부족(" +
                 launcher::SizeText(remaining) + ") 합니다. (not enough free space)");
        }
    }
}

void DemoHost::OnFileCompleted() {
    CompletedFileRecord record{};
    if (TarvoLib_GetCompletedFile(job_, &record) != result::kSuccess)
        return;
    // Forces a terminator, so that the text is ended even when the library filled the whole
    // buffer.
    record.text[sizeof record.text - 1] = '\0';
    // Records with sequence 0 are neither counted nor printed.
    if (record.sequence == 0)
        return;
    ++completedFiles_;
    if (options_.quiet)
        return;
    EndProgressLine();
    std::fprintf(out_, "done %s %s\n",
                 launcher::PositionText(record.sequence, record.fileCount, "").c_str(),
                 launcher::TextAfterFirstComma(record.text).c_str());
    std::fflush(out_);
}

void DemoHost::OnJobCompleted() {
    JobResultRecord record{};
    Warn("TarvoLib_GetJobResult", TarvoLib_GetJobResult(job_, &record));
    JobStatus status{};
    if (TarvoLib_GetJobProgress(job_, &status) == result::kSuccess && status.downloaded > 0)
        received_ = status.downloaded;
    EndProgressLine();
    const double seconds = static_cast<double>(NowMs() - startedAt_) / 1000.0;
    std::fprintf(out_, "complete: %d files, %s in %.1f s\n", completedFiles_,
                 launcher::SizeText(received_ > 0 ? received_ : total_).c_str(), seconds);
    std::fflush(out_);
    Finish(demo_exit::kComplete);
}

void DemoHost::OnJobMessage() {
    int32_t length = 0;
    // A length that cannot be read leaves no room for the text; the code
    // still arrives.
    static_cast<void>(TarvoLib_GetJobMessageLength(job_, &length));
    // A length of 0 or less gives an empty text and a null buffer, so only the code is fetched.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    JobMessage message{result::kSuccess, length > 0 ? text.data() : nullptr};
    // A message that cannot be fetched keeps kSuccess, "nothing was pending".
    static_cast<void>(TarvoLib_GetJobMessage(job_, &message));
    // Cuts at the first NUL, so that the unused tail of the buffer is not printed.
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    const std::string line = "job message " + std::to_string(message.code) + " " +
                             MessageMeaning(message.code) + (text.empty() ? "" : ": " + text);
    // Disk full and a failed download end the run; a kSuccess code means nothing was pending; any
    // other message is printed and the job goes on.
    switch (message.code) {
        case tarvo::message::kDiskFull:
            Fail(line);
            break;
        case tarvo::message::kDownloadFailed:
            // The library keeps the job waiting for the user; a terminal host
            // ends it rather than wait for nobody.
            Fail(std::string(tvx::config::kGameTitle) +
                 " 다운로드를 실패 했습니다. 잠시 후에 다시 시도해 주십시요. (" + line + ")");
            break;
        case result::kSuccess:  // nothing was pending
            break;
        default:
            EndProgressLine();
            std::fprintf(out_, "%s\n", line.c_str());
            std::fflush(out_);
            break;
    }
}

void DemoHost::StopJob() {
    // Clearing job_ makes a second call do nothing, as when Finish and then the destructor both
    // call it.
    if (job_ == 0)
        return;
    Warn("TarvoLib_StopJob2", TarvoLib_StopJob2(job_, options_.mode));
    Warn("TarvoLib_RemoveJob", TarvoLib_RemoveJob(job_));
    job_ = 0;
}

// Can run more than once: the job and library are released only once, but the latest exit code
// wins. done_ ends Run's loop after the current message.
void DemoHost::Finish(int exitCode) {
    StopJob();
    if (initialised_) {
        Warn("TarvoLib_Finalize", TarvoLib_Finalize());
        initialised_ = false;
    }
    exitCode_ = exitCode;
    done_ = true;
}

// Every failure ends the run with kFailed after its text goes to err_.
void DemoHost::Fail(const std::string& text) {
    EndProgressLine();
    std::fprintf(err_, "tvx-demo-host: %s\n", text.c_str());
    std::fflush(err_);
    Finish(demo_exit::kFailed);
}

// Reports a failed step without ending the run; success prints nothing.
void DemoHost::Warn(const char* step, ResultCode code) {
    if (code == result::kSuccess)
        return;
    EndProgressLine();
    std::fprintf(err_, "tvx-demo-host: %s answered %s\n", step, Code(code).c_str());
    std::fflush(err_);
}

void DemoHost::Info(const std::string& text) {
    // Quiet mode hides only informational lines; warnings and failures still reach err_.
    if (options_.quiet)
        return;
    EndProgressLine();
    std::fprintf(out_, "%s\n", text.c_str());
    std::fflush(out_);
}

void DemoHost::EndProgressLine() {
    // Closes an open progress line with a newline, so the next text starts on a line of its own.
    if (!progressLineOpen_)
        return;
    std::fputc('\n', out_);
    progressLineOpen_ = false;
}
