/*
 * Implements the traditional PKWARE key schedule on zlib's CRC-32 table. The three keys first
 * absorb each password byte; they then decrypt the twelve header bytes in turn, feeding each plain
 * byte back into the keys. An empty password leaves the keys at their starting values.
 */
#include "util/ZipPasswordCheck.h"

#include <zlib.h>

uint8_t ZipPasswordCheckByte(uint32_t flag, uint32_t crc, uint32_t dosDate) {
    // For example, flag 0 with crc 0xA1B2C3D4 gives 0xA1, and flag 8 with dosDate 0x00004B21 gives
    // 0x4B.
    return (flag & 8) ? static_cast<uint8_t>((dosDate >> 8) & 0xFF)
                      : static_cast<uint8_t>((crc >> 24) & 0xFF);
}

bool ZipPasswordMatches(std::string_view password, const uint8_t* header, uint8_t check) {
    const z_crc_t* table = get_crc_table();
    uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;
    auto update = [&](uint8_t c) {
        k0 = static_cast<uint32_t>(table[(k0 ^ c) & 0xFF] ^ (k0 >> 8));
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = static_cast<uint32_t>(table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8));
    };
    for (char c : password)
        update(static_cast<uint8_t>(c));
    uint8_t last = 0;
    for (unsigned i = 0; i < kZipEncryptionHeaderSize; ++i) {
        const uint32_t temp = (k2 | 2) & 0xFFFF;
        const uint8_t plain =
            static_cast<uint8_t>(header[i] ^ static_cast<uint8_t>((temp * (temp ^ 1)) >> 8));
        update(plain);
        last = plain;
    }
    // Only the last decrypted byte is compared; the first eleven only advance the keys.
    return last == check;
}
