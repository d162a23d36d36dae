// A program that crashes on purpose with the test programs' crash filter, so
// that a test can show a crash under Wine always ends with a failure code.
//   tvx-crash-probe access   an access violation on the main thread
//   tvx-crash-probe thread   an access violation on another thread
//   tvx-crash-probe abort    std::abort()
//   tvx-crash-probe overflow a stack overflow on the main thread
//   tvx-crash-probe none     no crash: exit code 0
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/CrashFilter.h"

namespace {

// Through a volatile pointer, so that the compiler keeps the faulting store.
void WriteThroughNull() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// Each frame keeps a buffer the compiler cannot drop; the depth is never
// reached on any stack.
int Recurse(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth < 0x7fffffff)
        return Recurse(depth + 1) + frame[0];
    return frame[0];
}

}  // namespace

int main(int argc, char** argv) {
    tvxtest::InstallCrashFilter();
    const char* mode = argc > 1 ? argv[1] : "access";
    if (std::strcmp(mode, "none") == 0)
        return 0;
    if (std::strcmp(mode, "abort") == 0)
        std::abort();
    if (std::strcmp(mode, "overflow") == 0)
        return Recurse(0);
    if (std::strcmp(mode, "thread") == 0) {
        std::thread worker(WriteThroughNull);
        worker.join();
        return 0;
    }
    WriteThroughNull();
    return 0;
}
