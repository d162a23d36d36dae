/*
 * Finds folders private to the user: the runtime directory when it passes IsPrivateFolder, else a
 * folder made here. The temporary folder is settled once per process; the runtime folder is looked
 * up and checked again on every call.
 */
#include "platform/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/detail/MadeFolder.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace platform {
namespace {

std::string FromEnv(const char* name) {
    const char* value = std::getenv(name);
    // An unset or empty variable gives an empty string, so callers fall back; a set one always
    // ends in "/".
    return value && *value ? WithTrailingSlash(value) : std::string();
}

std::string PrivateRuntimeDir() {
    const std::string runtime = FromEnv("XDG_RUNTIME_DIR");
    return !runtime.empty() && IsPrivateFolder(runtime) ? runtime : std::string();
}

// A new folder made by mkdtemp (mode 0700), removed with its contents at exit.
std::string MakeTempFolder() {
    std::string base = FromEnv("TMPDIR");
    if (base.empty())
        base = "/tmp/";
    std::string pattern = base + "tvx-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    // Static: the first folder made is kept for the process and removed at exit;
    // PrivateTempFolder's call_once makes this run once.
    static detail::MadeFolder made(WithTrailingSlash(pattern));
    return made.Path();
}

}  // namespace

bool IsPrivateFolder(const std::string& path) {
    std::string trimmed = path;
    // Trailing slashes go before lstat, since "dir/" would follow a symbolic link; "/" stays as it
    // is.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    struct stat st {};
    return !trimmed.empty() && ::lstat(trimmed.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string PrivateTempFolder() {
    static std::once_flag once;
    static std::string folder;
    std::call_once(once, [] {
        folder = PrivateRuntimeDir();
        if (folder.empty())
            folder = MakeTempFolder();
    });
    return folder;
}

std::string UserRuntimeFolder() {
    std::string folder = PrivateRuntimeDir();
    if (!folder.empty())
        return folder;
    std::string cache = FromEnv("XDG_CACHE_HOME");
    if (cache.empty()) {
        const std::string home = HomeFolder();
        if (home.empty())
            return {};
        cache = home + ".cache/";
    }
    folder = cache + "TVXDownload/";
    if (!MakeDirectoryPath(folder, 0700))
        return {};
    // A folder that existed already may be another user's or a link, so it must pass the check
    // too.
    return IsPrivateFolder(folder) ? folder : std::string();
}

}  // namespace platform
