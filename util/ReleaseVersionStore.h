#pragma once

// The newest release version accepted for each signed document (a file list
// or an engine update manifest, by its address), kept in a small text file of
// "<address>=<version>" lines. A signed but older release served again (a
// replay, or a rollback to a release with a known fault) is refused against
// it, so a version that cannot be stored is an error to the caller, never a
// silent loss of that protection.

#include <cstdint>
#include <string>
#include <string_view>

// The newest version accepted for address; 0 when none is recorded (or the
// file is missing).
[[nodiscard]] uint64_t AcceptedReleaseVersion(const std::string& storePath,
                                              std::string_view address);

// Records version for address, the other lines kept, replacing the file as a
// whole (its folder made when missing). False when it could not be written or
// the address cannot be a key (empty, or holding "=" or a line break).
[[nodiscard]] bool StoreAcceptedReleaseVersion(const std::string& storePath,
                                               std::string_view address, uint64_t version);
