/*
 * Owns one byte block, taken from the heap below kMappedFrom bytes or from MapBlock at and above
 * it; mapped_ records which, so Reset hands it back the same way, and a move leaves the source
 * empty.
 */
#include "platform/BodyBuffer.h"

#include <new>
#include <utility>

namespace platform {

BodyBuffer::BodyBuffer(BodyBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

BodyBuffer& BodyBuffer::operator=(BodyBuffer&& other) noexcept {
    // Guards self-move, where Reset would free the block before taking it over.
    if (this != &other) {
        Reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

BodyBuffer BodyBuffer::Allocate(size_t size) {
    BodyBuffer buffer;
    if (size == 0)
        return buffer;
    // A 1 MiB request uses the heap; 2 MiB and more are mapped.
    if (size < kMappedFrom) {
        buffer.data_ = new (std::nothrow) uint8_t[size];
        buffer.size_ = buffer.data_ ? size : 0;
        return buffer;
    }
    buffer.data_ = MapBlock(size);
    if (!buffer.data_)
        return buffer;
    buffer.size_ = size;
    buffer.mapped_ = true;
    return buffer;
}

void BodyBuffer::Reset() {
    if (!data_)
        return;
    if (mapped_)
        UnmapBlock(data_, size_);
    else
        delete[] data_;
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

}  // namespace platform
