#include <sys/mman.h>

#include "platform/BodyBuffer.h"

namespace platform {

uint8_t* BodyBuffer::MapBlock(size_t size) {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    // Only advice: where huge pages are off the block still works page by page.
    madvise(block, size, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(block);
}

void BodyBuffer::UnmapBlock(uint8_t* block, size_t size) {
    munmap(block, size);
}

}  // namespace platform
