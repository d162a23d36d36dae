#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/common/CGetPath_Brenholt.h"
#include "library/update/CDownloadFile.h"
#include "library/update/EngineFileRecord.h"
#include "library/update/IDownloadFileEventListener.h"
#include "util/ReleaseMetadata.h"

// The downloads of one engine update: first the manifest, then the archives
// the manifest asks for. It reads the manifest, decides from the installed
// engine's version what to fetch, and checks and unpacks every archive as it
// arrives. Every file gets three attempts (unless attempts are unlimited while
// offline); an archive is only ever unpacked after it matched its hash list.
//
// With a publisher key (PublisherKey()), the manifest's record first fetches
// the manifest's signed release metadata; the manifest is taken only when the
// metadata is valid for its bytes, an offer older than the installed engine
// is never installed, an archive is unpacked only when its size and SHA-256
// are the metadata's, and the files the update installed (the engine and its
// libraries) are recorded with their SHA-256. An engine whose files no longer
// match their record is installed again. The metadata must be for the
// manifest's own address, and its release number is kept per manifest address
// (EngineReleaseStorePath): an older release is never installed, whatever
// engine files are on disk or missing.
class CDownloadFileList final : public IDownloadFileEventListener {
  public:
    explicit CDownloadFileList(const IGetPath& paths = CGetPath_Brenholt::Instance());
    virtual ~CDownloadFileList();
    CDownloadFileList(const CDownloadFileList&) = delete;
    CDownloadFileList& operator=(const CDownloadFileList&) = delete;

    // 1 added, 0 when the archive URL is empty or a file already asks for it.
    // A record without hash URL, name and folder is the manifest's.
    int AddUpdateFile(const std::string& archiveUrl, const std::string& hashUrl,
                      const std::string& name, const std::string& folder);
    // The first file whose request URL equals url.
    CDownloadFile* FindUpdateFile(const std::string& url) const;
    // The first file that is not busy and has an attempt left (which it uses);
    // it becomes busy. None when every file is busy or used up.
    CDownloadFile* NextUpdateFile();
    void SetUnlimitedAttempts(bool unlimited);
    // The number of files still to do.
    int HasUpdateFiles() const { return static_cast<int>(files_.size()); }
    // Ends the attempt of the file whose request URL is url: a success removes
    // it; a failure keeps it for another attempt while it has one left.
    void FinishUpdateFile(const std::string& url, bool success);

    // The engine version the last manifest offered.
    const std::string& NewVersion() const { return newVersion_; }
    // True once a signed check refused the manifest or an archive: nothing of
    // this update may be started.
    bool Refused() const { return refused_; }
    // Whether the installed engine's files are as recorded at their install.
    // They are read once for the whole update: the answer is kept, and an
    // install of this update answers for itself.
    const EngineInstallCheck& InstalledEngine();

    // IDownloadFileEventListener
    int32_t OnManifest(CDownloadFile* file, const uint8_t* data, int64_t size) override;
    int32_t OnFileData(CDownloadFile* file, const HashBuffer* hash, const uint8_t* data,
                       int64_t size) override;

  private:
    const IGetPath& paths_;
    std::vector<std::unique_ptr<CDownloadFile>> files_;
    std::string newVersion_;
    // The manifest's accepted metadata (signed updates only).
    std::unique_ptr<ReleaseMetadata> release_;
    bool refused_ = false;
    std::optional<EngineInstallCheck> installed_;
    // The files this update's archives placed (signed updates only).
    std::vector<std::string> placed_;
};

// Where the newest accepted engine release is kept: in the base folder, beside
// the engine folder, so that clearing that folder does not clear it.
std::string EngineReleaseStorePath(const IGetPath& paths);
