#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/PeerOwner.h"
#include "platform/detail/SystemPeerOwner.h"

namespace platform {
namespace {

// Closes a kernel handle on every path.
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// The user SID of a process's token; empty when it cannot be read.
std::vector<unsigned char> ProcessUserSid(HANDLE process) {
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &rawToken))
        return {};
    const UniqueHandle token(rawToken);
    DWORD size = 0;
    GetTokenInformation(rawToken, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(rawToken, TokenUser, buffer.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    if (!IsValidSid(sid))
        return {};
    const auto* bytes = static_cast<const unsigned char*>(sid);
    return std::vector<unsigned char>(bytes, bytes + GetLengthSid(sid));
}

// A SID as a number of this process: the first SID met is 1, and the same
// SID always gets the same number.
UserId Intern(const std::vector<unsigned char>& sid) {
    static std::mutex mutex;
    static std::vector<std::vector<unsigned char>> known;
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < known.size(); ++i) {
        if (known[i] == sid)
            return static_cast<UserId>(i + 1);
    }
    known.push_back(sid);
    return static_cast<UserId>(known.size());
}

std::optional<UserId> OwnerOfProcess(DWORD pid) {
    // Process 0 is the system idle process, and what the table shows when the
    // owner is not known: never anyone's own.
    if (pid == 0)
        return std::nullopt;
    const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process)
        return std::nullopt;
    const std::vector<unsigned char> sid = ProcessUserSid(process.get());
    if (sid.empty())
        return std::nullopt;
    return Intern(sid);
}

// The system's TCP table with each row's owning process.
std::vector<unsigned char> TcpTable() {
    std::vector<unsigned char> buffer;
    DWORD size = 0;
    DWORD status = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between the two calls: a few tries with the size asked for.
    for (int attempt = 0; attempt < 3 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer.resize(size);
        status = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE,
                                     AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
    }
    if (status != NO_ERROR)
        buffer.clear();
    return buffer;
}

uint16_t RowPort(DWORD port) {
    return ntohs(static_cast<u_short>(port & 0xFFFF));
}

}  // namespace

UserId CurrentUser() {
    static const UserId own = [] {
        const std::vector<unsigned char> sid = ProcessUserSid(GetCurrentProcess());
        // A token that cannot be read gives a number no SID ever gets.
        return sid.empty() ? UserId{0} : Intern(sid);
    }();
    return own;
}

namespace detail {

std::optional<UserId> SystemPeerOwner(const TcpEndpoint& local, const TcpEndpoint& remote) {
    const std::vector<unsigned char> buffer = TcpTable();
    if (buffer.size() < sizeof(MIB_TCPTABLE_OWNER_PID))
        return std::nullopt;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    const MIB_TCPROW_OWNER_PID* listener = nullptr;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table->table[i];
        if (row.dwLocalAddr == remote.ip && RowPort(row.dwLocalPort) == remote.port &&
            row.dwRemoteAddr == local.ip && RowPort(row.dwRemotePort) == local.port)
            return OwnerOfProcess(row.dwOwningPid);
        if (row.dwState == MIB_TCP_STATE_LISTEN && RowPort(row.dwLocalPort) == remote.port &&
            (row.dwLocalAddr == remote.ip || row.dwLocalAddr == INADDR_ANY))
            listener = &row;
    }
    // A connection the other side has not accepted yet has no row of its
    // own: it becomes its listener's.
    if (listener)
        return OwnerOfProcess(listener->dwOwningPid);
    return std::nullopt;
}

}  // namespace detail

std::optional<UserId> LoopbackPeerOwner(sock::Handle connected) {
    if (connected == sock::kInvalidHandle)
        return std::nullopt;
    const SOCKET s = static_cast<SOCKET>(connected);
    sockaddr_in local{};
    sockaddr_in remote{};
    int localLength = sizeof local;
    int remoteLength = sizeof remote;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        getpeername(s, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0 ||
        local.sin_family != AF_INET || remote.sin_family != AF_INET)
        return std::nullopt;
    return LoopbackPeerOwner(TcpEndpoint{local.sin_addr.s_addr, ntohs(local.sin_port)},
                             TcpEndpoint{remote.sin_addr.s_addr, ntohs(remote.sin_port)});
}

}  // namespace platform
