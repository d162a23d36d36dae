#pragma once

// The check of PKWARE's traditional encryption: whether a password opens an
// encrypted entry, told by its 12-byte encryption header alone, before any
// data is read.

#include <cstdint>
#include <string_view>

constexpr unsigned kZipEncryptionHeaderSize = 12;

// The byte the last header byte decrypts to with the right password: the
// high byte of the MS-DOS time when the sizes follow the data (flag bit 3),
// else the high byte of the CRC.
[[nodiscard]] uint8_t ZipPasswordCheckByte(uint32_t flag, uint32_t crc, uint32_t dosDate);

// Whether header (kZipEncryptionHeaderSize bytes) decrypts with password to
// the check byte.
[[nodiscard]] bool ZipPasswordMatches(std::string_view password, const uint8_t* header,
                                      uint8_t check);
