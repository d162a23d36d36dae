/*
 * Reads the process user's SID from its token once and keeps it for the life of the process. The
 * checks compare other SIDs with that SID, or with SYSTEM and the Administrators group, and
 * SidText turns a SID into its text form.
 */
#include "platform/windows/AccountSids.h"

#include <winsock2.h>
#include <windows.h>
#include <sddl.h>

namespace platform {
namespace {

std::vector<unsigned char> ReadUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    // This call only reports the size needed; it fails by design, so its result is not checked.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::vector<unsigned char> sid;
    // When the size query fails, size stays 0 and sid stays empty.
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
        const DWORD length = GetLengthSid(user->User.Sid);
        const auto* bytes = static_cast<const unsigned char*>(user->User.Sid);
        // The SID is copied out because it lies inside buffer, which is freed on return.
        sid.assign(bytes, bytes + length);
    }
    CloseHandle(token);
    return sid;
}

// The SID is checked for validity before IsWellKnownSid is asked about it.
bool IsWellKnown(void* sid, WELL_KNOWN_SID_TYPE type) {
    return sid && IsValidSid(sid) && IsWellKnownSid(sid, type);
}

}  // namespace

const std::vector<unsigned char>& CurrentUserSid() {
    // Read once, on first use, under C++'s rules for thread-safe initialisation of statics; an
    // empty answer is kept as well.
    static const std::vector<unsigned char> sid = ReadUserSid();
    return sid;
}

bool IsCurrentUser(void* sid) {
    const std::vector<unsigned char>& user = CurrentUserSid();
    // A null or invalid SID never matches, and with an unreadable token nothing matches.
    return sid && !user.empty() && IsValidSid(sid) &&
           EqualSid(sid, const_cast<unsigned char*>(user.data()));
}

bool IsTrustedAccount(void* sid) {
    return IsCurrentUser(sid) || IsWellKnown(sid, WinLocalSystemSid) ||
           IsWellKnown(sid, WinBuiltinAdministratorsSid);
}

std::string SidText(void* sid) {
    char* text = nullptr;
    if (!sid || !ConvertSidToStringSidA(sid, &text))
        return {};
    // The text was allocated by the system, so it is copied before LocalFree releases it.
    std::string out(text);
    LocalFree(text);
    return out;
}

}  // namespace platform
