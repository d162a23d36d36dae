/*
 * Implements minizip's 64-bit file callbacks over a byte range held in memory. Functions stores
 * this object as opaque, and OpenStream returns it as the stream handle, so Read, Tell and Seek
 * each receive the ZipMemoryStream itself and share its single position, pos_. Writing, closing
 * and error queries do nothing and report 0.
 */
#include "util/ZipMemoryStream.h"

#include <cstring>

namespace {

voidpf ZCALLBACK OpenStream(voidpf opaque, const void*, int) {
    return opaque;
}
uLong ZCALLBACK WriteNothing(voidpf, voidpf, const void*, uLong) {
    return 0;
}
int ZCALLBACK CloseNothing(voidpf, voidpf) {
    return 0;
}
int ZCALLBACK NoError(voidpf, voidpf) {
    return 0;
}

}  // namespace

zlib_filefunc64_def ZipMemoryStream::Functions() {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenStream;
    functions.zread_file = Read;
    functions.zwrite_file = WriteNothing;
    functions.ztell64_file = Tell;
    functions.zseek64_file = Seek;
    functions.zclose_file = CloseNothing;
    functions.zerror_file = NoError;
    functions.opaque = this;
    return functions;
}

const uint8_t* ZipMemoryStream::BytesAt(uint64_t offset, uint64_t length) const {
    // Written so that no sum can wrap: with size_ 100, offset 90 and length 20, the test 20 > 10
    // rejects the range.
    if (offset > size_ || length > size_ - offset)
        return nullptr;
    return data_ + offset;
}

uLong ZCALLBACK ZipMemoryStream::Read(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* s = static_cast<ZipMemoryStream*>(stream);
    // After a seek past the end, pos_ may exceed size_; left is then 0 and the read returns 0
    // bytes.
    const uint64_t left = s->pos_ < s->size_ ? s->size_ - s->pos_ : 0;
    const uint64_t n = size < left ? size : left;
    if (n > 0)
        std::memcpy(buffer, s->data_ + s->pos_, static_cast<std::size_t>(n));
    s->pos_ += n;
    return static_cast<uLong>(n);
}

ZPOS64_T ZCALLBACK ZipMemoryStream::Tell(voidpf, voidpf stream) {
    return static_cast<ZipMemoryStream*>(stream)->pos_;
}

long ZCALLBACK ZipMemoryStream::Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<ZipMemoryStream*>(stream);
    uint64_t target;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            target = offset;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            target = s->pos_ + offset;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            target = s->size_ + offset;
            break;
        default:
            return -1;
    }
    // Like a file, the stream may be positioned beyond its end (minizip skips
    // over extra blocks that way); reads there return nothing.
    if (target < offset)
        return -1;
    s->pos_ = target;
    return 0;
}
