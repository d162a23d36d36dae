// What the check of the engine's install costs before each start: the engine
// and the shared libraries its update carries in lib/ (those ldd resolves for
// it here, without the C library's own, as make-update-content.sh bundles
// them) are put in a folder of their own, recorded as an install would, and
// checked again and again. The files come from the page cache after the
// first round, as they do on a machine that just ran the engine.
//
//   bench_EngineInstallCheck [engine program] [rounds]
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/update/EngineFileRecord.h"
#include "platform/FileSystem.h"

namespace {

bool Run(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string engine = argc > 1 ? argv[1] : TVX_ENGINE_PROGRAM;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    char folderTemplate[] = "/tmp/tvx-engine-check-XXXXXX";
    if (!mkdtemp(folderTemplate))
        return 1;
    const std::string folder = std::string(folderTemplate) + "/";
    const std::string enginePath = folder + "vrDownload.exe";
    // The libraries as the update bundles them, under the names asked for.
    const std::string copy =
        "cp " + Quoted(engine) + " " + Quoted(enginePath) + " && mkdir " + Quoted(folder + "lib") +
        " && ldd " + Quoted(engine) +
        " | awk '$2 == \"=>\" && $3 ~ /^\\// { print $1, $3 }'"
        " | grep -Ev '^(ld-linux|libc\\.so|libm\\.so|libmvec|libpthread|libdl|librt|libresolv|"
        "libutil|libanl|libnsl|libnss_|libthread_db)'"
        " | while read -r name path; do cp -L \"$path\" " +
        Quoted(folder + "lib") + "/\"$name\"; done";
    if (!Run(copy)) {
        std::fprintf(stderr, "cannot copy the engine and its libraries\n");
        return 1;
    }
    std::vector<std::string> placed = {enginePath};
    int64_t bytes = platform::RegularFileSize(enginePath);
    int files = 1;
    FILE* list = popen(("ls " + Quoted(folder + "lib")).c_str(), "r");
    char name[512];
    while (list && std::fgets(name, sizeof name, list)) {
        std::string entry(name);
        entry.pop_back();
        placed.push_back(folder + "lib/" + entry);
        bytes += platform::RegularFileSize(placed.back());
        ++files;
    }
    if (list)
        pclose(list);

    const auto start = std::chrono::steady_clock::now();
    if (!RecordEngineInstall(enginePath, placed)) {
        std::fprintf(stderr, "cannot record the install\n");
        return 1;
    }
    const double recordMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    double best = 1e12, total = 0;
    // Processor time as well: on a busy machine the wall time is mostly waiting.
    const std::clock_t cpuStart = std::clock();
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!CheckEngineInstall(enginePath).AsInstalled()) {
            std::fprintf(stderr, "the check failed\n");
            return 1;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        best = ms < best ? ms : best;
        total += ms;
    }
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::printf("engine and libraries: %d files, %.1f MiB\n", files,
                static_cast<double>(bytes) / (1 << 20));
    std::printf("record at install: %.1f ms\n", recordMs);
    std::printf("check before a start: %.1f ms mean, %.1f ms best over %d rounds (%.0f MiB/s)\n",
                total / rounds, best, rounds,
                static_cast<double>(bytes) / (1 << 20) / (total / rounds / 1000));
    std::printf("processor time of a check: %.1f ms\n", cpuMs / rounds);
    Run("rm -rf " + Quoted(folder));
    return 0;
}
