/*
 * Pure path rules for a download folder. WindowsKey turns a Windows path into a comparison key,
 * and IsDrivePath tests that key. CheckChosenFolder joins the length rule with this system's
 * forbidden rule, and JudgeFolderWriters turns the system's trust answer into a verdict.
 * VerdictText gives the message a caller shows for any refused verdict.
 */
#include "launcher/core/FolderRules.h"

#include <algorithm>

namespace launcher {
namespace {

// Leaves room for the longest file name plus its separator below 250, the
// limit the publisher's installers were written for.
constexpr size_t kMaxPathLength = 250;
// The floor for LongestFileName, so even an empty URL list reserves room for a 32-character name.
constexpr size_t kMinFileName = 32;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A Windows path as Windows compares it: "/" for either separator, ASCII
// letters in upper case, one trailing separator. (Letters beyond ASCII are
// left as they are: their case folding depends on the code page.)
std::string WindowsKey(std::string_view path) {
    std::string key;
    key.reserve(path.size() + 1);
    for (const char c : path) {
        if (c == '\\' || c == '/')
            key.push_back('/');
        else if (c >= 'a' && c <= 'z')
            key.push_back(static_cast<char>(c - 'a' + 'A'));
        else
            key.push_back(c);
    }
    // Collapses repeated trailing separators only, e.g. "c:\games\\" gives "C:/GAMES//" and then
    // "C:/GAMES/"; doubled separators inside the path stay.
    while (key.size() > 1 && key.back() == '/' && key[key.size() - 2] == '/')
        key.pop_back();
    // Every non-empty key ends in exactly one "/", so "c:" becomes "C:/". A prefix test then
    // matches whole folder names: "C:/WINDOWSOLD/" does not start with "C:/WINDOWS/".
    if (!key.empty() && key.back() != '/')
        key.push_back('/');
    return key;
}

bool IsDrivePath(std::string_view key) {
    // The key is already upper-cased, so a drive written "d:\" passes here as "D:/".
    return key.size() >= 3 && key[0] >= 'A' && key[0] <= 'Z' && key[1] == ':' && key[2] == '/';
}

}  // namespace

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/')
        folder.push_back('/');
    return folder;
}

std::string EnginePath(std::string_view programFolder) {
    std::string path = WithSlash(std::string(programFolder));
    path += "TVXDownloader/TVXDownloaderEngine.exe";
    return path;
}

std::string FolderOfPath(std::string_view path) {
    const size_t slash = path.rfind('/');
    // The kept "/" stays in the result: "a/b/c.exe" gives "a/b/".
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string DefaultDownloadFolder(std::string_view homeFolder, std::string_view folderName) {
    std::string folder = WithSlash(std::string(homeFolder));
    folder += "Download/";
    folder += folderName;
    return WithSlash(std::move(folder));
}

const std::vector<std::string>& SystemFolders() {
    static const std::vector<std::string> kFolders = {
        "/usr/", "/etc/", "/bin/", "/sbin/", "/lib/", "/boot/", "/proc/", "/sys/", "/dev/"};
    return kFolders;
}

size_t LongestFileName(const std::vector<std::string>& urls) {
    size_t longest = kMinFileName;
    for (const std::string& url : urls) {
        const size_t slash = url.rfind('/');
        const size_t length = slash == std::string::npos ? url.size() : url.size() - slash - 1;
        longest = std::max(longest, length);
    }
    return longest;
}

bool PathTooLong(std::string_view folder, const std::vector<std::string>& urls) {
    // With names of at most 32 characters, a 217-character folder gives 217 + 32 + 1 = 250 and is
    // kept, while a 218-character one gives 251 and is refused.
    return folder.size() + LongestFileName(urls) + 1 > kMaxPathLength;
}

bool IsForbiddenUnixFolder(std::string_view folder, std::string_view engineFolder) {
    // A relative path would land wherever the launcher happens to run.
    if (folder.empty() || folder.front() != '/')
        return true;
    // "/" is the prefix of every system folder, not the other way round, so the loop below would
    // not catch it.
    if (folder == "/")
        return true;
    for (const std::string& system : SystemFolders()) {
        // Entries end in "/", so "/usrlocal/" is not refused but "/usr/local/" is.
        if (StartsWith(folder, system))
            return true;
    }
    return !engineFolder.empty() && folder == engineFolder;
}

bool IsForbiddenWindowsFolder(std::string_view folder, const WindowsSystemFolders& system,
                              std::string_view engineFolder) {
    const std::string key = WindowsKey(folder);
    // A relative or UNC path, or a bare drive-relative "C:name".
    if (!IsDrivePath(key))
        return true;
    // Only drive C's root is refused; "D:/" passes unless another rule applies.
    if (key == "C:/")
        return true;
    std::vector<std::string_view> below;
    below.push_back(system.windowsFolder);
    for (const std::string& programs : system.programFolders)
        below.push_back(programs);
    for (const std::string_view systemFolder : below) {
        if (!systemFolder.empty() && StartsWith(key, WindowsKey(systemFolder)))
            return true;
    }
    // Only the engine's folder itself is refused; folders below it pass.
    return !engineFolder.empty() && key == WindowsKey(engineFolder);
}

FolderVerdict CheckChosenFolder(std::string_view folder, const std::vector<std::string>& urls,
                                std::string_view engineFolder) {
    // A path both too long and forbidden is reported as too long.
    if (PathTooLong(folder, urls))
        return FolderVerdict::kTooLong;
    if (IsForbiddenFolder(folder, engineFolder))
        return FolderVerdict::kForbidden;
    return FolderVerdict::kAccepted;
}

FolderVerdict JudgeFolderWriters(platform::FolderTrust trust) {
    return trust == platform::FolderTrust::kOthersCanWrite ? FolderVerdict::kOthersCanWrite
                                                          : FolderVerdict::kAccepted;
}

std::string_view VerdictText(FolderVerdict verdict) {
    switch (verdict) {
        case FolderVerdict::kOthersCanWrite:
            return kSharedPathText;
        case FolderVerdict::kTooLong:
            return kPathTooLongText;
        case FolderVerdict::kForbidden:
            return kForbiddenPathText;
        case FolderVerdict::kAccepted:
            break;
    }
    return {};
}

}  // namespace launcher
