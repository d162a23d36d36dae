#include "support/CrashFilter.h"

#include <winsock2.h>
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace tvxtest {
namespace {

// Runs on the crashing thread, possibly with a damaged heap: formats into a
// stack buffer and writes with the system call alone, no stdio lock.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
    const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
    const void* where = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionAddress : nullptr;
    char text[160];
    const int n = std::snprintf(text, sizeof text,
                                "unhandled exception 0x%08lX at %p: the test program ends with exit code %d\n",
                                static_cast<unsigned long>(code), where, kCrashExitCode);
    if (n > 0) {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(n), &written, nullptr);
    }
    // TerminateProcess, not ExitProcess: no DLL detach code runs in a process
    // that has just crashed, and the exit code is the one given here.
    TerminateProcess(GetCurrentProcess(), kCrashExitCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// abort() (a failed assertion, std::terminate): the same exit code, before
// the runtime can show its message box or ask for a fault report.
void OnAbort(int) {
    static_assert(kCrashExitCode == 3, "the text below names the exit code");
    static constexpr char kText[] = "abort: the test program ends with exit code 3\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kText, sizeof kText - 1, &written, nullptr);
    TerminateProcess(GetCurrentProcess(), kCrashExitCode);
}

}  // namespace

void InstallCrashFilter() {
    // No "program has stopped working" box and no critical-error box: nobody
    // is there to close them, and the run would wait for its timeout.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
#ifdef _UCRT
    // The universal runtime's abort() would also ask for a fault report.
    _set_abort_behavior(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
#endif
    std::signal(SIGABRT, OnAbort);
    // A stack overflow runs the filter on the overflowed stack: keep room on
    // the main thread for it to report and end the process.
    ULONG reserve = 64 * 1024;
    SetThreadStackGuarantee(&reserve);
    SetUnhandledExceptionFilter(OnUnhandledException);
}

}  // namespace tvxtest
