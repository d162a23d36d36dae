/*
 * Copies a rectangle of the screen into a memory bitmap with BitBlt, then wraps that bitmap in
 * GDI+ and saves it with the PNG encoder that PngEncoder finds by its MIME type. The GDI+ bitmap
 * lives in its own block, so it is destroyed before the GDI bitmap it was made from is deleted.
 */
#include "ScreenShot.h"

#include <objidl.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <vector>

namespace tvxtest {
namespace {

bool PngEncoder(CLSID& clsid) {
    UINT count = 0;
    UINT size = 0;
    // The first call reports only how many encoders there are and how many bytes their
    // descriptions take; the buffer is sized from that so the second call can fill it.
    Gdiplus::GetImageEncodersSize(&count, &size);
    std::vector<unsigned char> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (size == 0 || Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok)
        return false;
    for (UINT i = 0; i < count; ++i) {
        if (std::wstring(codecs[i].MimeType) == L"image/png") {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

}  // namespace

bool SaveScreenPng(const RECT& place, const std::wstring& path) {
    const int width = place.right - place.left;
    const int height = place.bottom - place.top;
    if (width <= 0 || height <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP shot = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(dc, shot);
    BitBlt(dc, 0, 0, width, height, screen, place.left, place.top, SRCCOPY);
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    CLSID png{};
    bool saved = false;
    {
        Gdiplus::Bitmap bitmap(shot, nullptr);
        saved = PngEncoder(png) && bitmap.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
    }
    DeleteObject(shot);
    return saved;
}

}  // namespace tvxtest
