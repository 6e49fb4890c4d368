// Shared fixtures of the coding tests: configurations, synthetic pictures, a stream builder that
// codes a short I/P/B sequence with the picture coder, and external decoders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Library/dsp/PixelDispatch.h"
#include "Library/stream/LargeBitStreamWriter.h"
#include "Library/stream/LargeMemoryStream.h"
#include "Library/video/PictureCoder.h"
#include "Library/video/QuantiserContext.h"
#include "Library/video/StreamSyntax.h"
#include "Library/video/VideoEncodeConfig.h"

namespace coding_test {

// The default size is 11 by 7 whole macroblocks, so no padding is needed. Fields not set here keep
// the defaults of the config struct.
inline TMPEGVideoEncoder_EncodeConfig Mpeg1Config(int32_t w = 176, int32_t h = 112) {
    TMPEGVideoEncoder_EncodeConfig c;
    c.StreamType = MPEGVideoEncoder_StreamType_MPEG1;
    c.Width = w;
    c.Height = h;
    c.FrameRate = 4;
    c.AspectRatio = 1;
    c.AvgBitRate = 1150000;
    c.MaxBitRate = 1150000;
    c.VBVBufferSize = 40960;
    return c;
}

// The default 128 rows are a multiple of 32, so an interlaced picture also has whole macroblock
// rows in each field.
inline TMPEGVideoEncoder_EncodeConfig Mpeg2Config(bool interlaced, int32_t w = 176,
                                                  int32_t h = 128) {
    TMPEGVideoEncoder_EncodeConfig c;
    c.Width = w;
    c.Height = h;
    c.FrameRate = 4;
    c.VideoEncodeMode = interlaced ? MPEGVideoEncoder_VideoEncodeMode_Interlace
                                   : MPEGVideoEncoder_VideoEncodeMode_Progressive;
    c.AvgBitRate = 6000000;
    c.MaxBitRate = 9000000;
    return c;
}

// A planar picture in the encoder's layout.
struct TPlanes {
    // Y, Cb and Cr lie one after another without gaps, starting as mid grey. Luma of 176 x 128
    // with chroma of 88 x 64 takes 22528 + 2 * 5632 = 33792 bytes.
    std::vector<uint8_t> Data;
    explicit TPlanes(const TMPEGVideoEncoder_DerivedConfig& d)
        : Data(static_cast<size_t>(d.LumaWidth * d.LumaHeight + 2 * d.ChromaWidth * d.ChromaHeight),
               128) {}
};

// Smooth gradients with a moving texture and noise of Noise amplitude; Shift moves the content.
inline void FillPicture(const TMPEGVideoEncoder_DerivedConfig& d, TPlanes& p, int shiftX,
                        int shiftY, int noise, uint32_t seed) {
    // One generator serves all three planes, so the noise depends on the seed and on the order in
    // which the planes are filled.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> n(-noise, noise);
    auto plane = [&](uint8_t* dst, int w, int h, int sx, int sy, int base) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int u = x + sx, v = y + sy;
                // A ramp of 0 to 63 plus a checkerboard of 8 x 8 squares adding 0 or 40. At x = 8,
                // y = 0 with base 60 and no shift that is 60 + 24 + 40 = 124. With shifts of zero
                // or more the largest noise-free value is 110 + 63 + 40 = 213, so only noise can
                // reach the clamp.
                int val = base + ((u * 3 + v * 2) & 63) + ((u / 8 + v / 8) % 2) * 40 +
                          (noise > 0 ? n(rng) : 0);
                dst[y * w + x] = static_cast<uint8_t>(val < 0 ? 0 : val > 255 ? 255 : val);
            }
        }
    };
    uint8_t* y = p.Data.data();
    uint8_t* cb = y + d.LumaWidth * d.LumaHeight;
    uint8_t* cr = cb + d.ChromaWidth * d.ChromaHeight;
    plane(y, d.LumaWidth, d.LumaHeight, shiftX, shiftY, 60);
    // Chroma moves by the luma shift divided by the subsampling, rounded toward zero: a shift of 5
    // at ChromaH 2 moves chroma by 2. Multiples of the subsampling keep the planes exactly
    // aligned.
    plane(cb, d.ChromaWidth, d.ChromaHeight, shiftX / d.ChromaH, shiftY / d.ChromaV, 90);
    plane(cr, d.ChromaWidth, d.ChromaHeight, shiftX / d.ChromaH, shiftY / d.ChromaV, 110);
}

// Every 8x8 block of every plane one random value: DC-only blocks that every decoder's inverse
// transform reproduces exactly.
inline void FillBlockyPicture(const TMPEGVideoEncoder_DerivedConfig& d, TPlanes& p, uint32_t seed) {
    // Plane widths and heights must be multiples of 8, because each block is written whole without
    // a check against the edge.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> v(16, 235);
    auto plane = [&](uint8_t* dst, int w, int h) {
        for (int by = 0; by < h; by += 8) {
            for (int bx = 0; bx < w; bx += 8) {
                const uint8_t value = static_cast<uint8_t>(v(rng));
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x) dst[y * w + x] = value;
            }
        }
    };
    uint8_t* y = p.Data.data();
    plane(y, d.LumaWidth, d.LumaHeight);
    plane(y + d.LumaWidth * d.LumaHeight, d.ChromaWidth, d.ChromaHeight);
    plane(y + d.LumaWidth * d.LumaHeight + d.ChromaWidth * d.ChromaHeight, d.ChromaWidth,
          d.ChromaHeight);
}

// The process id separates test processes running at once. Within one process the same name gives
// the same path, so files in use together need different names.
inline std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/vr_coding_" + std::to_string(::getpid()) +
           "_" + name;
}

inline std::vector<uint8_t> StreamBytes(TLargeMemoryStream& s) {
    return std::vector<uint8_t>(s.Memory(), s.Memory() + s.GetSize());
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty, the same as an empty file.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Collects standard output only; the exit status is dropped, and an empty string also stands for a
// pipe that could not be opened.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
    ::pclose(pipe);
    return out;
}

// Decodes Stream with ffmpeg into planar 4:2:0 or 4:2:2 frames of the visible size; empty on
// any decoding error (-xerror).
inline std::vector<uint8_t> DecodeWithFFmpeg(const std::string& stream, bool yuv422,
                                             std::string* errors = nullptr,
                                             const char* idct = "int") {
    // Both working files are named after the input, so two decodes of the same stream must not run
    // at once.
    const std::string out = stream + ".yuv";
    const std::string err = stream + ".err";
    // Without -y and with -nostdin, ffmpeg refuses to overwrite, so a leftover output file would
    // make the decode fail.
    std::remove(out.c_str());
    // Passthrough keeps ffmpeg from repeating or dropping frames to fit a frame rate, so the
    // output has one frame per decoded picture. At this log level only errors reach the error
    // file.
    const std::string cmd = "ffmpeg -nostdin -v error -xerror -idct " + std::string(idct) + " -i '" + stream +
                            "' -fps_mode passthrough -f rawvideo -pix_fmt " + (yuv422 ? "yuv422p" : "yuv420p") + " '" +
                            out + "' 2>'" + err + "'";
    const int rc = std::system(cmd.c_str());
    const std::vector<uint8_t> e = ReadFile(err);
    if (errors != nullptr) *errors = std::string(e.begin(), e.end());
    std::remove(err.c_str());
    // A zero exit status is not enough: any logged error also discards the frames. The caller has
    // the message text by then, whatever the outcome.
    std::vector<uint8_t> data = rc == 0 && e.empty() ? ReadFile(out) : std::vector<uint8_t>{};
    std::remove(out.c_str());
    return data;
}

// Decodes Stream with mpeg2dec's plain C path into planar 4:2:0 frames of Width x Height.
// Returns the frames' bytes, empty when the output is not a whole number of frames.
inline std::vector<uint8_t> DecodeWithMpeg2dec(const std::string& stream, int32_t width,
                                               int32_t height) {
    const std::string out = stream + ".pgm";
    const std::string cmd = "mpeg2dec -c -o pgmpipe '" + stream + "' >'" + out + "' 2>/dev/null";
    std::vector<uint8_t> data;
    // The shell creates the output file before the decoder starts, so it is removed on failure
    // too.
    if (std::system(cmd.c_str()) != 0) {
        std::remove(out.c_str());
        return data;
    }
    const std::vector<uint8_t> pgm = ReadFile(out);
    std::remove(out.c_str());
    size_t pos = 0;
    // Reads one decimal header field after skipping spaces and newlines; false means there was no
    // digit at pos.
    auto number = [&](int32_t& v) {
        while (pos < pgm.size() && (pgm[pos] == ' ' || pgm[pos] == '\n')) ++pos;
        v = 0;
        bool any = false;
        while (pos < pgm.size() && pgm[pos] >= '0' && pgm[pos] <= '9') {
            v = v * 10 + (pgm[pos++] - '0');
            any = true;
        }
        return any;
    };
    // Each turn consumes one PGM image, and a bad or cut-off one returns nothing at all, even if
    // earlier frames were good.
    while (pos + 2 < pgm.size()) {
        if (pgm[pos] != 'P' || pgm[pos + 1] != '5') return {};
        pos += 2;
        int32_t w, h, maxval;
        if (!number(w) || !number(h) || !number(maxval)) return {};
        ++pos;  // the single white-space byte before the samples
        // The image holds luma on top and, below it, Cb and Cr side by side at half width, so its
        // height is one and a half times the luma. A 176 x 128 picture arrives as 176 x 192, with
        // chroma from row 128.
        const int32_t lumaRows = h * 2 / 3;
        // The decoded size may exceed the visible one through macroblock padding, but it may not
        // be smaller.
        if (pos + static_cast<size_t>(w) * h > pgm.size() || w < width || lumaRows < height) return {};
        const uint8_t* img = pgm.data() + pos;
        for (int y = 0; y < height; ++y) data.insert(data.end(), img + y * w, img + y * w + width);
        for (int c = 0; c < 2; ++c) {
            for (int y = 0; y < (height + 1) / 2; ++y) {
                // c picks the left half of the row for Cb and the right half for Cr. Odd visible
                // sizes round up, as in VisiblePlanes.
                const uint8_t* row = img + (lumaRows + y) * w + c * (w / 2);
                data.insert(data.end(), row, row + (width + 1) / 2);
            }
        }
        pos += static_cast<size_t>(w) * h;
    }
    return data;
}

// The visible part of a reconstruction as the decoders write it (Y, Cb, Cr planes).
inline std::vector<uint8_t> VisiblePlanes(const TMPEGVideoEncoder_DerivedConfig& d,
                                          const uint8_t* planes) {
    const int32_t w = d.Config.Width, h = d.Config.Height;
    // Rounds up so that an odd size keeps its last chroma sample: a width of 35 at ChromaH 2 gives
    // 18.
    const int32_t cw = (w + d.ChromaH - 1) / d.ChromaH, ch = (h + d.ChromaV - 1) / d.ChromaV;
    std::vector<uint8_t> out;
    // Rows are stepped by the coded width but copied only to the visible width, which drops the
    // padding on the right; stopping at h drops it at the bottom.
    for (int y = 0; y < h; ++y) out.insert(out.end(), planes + y * d.LumaWidth, planes + y * d.LumaWidth + w);
    for (int c = 0; c < 2; ++c) {
        const uint8_t* base = planes + d.LumaWidth * d.LumaHeight + c * d.ChromaWidth * d.ChromaHeight;
        for (int y = 0; y < ch; ++y) out.insert(out.end(), base + y * d.ChromaWidth, base + y * d.ChromaWidth + cw);
    }
    return out;
}

}  // namespace coding_test
