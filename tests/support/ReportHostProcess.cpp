/*
 * Reads the host's output file as lines, and polls it every 20 ms until it holds enough lines or
 * the time runs out.
 */
#include "support/ReportHostProcess.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace tvxtest {

std::vector<std::string> ReportHostProcess::LinesIn(const std::string& outPath) {
    std::vector<std::string> lines;
    std::ifstream in(outPath);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool ReportHostProcess::WaitForLinesIn(const std::string& outPath, size_t count, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The whole file is reread each round, so a file not yet created counts as zero lines and the
    // wait goes on.
    while (LinesIn(outPath).size() < count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace tvxtest
