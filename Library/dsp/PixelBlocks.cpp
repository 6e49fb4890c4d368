// Coefficient-block transfers of the plain set: load, difference, store, fill, add.
#include <cstring>

#include "Library/dsp/PixelTables.h"
#include "Library/dsp/RefPrimitives.h"

namespace dsp::ref {

// The plain set keeps no SIMD state, so there is nothing to leave.
void EndSIMD() {}

void LoadBlock(int16_t* dst, const uint8_t* src, int32_t stride) {
    for (int y = 0; y < 8; ++y, src += stride, dst += 8) {
        for (int x = 0; x < 8; ++x) dst[x] = src[x];
    }
}

void LoadDiffBlock(int16_t* dst, const uint8_t* cur, const uint8_t* pred, int32_t stride) {
    for (int y = 0; y < 8; ++y, cur += stride, pred += stride, dst += 8) {
        for (int x = 0; x < 8; ++x) dst[x] = static_cast<int16_t>(cur[x] - pred[x]);
    }
}

void StoreBlock(uint8_t* dst, const int16_t* src, int32_t stride) {
    for (int y = 0; y < 8; ++y, dst += stride, src += 8) {
        for (int x = 0; x < 8; ++x) dst[x] = Clip(src[x]);
    }
}

void FillBlock(uint8_t* dst, uint8_t value, int32_t stride) {
    for (int y = 0; y < 8; ++y, dst += stride) std::memset(dst, value, 8);
}

void AddBlock(uint8_t* dst, const int16_t* src, int32_t stride) {
    for (int y = 0; y < 8; ++y, dst += stride, src += 8) {
        for (int x = 0; x < 8; ++x) dst[x] = Clip(dst[x] + src[x]);
    }
}

void AddBlockConst(uint8_t* dst, int32_t value, int32_t stride) {
    for (int y = 0; y < 8; ++y, dst += stride) {
        for (int x = 0; x < 8; ++x) dst[x] = Clip(dst[x] + value);
    }
}

int32_t BlockHasCoefs(const int16_t* block) {
    for (int i = 0; i < 64; ++i) {
        if (block[i] != 0) return 1;
    }
    return 0;
}

// The fourth byte of each destination pixel is left as it was.
void RGB24ToRGB32(uint8_t* dst, const uint8_t* src, int32_t count) {
    for (int32_t i = 0; i < count; ++i, dst += 4, src += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

}  // namespace dsp::ref
