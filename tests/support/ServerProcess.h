#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tvxtest {

// A Linux program a test runs beside itself (nginx, openssl). On Linux it is
// a child of the test process and gets SIGKILL when the thread that started
// it ends. A Windows test program runs under Wine, which starts a Linux
// program but gives no handle of it: there the program runs under a bash that
// holds a loopback connection to the test (its lifeline) and stops the
// program when the connection closes, so a crashed test leaves no server
// behind either, and that writes the program's exit status to a file.
class ServerProcess {
  public:
    ServerProcess();
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts args (args[0] a path of the program, ProgramPath form) with no
    // input and its output appended to logPath; false when it could not be
    // started.
    [[nodiscard]] bool Start(const std::vector<std::string>& args, const std::string& logPath);
    // True once the program has ended (and, on Linux, is reaped).
    [[nodiscard]] bool Exited();
    // Asks the program to end (SIGTERM), kills it when it has not after 5 s,
    // and waits for it (bounded).
    void Stop();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs args to their end with no input and output appended to logPath: the
// exit status, -1 when the program could not run or did not end in time.
[[nodiscard]] int RunProgram(const std::vector<std::string>& args, const std::string& logPath);

// The name a Linux program gives to a folder or file of this test program
// whose folder exists (the same on Linux; the Unix path of a Windows path
// under Wine, "" where there is none).
[[nodiscard]] std::string ProgramPath(const std::string& path);

}  // namespace tvxtest
