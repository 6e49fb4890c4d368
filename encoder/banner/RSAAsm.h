// The raw RSA operation over a byte buffer, block by block, for the banner data check. The
// arithmetic is libcrypto's (BN_mod_exp); this class keeps the block layout: each block of
// (Bits + 7) / 8 source bytes is an unsigned little-endian number C, and M = C^E mod N is written
// little-endian in BlockBytes - 1 bytes, so a 1024-bit key turns 128-byte blocks into 127-byte
// pieces. A source whose length is not a multiple of the block is padded with zero bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class TRSAAsm {
  public:
    // ModulusHex and ExponentHex are hexadecimal texts, most significant digit first (a length
    // that is a multiple of four, as the key texts are). Returns 1 when Bits is below 32 (Output
    // is left empty), 0 on success with Output holding OutputLength meaningful bytes (Output may
    // be longer; the rest is zero).
    // Raises EConvertError for a key text that is not hexadecimal, a zero modulus, or a block
    // whose result does not fit in BlockBytes - 1 bytes; Output is then empty.
    static uint8_t Crypt(int bits, std::string_view modulusHex, std::string_view exponentHex,
                         const uint8_t* source, int sourceLength, std::vector<uint8_t>& output,
                         int& outputLength);
};
