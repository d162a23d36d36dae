/*
 * Wraps 32-bit top-down DIB sections and fills them through GDI+. Bytes become an IStream, GDI+
 * decodes the stream into a Bitmap, and CopyFrame has GDI+ write the active frame straight into
 * the DIB's memory. DecodePicture yields one picture and DecodeGifFrames one per time frame with
 * transparent pixels replaced; both clear the alpha byte. CGdiBitmap is move-only, and a
 * moved-from object is empty.
 */
#include "launcher/controls/windows/CGdiBitmap.h"

#include <objidl.h>
#include <shlwapi.h>
// GDI+ is written for the Windows headers' min and max.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <utility>

#include "launcher/controls/windows/WideText.h"

namespace launcher {
namespace {

struct StreamRelease {
    void operator()(IStream* stream) const { stream->Release(); }
};
using StreamPtr = std::unique_ptr<IStream, StreamRelease>;

StreamPtr MemoryStream(const void* bytes, size_t size) {
    // The size is passed on as a UINT. Sizes above 0x7FFFFFFF, empty input and a null pointer all
    // give no stream.
    if (!bytes || size == 0 || size > 0x7FFFFFFF)
        return nullptr;
    return StreamPtr(SHCreateMemStream(static_cast<const BYTE*>(bytes), static_cast<UINT>(size)));
}

// Lets GDI+ convert the active frame straight into our pixels.
CGdiBitmap CopyFrame(Gdiplus::Bitmap& source) {
    CGdiBitmap picture =
        CGdiBitmap::Create(static_cast<int>(source.GetWidth()), static_cast<int>(source.GetHeight()));
    if (picture.Empty())
        return {};
    Gdiplus::Rect whole(0, 0, picture.Width(), picture.Height());
    Gdiplus::BitmapData data{};
    data.Width = static_cast<UINT>(picture.Width());
    data.Height = static_cast<UINT>(picture.Height());
    // Rows of 32-bit pixels need no padding, so the stride is exactly width x 4; a 10-pixel row is
    // 40 bytes.
    data.Stride = picture.Width() * 4;
    data.PixelFormat = PixelFormat32bppARGB;
    data.Scan0 = picture.Pixels();
    // ImageLockModeUserInputBuf has GDI+ write the converted pixels into the buffer described by
    // data, which is the DIB's own memory.
    if (source.LockBits(&whole, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                        PixelFormat32bppARGB, &data) != Gdiplus::Ok)
        return {};
    source.UnlockBits(&data);
    return picture;
}

// Our pictures are opaque and GDI draws them without alpha; a colour key
// (TransparentBlt) matches only pixels whose alpha byte is zero under Wine,
// so the byte is cleared.
void DropAlpha(CGdiBitmap& picture) {
    uint32_t* pixels = picture.Pixels();
    for (size_t i = 0; i < picture.PixelCount(); ++i)
        pixels[i] &= 0x00FFFFFFu;
}

int Channel(uint32_t pixel, int shift) {
    return static_cast<int>((pixel >> shift) & 0xFF);
}

}  // namespace

CGdiBitmap::~CGdiBitmap() {
    Release();
}

CGdiBitmap::CGdiBitmap(CGdiBitmap&& other) noexcept
    : bitmap_(std::exchange(other.bitmap_, nullptr)),
      pixels_(std::exchange(other.pixels_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

// Self-assignment is skipped because Release would delete the handle before it is taken. The
// source is left empty, so its destructor deletes nothing.
CGdiBitmap& CGdiBitmap::operator=(CGdiBitmap&& other) noexcept {
    if (this != &other) {
        Release();
        bitmap_ = std::exchange(other.bitmap_, nullptr);
        pixels_ = std::exchange(other.pixels_, nullptr);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
    }
    return *this;
}

void CGdiBitmap::Release() {
    if (bitmap_)
        DeleteObject(bitmap_);
    bitmap_ = nullptr;
    pixels_ = nullptr;
    width_ = height_ = 0;
}

CGdiBitmap CGdiBitmap::Create(int width, int height) {
    CGdiBitmap picture;
    if (width <= 0 || height <= 0)
        return picture;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Both the handle and the pixel pointer must exist. A handle without bits is deleted here so
    // it is not lost.
    if (!bitmap || !bits) {
        if (bitmap)
            DeleteObject(bitmap);
        return picture;
    }
    picture.bitmap_ = bitmap;
    picture.pixels_ = static_cast<uint32_t*>(bits);
    picture.width_ = width;
    picture.height_ = height;
    return picture;
}

CGdiplusSession::CGdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    // A token of 0 marks a failed start, so Started reports false and the destructor skips the
    // shutdown.
    if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok)
        token_ = 0;
}

CGdiplusSession::~CGdiplusSession() {
    if (token_ != 0)
        Gdiplus::GdiplusShutdown(token_);
}

CGdiBitmap DecodePicture(const void* bytes, size_t size) {
    StreamPtr stream = MemoryStream(bytes, size);
    if (!stream)
        return {};
    // source is declared after the stream, so it is destroyed first and never outlives the stream
    // it reads.
    Gdiplus::Bitmap source(stream.get());
    if (source.GetLastStatus() != Gdiplus::Ok)
        return {};
    CGdiBitmap picture = CopyFrame(source);
    DropAlpha(picture);
    return picture;
}

CGdiBitmap LoadPictureFile(const std::string& path) {
    // The path is widened from the ANSI code page and the whole file is read into memory. An empty
    // file yields no stream and so an empty picture.
    std::ifstream file(Widen(path, Narrow::kAnsi).c_str(), std::ios::binary);
    if (!file)
        return {};
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return DecodePicture(bytes.data(), bytes.size());
}

std::vector<GifFrame> DecodeGifFrames(const void* bytes, size_t size, uint32_t background) {
    std::vector<GifFrame> frames;
    const auto* head = static_cast<const char*>(bytes);
    // Only the two GIF signatures pass. Another format that GDI+ could decode still gives no
    // frames.
    if (size < 6 || (std::string_view(head, 6) != "GIF87a" && std::string_view(head, 6) != "GIF89a"))
        return frames;
    StreamPtr stream = MemoryStream(bytes, size);
    if (!stream)
        return frames;
    Gdiplus::Bitmap source(stream.get());
    if (source.GetLastStatus() != Gdiplus::Ok)
        return frames;
    GUID dimension = Gdiplus::FrameDimensionTime;
    // A picture that GDI+ reports with no time frames counts as one frame.
    const UINT count = std::max<UINT>(source.GetFrameCount(&dimension), 1);

    // Frame delays, one 32-bit value a frame, in hundredths of a second.
    std::vector<int> delays(count, 0);
    if (const UINT bytesNeeded = source.GetPropertyItemSize(PropertyTagFrameDelay); bytesNeeded > 0) {
        std::vector<unsigned char> buffer(bytesNeeded);
        auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
        if (source.GetPropertyItem(PropertyTagFrameDelay, bytesNeeded, item) == Gdiplus::Ok) {
            const auto* values = static_cast<const uint32_t*>(item->value);
            // item->length counts bytes, so 12 bytes give 3 delays. Frames beyond the stored
            // delays keep 0, and extra delays are ignored.
            const size_t stored = item->length / sizeof(uint32_t);
            for (size_t i = 0; i < count && i < stored; ++i)
                delays[i] = static_cast<int>(values[i]);
        }
    }
    for (UINT i = 0; i < count; ++i) {
        // A single-frame picture skips the selection. A failed selection or copy ends the list
        // early and keeps the frames already made.
        if (count > 1 && source.SelectActiveFrame(&dimension, i) != Gdiplus::Ok)
            break;
        CGdiBitmap picture = CopyFrame(source);
        if (picture.Empty())
            break;
        uint32_t* pixels = picture.Pixels();
        for (size_t p = 0; p < picture.PixelCount(); ++p) {
            // Only fully transparent pixels, whose alpha byte is 0, take the background; partly
            // transparent ones keep their colour.
            if ((pixels[p] >> 24) == 0)
                pixels[p] = background;
        }
        // The alpha byte of background does not matter, since it is cleared here along with the
        // rest.
        DropAlpha(picture);
        frames.push_back({std::move(picture), delays[i]});
    }
    return frames;
}

void SnapToKey(uint32_t* pixels, size_t count, uint32_t key, int tolerance) {
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = pixels[i];
        // Example with key 0xFF00FF and tolerance 8: 0xF804F9 is within 8 in each channel, so it
        // becomes 0xFF00FF and keeps its alpha byte.
        if (std::abs(Channel(p, 16) - Channel(key, 16)) <= tolerance &&
            std::abs(Channel(p, 8) - Channel(key, 8)) <= tolerance &&
            std::abs(Channel(p, 0) - Channel(key, 0)) <= tolerance)
            pixels[i] = (p & 0xFF000000u) | (key & 0x00FFFFFFu);
    }
}

}  // namespace launcher
