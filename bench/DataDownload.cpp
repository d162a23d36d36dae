// Downloads a 256 MiB file from nginx into memory through the library's entry
// functions, over http and https, and the same file with curl -o /dev/null in
// the same run; prints MiB/s and CPU seconds per GiB of both, their ratios and
// whether they meet the goals below. The library's time includes
// TarvoLib_GetData (the host's copy of the bytes), and its CPU the fresh pages
// of the body's storage: curl writes to /dev/null and has neither.
//
// Goals: over http at least 0.5x curl's MiB/s and at most 2x its CPU per GiB;
// over https no worse than before the receive buffer was kept across reads and
// the body's storage asked for huge pages: 0.60x and 1.70x, the middle of seven
// runs of that build on the machine the figures are kept for (2 cores, Debian 12).
//
// The fresh pages alone are measured too, as the CPU of faulting in a block of
// the body's size (the least of a few tries), and printed beside the http CPU:
// the kernel zeroes each page before the socket's bytes are copied over it,
// and no client that keeps a whole new body in memory avoids that.
//
// Runs of the two clients alternate, so that load from elsewhere on the machine
// hits both alike, and each client's best time and least CPU count (taken
// separately: on a shared machine the fastest run is not always the cheapest). `bench_DataDownload
// http` (or https) measures one scheme only.
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "library/api/TarvoLib.h"
#include "platform/BodyBuffer.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

constexpr uint64_t kSize = 256ull << 20;
constexpr int kRuns = 5;  // the best of these counts, for each client

struct Goal {
    double minSpeedRatio;  // TarvoLib MiB/s over curl's, at least
    double maxCpuRatio;    // TarvoLib CPU per GiB over curl's, at most
};
constexpr Goal kHttpGoal{0.5, 2.0};
constexpr Goal kHttpsGoal{0.60, 1.70};

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;
    bool ok = false;
};

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits for the data download's outcome, delivered through the callback.
class Host {
  public:
    static void Callback(int32_t code, uintptr_t, uintptr_t context) {
        auto* self = reinterpret_cast<Host*>(context);
        if (code != tarvo::event::kDataComplete && code != tarvo::event::kDataFailed)
            return;
        {
            std::lock_guard lock(self->mutex_);
            self->code_ = code;
        }
        self->changed_.notify_all();
    }
    int32_t Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::minutes(2), [&] { return code_ != 0; });
        const int32_t code = code_;
        code_ = 0;
        return code;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int32_t code_ = 0;
};

Measure Ours(Host& host, const std::string& url, std::vector<char>& buffer) {
    Measure m;
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    if (TarvoLib_DownloadData(url.c_str()) != tarvo::result::kSuccess ||
        host.Wait() != tarvo::event::kDataComplete)
        return m;
    int64_t size = 0;
    DataBuffer data{buffer.data(), static_cast<int64_t>(buffer.size())};
    m.ok = TarvoLib_GetDataSize(&size) == tarvo::result::kSuccess &&
           size == static_cast<int64_t>(kSize) &&
           TarvoLib_GetData(&data) == tarvo::result::kSuccess;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpuSeconds = CpuSeconds(RUSAGE_SELF) - cpu;
    return m;
}

Measure Curl(const std::string& url) {
    Measure m;
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> args{"curl", "-s", "-k", "--http1.1", "-o", "/dev/null", url};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return m;
    int status = 0;
    waitpid(pid, &status, 0);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpuSeconds = CpuSeconds(RUSAGE_CHILDREN) - cpu;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// Alternates the two clients and keeps the shortest time and the least CPU of
// each; a failed run ends the measurement and is kept as that client's result.
template <class A, class B>
bool BestOfBoth(A ours, B theirs, Measure& bestOurs, Measure& bestTheirs) {
    const auto keep = [](const Measure& m, Measure& best) {
        if (!m.ok || !best.ok) {
            best = m;
        } else {
            best.seconds = std::min(best.seconds, m.seconds);
            best.cpuSeconds = std::min(best.cpuSeconds, m.cpuSeconds);
        }
        return m.ok;
    };
    for (int i = 0; i < kRuns; ++i) {
        if (!keep(ours(), bestOurs) || !keep(theirs(), bestTheirs))
            return false;
    }
    return true;
}

// CPU seconds to fault in a fresh block of the body's size, as the data
// session allocates it: one byte written per 4 KiB page.
double FreshPagesCpuSeconds() {
    double best = 0;
    for (int i = 0; i < kRuns; ++i) {
        const double cpu = CpuSeconds(RUSAGE_SELF);
        platform::BodyBuffer block = platform::BodyBuffer::Allocate(kSize);
        if (!block)
            return 0;
        for (size_t at = 0; at < block.Size(); at += 4096)
            block.Data()[at] = 1;
        block.Reset();
        const double spent = CpuSeconds(RUSAGE_SELF) - cpu;
        best = i == 0 ? spent : std::min(best, spent);
    }
    return best;
}

double MiBps(const Measure& m) {
    return static_cast<double>(kSize) / (1 << 20) / m.seconds;
}
double CpuPerGiB(const Measure& m) {
    return m.cpuSeconds * static_cast<double>(1ull << 30) / static_cast<double>(kSize);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (!only.empty() && only != "http" && only != "https") {
        std::fprintf(stderr, "usage: %s [http|https]\n", argv[0]);
        return 2;
    }
    // The library's log and the server's files go to a folder of this run.
    tvxtest::TempDir home("tvx-bench-");
    setenv("XDG_DATA_HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);

    // nginx on the first CPU, the clients (curl, the library's threads) on the
    // second. Over loopback the kernel's receive work is charged to whichever
    // process happens to run on the CPU that handles it; with both sides free
    // to move, a client's CPU per GiB varied by a factor of two between runs.
    cpu_set_t all;
    const bool pinned = sched_getaffinity(0, sizeof all, &all) == 0 && CPU_COUNT(&all) >= 2;
    int cpus[2] = {-1, -1};
    for (int cpu = 0, found = 0; pinned && cpu < CPU_SETSIZE && found < 2; ++cpu) {
        if (CPU_ISSET(cpu, &all))
            cpus[found++] = cpu;
    }
    const auto pin = [&](int cpu) {
        if (!pinned)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    };
    pin(cpus[0]);
    tvxtest::NginxServer nginx;
    pin(cpus[1]);
    if (!nginx.Started()) {
        std::fprintf(stderr, "nginx: %s\n", nginx.Error().c_str());
        return 1;
    }
    if (!nginx.WritePatternFile("big.bin", kSize, 5)) {
        std::fprintf(stderr, "cannot write the test file\n");
        return 1;
    }
    Host host;
    if (TarvoLib_Initialize(nullptr, &Host::Callback, reinterpret_cast<uintptr_t>(&host)) !=
        tarvo::result::kSuccess) {
        std::fprintf(stderr, "TarvoLib_Initialize failed\n");
        return 1;
    }
    std::vector<char> buffer(kSize);
    int failures = 0;
    std::printf("%-6s %-8s %10s %12s\n", "scheme", "client", "MiB/s", "CPU s/GiB");
    for (const bool secure : {false, true}) {
        const char* scheme = secure ? "https" : "http";
        if (!only.empty() && only != scheme)
            continue;
        const std::string url = secure ? nginx.HttpsUrl("/big.bin") : nginx.HttpUrl("/big.bin");
        Measure ours;
        Measure curl;
        if (!BestOfBoth([&] { return Ours(host, url, buffer); }, [&] { return Curl(url); }, ours,
                        curl)) {
            std::fprintf(stderr, "%s: %s failed\n", scheme, ours.ok ? "curl" : "TarvoLib");
            ++failures;
            continue;
        }
        const double speed = MiBps(ours) / MiBps(curl);
        const double cpu = CpuPerGiB(ours) / CpuPerGiB(curl);
        const Goal& goal = secure ? kHttpsGoal : kHttpGoal;
        std::printf("%-6s %-8s %10.1f %12.3f\n", scheme, "TarvoLib", MiBps(ours), CpuPerGiB(ours));
        std::printf("%-6s %-8s %10.1f %12.3f\n", scheme, "curl", MiBps(curl), CpuPerGiB(curl));
        std::printf("%-6s ratio    %9.2fx %11.2fx   (TarvoLib / curl)\n", scheme, speed, cpu);
        if (!secure) {
            const double fresh = FreshPagesCpuSeconds() * static_cast<double>(1ull << 30) /
                                 static_cast<double>(kSize);
            std::printf(
                "%-6s pages    %10s %12.3f   (fresh pages of the body, %.0f%% of TarvoLib's)\n",
                scheme, "", fresh, 100 * fresh / CpuPerGiB(ours));
        }
        std::printf("%-6s goal     %8s%.2fx %10s%.2fx   speed %s, CPU %s\n", scheme,
                    ">= ", goal.minSpeedRatio, "<= ", goal.maxCpuRatio,
                    speed >= goal.minSpeedRatio ? "met" : "NOT met",
                    cpu <= goal.maxCpuRatio ? "met" : "NOT met");
    }
    static_cast<void>(TarvoLib_Finalize());
    return failures == 0 ? 0 : 1;
}
