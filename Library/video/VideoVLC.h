// Variable-length codes of MPEG-1 and MPEG-2 video: macroblock address increments, macroblock
// types, coded block patterns, motion codes, intra DC sizes and the two DCT coefficient tables,
// with the escapes of both standards. Every writer goes through the bit writer's inline
// WriteBits; the tables are built once, before main, and only read afterwards.
#pragma once

#include <cstdint>

#include "Library/stream/LargeBitStreamWriter.h"

namespace vlc {

struct TCode {
    uint16_t Code;
    uint8_t Length;
};

// Zigzag scan: raster index of the k-th coefficient.
inline constexpr uint8_t kZigzagRaster[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

constexpr int32_t kMaxRun = 31;    // longest run with a code of its own
constexpr int32_t kMaxLevel = 40;  // largest level with a code of its own

// Code of (run, |level|) without its sign bit, Length 0 when the pair needs an escape.
// Table 0 is the coefficient table of both standards, table 1 the MPEG-2 intra table.
struct TCoefTable {
    TCode Pair[kMaxRun + 1][kMaxLevel + 1];
};
extern const TCoefTable kCoefTables[2];

extern const TCode kAddressIncrement[34];     // index 1..33
constexpr TCode kAddressEscape = {0x08, 11};  // 0000 0001 000: 33 more
extern const TCode kCodedBlockPattern[64];    // index = pattern of the first six blocks
extern const TCode kMotionCode[17];           // magnitude 0..16, sign bit not included
extern const TCode kDCSizeLuma[12];
extern const TCode kDCSizeChroma[12];

// macroblock_type by picture type (0 I, 1 P, 2 B) and the low five macroblock flags
// (intra, pattern, backward, forward, quantiser); Length 0 for combinations without a code.
extern const TCode kMacroblockType[3][32];

// Fixed patterns.
constexpr TCode kEndOfBlock = {0x2, 2};
constexpr TCode kEndOfBlockIntra1 = {0x6, 4};  // end_of_block of the MPEG-2 intra table
constexpr TCode kEscape = {0x1, 6};

inline void Put(TLargeBitStreamWriter& w, TCode c) { w.WriteBits(c.Code, c.Length); }

// macroblock_address_increment of Run >= 1, with one escape for every 33 beyond.
inline void PutAddressIncrement(TLargeBitStreamWriter& w, int32_t run) {
    while (run > 33) {
        Put(w, kAddressEscape);
        run -= 33;
    }
    Put(w, kAddressIncrement[run]);
}

// motion_code (-16..16) followed by its residual of R bits when R > 0 and the code is not 0.
inline void PutMotionCode(TLargeBitStreamWriter& w, int32_t code, int32_t r, int32_t residual) {
    if (code == 0) {
        w.WriteBits(1, 1);
        return;
    }
    const TCode c = kMotionCode[code < 0 ? -code : code];
    w.WriteBits((uint32_t{c.Code} << 1) | (code < 0 ? 1u : 0u), c.Length + 1);
    if (r > 0) w.WriteBits(static_cast<uint32_t>(residual), r);
}

// Codes one motion-vector component: Delta (already the difference to the predictor) is wrapped
// into the range of FCode and split into motion_code and residual.
void PutMotionDelta(TLargeBitStreamWriter& w, int32_t delta, int32_t fCode);

// Intra DC difference of one block (chroma selects the size table).
inline void PutDCDiff(TLargeBitStreamWriter& w, int32_t diff, bool chroma) {
    const uint32_t mag = static_cast<uint32_t>(diff < 0 ? -diff : diff);
    const int32_t size = mag == 0 ? 0 : 32 - __builtin_clz(mag);
    Put(w, chroma ? kDCSizeChroma[size] : kDCSizeLuma[size]);
    if (size > 0) {
        const int32_t v = diff < 0 ? diff + (1 << size) - 1 : diff;
        w.WriteBits(static_cast<uint32_t>(v), size);
    }
}

// One (run, level) pair, Level != 0. Table 0 or 1; MPEG1 selects the escape form.
inline void PutCoef(TLargeBitStreamWriter& w, const TCoefTable& table, int32_t run,
                    int32_t level, bool mpeg1) {
    const int32_t mag = level < 0 ? -level : level;
    if (run <= kMaxRun && mag <= kMaxLevel) {
        const TCode c = table.Pair[run][mag];
        if (c.Length != 0) {
            w.WriteBits((uint32_t{c.Code} << 1) | (level < 0 ? 1u : 0u), c.Length + 1);
            return;
        }
    }
    // Escape: 000001, run (6), then the level in 12 bits (MPEG-2) or 8/16 bits (MPEG-1).
    w.WriteBits((1u << 6) | static_cast<uint32_t>(run), 12);
    if (!mpeg1) {
        w.WriteBits(static_cast<uint32_t>(level) & 0xFFF, 12);
    } else if (mag < 128) {
        w.WriteBits(static_cast<uint32_t>(level) & 0xFF, 8);
    } else if (level > 0) {
        w.WriteBits(static_cast<uint32_t>(level) & 0xFF, 16);  // 0x00 then the level byte
    } else {
        w.WriteBits(0x8000u | (static_cast<uint32_t>(level) & 0xFF), 16);
    }
}

}  // namespace vlc
