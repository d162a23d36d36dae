/*
 * Reads the engine's peer settings from a file in the given folder, line by line. Each line is
 * "key = value", and anything after "#" is dropped. When the file cannot be opened, it writes the
 * default text there and returns the defaults of torrent::PeerSettings with only stateFolder set.
 * Each unreadable or unknown line adds one message to problems, prefixed "path:line: ", and leaves
 * the setting as it was. When a key repeats, the last good line wins.
 */
#include "engine/app/SettingsFile.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>

namespace engine::app {
namespace {

// Appended straight to the folder, so the folder passed in must already end with a separator.
constexpr char kFileName[] = "vrDownload.conf";

constexpr char kDefaultText[] =
    "# Settings of the local download engine (vrDownload.exe), read at its start.\n"
    "# One \"key = value\" a line; \"#\" starts a comment.\n"
    "\n"
    "# Upload to peers: \"auto\" keeps uploads to at most 95 % of the uplink the\n"
    "# engine measures, less room for what its downloads send back, so that\n"
    "# downloads and other traffic still get through; or KiB per second, 0 for\n"
    "# no limit. The engine shares only while one of its own downloads runs,\n"
    "# and never limits peers on the local network.\n"
    "upload_limit_kib = auto\n"
    "\n"
    "# Download from peers and web seeds, in KiB per second; 0 for no limit.\n"
    "download_limit_kib = 0\n"
    "\n"
    "# The port that peers connect to; 0 lets the system choose a free one.\n"
    "peer_port = 0\n";

// Drops spaces, tabs and carriage returns at both ends, so lines saved with CRLF endings read the
// same. A line of only these characters becomes empty.
std::string Trim(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

bool ReadNumber(const std::string& text, unsigned long long max, unsigned long long& value) {
    // Digits only: a sign, inner spaces or "0x" fail here before strtoull can accept them.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    // A value past unsigned long long sets ERANGE, so "99999999999999999999" fails instead of
    // clamping.
    return errno == 0 && value <= max;
}

}  // namespace

torrent::PeerSettings LoadPeerSettings(const std::string& folder,
                                       std::vector<std::string>& problems) {
    torrent::PeerSettings settings;
    settings.stateFolder = folder;
    const std::string path = folder + kFileName;
    std::ifstream in(path);
    if (!in) {
        std::ofstream(path) << kDefaultText;
        return settings;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Cutting at the first "#" means a value can never contain one.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        const std::size_t equals = line.find('=');
        const std::string key = Trim(line.substr(0, equals));
        // A line without "=" gets an empty value, which no ReadNumber accepts, so it ends as a bad
        // value or an unknown setting.
        const std::string text = equals == std::string::npos ? "" : Trim(line.substr(equals + 1));
        unsigned long long value = 0;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // Limits in KiB/s that still fit libtorrent's byte rates.
        constexpr unsigned long long kMaxKib = std::numeric_limits<int>::max() / 1024;
        // kMaxKib is 2147483647 / 1024 = 2097151. At that limit the rate is 2097151 * 1024 =
        // 2147482624 bytes/s, which fits in both int and uint32_t. 2097152 is reported as a bad
        // value.
        if (key == "upload_limit_kib" && text == "auto") {
            settings.adaptiveUpload = true;
        } else if (key == "upload_limit_kib" && ReadNumber(text, kMaxKib, value)) {
            settings.adaptiveUpload = false;
            settings.uploadLimit = static_cast<uint32_t>(value * 1024);
        } else if (key == "download_limit_kib" && ReadNumber(text, kMaxKib, value)) {
            settings.downloadLimit = static_cast<uint32_t>(value * 1024);
        } else if (key == "peer_port" && ReadNumber(text, 65535, value)) {
            settings.listenPort = static_cast<uint16_t>(value);
        } else if (key == "upload_limit_kib" || key == "download_limit_kib" || key == "peer_port") {
            problems.push_back(where + "bad value \"" + text + "\" for " + key);
        } else {
            problems.push_back(where + "unknown setting \"" + key + "\"");
        }
    }
    return settings;
}

}  // namespace engine::app
