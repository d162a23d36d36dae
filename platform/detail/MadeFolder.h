#pragma once

#include <string>
#include <utility>

#include "platform/Directory.h"

namespace platform::detail {

// A temporary folder the process made for itself: removed with its contents
// when the process ends, through a handle of its parent, so that nothing
// outside it can be reached.
class MadeFolder {
  public:
    explicit MadeFolder(std::string path) : path_(std::move(path)) {}
    ~MadeFolder() {
        std::string trimmed = path_;
        while (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.pop_back();
        const size_t slash = trimmed.rfind('/');
        if (slash == std::string::npos)
            return;
        const Directory parent = Directory::Open(trimmed.substr(0, slash + 1));
        parent.RemoveTree(trimmed.substr(slash + 1));
    }
    MadeFolder(const MadeFolder&) = delete;
    MadeFolder& operator=(const MadeFolder&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace platform::detail
