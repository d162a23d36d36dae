#pragma once

// An archive held open: the one owner of its zip handle, closed on every
// way out.

#include <cstdint>

#include "util/Zip.h"

class ZipArchive {
  public:
    // Not open.
    ZipArchive() = default;
    // Opens the archive bytes (not copied: they must outlive the object).
    // Not open when they hold no archive (ZipLastResult() tells why).
    ZipArchive(const void* data, uint32_t length, const char* password = nullptr);
    ~ZipArchive();
    ZipArchive(ZipArchive&& other) noexcept;
    ZipArchive& operator=(ZipArchive&& other) noexcept;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    [[nodiscard]] bool IsOpen() const { return handle_ != nullptr; }
    [[nodiscard]] ZipHandle Handle() const { return handle_; }
    // The number of entries; 0 when not open.
    [[nodiscard]] int Count() const;

  private:
    void Close();

    ZipHandle handle_;
};
