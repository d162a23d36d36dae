/*
 * Appends timestamped lines to one log file under the publisher's downloader folder and gives its
 * path to callers. The path is built on first use under a mutex and cached until ResetLogPathCache
 * clears it, so WriteLog, ResetLogFile and GetLogFilePath all use the same file. WriteLogFormat
 * formats into a stack or heap buffer and passes the text to WriteLog, which adds the local time
 * in front.
 */
#include "library/common/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "library/common/PublisherPaths.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

namespace {

// Formatted lines of up to 511 characters plus the terminator fit on the stack; longer ones get a
// heap buffer.
constexpr size_t kStackLine = 512;

std::mutex gPathMutex;
std::string gPath;

const std::string& CachedPath() {
    std::lock_guard lock(gPathMutex);
    if (gPath.empty())
        gPath = PublisherDownloaderFolder() + "config/service.log";
    return gPath;
}

}  // namespace

namespace tarvo::detail {

void ResetLogPathCache() {
    std::lock_guard lock(gPathMutex);
    gPath.clear();
}

std::string LogTimeText(long long calendarSeconds) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t t = static_cast<time_t>(calendarSeconds);
    tm local{};
    localtime_r(&t, &local);
    // Built by hand: the weekday and month names must not follow the locale.
    char text[32];
    // Weekday, month, two-digit day, hh:mm:ss and a four-digit year make exactly 24 characters,
    // and strnlen cuts anything longer, such as a five-digit year. The modulo keeps each name
    // index inside its table.
    snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", kDays[local.tm_wday % 7],
             kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
             local.tm_year + 1900);
    return std::string(text, strnlen(text, 24));
}

}  // namespace tarvo::detail

std::string LogFilePath() {
    return CachedPath();
}

void GetLogFilePath(char* buffer, size_t size) {
    if (!buffer || size == 0)
        return;
    const std::string& path = CachedPath();
    // Copies at most size-1 bytes and always terminates the buffer: a 30-character path in a
    // 10-byte buffer gives its first 9 characters.
    const size_t n = path.size() < size - 1 ? path.size() : size - 1;
    std::memcpy(buffer, path.data(), n);
    buffer[n] = '\0';
}

void WriteLog(const char* text) {
    // The system's own line end, once: "\r\n" on Windows (a text-mode stream
    // given "\r\n" would write "\r\r\n"), "\n" on Linux.
    const std::string time = tarvo::detail::LogTimeText(platform::Clock().CalendarSeconds());
    std::string line;
    line.reserve(time.size() + 3 + (text ? std::strlen(text) : 0));
    line.append("[").append(time).append("] ").append(text ? text : "");
    static_cast<void>(platform::AppendLine(CachedPath(), line));
}

void WriteLogFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    // The measuring pass uses its own copy because a va_list can be walked only once; a negative
    // length (an encoding error) writes nothing.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        va_end(args);
        return;
    }
    char stackLine[kStackLine];
    std::unique_ptr<char[]> heapLine;
    char* line = stackLine;
    const size_t needed = static_cast<size_t>(length) + 1;
    if (needed > kStackLine) {
        heapLine = std::make_unique<char[]>(needed);
        line = heapLine.get();
    }
    std::vsnprintf(line, needed, format, args);
    va_end(args);
    WriteLog(line);
}

void ResetLogFile() {
    const std::string& path = CachedPath();
    // The search starts at index 1 to skip a leading root slash, so for /a/b/service.log it
    // creates /a/ and then /a/b/ before the file is removed and recreated empty.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        platform::MakeDirectory(path.substr(0, slash + 1));
    platform::RemoveFile(path);
    if (FILE* file = std::fopen(path.c_str(), "w"))
        std::fclose(file);
}

void TraceDiagnostic(const char*) {}
