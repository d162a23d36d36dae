/*
 * Keeps the engine update's download records, hands them to sessions and judges the bodies they
 * bring back. OnManifest checks a signed manifest when a publisher key is set, refuses rollbacks
 * and adds one record per engine file that BuildUpdateList says is out of date, or one "all"
 * archive when every listed file is. OnFileData checks an archive against its hash list and, with
 * a key, against the signed metadata kept in release_, so the manifest must be accepted before any
 * archive can pass. NextUpdateFile and FinishUpdateFile share each record's busy flag and attempt
 * count.
 */
#include "library/update/CDownloadFileList.h"

#include <algorithm>

#include "library/actions/UnpackArchive.h"
#include "library/common/DirectoryPath.h"
#include "library/common/Log.h"
#include "library/common/PublisherKey.h"
#include "library/update/BuildUpdateList.h"
#include "library/update/EngineFileRecord.h"
#include "library/update/ReadFileVersion.h"
#include "library/update/UpdateResult.h"
#include "library/update/VersionOrder.h"
#include "platform/Clock.h"
#include "util/MD4.h"
#include "util/ReleaseVersionStore.h"
#include "util/XMLParserVelmora.h"

namespace {

// Splits at the last slash, keeping it in the folder: "bin/app.exe" gives "bin/" and "app.exe";
// with no slash the folder is empty and the name is the whole path.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The file that keeps the release number accepted for each manifest URL, so that an older signed
// release can be refused later.
std::string EngineReleaseStorePath(const IGetPath& paths) {
    std::string base;
    paths.GetBaseFolder(base);
    return base + "EngineRelease.ini";
}

CDownloadFileList::CDownloadFileList(const IGetPath& paths) : paths_(paths) {}

CDownloadFileList::~CDownloadFileList() = default;

// Returns 1 when a record was added, 0 for an empty URL or one a record already answers to; the
// lookup compares each record's RequestUrl.
int CDownloadFileList::AddUpdateFile(const std::string& archiveUrl, const std::string& hashUrl,
                                     const std::string& name, const std::string& folder) {
    if (archiveUrl.empty() || FindUpdateFile(archiveUrl))
        return 0;
    // With a publisher key, a record with no hash URL, name or folder is the manifest: its release
    // metadata URL becomes the hash file, fetched before the manifest itself.
    if (hashUrl.empty() && name.empty() && folder.empty() && !PublisherKey().empty()) {
        files_.push_back(std::make_unique<CDownloadFile>(this, archiveUrl,
                                                         ReleaseMetadataUrl(archiveUrl), "", "",
                                                         true));
        return 1;
    }
    files_.push_back(std::make_unique<CDownloadFile>(this, archiveUrl, hashUrl, name, folder));
    return 1;
}

CDownloadFile* CDownloadFileList::FindUpdateFile(const std::string& url) const {
    for (const auto& file : files_) {
        if (file->RequestUrl() == url)
            return file.get();
    }
    return nullptr;
}

CDownloadFile* CDownloadFileList::NextUpdateFile() {
    for (const auto& file : files_) {
        if (file->busy)
            continue;
        // attemptsLeft drops on every hand-out and the record is skipped once it goes below zero,
        // so starting at 3 it is handed out at 2, 1 and 0: three attempts. Unlimited records never
        // lose one.
        if (!file->unlimitedAttempts && --file->attemptsLeft < 0)
            continue;
        file->busy = true;
        return file.get();
    }
    return nullptr;
}

void CDownloadFileList::SetUnlimitedAttempts(bool unlimited) {
    for (const auto& file : files_)
        file->unlimitedAttempts = unlimited;
}

// The url is the record's RequestUrl, as the session asked for it.
void CDownloadFileList::FinishUpdateFile(const std::string& url, bool success) {
    if (url.empty())
        return;
    const auto it = std::find_if(files_.begin(), files_.end(),
                                 [&](const auto& file) { return file->RequestUrl() == url; });
    if (it == files_.end())
        return;
    CDownloadFile& file = **it;
    // The record is removed on success, or after a failure when its last attempt was used
    // (attemptsLeft is 0 after the third of three hand-outs). Erasing destroys it, so file is not
    // used afterwards.
    file.busy = false;
    // A failed hash file leaves the file as it was: the next attempt asks for
    // the hash file again, since an archive is never taken without its check.
    if (success || file.attemptsLeft <= 0)
        files_.erase(it);
}

int32_t CDownloadFileList::OnManifest(CDownloadFile* file, const uint8_t* data, int64_t size) {
    if (!data || size <= 0)
        return kUpdateNoData;
    const std::string& key = PublisherKey();
    if (!key.empty()) {
        const HashBuffer* metadata = file ? file->Hash() : nullptr;
        // Made anew for every manifest, so a refused or older release leaves no metadata for
        // OnFileData to accept archives by.
        release_ = std::make_unique<ReleaseMetadata>();
        const std::string manifestUrl = file ? file->ArchiveUrl() : std::string();
        // The metadata is passed only if its hash file arrived; otherwise an empty text goes to
        // the check.
        const ReleaseCheck check = VerifyReleaseMetadata(
            metadata && metadata->stored
                ? std::string_view(reinterpret_cast<const char*>(metadata->bytes.data()),
                                   metadata->bytes.size())
                : std::string_view(),
            key, ReleaseKind::kEngineUpdate, manifestUrl,
            std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(size)),
            platform::Clock().CalendarSeconds(), *release_);
        if (check != ReleaseCheck::kAccepted) {
            release_.reset();
            refused_ = true;
            WriteLogFormat("[TarvoLib] Update Manifest Refused : %s", ReleaseCheckText(check));
            return kUpdateBadManifest;
        }
        refused_ = false;
        // The release number, not the engine file's version, is what a
        // rollback is judged by: the file may be missing or unreadable.
        const std::string storePath = EngineReleaseStorePath(paths_);
        const uint64_t accepted = AcceptedReleaseVersion(storePath, manifestUrl);
        // An older release than the one already accepted adds no records but is not marked
        // refused: the result is kUpdateHandled.
        if (release_->version < accepted) {
            WriteLogFormat("[TarvoLib] Update Refused, Older Release : %llu < %llu",
                           static_cast<unsigned long long>(release_->version),
                           static_cast<unsigned long long>(accepted));
            release_.reset();
            return kUpdateHandled;
        }
        // If the accepted number cannot be written, a later rollback could not be detected, so the
        // manifest is refused.
        if (!StoreAcceptedReleaseVersion(storePath, manifestUrl, release_->version)) {
            release_.reset();
            refused_ = true;
            WriteLogFormat("[TarvoLib] Update Refused : Its Release Version Could Not Be Stored In %s",
                           storePath.c_str());
            return kUpdateBadManifest;
        }
        WriteLogFormat("[TarvoLib] Update Manifest Verified : Release %llu",
                       static_cast<unsigned long long>(release_->version));
    }
    CXMLParserVelmora parser;
    parser.ParseDocument(
        std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(size)));
    std::string engineFolderPath;
    paths_.GetEngineFolder(engineFolderPath);
    // The engine folder must exist or be created before any record is added.
    if (!EnsureDirectoryPath(engineFolderPath))
        return kUpdateNoEngineFolder;

    std::string enginePath;
    paths_.GetEnginePath(enginePath);
    std::string engineFolder, engineName;
    SplitPath(enginePath, engineFolder, engineName);

    const CXMLElement* root = parser.GetRoot();
    const CXMLElement* fileList = parser.FindChild(root, "file");
    char version[CXMLParserVelmora::kVersionBufferSize];
    parser.GetAttributeValue(parser.FindChild(fileList, engineName.c_str()), "ver", version,
                             sizeof version);
    // The new version comes from the engine's entry under "file"; without it the manifest is
    // unusable.
    if (version[0] == '\0')
        return kUpdateBadManifest;
    newVersion_ = version;

    std::vector<std::string> update = BuildUpdateList(enginePath, newVersion_);
    if (release_) {
        const std::string installed = ReadFileVersion(enginePath);
        // Only for a signed manifest; an engine whose version cannot be read is not compared.
        if (!installed.empty() && CompareVersions(newVersion_, installed) < 0) {
            // A signed but older release is a rollback: the installed engine stays.
            WriteLogFormat("[TarvoLib] Update Refused, Older Than Installed : %s < %s",
                           newVersion_.c_str(), installed.c_str());
            return kUpdateHandled;
        }
        // Nothing is out of date, yet the installed files differ from what was recorded: the
        // engine is fetched again.
        if (update.empty() && !InstalledEngine().AsInstalled()) {
            WriteLogFormat("[TarvoLib] Engine Not As Installed (%s): Installing Again",
                           EngineInstallText(InstalledEngine()).c_str());
            update.push_back(enginePath);
        }
    }
    char url[CXMLParserVelmora::kValueBufferSize];
    char hash[CXMLParserVelmora::kValueBufferSize];
    // An archive is only taken with the hash list it is checked against.
    auto readEntry = [&](const CXMLElement* entry) {
        parser.GetAttributeValue(entry, "url", url, sizeof url);
        parser.GetAttributeValue(entry, "hash", hash, sizeof hash);
        return url[0] != '\0' && hash[0] != '\0';
    };
    // When every file listed under "file" needs an update, the single all/all archive replaces
    // them, stored under the engine's name and folder.
    if (!update.empty() && static_cast<int>(update.size()) == parser.GetChildCount(fileList)) {
        if (!readEntry(parser.FindChild(parser.FindChild(root, "all"), "all")))
            return kUpdateBadManifest;
        AddUpdateFile(url, hash, engineName, engineFolder);
        return kUpdateHandled;
    }
    // A missing entry returns kUpdateBadManifest, but records added for earlier files stay in the
    // list.
    for (const std::string& path : update) {
        std::string folder, name;
        SplitPath(path, folder, name);
        if (!readEntry(parser.FindChild(fileList, name.c_str())))
            return kUpdateBadManifest;
        AddUpdateFile(url, hash, name, folder);
    }
    return kUpdateHandled;
}

// Checks run in order: data present, hash list stored and matching, then the signed entry's size
// and SHA-256; only then is anything unpacked.
int32_t CDownloadFileList::OnFileData(CDownloadFile* file, const HashBuffer* hash,
                                      const uint8_t* data, int64_t size) {
    if (!data || size <= 0 || !file)
        return kUpdateNoData;
    // Without a hash list that arrived and matches, the archive is not
    // touched: it carries a program that is about to be run.
    if (!hash || !hash->stored ||
        !VerifyHashList(hash->bytes.data(), static_cast<int64_t>(hash->bytes.size()), data, size))
        return kUpdateHashMismatch;
    if (!PublisherKey().empty()) {
        // The MD4 list comes from the same server as the archive; only the
        // signed metadata says what the publisher released.
        const ReleaseFile* entry = release_ ? release_->Find(file->ArchiveUrl()) : nullptr;
        // The archive must have its own entry in the accepted release, matched by archive URL,
        // with the same size and SHA-256.
        if (!entry || entry->size != size ||
            entry->sha256 != CSha256::Of(std::string_view(reinterpret_cast<const char*>(data),
                                                          static_cast<size_t>(size)))) {
            refused_ = true;
            WriteLogFormat("[TarvoLib] Update Archive Refused : %s", file->ArchiveUrl().c_str());
            return kUpdateHashMismatch;
        }
    }
    const bool signedUpdate = !PublisherKey().empty();
    // placed_ collects the unpacked files only for a signed update, where they are recorded as the
    // engine install.
    const int32_t unpacked = UnpackArchive(GetArchiveType(file->ArchiveUrl()), data, size,
                                           file->Folder(), signedUpdate ? &placed_ : nullptr);
    if (signedUpdate && unpacked == kUpdateHandled) {
        std::string enginePath;
        paths_.GetEnginePath(enginePath);
        // The files were just read to be recorded: they are as installed.
        if (RecordEngineInstall(enginePath, placed_)) {
            // Caching the result here spares InstalledEngine a fresh check of files that were just
            // written.
            installed_ = EngineInstallCheck{EngineInstallState::kAsInstalled, {}};
        } else {
            installed_ = EngineInstallCheck{EngineInstallState::kNotRecorded, {}};
            WriteLog("[TarvoLib] Engine Install Not Recorded");
        }
    }
    return unpacked;
}

// Computed on the first call and cached in installed_; later calls return that result until
// OnFileData replaces it.
const EngineInstallCheck& CDownloadFileList::InstalledEngine() {
    if (!installed_) {
        std::string enginePath;
        paths_.GetEnginePath(enginePath);
        installed_ = CheckEngineInstall(enginePath);
    }
    return *installed_;
}
