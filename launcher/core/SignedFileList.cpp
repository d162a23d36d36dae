/*
 * Checks a downloaded file list in a fixed order: first the signed metadata against the list's
 * exact bytes, then the parse, where each of its URLs must be named by that metadata, then a
 * version at least the one stored for the list's address, and only then is that version stored.
 * Each failing step returns at once, so the later fields keep their defaults.
 */
#include "launcher/core/SignedFileList.h"

#include "platform/Paths.h"

namespace launcher {

std::string ReleaseVersionIniPath() {
    const std::string config = platform::ConfigFolder();
    return config.empty() ? std::string() : config + "Velmora Inc./ReleaseVersion.ini";
}

FileListCheck CheckSignedFileList(std::string_view list, std::string_view metadataText,
                                  std::string_view publicPem, std::string_view listUrl,
                                  const std::string& iniPath, int64_t now,
                                  const FileListParser& parse) {
    FileListCheck check;
    check.result = VerifyReleaseMetadata(metadataText, publicPem, ReleaseKind::kFileList, listUrl,
                                         list, now, check.metadata);
    // Returns before parse runs, so a refused list leaves parsed empty.
    if (check.result != ReleaseCheck::kAccepted)
        return check;
    check.parsed = parse(list);
    // The signature covers the list's bytes, so a URL added on the way fails
    // above already; a list signed without its files' entries fails here.
    for (const std::string& url : check.parsed.urls) {
        if (!url.empty() && !check.metadata.Find(url)) {
            check.result = ReleaseCheck::kMalformed;
            check.url = url;
            return check;
        }
    }
    if (check.metadata.version < AcceptedReleaseVersion(iniPath, listUrl)) {
        check.result = ReleaseCheck::kOlderVersion;
        return check;
    }
    check.versionNotStored = !StoreAcceptedReleaseVersion(iniPath, listUrl, check.metadata.version);
    return check;
}

}  // namespace launcher
