/*
 * Checks engine reports against the job's file entries, the files on disk and the signed sizes;
 * none of these functions changes the job.
 */
#include "library/engine/EngineReportCheck.h"

#include "library/jobcore/CJob.h"
#include "library/jobcore/FileDigestCheck.h"
#include "ostra/norvikqos/link/nwCDNLocalMessages.h"
#include "platform/FileSystem.h"

namespace tarvo {

FileEntry* ReportedJobFile(CJob& job, const std::string& path) {
    FileEntry* entry = job.FindFile(path);
    // FindFile ignores case, so a report of "A.bin" may find the entry for "a.bin"; the exact
    // compare then rejects it.
    if (!entry || entry->LocalPath() != path)
        return nullptr;
    const int64_t size = platform::RegularFileSize(path);
    const int64_t expected = ExpectedSize(*entry);
    // A negative size is taken as no regular file at the path; an expected size of -1 accepts any
    // size.
    if (size < 0 || (expected >= 0 && size != expected))
        return nullptr;
    return entry;
}

bool ReportPastSignedSize(CJob& job, const nwCDNJobProgressRecord& record, FileEntry*& file) {
    file = nullptr;
    for (const nwCDNProgressEntry& entry : record.entries) {
        // Over only when every file of that name is signed and smaller: two
        // folders may hold files of one name.
        FileEntry* named = nullptr;
        // Example: two "a.bin" files signed 100 and 200, with entry.done 150: the second fits, so
        // the entry is not over. At 250 both are exceeded, and the first one is returned.
        bool over = true;
        for (size_t i = 0; i < job.FileCount() && over; ++i) {
            FileEntry& candidate = job.File(i);
            if (candidate.name != entry.text)
                continue;
            over = !FitsSignedSize(candidate, 0, entry.done);
            named = named ? named : &candidate;
        }
        if (named && over) {
            file = named;
            return true;
        }
    }
    int64_t signedTotal = 0;
    for (size_t i = 0; i < job.FileCount(); ++i) {
        const int64_t size = SignedSize(job.File(i));
        // A single unsigned file means there is no signed total, so only the per-name check can
        // report.
        if (size < 0)
            return false;
        signedTotal += size;
    }
    return job.FileCount() > 0 && record.doneBytes > signedTotal;
}

bool EveryFileReported(const CJob& job) {
    for (size_t i = 0; i < job.FileCount(); ++i) {
        if (job.File(i).state != FileState::Done)
            return false;
    }
    return true;
}

}  // namespace tarvo
