/*
 * Owns one zip handle. It closes the handle in the destructor, and also before taking another
 * handle by move assignment. A moved-from object holds the null handle, so only one object ever
 * closes a given handle.
 */
#include "util/ZipArchive.h"

#include <utility>

#include "util/DebugCheck.h"

ZipArchive::ZipArchive(const void* data, uint32_t length, const char* password)
    : handle_(ZipOpenMemory(data, length, password)) {}

ZipArchive::~ZipArchive() {
    Close();
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept {
    // Without this check a self-move would close the handle and then move the null handle back
    // into place.
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

int ZipArchive::Count() const {
    ZipEntryInfo info;
    // A failed count query reads as zero entries.
    if (!IsOpen() || ZipGetEntry(handle_, -1, &info) != kZipOk)
        return 0;
    return info.index;
}

void ZipArchive::Close() {
    if (!IsOpen())
        return;
    // The handle is this object's alone, so it is open until here.
    [[maybe_unused]] const ZipResult closed = ZipClose(std::exchange(handle_, nullptr));
    TVX_DCHECK(closed == kZipOk);
}
