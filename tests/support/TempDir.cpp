/*
 * Removes the temporary tree on destruction and gives small file helpers that report failure by
 * return value, never by exception.
 */
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tvxtest {

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

bool MakeDirs(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // True also when the folder already existed.
    return std::filesystem::is_directory(path, ec);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A missing or unreadable file yields an empty string.
    out << in.rdbuf();
    return out.str();
}

bool WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

}  // namespace tvxtest
