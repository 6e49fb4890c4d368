// Internals shared by the picture coder's files: scan orders in frequency-block positions and
// the state a slice carries from one macroblock to the next.
#pragma once

#include <cstdint>

#include "Library/video/PictureCoder.h"

namespace picture_coding {

// Scan orders expressed in frequency-block positions (h * 8 + v), and for each position its
// place in the scan.
struct TScans {
    uint8_t Zigzag[64], Alternate[64];
    uint8_t ZigzagPlace[64], AlternatePlace[64];
};
extern const TScans kScans;  // defined in MacroblockCoder.cpp

// The non-zero coefficients of a block (16-byte aligned) as bits in scan order: bit k for scan
// place k, with Place the scan's place table.
uint64_t NonZeroScanPlaces(const int16_t* block, const uint8_t* place);

}  // namespace picture_coding

struct TPictureCoder::TSliceState {
    int32_t prevQ = 1;
    int32_t lastCoded = -1;  // index of the last coded macroblock (slice start - 1 at first)
    int32_t pmv[2][2][2] = {};  // [first/second][forward/backward][h/v]
    bool pmvValid = false;
    int32_t dc[3] = {};
    bool dcValid = false;
    int16_t prevDirections = 0;   // forward/backward flags of the previous coded macroblock
    bool prevFrameMotion = false;
};
