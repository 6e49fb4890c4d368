/*
 * Parses a YUV4MPEG2 stream in two stages: ReadY4MHeader takes and checks the first line, then
 * each ReadFrame call takes one FRAME line and the picture bytes behind it. The position of the
 * stream is the only state between calls, so the header must be read first. The caller sizes the
 * frame buffer from the header.
 */
#include "bench/Y4MReader.h"

#include <stdexcept>

namespace {

// Reads one header line (at most 4 KiB: a longer one is not a YUV4MPEG2 header).
std::string ReadLine(std::istream& in) {
    std::string line;
    char ch;
    while (in.get(ch)) {
        if (ch == '\n') return line;
        line.push_back(ch);
        if (line.size() > 4096) throw std::runtime_error("YUV4MPEG2 header line too long");
    }
    // An empty result means either a blank line or the end of input; ReadFrame tells them apart
    // with eof().
    if (line.empty()) return {};
    throw std::runtime_error("truncated YUV4MPEG2 header");
}

// A decimal number of the header, -1 when it is not one or does not fit.
int32_t ParseNumber(const std::string& text) {
    // Nine digits reach 999999999 at most, which fits int32_t, so the loop cannot overflow.
    if (text.empty() || text.size() > 9) return -1;
    int32_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return -1;
        value = value * 10 + (ch - '0');
    }
    return value;
}

}  // namespace

TY4MHeader ReadY4MHeader(std::istream& in) {
    const std::string line = ReadLine(in);
    if (line.rfind("YUV4MPEG2", 0) != 0) throw std::runtime_error("not a YUV4MPEG2 file");
    TY4MHeader h;
    size_t pos = 9;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        size_t end = line.find(' ', pos);
        if (end == std::string::npos) end = line.size();
        const std::string token = line.substr(pos, end - pos);
        pos = end;
        // Spaces at the end of the line leave an empty token, which has no tag letter to read.
        if (token.empty()) continue;
        const std::string value = token.substr(1);
        switch (token[0]) {
            case 'W': h.Width = ParseNumber(value); break;
            case 'H': h.Height = ParseNumber(value); break;
            case 'F': {
                const size_t colon = value.find(':');
                if (colon == std::string::npos) throw std::runtime_error("bad frame rate");
                // "30000:1001" gives 30000 and 1001. A part that does not parse becomes -1 and is
                // refused after the loop.
                h.RateNum = ParseNumber(value.substr(0, colon));
                h.RateDen = ParseNumber(value.substr(colon + 1));
                break;
            }
            case 'I':
                // Values other than t and b count as progressive with the top field first.
                h.Interlaced = value == "t" || value == "b";
                h.TopFieldFirst = value != "b";
                break;
            case 'C':
                if (value.rfind("420", 0) != 0 && value != "mono")
                    throw std::runtime_error("only 4:2:0 YUV4MPEG2 input is supported");
                break;
            // Tags not needed here, such as the pixel aspect, are skipped.
            default: break;
        }
    }
    if (h.Width <= 0 || h.Height <= 0 || h.Width > 4096 || h.Height > 4096 || (h.Width & 1) ||
        (h.Height & 1))
        throw std::runtime_error("unsupported YUV4MPEG2 picture size");
    // Without an F tag the defaults of 25 and 1 pass this check.
    if (h.RateNum <= 0 || h.RateDen <= 0) throw std::runtime_error("bad frame rate");
    return h;
}

// False at a clean end of file; a frame cut short raises.
bool ReadFrame(std::istream& in, std::vector<uint8_t>& frame) {
    const std::string line = ReadLine(in);
    if (line.empty() && in.eof()) return false;
    if (line.rfind("FRAME", 0) != 0) throw std::runtime_error("YUV4MPEG2 frame header missing");
    // Reads exactly as many bytes as the buffer already holds; it is never resized here.
    in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    if (in.gcount() != static_cast<std::streamsize>(frame.size()))
        throw std::runtime_error("truncated YUV4MPEG2 frame");
    return true;
}

