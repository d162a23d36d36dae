#pragma once

// The file list's check against the publisher's signed release metadata: the
// list is taken only when the metadata is signed by the built-in key, is
// meant for this list's address and these exact bytes, names every URL of the
// list, has not expired and is no older than the newest release this user has
// accepted for this list. The newest accepted version is kept per list
// address in the launcher's settings folder, so that an older signed list
// served again (a replay) is refused.
//
// The list is parsed only after its bytes passed the signature: a hostile
// server's list costs no more than its hash until the publisher vouched for
// it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "launcher/core/FileListText.h"
#include "util/ReleaseMetadata.h"
#include "util/ReleaseVersionStore.h"

namespace launcher {

// $XDG_CONFIG_HOME (else ~/.config) + "Velmora Inc./ReleaseVersion.ini"; empty
// without a configuration folder.
std::string ReleaseVersionIniPath();

using ::AcceptedReleaseVersion;
using ::StoreAcceptedReleaseVersion;

struct FileListCheck {
    ReleaseCheck result = ReleaseCheck::kMalformed;
    // Set when the metadata passed but its version could not be recorded: the
    // list is refused all the same.
    bool versionNotStored = false;
    // Set when accepted: what every listed file must be.
    ReleaseMetadata metadata;
    // The list's lines; parsed only once the metadata vouched for its bytes.
    ParsedFileList parsed;
    // The URL the check failed on (a list URL the metadata does not name).
    std::string url;

    bool Accepted() const { return result == ReleaseCheck::kAccepted && !versionNotStored; }
};

using FileListParser = std::function<ParsedFileList(std::string_view)>;

// Checks list (its exact bytes, fetched from listUrl) against the metadata
// text, then parses it with parse and checks its URLs; records the version in
// iniPath when accepted. now is Unix time.
FileListCheck CheckSignedFileList(std::string_view list, std::string_view metadataText,
                                  std::string_view publicPem, std::string_view listUrl,
                                  const std::string& iniPath, int64_t now,
                                  const FileListParser& parse = ParseFileList);

}  // namespace launcher
