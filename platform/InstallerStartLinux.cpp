#include "platform/InstallerStart.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/FolderTrust.h"
#include "platform/linux/NativeFile.h"

extern char** environ;

namespace platform {
namespace {

// Run with the descriptor inherited (under the same number), so that the
// program can read the file through its /dev/fd name.
ProcessId Spawn(const char* program, char* const argv[], bool searchPath, int keepFd = -1) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return -1;
    // A dup2 onto itself clears the close-on-exec flag in the child alone.
    if (keepFd >= 0 && posix_spawn_file_actions_adddup2(&actions, keepFd, keepFd) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    pid_t pid = -1;
    const int rc = searchPath ? posix_spawnp(&pid, program, &actions, nullptr, argv, environ)
                              : posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? static_cast<ProcessId>(pid) : -1;
}

int WaitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The owner's execute bit, set through the handle: the file checked is the
// file changed. A refusal shows up at the start.
void GiveOwnerExecute(const FileHandle& file) {
    struct stat st {};
    if (::fstat(NativeFile::Descriptor(file), &st) == 0 && (st.st_mode & S_IXUSR) == 0)
        ::fchmod(NativeFile::Descriptor(file), (st.st_mode & 07777) | S_IXUSR);
}

std::string FdName(const FileHandle& file, const char* base) {
    return std::string(base) + std::to_string(NativeFile::Descriptor(file));
}

// The "#!" line as the kernel reads it: the interpreter, then at most one
// argument (the rest of the line, trimmed).
bool ParseShebang(const std::string& head, std::string& interpreter, std::string& argument) {
    if (head.rfind("#!", 0) != 0)
        return false;
    const size_t end = head.find('\n');
    if (end == std::string::npos)
        return false;
    std::string line = head.substr(2, end - 2);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t start = 0;
    while (start < line.size() && blank(line[start]))
        ++start;
    size_t stop = start;
    while (stop < line.size() && !blank(line[stop]))
        ++stop;
    interpreter = line.substr(start, stop - start);
    while (stop < line.size() && blank(line[stop]))
        ++stop;
    size_t last = line.size();
    while (last > stop && blank(line[last - 1]))
        --last;
    argument = line.substr(stop, last - stop);
    return !interpreter.empty();
}

bool IsPosixShell(const std::string& interpreter) {
    const size_t slash = interpreter.rfind('/');
    const std::string name = slash == std::string::npos ? interpreter : interpreter.substr(slash + 1);
    return name == "sh" || name == "dash" || name == "bash";
}

}  // namespace

ProcessId StartProgramFile(const FileHandle& file, const std::string& path) {
    if (!file.IsValid())
        return -1;
    GiveOwnerExecute(file);
    // The kernel opens /proc/self/fd/N before the exec closes the handle.
    const std::string self = FdName(file, "/proc/self/fd/");
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    return Spawn(self.c_str(), argv, false);
}

ProcessId StartScriptFile(const FileHandle& file, const std::string& path) {
    if (!file.IsValid())
        return -1;
    std::string interpreter;
    std::string argument;
    if (!ParseShebang(ReadFileHead(file, 256), interpreter, argument))
        return -1;
    GiveOwnerExecute(file);
    const std::string script = FdName(file, "/dev/fd/");
    std::vector<std::string> words{interpreter};
    if (!argument.empty())
        words.push_back(argument);
    if (IsPosixShell(interpreter)) {
        // "sh -c COMMAND NAME" runs COMMAND with $0 = NAME; the script is
        // read from the handle by the "." command.
        words.push_back("-c");
        words.push_back(". " + script);
        words.push_back(path);
    } else {
        words.push_back(script);
    }
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return Spawn(interpreter.c_str(), argv.data(), false, NativeFile::Descriptor(file));
}

bool PathLeadsToFile(const FileHandle& file, const std::string& path) {
    struct stat held {};
    struct stat named {};
    if (!file.IsValid() || ::fstat(NativeFile::Descriptor(file), &held) != 0 ||
        ::lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino)
        return false;
    const size_t slash = path.rfind('/');
    return slash != std::string::npos &&
           CheckFolderTrust(path.substr(0, slash + 1)) == FolderTrust::kTrusted;
}

bool OpenWithDesktop(const std::string& path) {
    // xdg-open hands the file to the desktop's handler and ends; its exit
    // status is the only word on whether a handler took it.
    char opener[] = "xdg-open";
    char* const argv[] = {opener, const_cast<char*>(path.c_str()), nullptr};
    const ProcessId pid = Spawn(opener, argv, true);
    return pid > 0 && WaitForExit(static_cast<pid_t>(pid)) == 0;
}

}  // namespace platform
