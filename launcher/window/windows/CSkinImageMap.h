#pragma once

// The skin's pictures by entry name, as unpacked from the package: one entry
// for every name of the package, in package order; a file that is missing or
// no picture keeps its entry without a picture, so that the elements drawn
// from it stay plain.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/controls/windows/CGdiBitmap.h"

namespace launcher {

class CSkinImageMap {
  public:
    // Replaces the map with the pictures of folder/<entry> for every entry
    // (folder and names in the ANSI code page).
    void Load(const std::string& folder, const std::vector<std::string>& entries);

    // The picture stored under the exact entry name; nullptr when the name
    // is not in the package or its file gave no picture.
    [[nodiscard]] const CGdiBitmap* Lookup(std::string_view name) const;
    // A copy the caller may change and keep (the buttons take theirs over).
    [[nodiscard]] CGdiBitmap Copy(std::string_view name) const;
    [[nodiscard]] size_t Size() const { return images_.size(); }

  private:
    std::map<std::string, CGdiBitmap, std::less<>> images_;
};

}  // namespace launcher
