/*
 * Starts and stops helper programs on Linux as direct children of the test process. Spawn forks;
 * the child arranges SIGKILL for when the starting thread ends, redirects its streams and execs.
 * ServerProcess keeps only the pid: Exited reaps it without blocking, and Stop goes from SIGTERM
 * to SIGKILL after the grace period. RunProgram blocks until its child ends, and ProgramPath
 * returns paths unchanged.
 */
#include "support/ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace tvxtest {
namespace {

constexpr auto kPollStep = std::chrono::milliseconds(5);
constexpr auto kStopGrace = std::chrono::seconds(5);

// Starts a program with stdout and stderr going to logPath. The child gets
// SIGKILL when the thread that started it ends, so a crashed test leaves no
// server behind.
pid_t Spawn(const std::vector<std::string>& args, const std::string& logPath) {
    // argv is built before fork, so the child allocates nothing; execv needs the trailing null
    // pointer.
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // Child: only async-signal-safe calls from here on.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended between fork and prctl, no signal would ever come, so the child gives up
    // at once.
    if (::getppid() != parent)
        ::_exit(127);
    // O_CLOEXEC marks only these originals; the dup2 copies keep no close-on-exec flag, so exactly
    // stdin, stdout and stderr survive exec. If an open fails, the inherited stream stays.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (log >= 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
    }
    if (null >= 0)
        ::dup2(null, STDIN_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

}  // namespace

struct ServerProcess::State {
    pid_t pid = -1;
};

ServerProcess::ServerProcess() : state_(std::make_unique<State>()) {}

ServerProcess::~ServerProcess() {
    Stop();
}

bool ServerProcess::Start(const std::vector<std::string>& args, const std::string& logPath) {
    // Only a failed fork gives -1; a failed exec still counts as started, and Exited turns true
    // once that 127 exit is reaped.
    state_->pid = Spawn(args, logPath);
    return state_->pid > 0;
}

bool ServerProcess::Exited() {
    if (state_->pid <= 0)
        return true;
    int status = 0;
    // WNOHANG returns 0 while the child runs; an error also reads as not yet exited.
    if (::waitpid(state_->pid, &status, WNOHANG) != state_->pid)
        return false;
    state_->pid = -1;
    return true;
}

void ServerProcess::Stop() {
    if (state_->pid <= 0)
        return;
    ::kill(state_->pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    // Polls every 5 ms, so a prompt exit is noticed quickly; at most about 5 s pass before
    // SIGKILL.
    while (!Exited()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(state_->pid, SIGKILL);
            ::waitpid(state_->pid, nullptr, 0);
            state_->pid = -1;
            return;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

int RunProgram(const std::vector<std::string>& args, const std::string& logPath) {
    const pid_t pid = Spawn(args, logPath);
    if (pid < 0)
        return -1;
    int status = 0;
    // A signal interrupting the wait is retried; any other error gives -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal yields -1, like one that could not run.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ProgramPath(const std::string& path) {
    return path;
}

}  // namespace tvxtest
