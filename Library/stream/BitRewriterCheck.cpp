/*
 * Writes fields of several widths through one rewriter, compares the bytes with a fixed table,
 * then reads them back through fresh rewriters in other groupings.
 */
#include "Library/stream/BitRewriterCheck.h"

#include <cstdint>
#include <cstring>

#include "Library/stream/ByteBufferBitRewriter.h"

bool CheckBitRewriter() {
    uint8_t buffer[101];
    // Starting from all ones shows that a write clears bits as well as setting them.
    std::memset(buffer, 0xFF, sizeof buffer);
    TByteBufferBitRewriter w;
    w.Attach(buffer, false);
    w.WriteBits(0x8040, 16);  // 1000 0000 0100 0000
    w.WriteBits(192, 8);
    w.WriteBits(13, 4);
    w.WriteBits(3, 4);
    w.WriteBits(0x1FFF, 13);
    // The mask leaves 0x8080, the 32896 read back below.
    w.WriteBits(0x80808080u & 0x7FFFF, 19);
    static const uint8_t kExpected[8] = {0x80, 0x40, 0xC0, 0xD3, 0xFF, 0xF8, 0x80, 0x80};
    if (std::memcmp(buffer, kExpected, sizeof kExpected) != 0) return false;

    TByteBufferBitRewriter r;
    r.Attach(buffer, false);
    if (r.ReadBits(1) != 1 || r.ReadBits(8) != 0 || r.ReadBits(1) != 1 || r.ReadBits(6) != 0 ||
        r.ReadBits(8) != 192 || r.ReadBits(4) != 13 || r.ReadBits(4) != 3 ||
        r.ReadBits(13) != 8191 || r.ReadBits(19) != 32896) {
        return false;
    }
    TByteBufferBitRewriter whole;
    whole.Attach(buffer, false);
    if (whole.ReadBits(32) != 0x8040C0D3u) return false;
    TByteBufferBitRewriter shifted;
    shifted.Attach(buffer, false);
    shifted.SkipBits(2);
    // Without its top two bits, 0x8040C0D3 is 0x0040C0D3, or 4243667.
    return shifted.ReadBits(30) == 4243667u;
}
