#include <winsock2.h>
#include <windows.h>

#include "platform/BodyBuffer.h"

namespace platform {

uint8_t* BodyBuffer::MapBlock(size_t size) {
    // Committed pages read as zero until written.
    return static_cast<uint8_t*>(
        VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void BodyBuffer::UnmapBlock(uint8_t* block, size_t /*size: the whole reservation goes*/) {
    VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace platform
