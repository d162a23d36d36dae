#include "support/TempDir.h"

#include <filesystem>
#include <random>

namespace tvxtest {

// Below the user's temporary folder (TMP, as GetTempPathW reads it), under a
// name nobody holds yet: create_directory makes it only when it is new.
TempDir::TempDir(const std::string& prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        return;
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / (prefix + std::to_string(random() % 1000000000000ULL));
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate.generic_string() + "/";
            return;
        }
    }
}

}  // namespace tvxtest
