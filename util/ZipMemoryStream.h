#pragma once

// The archive bytes as a read-only stream for minizip's custom input
// functions. The bytes are not copied; minizip keeps a pointer to the
// stream, so it must not move while the archive is open.

#include <minizip/ioapi.h>

#include <cstdint>

class ZipMemoryStream {
  public:
    ZipMemoryStream(const void* data, uint64_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    ZipMemoryStream(const ZipMemoryStream&) = delete;
    ZipMemoryStream& operator=(const ZipMemoryStream&) = delete;

    // minizip's functions over this stream (position 0 at the start).
    [[nodiscard]] zlib_filefunc64_def Functions();

    // The length bytes at offset, or null when they are not all there.
    [[nodiscard]] const uint8_t* BytesAt(uint64_t offset, uint64_t length) const;

  private:
    static uLong ZCALLBACK Read(voidpf opaque, voidpf stream, void* buffer, uLong size);
    static long ZCALLBACK Seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
    static ZPOS64_T ZCALLBACK Tell(voidpf opaque, voidpf stream);

    const uint8_t* data_;
    uint64_t size_;
    uint64_t pos_ = 0;
};
