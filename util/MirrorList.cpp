/*
 * Splits a file's "|"-separated URL text into its mirrors and steps a MirrorAttempts through them;
 * the constructor and NextMirror together keep index_ inside a non-empty mirrors_, so Url() reads
 * without a check.
 */
#include "util/MirrorList.h"

std::vector<std::string> SplitMirrors(std::string_view text) {
    std::vector<std::string> mirrors;
    while (!text.empty()) {
        const std::size_t bar = text.find('|');
        const std::string_view piece = text.substr(0, bar);
        if (!piece.empty())
            mirrors.emplace_back(piece);
        if (bar == std::string_view::npos)
            break;
        text.remove_prefix(bar + 1);
    }
    return mirrors;
}

MirrorAttempts::MirrorAttempts(std::vector<std::string> mirrors, int attemptsPerUrl)
    : mirrors_(std::move(mirrors)), attemptsPerUrl_(attemptsPerUrl) {
    if (mirrors_.empty())
        mirrors_.emplace_back();
}

bool MirrorAttempts::NextMirror() {
    // On the last mirror nothing changes and false is returned, so index_ never passes the end.
    if (index_ + 1 >= mirrors_.size())
        return false;
    ++index_;
    attempts_ = 0;
    return true;
}

void MirrorAttempts::Restart() {
    index_ = 0;
    attempts_ = 0;
}
