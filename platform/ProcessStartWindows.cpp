// Windows: CreateProcessW, readiness by WaitForInputIdle on a thread of its
// own (it blocks), the process's end by RegisterWaitForSingleObject; both
// report to the loop through EventLoop::Post, so the loop never blocks.
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <versionhelpers.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProcessStart.h"
#include "platform/windows/WideText.h"

namespace platform {
namespace {

// How much of the end of the program's standard error is read for the reason.
constexpr DWORD kErrorTail = 4096;
constexpr size_t kReasonLineMax = 400;
// The loader's "a library is missing", "not a valid image" and "an entry
// point is missing": the same file fails the same way again.
constexpr DWORD kDllNotFound = 0xC0000135;
constexpr DWORD kBadImage = 0xC000007B;
constexpr DWORD kEntryPointNotFound = 0xC0000139;

StartOutcome SpawnFailure(DWORD error) {
    const bool passing = error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ||
                         error == ERROR_NO_SYSTEM_RESOURCES || error == ERROR_SHARING_VIOLATION ||
                         error == ERROR_TOO_MANY_OPEN_FILES;
    return {StartOutcome::State::Failed, !passing, "cannot be executed: " + LastErrorText(error),
            static_cast<int>(error)};
}

// The last non-empty line of the file's end, control characters replaced.
std::string LastLine(const std::string& path) {
    if (path.empty())
        return {};
    HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    std::string tail;
    LARGE_INTEGER size{};
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size)) {
        const int64_t from = size.QuadPart > kErrorTail ? size.QuadPart - kErrorTail : 0;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(from & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        tail.resize(kErrorTail);
        DWORD n = 0;
        if (!ReadFile(h, tail.data(), kErrorTail, &n, &at))
            n = 0;
        tail.resize(n);
    }
    CloseHandle(h);
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' '))
        tail.pop_back();
    const size_t newline = tail.rfind('\n');
    std::string line = newline == std::string::npos ? tail : tail.substr(newline + 1);
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    if (line.size() > kReasonLineMax)
        line = line.substr(0, kReasonLineMax) + "...";
    return line;
}

// The outcome of a process that ended: a clean end is a program that left
// its work to a child of its own; anything else is a failed start.
StartOutcome AfterExit(HANDLE process, const std::string& errorFile) {
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code))
        return {StartOutcome::State::Failed, false,
                "ended before it was ready (its exit status is unknown)", 0};
    if (code == 0)
        return StartOutcome::Ready();
    StartOutcome out;
    out.lasting = code == kDllNotFound || code == kBadImage || code == kEntryPointNotFound;
    char text[64];
    if (code >= 0xC0000000)
        std::snprintf(text, sizeof text, "ended with status 0x%08lX", static_cast<unsigned long>(code));
    else
        std::snprintf(text, sizeof text, "exited with status %lu", static_cast<unsigned long>(code));
    out.reason = std::string(text) + " before it was ready";
    const std::string said = LastLine(errorFile);
    if (!said.empty())
        out.reason += ": " + said;
    return out;
}

// Ended, or idle for input (a console program is never: it counts as
// started). Blocks the calling thread.
StartOutcome WaitUntilStarted(HANDLE process, const std::string& errorFile) {
    WaitForInputIdle(process, INFINITE);
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
        return AfterExit(process, errorFile);
    return StartOutcome::Ready();
}

// What the waiting threads share with the object, which may go first: they
// post to the loop only while it is set, under the lock.
struct Shared {
    std::mutex mutex;
    EventLoop* loop = nullptr;
    std::function<void(const StartOutcome&)> deliver;

    void Post(const StartOutcome& outcome) {
        std::lock_guard lock(mutex);
        if (loop && deliver)
            loop->Post([deliver = deliver, outcome] { deliver(outcome); });
    }
};

HANDLE OpenInherited(const std::wstring& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

class WindowsStart final : public ProcessStart {
  public:
    WindowsStart(HANDLE process, std::string errorFile)
        : process_(process), errorFile_(std::move(errorFile)) {}
    ~WindowsStart() override {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->loop = nullptr;
            shared_->deliver = nullptr;
        }
        // Waits for a running end callback to return.
        if (endWait_)
            UnregisterWaitEx(endWait_, INVALID_HANDLE_VALUE);
        // The idle thread holds a duplicate of its own; the program runs on.
        CloseHandle(process_);
    }

    void Watch(EventLoop& loop, Callback onEnd) override {
        onEnd_ = std::move(onEnd);
        {
            std::lock_guard lock(shared_->mutex);
            shared_->loop = &loop;
            shared_->deliver = [this, alive = std::weak_ptr<char>(alive_)](const StartOutcome& out) {
                if (alive.lock())
                    Finish(out);
            };
        }
        if (!RegisterWaitForSingleObject(&endWait_, process_, &WindowsStart::OnEnded, this,
                                         INFINITE, WT_EXECUTEONLYONCE)) {
            endWait_ = nullptr;
        }
        HANDLE copy = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), process_, GetCurrentProcess(), &copy, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            shared_->Post({StartOutcome::State::Failed, false,
                           "its start cannot be watched: " + LastErrorText(GetLastError()), 0});
            return;
        }
        std::thread([copy, shared = shared_, errorFile = errorFile_] {
            WaitForInputIdle(copy, INFINITE);
            // An end is told by the end's own wait, with its status.
            if (WaitForSingleObject(copy, 0) != WAIT_OBJECT_0)
                shared->Post(StartOutcome::Ready());
            CloseHandle(copy);
        }).detach();
    }

    StartOutcome WaitBlocking() override { return WaitUntilStarted(process_, errorFile_); }

  private:
    static void CALLBACK OnEnded(void* context, BOOLEAN /*timedOut*/) {
        auto* self = static_cast<WindowsStart*>(context);
        self->shared_->Post(AfterExit(self->process_, self->errorFile_));
    }

    void Finish(const StartOutcome& out) {
        if (ended_)
            return;
        ended_ = true;
        // The callback may destroy this object; nothing of it is touched afterwards.
        Callback callback = std::move(onEnd_);
        if (callback)
            callback(out);
    }

    HANDLE process_;
    std::string errorFile_;
    HANDLE endWait_ = nullptr;
    Callback onEnd_;
    bool ended_ = false;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// A document handed to the shell: ready once started.
class OpenedStart final : public ProcessStart {
  public:
    void Watch(EventLoop& loop, Callback onEnd) override {
        loop.Post([onEnd = std::move(onEnd), alive = std::weak_ptr<char>(alive_)] {
            if (alive.lock() && onEnd)
                onEnd(StartOutcome::Ready());
        });
    }
    StartOutcome WaitBlocking() override { return StartOutcome::Ready(); }

  private:
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace

bool IsElevationCapable() {
    // The NT family above major version 5: Vista and later.
    return IsWindowsVistaOrGreater();
}

bool IsProgramFile(const std::string& path) {
    HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    unsigned char head[2] = {};
    DWORD n = 0;
    const bool read = ReadFile(h, head, sizeof head, &n, nullptr);
    CloseHandle(h);
    // An executable image starts with the "MZ" of its DOS header.
    return read && n == 2 && head[0] == 'M' && head[1] == 'Z';
}

bool MakeOwnerExecutable(const std::string& path) {
    // Windows has no execute bit: a file that exists can be started.
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::unique_ptr<ProcessStart> StartProgram(const std::string& path, const std::string& errorFile,
                                           StartOutcome& failure) {
    // The program outlives its starter: it holds none of its streams.
    HANDLE nullInput = OpenInherited(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE nullOutput = OpenInherited(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
    // Opened here rather than by the child, so that a file that cannot be
    // written costs the reason, not the start.
    HANDLE errors = errorFile.empty()
                        ? INVALID_HANDLE_VALUE
                        : OpenInherited(WidePath(errorFile), GENERIC_WRITE, CREATE_ALWAYS);
    const bool ownErrors = errors != INVALID_HANDLE_VALUE;
    HANDLE errorTarget = ownErrors ? errors : nullOutput;

    // Only these three handles are inherited, whatever else is inheritable.
    std::vector<HANDLE> inherited;
    for (HANDLE h : {nullInput, nullOutput, errors}) {
        if (h != INVALID_HANDLE_VALUE && (inherited.empty() || inherited.back() != h))
            inherited.push_back(h);
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    const bool listed =
        !inherited.empty() && InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                  inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                  nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullInput;
    startup.StartupInfo.hStdOutput = nullOutput;
    startup.StartupInfo.hStdError = errorTarget;
    startup.lpAttributeList = listed ? attributes : nullptr;

    const std::wstring program = WidePath(path);
    std::wstring commandLine = L"\"" + program + L"\"";
    PROCESS_INFORMATION process{};
    const DWORD flags = CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const bool started =
        CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, listed, flags,
                       nullptr, nullptr, &startup.StartupInfo, &process);
    const DWORD error = started ? 0 : GetLastError();
    if (listed)
        DeleteProcThreadAttributeList(attributes);
    for (HANDLE h : inherited)
        CloseHandle(h);
    if (!started) {
        failure = SpawnFailure(error);
        return nullptr;
    }
    CloseHandle(process.hThread);
    return std::make_unique<WindowsStart>(process.hProcess, ownErrors ? errorFile : "");
}

std::unique_ptr<ProcessStart> OpenWithDesktop(const std::string& path, StartOutcome& failure,
                                              std::string_view verb) {
    const std::wstring file = WidePath(path);
    const std::wstring wideVerb = WideFromNarrow(verb);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = wideVerb.c_str();
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
        failure = SpawnFailure(GetLastError());
        return nullptr;
    }
    if (info.hProcess)
        CloseHandle(info.hProcess);
    return std::make_unique<OpenedStart>();
}

}  // namespace platform
