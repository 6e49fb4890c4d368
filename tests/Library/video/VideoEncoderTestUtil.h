// Shared fixtures of the video encoder's tests: a moving synthetic clip and a driver that runs
// every pass of an encode into memory, keeping the log.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Library/core/VideoImage.h"
#include "Library/stream/LargeMemoryStream.h"
#include "Library/video/QuantiserContext.h"
#include "Library/video/VideoEncoder.h"

namespace encoder_test {

// Planar 4:2:0 picture n of a clip: a gradient with a moving square and a little texture, so
// motion search and every picture type have work to do.
inline std::vector<uint8_t> MakePicture(int32_t w, int32_t h, int32_t n) {
    std::vector<uint8_t> p(static_cast<size_t>(w * h + 2 * (w / 2) * (h / 2)));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            int v = (x * 2 + y + n) & 0xFF;
            const int sx = (n * 3) % w, sy = (n * 2) % h;
            if (x >= sx && x < sx + w / 4 && y >= sy && y < sy + h / 4) v = 220 - ((x ^ y) & 15);
            p[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(v);
        }
    }
    uint8_t* u = p.data() + w * h;
    uint8_t* v = u + (w / 2) * (h / 2);
    for (int32_t i = 0; i < (w / 2) * (h / 2); ++i) {
        u[i] = static_cast<uint8_t>(128 + ((i + n) % 32) - 16);
        v[i] = static_cast<uint8_t>(128 - ((i / 7 + n) % 32) + 16);
    }
    return p;
}

inline TMPEGVideoEncoder_EncodeConfig SmallConfig(bool mpeg2 = true, int32_t w = 176,
                                                   int32_t h = 128) {
    TMPEGVideoEncoder_EncodeConfig c;
    c.StreamType = mpeg2 ? MPEGVideoEncoder_StreamType_MPEG2 : MPEGVideoEncoder_StreamType_MPEG1;
    c.Width = w;
    c.Height = h;
    c.FrameRate = 3;  // 25 frames/s
    c.AspectRatio = mpeg2 ? 2 : 1;
    c.RateControlMode = MPEGVideoEncoder_RateControlMode_CBR;
    c.AvgBitRate = 1000000;
    c.MaxBitRate = 1000000;
    c.GOP_I_FrameCount = 1;
    c.GOP_P_FrameCount = 4;
    c.GOP_B_FrameCount = 2;
    // The standard's matrices, as the settings model fills them in (0 would mean 255).
    std::copy(kDefaultIntraMatrix, kDefaultIntraMatrix + 64, c.QuantizeMatrix_Intra);
    std::fill(c.QuantizeMatrix_NonIntra, c.QuantizeMatrix_NonIntra + 64, uint8_t{16});
    return c;
}

// The encoder's view of one tightly packed planar 4:2:0 picture of the configured size.
inline TMPEGVideoEncoder_Image PlanarImage(const TMPEGVideoEncoder_EncodeConfig& config,
                                           const uint8_t* pixels) {
    TMPEGVideoEncoder_Image image;
    image.Format = image_format::kYUV420;
    image.Width = config.Width;
    image.Height = config.Height;
    image.Pitch = config.Width;
    image.Data = const_cast<uint8_t*>(pixels);
    return image;
}

struct TEncodeResult {
    std::vector<uint8_t> Stream;
    std::vector<std::u16string> Log;
    int32_t EncodedFrames = 0;
};

// Runs the analysis passes the encoder asks for and the final pass over Frames pictures.
// Setup runs after construction (events, preview settings).
inline TEncodeResult Encode(const TMPEGVideoEncoder_EncodeConfig& config, int32_t frames,
                            const std::function<void(TMPEGVideoEncoder&)>& setup = {}) {
    TEncodeResult result;
    TLargeMemoryStream stream;
    {
        TMPEGVideoEncoder encoder(&stream, config);
        encoder.OnLog = [&](TMPEGBaseEncoder*, const WideString& line) {
            result.Log.push_back(line);
        };
        if (setup) setup(encoder);
        auto feed = [&](bool analysis) {
            for (int32_t n = 0; n < frames; ++n) {
                std::vector<uint8_t> pixels = MakePicture(config.Width, config.Height, n);
                TMPEGVideoEncoder_Image image = PlanarImage(config, pixels.data());
                if (analysis)
                    encoder.AnalyzeImage(image);
                else
                    encoder.EncodeImage(image);
            }
        };
        for (int32_t pass = 0; encoder.NeedsAnalysisPass() && pass < 4; ++pass) {
            encoder.StartAnalysisPass();
            feed(true);
            encoder.FinishAnalysisPass();
        }
        encoder.Start();
        feed(false);
        encoder.Finish();
        result.EncodedFrames = encoder.GetEncodedFrameCount();
    }
    result.Stream.assign(stream.Memory(), stream.Memory() + stream.GetSize());
    return result;
}

// Start codes (the byte after 00 00 01) in stream order.
inline std::vector<uint8_t> StartCodes(const std::vector<uint8_t>& s) {
    std::vector<uint8_t> codes;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            codes.push_back(s[i + 3]);
            i += 3;
        }
    }
    return codes;
}

inline bool HasLine(const std::vector<std::u16string>& log, const std::u16string& line) {
    for (const auto& l : log)
        if (l == line) return true;
    return false;
}

}  // namespace encoder_test
