#include "support/ServerProcess.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/TempDir.h"
#include "support/TestSocket.h"

namespace tvxtest {
namespace {

constexpr auto kPollStep = std::chrono::milliseconds(5);
// How long the bash gets to connect its lifeline, and a program run to its
// end to finish (openssl takes well under a second).
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kRunTimeout = std::chrono::seconds(60);

// Single quotes for bash: nothing inside is special but the quote itself.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string CommandOf(const std::vector<std::string>& args) {
    std::string command;
    for (const auto& arg : args)
        command += Quoted(arg) + " ";
    return command;
}

// Where the bash writes the program's exit status once it ended: written
// under another name and renamed, so that a reader never sees half of it.
std::string ExitFile(const std::string& logPath) {
    return logPath + ".exit";
}

std::string ExitLines(const std::string& logPath) {
    const std::string file = Quoted(ProgramPath(ExitFile(logPath)));
    return "echo $? > " + file + ".part && mv " + file + ".part " + file + "\n";
}

// Starts /bin/bash on the script, with no window and no handle kept (Wine
// gives none of a Linux program).
bool StartBash(const std::string& script, const std::string& logPath) {
    const std::string scriptPath = logPath + ".sh";
    const std::string programPath = ProgramPath(scriptPath);
    if (!WriteFile(scriptPath, script) || programPath.empty())
        return false;
    std::error_code ec;
    std::filesystem::remove(ExitFile(logPath), ec);
    std::wstring command = L"/bin/bash " + std::filesystem::path(programPath).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(L"Z:\\bin\\bash", command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info))
        return false;
    if (info.hThread)
        CloseHandle(info.hThread);
    if (info.hProcess)
        CloseHandle(info.hProcess);
    return true;
}

// The exit status in the file, -1 while there is none.
int ExitStatus(const std::string& logPath) {
    const std::string text = ReadFile(ExitFile(logPath));
    return text.empty() ? -1 : std::atoi(text.c_str());
}

bool WaitForExit(const std::string& logPath, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (ExitStatus(logPath) < 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

}  // namespace

struct ServerProcess::State {
    TestSocket lifeline = kNoSocket;
    std::string logPath;
    bool exited = true;
};

ServerProcess::ServerProcess() : state_(std::make_unique<State>()) {}

ServerProcess::~ServerProcess() {
    Stop();
}

bool ServerProcess::Start(const std::vector<std::string>& args, const std::string& logPath) {
    uint16_t port = 0;
    const TestSocket listener = ListenOnLoopback(0, port);
    if (listener == kNoSocket)
        return false;
    // The lifeline's end closes when this process ends, however it ends:
    // then the program gets SIGTERM, and SIGKILL when it does not end.
    const std::string script =
        "exec </dev/null >>" + Quoted(ProgramPath(logPath)) + " 2>&1\n" +
        "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(port) + " || exit 1\n" +
        CommandOf(args) + "3>&- &\n" +
        "child=$!\n"
        "{ cat <&3 >/dev/null; kill -TERM $child 2>/dev/null\n"
        "  for i in $(seq 50); do kill -0 $child 2>/dev/null || exit 0; sleep 0.1; done\n"
        "  kill -KILL $child 2>/dev/null; } &\n"
        "exec 3>&-\n"
        "wait $child\n" +
        ExitLines(logPath);
    state_->logPath = logPath;
    if (StartBash(script, logPath))
        state_->lifeline = AcceptWithin(listener, kStartTimeout);
    CloseSocket(listener);
    state_->exited = state_->lifeline == kNoSocket;
    return !state_->exited;
}

bool ServerProcess::Exited() {
    if (!state_->exited && ExitStatus(state_->logPath) >= 0) {
        state_->exited = true;
        CloseSocket(state_->lifeline);
        state_->lifeline = kNoSocket;
    }
    return state_->exited;
}

void ServerProcess::Stop() {
    if (state_->lifeline == kNoSocket)
        return;
    CloseSocket(state_->lifeline);
    state_->lifeline = kNoSocket;
    // The bash kills the program 5 s after asking it to end.
    static_cast<void>(WaitForExit(state_->logPath, std::chrono::seconds(10)));
    state_->exited = true;
}

int RunProgram(const std::vector<std::string>& args, const std::string& logPath) {
    const std::string script = "exec </dev/null >>" + Quoted(ProgramPath(logPath)) + " 2>&1\n" +
                               CommandOf(args) + "\n" + ExitLines(logPath);
    if (!StartBash(script, logPath) || !WaitForExit(logPath, kRunTimeout))
        return -1;
    return ExitStatus(logPath);
}

std::string ProgramPath(const std::string& path) {
    // Wine's own export: the Unix name of a Windows path (its folder must
    // exist). Windows itself has none, and no Linux program to give it to.
    using ToUnix = char*(CDECL*)(LPCWSTR);
    static const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix)
        return {};
    char* unix = toUnix(std::filesystem::path(path).make_preferred().wstring().c_str());
    if (!unix)
        return {};
    std::string converted(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    if (!path.empty() && (path.back() == '/' || path.back() == '\\') &&
        (converted.empty() || converted.back() != '/'))
        converted += '/';
    return converted;
}

}  // namespace tvxtest
