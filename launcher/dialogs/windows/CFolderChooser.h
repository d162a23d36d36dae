#pragma once

// The system's folder browser, starting at the current folder, with the
// size the download needs as its title and the free space of the selected
// folder as its status line. Paths are in the ANSI code page.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "launcher/core/FolderChooser.h"

namespace launcher {

class CFolderChooser final : public IFolderBrowser {
  public:
    // freeBytes: the free space of the file system holding a path.
    explicit CFolderChooser(std::function<int64_t(const std::string&)> freeBytes);

    std::optional<std::string> Browse(const std::string& initialFolder,
                                      int64_t totalSize) override;

  private:
    std::function<int64_t(const std::string&)> freeBytes_;
};

}  // namespace launcher
