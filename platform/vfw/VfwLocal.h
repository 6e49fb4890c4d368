// Helpers shared by the codec manager and the frame decompressor: decoders by FourCC and the
// conversion of decoded pictures into packed DIB rows.
#pragma once

// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "platform/vfw/Vfw.h"

namespace vfw {

// The readers' scaler flags.
constexpr int kScaleFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;

// Scaler threads for converters made on the calling thread from now on (0: the default).
void SetThreadScaleThreads(int threads);

// The libavcodec codec id of a video FourCC (RIFF tag tables, case-insensitive), or NONE.
AVCodecID VideoCodecId(uint32_t fourcc);

// A decoder context for a stream format (BITMAPINFOHEADER followed by codec data), single
// threaded so that a packet in gives its picture out at once where the codec allows. Null when
// no decoder exists or it does not open.
AVCodecContext* OpenDecoder(AVCodecID id, const BITMAPINFOHEADER* format, uint32_t formatSize);

// A cached scaler from decoded pictures to one DIB layout.
class TPictureConverter {
  public:
    TPictureConverter() = default;
    ~TPictureConverter();
    TPictureConverter(const TPictureConverter&) = delete;
    TPictureConverter& operator=(const TPictureConverter&) = delete;

    // Writes frame as bottom-up BGR24 rows of width x height (the DIB's stride) into bits;
    // false when no scaler exists for the picture. Same-size planar YUV pictures of the kinds
    // PlanarRouteFits names convert to planar G, B, R and are interleaved here, which gives the
    // bytes of the packed conversion in a third of the time; the rest take ToBGR24Direct.
    bool ToBGR24(const AVFrame* frame, int width, int height, uint8_t* bits);
    // The single-pass packed conversion, the reference for the planar route.
    bool ToBGR24Direct(const AVFrame* frame, int width, int height, uint8_t* bits);
    // Whether the planar route applies: 8-bit 4:2:0, 4:2:2, 4:4:4 or 4:1:1 (either range) at
    // the output size, both sides at least 16. Smaller pictures take other vertical filters in
    // the scaler, where the two routes round apart.
    static bool PlanarRouteFits(const AVFrame* frame, int width, int height);

  private:
    struct TScaler {
        SwsContext* sws = nullptr;
        int w = 0, h = 0, fmt = -1, space = -1, range = -1, outW = 0, outH = 0;
        ~TScaler();
        // The scaler for frame to width x height in format dst, made again when anything changed.
        SwsContext* For(const AVFrame* frame, int width, int height, int dst);
    };
    TScaler packed_;
    TScaler planar_;
    // The G, B and R planes of the planar route, each plane pitch bytes a row.
    uint8_t* planes_ = nullptr;
    size_t planesSize_ = 0;
};

// Interleaves planar G, B, R rows into bottom-up BGR24 rows (stride bytes apart; the padding
// after each row is left alone). Takes SSSE3 shuffles where the processor has them; the
// Reference form is the plain loop they must match.
void InterleaveGBRToBGR24(const uint8_t* g, const uint8_t* b, const uint8_t* r, int pitch,
                          int width, int height, uint8_t* bits, int stride);
void InterleaveGBRToBGR24Reference(const uint8_t* g, const uint8_t* b, const uint8_t* r, int pitch,
                                   int width, int height, uint8_t* bits, int stride);

// YUY2 rows (top-down, 2 bytes a pixel) of a planar 4:1:1, 4:2:0 or 4:2:2 picture, each chroma
// sample repeated over the pixels it covers. False for other layouts.
bool ToRepeatedYUY2(const AVFrame* frame, int width, int height, uint8_t* bits);

inline int DibStride(int width, int bits) { return (width * bits + 31) / 32 * 4; }

}  // namespace vfw
