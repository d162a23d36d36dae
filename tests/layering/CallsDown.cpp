// A source at the job records' level that calls only what lies below it:
// its folder's link check links.
#include <string>

#include "library/common/Log.h"
#include "library/jobcore/FileDigestCheck.h"

bool ProbeCheckFile(const std::string& path, const FileDigest& expected) {
    WriteLog("[TarvoLib] probe");
    return FileMatchesDigest(path, expected);
}
