#pragma once

// A picture the window system can draw: a 32-bit top-down device-independent
// bitmap whose pixels we can also read and change (0xAARRGGBB, as the
// window system lays them out). The object owns its bitmap; decoding goes
// through GDI+, which takes BMP, JPEG, PNG and GIF by their content.

#include "launcher/controls/windows/Win32.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace launcher {

class CGdiBitmap {
  public:
    CGdiBitmap() = default;
    ~CGdiBitmap();
    CGdiBitmap(CGdiBitmap&& other) noexcept;
    CGdiBitmap& operator=(CGdiBitmap&& other) noexcept;
    CGdiBitmap(const CGdiBitmap&) = delete;
    CGdiBitmap& operator=(const CGdiBitmap&) = delete;

    // A zero-filled picture; empty when the size is not positive or the
    // system refuses it.
    [[nodiscard]] static CGdiBitmap Create(int width, int height);

    [[nodiscard]] bool Empty() const { return bitmap_ == nullptr; }
    HBITMAP Handle() const { return bitmap_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    uint32_t* Pixels() { return pixels_; }
    const uint32_t* Pixels() const { return pixels_; }
    size_t PixelCount() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }

  private:
    void Release();

    HBITMAP bitmap_ = nullptr;
    uint32_t* pixels_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// GDI+ is started for the life of this object; pictures are decoded only
// while one exists.
class CGdiplusSession {
  public:
    CGdiplusSession();
    ~CGdiplusSession();
    CGdiplusSession(const CGdiplusSession&) = delete;
    CGdiplusSession& operator=(const CGdiplusSession&) = delete;
    [[nodiscard]] bool Started() const { return token_ != 0; }

  private:
    ULONG_PTR token_ = 0;
};

// A picture from its bytes; empty when they are no picture.
[[nodiscard]] CGdiBitmap DecodePicture(const void* bytes, size_t size);
// A picture from a file named in the ANSI code page; empty when the file is
// missing, empty or no picture.
[[nodiscard]] CGdiBitmap LoadPictureFile(const std::string& path);

struct GifFrame {
    CGdiBitmap picture;
    int delayCs = 0;  // as stored: hundredths of a second
};
// The frames of a GIF, each as a whole picture with its transparent pixels
// set to background (0xRRGGBB); nothing when the bytes are no GIF.
[[nodiscard]] std::vector<GifFrame> DecodeGifFrames(const void* bytes, size_t size,
                                                    uint32_t background);

// A JPEG cannot keep a colour exact: pixels within tolerance of key in every
// channel become key again, so that the transparent colour of a compressed
// button picture lets the background show instead of a fringe.
void SnapToKey(uint32_t* pixels, size_t count, uint32_t key, int tolerance);

}  // namespace launcher
