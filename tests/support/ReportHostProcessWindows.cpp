#include "support/ReportHostProcess.h"

namespace tvxtest {

// The Windows build makes no report host program, so none is started: Started()
// stays false, and tests that need one skip.
ReportHostProcess::ReportHostProcess(const std::string&, const std::string& outPath, uint16_t)
    : outPath_(outPath) {}

ReportHostProcess::~ReportHostProcess() = default;

}  // namespace tvxtest
