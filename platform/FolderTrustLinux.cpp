/*
 * Judges a folder on Linux by resolving its deepest existing part, then lstat-ing each folder from
 * "/" down that resolved path and handing the owners, mode bits and private-group findings to
 * JudgeFolderChain. A relative path, a path with no existing part, or a step that is not a folder
 * gives kUnknown.
 */
#include "platform/FolderTrust.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace platform {
namespace {

// A user private group: named as the user, the user's primary group, and
// listing no member but the user.
bool IsUsersOwnGroup(gid_t gid, uid_t user) {
    // One buffer split in halves, the first for the passwd entry's strings and the second for the
    // group's, so both entries stay valid together.
    char buffer[16384];
    passwd pw {};
    passwd* pwFound = nullptr;
    if (::getpwuid_r(user, &pw, buffer, sizeof buffer / 2, &pwFound) != 0 || !pwFound ||
        pw.pw_gid != gid)
        return false;
    struct group gr {};
    struct group* grFound = nullptr;
    if (::getgrgid_r(gid, &gr, buffer + sizeof buffer / 2, sizeof buffer / 2, &grFound) != 0 ||
        !grFound || std::string(gr.gr_name) != pw.pw_name)
        return false;
    // Any listed member other than the user makes the group shared; an empty member list passes.
    for (char** member = gr.gr_mem; member && *member; ++member) {
        if (std::string(*member) != pw.pw_name)
            return false;
    }
    return true;
}

// The deepest existing part of folder with every link resolved, and whether
// that is the whole folder.
std::string ExistingResolvedPart(const std::string& folder, bool& whole) {
    std::string head = folder;
    whole = true;
    for (;;) {
        while (head.size() > 1 && head.back() == '/')
            head.pop_back();
        if (head.empty())
            return {};
        char resolved[PATH_MAX];
        if (::realpath(head.c_str(), resolved) != nullptr)
            return resolved;
        // Once a name is cut off, the result is only an ancestor of the folder.
        whole = false;
        const size_t slash = head.rfind('/');
        if (slash == std::string::npos || head == "/")
            return {};
        // Cutting "/a" leaves "/", not an empty string.
        head.resize(slash == 0 ? 1 : slash);
    }
}

}  // namespace

FolderTrust CheckFolderTrust(const std::string& folder) {
    if (folder.empty() || folder.front() != '/')
        return FolderTrust::kUnknown;
    bool whole = true;
    const std::string resolved = ExistingResolvedPart(folder, whole);
    if (resolved.empty())
        return FolderTrust::kUnknown;
    const uid_t user = ::geteuid();
    std::vector<FolderFacts> chain;
    // "/" first, then every prefix ending before a "/", then the whole path.
    size_t end = 0;
    for (;;) {
        const std::string prefix = end == 0 ? std::string("/") : resolved.substr(0, end);
        struct stat st {};
        if (::lstat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return FolderTrust::kUnknown;
        FolderFacts facts;
        facts.owner = st.st_uid;
        facts.mode = st.st_mode & 07777;
        // The group lookup runs only when group write is set, the one case in which the flag is
        // read.
        facts.groupIsUsersOwn = (st.st_mode & S_IWGRP) != 0 && IsUsersOwnGroup(st.st_gid, user);
        chain.push_back(facts);
        if (end == resolved.size() || resolved == "/")
            break;
        // For "/a/b" the steps are "/" (end 0), "/a" (end 2), then "/a/b" (end 4, the size).
        const size_t next = resolved.find('/', end + 1);
        end = next == std::string::npos ? resolved.size() : next;
    }
    return JudgeFolderChain(chain, whole, static_cast<uint32_t>(user));
}

}  // namespace platform
