// Helpers shared by the codec manager and the frame decompressor: decoders by FourCC and the
// conversion of decoded pictures into packed DIB rows.
#pragma once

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
    // false when no scaler exists for the picture.
    bool ToBGR24(const AVFrame* frame, int width, int height, uint8_t* bits);

  private:
    SwsContext* sws_ = nullptr;
    int w_ = 0, h_ = 0, fmt_ = -1, space_ = -1, range_ = -1, outW_ = 0, outH_ = 0;
};

// YUY2 rows (top-down, 2 bytes a pixel) of a planar 4:1:1, 4:2:0 or 4:2:2 picture, each chroma
// sample repeated over the pixels it covers. False for other layouts.
bool ToRepeatedYUY2(const AVFrame* frame, int width, int height, uint8_t* bits);

inline int DibStride(int width, int bits) { return (width * bits + 31) / 32 * 4; }

}  // namespace vfw
