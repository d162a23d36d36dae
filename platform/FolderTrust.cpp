#include "platform/FolderTrust.h"

namespace platform {
namespace {

constexpr uint32_t kAdministrator = 0;
// The permission bits, as the system gives them (the same on every POSIX
// system).
constexpr uint32_t kOthersWrite = 0002;
constexpr uint32_t kGroupWrite = 0020;
constexpr uint32_t kSticky = 01000;

bool IsTrustedOwner(uint32_t owner, uint32_t user) {
    return owner == user || owner == kAdministrator;
}

bool OthersMayWrite(const FolderFacts& facts) {
    return (facts.mode & kOthersWrite) != 0 ||
           ((facts.mode & kGroupWrite) != 0 && !facts.groupIsUsersOwn);
}

}  // namespace

FolderTrust JudgeFolderChain(const std::vector<FolderFacts>& chain, bool folderExists,
                             uint32_t user) {
    if (chain.empty())
        return FolderTrust::kUnknown;
    for (size_t i = 0; i < chain.size(); ++i) {
        const FolderFacts& facts = chain[i];
        // An owner may change its folder's mode or contents at any time.
        if (!IsTrustedOwner(facts.owner, user))
            return FolderTrust::kOthersCanWrite;
        if (!OthersMayWrite(facts))
            continue;
        const bool sticky = (facts.mode & kSticky) != 0;
        const bool isFolder = folderExists && i + 1 == chain.size();
        if (!isFolder) {
            // Above the folder, the sticky bit keeps others from renaming or
            // removing the next step, whose owner is checked on its turn. A
            // step still to be made could be taken first by another user:
            // the folder is checked again once it exists.
            if (!sticky)
                return FolderTrust::kOthersCanWrite;
            continue;
        }
        return sticky && facts.owner == user ? FolderTrust::kSharedSticky
                                             : FolderTrust::kOthersCanWrite;
    }
    return FolderTrust::kTrusted;
}

FolderTrust JudgeAccessChain(const std::vector<AccessFacts>& chain, bool folderExists) {
    if (chain.empty())
        return FolderTrust::kUnknown;
    for (size_t i = 0; i < chain.size(); ++i) {
        const AccessFacts& facts = chain[i];
        // An owner, or whoever may rewrite the access list, may give itself
        // everything at any time.
        if (!facts.ownerTrusted || facts.othersMayReplace || facts.othersMayRemoveNames)
            return FolderTrust::kOthersCanWrite;
        const bool isFolder = folderExists && i + 1 == chain.size();
        // Adding names above the folder takes nothing of the user's away; in
        // the folder itself another account's name could be taken for ours.
        if (isFolder && facts.othersMayAdd)
            return FolderTrust::kOthersCanWrite;
    }
    return FolderTrust::kTrusted;
}

}  // namespace platform
