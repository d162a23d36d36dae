/*
 * Starts the report host with posix_spawn, with its standard output on /dev/null and a pipe's
 * write end as descriptor 3, then reads that pipe until a full line arrives. The port comes from a
 * line starting "listening ". The destructor kills the child with SIGKILL and reaps it.
 */
#include "support/ReportHostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace tvxtest {

ReportHostProcess::ReportHostProcess(const std::string& program, const std::string& outPath,
                                     uint16_t port)
    : outPath_(outPath) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    std::vector<std::string> args = {
        program, "--port", std::to_string(port), "--out", outPath_, "--ready-fd", "3"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    pid_t pid = -1;
    pid_ = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    // With this process's write end closed, read returns 0 once the child closes or exits. Each
    // poll waits at most 5 s, and a failed spawn skips the loop.
    std::string line;
    pollfd p{ready[0], POLLIN, 0};
    char buffer[64];
    while (pid_ > 0 && line.find('\n') == std::string::npos && ::poll(&p, 1, 5000) == 1) {
        const ssize_t n = ::read(ready[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<size_t>(n));
    }
    ::close(ready[0]);
    // "listening 40123\n" gives port 40123, since stoi stops at the newline. Any other line, or
    // none, leaves port_ 0, so Started() stays false.
    if (line.rfind("listening ", 0) == 0)
        port_ = static_cast<uint16_t>(std::stoi(line.substr(10)));
}

ReportHostProcess::~ReportHostProcess() {
    if (pid_ > 0) {
        ::kill(static_cast<pid_t>(pid_), SIGKILL);
        ::waitpid(static_cast<pid_t>(pid_), nullptr, 0);
    }
}

}  // namespace tvxtest
