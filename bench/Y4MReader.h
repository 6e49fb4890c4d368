// A minimal YUV4MPEG2 reader for the benchmarks: the stream header (size, rate, interlacing,
// 4:2:0 only) and the frames after it. Input is outside data: bad headers, sizes above 4096,
// odd sizes, other chroma formats and frames cut short raise std::runtime_error; nothing reads
// past what the stream gives.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct TY4MHeader {
    int32_t Width = 0, Height = 0;
    int32_t RateNum = 25, RateDen = 1;
    bool Interlaced = false;
    bool TopFieldFirst = true;
};

TY4MHeader ReadY4MHeader(std::istream& in);
// Reads one frame of Frame.size() bytes; false at a clean end of the stream.
bool ReadFrame(std::istream& in, std::vector<uint8_t>& frame);
