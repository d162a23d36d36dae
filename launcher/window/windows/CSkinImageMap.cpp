/*
 * Keeps the skin's pictures in a map from entry name to bitmap. Load refills it from a folder and
 * a list of names, and Lookup and Copy read from it by exact name. An entry without a picture
 * answers the same as an absent name.
 */
#include "launcher/window/windows/CSkinImageMap.h"

#include <algorithm>

namespace launcher {

void CSkinImageMap::Load(const std::string& folder, const std::vector<std::string>& entries) {
    images_.clear();
    for (const std::string& name : entries) {
        // Folder entries of the archive end in "/" and are no picture.
        CGdiBitmap picture =
            name.empty() || name.back() == '/' ? CGdiBitmap() : LoadPictureFile(folder + name);
        // With a duplicate name, the later entry replaces the earlier one.
        images_.insert_or_assign(name, std::move(picture));
    }
}

const CGdiBitmap* CSkinImageMap::Lookup(std::string_view name) const {
    const auto it = images_.find(name);
    if (it == images_.end() || it->second.Empty())
        return nullptr;
    return &it->second;
}

CGdiBitmap CSkinImageMap::Copy(std::string_view name) const {
    const CGdiBitmap* picture = Lookup(name);
    if (!picture)
        return {};
    // A fresh bitmap of the same size gets the pixels, so the caller's changes never reach the
    // stored picture; if creation fails, an empty bitmap is returned.
    CGdiBitmap copy = CGdiBitmap::Create(picture->Width(), picture->Height());
    if (!copy.Empty())
        std::copy_n(picture->Pixels(), picture->PixelCount(), copy.Pixels());
    return copy;
}

}  // namespace launcher
