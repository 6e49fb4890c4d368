// Helpers of the cut engine tests: small video and audio elementary streams built in memory with
// numbered pictures and frames, a reader of the joined video stream's headers, and an engine
// harness that opens the streams as the merge page does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Library/core/EncoderTypes.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/mpegtool/MPEGTool_Cut.h"
#include "Library/stream/LargeCutStream.h"
#include "Library/stream/LargeMemoryStream.h"
#include "tests/Library/demux/DemuxTestUtil.h"

namespace cut_test {

using demux_test::Bytes;

// Describes a stream for MakeVideo. The defaults give 4 groups of 15 pictures, 60 in all, which
// last 2.4 s at 25 fps.
struct Clip {
    int width = 352, height = 288;
    int frameRate = 3;    // frame_rate_code: 3 = 25 fps
    int bitRate = 10000;  // 400 bit/s units: 4 Mbit/s
    int vbv = 112;
    bool mpeg2 = true;
    bool displayExtension = false;
    int gops = 4;
    int gopSize = 15;
    bool closed = true;
    bool brokenLink = false;
    // Written unchanged into each picture header. The unit is a 90 kHz tick, so 0x2000 = 8192 is
    // about 91 ms.
    int vbvDelay = 0x2000;
    bool userDataAfterGOP = false;
    bool userDataAfterPicture = false;
    bool repeatFirstField = false;
    // The slice has room for 14 bits, so the last number, firstNumber + gops * gopSize - 1, must
    // not pass 16383 or it wraps when read back.
    int firstNumber = 0;  // the number carried by the first picture's slice
};

// Each picture carries its number (firstNumber + index in stream order) in its slice.
inline Bytes MakeVideo(const Clip& c) {
    demux_test::BitWriter w;
    // Runs on across groups, unlike the temporal reference, so a picture can be identified
    // wherever a cut puts it.
    int number = c.firstNumber;
    // The sequence header is repeated before each group, so each group begins with a full set of
    // headers.
    for (int g = 0; g < c.gops; ++g) {
        w.StartCode(0xB3);
        w.Put(static_cast<uint32_t>(c.width) & 0xFFF, 12);
        w.Put(static_cast<uint32_t>(c.height) & 0xFFF, 12);
        w.Put(2, 4);
        w.Put(static_cast<uint32_t>(c.frameRate), 4);
        // Only the low 18 bits fit here; the rest goes into the sequence extension. The default
        // 10000 fits whole, but a larger value in an MPEG-1 clip loses its upper part, as no
        // extension is written.
        w.Put(static_cast<uint32_t>(c.bitRate) & 0x3FFFF, 18);
        w.Put(1, 1);
        w.Put(static_cast<uint32_t>(c.vbv) & 0x3FF, 10);
        w.Put(0, 1);
        w.Put(0, 1);
        w.Put(0, 1);
        if (c.mpeg2) {
            w.StartCode(0xB5);
            w.Put(1, 4);
            w.Put(0x48, 8);
            w.Put(1, 1);
            w.Put(1, 2);
            // The upper two bits of width and height stay 0, so sizes above 4095 cannot be
            // expressed.
            w.Put(0, 2);
            w.Put(0, 2);
            w.Put(static_cast<uint32_t>(c.bitRate) >> 18, 12);
            w.Put(1, 1);
            w.Put(static_cast<uint32_t>(c.vbv) >> 10, 8);
            w.Put(0, 1);
            w.Put(0, 2);
            w.Put(0, 5);
            if (c.displayExtension) {
                w.StartCode(0xB5);
                w.Put(2, 4);
                w.Put(1, 3);
                w.Put(0, 1);
                w.Put(static_cast<uint32_t>(c.width), 14);
                w.Put(1, 1);
                w.Put(static_cast<uint32_t>(c.height), 14);
                // The fields above take 37 bits; these three fill up the fifth byte.
                w.Put(0, 3);
            }
        }
        w.StartCode(0xB8);
        // Bit 12 is the marker bit between minutes and seconds and must be 1. The time fields stay
        // 0 in each group, so a correct time code in a joined stream has to come from the engine.
        w.Put(0x1000, 25);  // time code 0, as a cut source would carry its own
        w.Put(c.closed ? 1 : 0, 1);
        w.Put(c.brokenLink ? 1 : 0, 1);
        w.Put(0, 5);
        if (c.userDataAfterGOP) {
            w.StartCode(0xB2);
            w.Put(0x474F5020, 32);  // "GOP "
        }
        for (int p = 0; p < c.gopSize; ++p, ++number) {
            w.StartCode(0x00);
            w.Put(static_cast<uint32_t>(p), 10);
            w.Put(p == 0 ? 1 : 2, 3);
            w.Put(static_cast<uint32_t>(c.vbvDelay), 16);
            if (p == 0) {
                w.Put(0, 3);  // extra_bit_picture and stuffing to the byte
            } else {
                // P pictures carry a vector flag and a range code here. MPEG-2 fixes them at 0 and
                // 7 and keeps the real ranges in the extension below. The header ends at 35 bits,
                // so the next start code needs the writer to fill up the byte.
                w.Put(0, 1);
                w.Put(7, 3);
                w.Put(0, 2);
            }
            if (c.mpeg2) {
                w.StartCode(0xB5);
                w.Put(8, 4);
                w.Put(0xFFFF, 16);
                w.Put(0, 2);
                w.Put(3, 2);  // frame picture
                w.Put(1, 1);
                w.Put(1, 1);
                w.Put(0, 4);
                // Lies 30 bits into the extension, where ParseJoined looks for it. Clips with
                // mpeg2 off have no such bit, so repeatFirstField has no effect on them.
                w.Put(c.repeatFirstField ? 1 : 0, 1);
                w.Put(0, 1);
                w.Put(1, 1);  // progressive_frame
                w.Put(0, 1);
                w.Put(0, 6);
            }
            if (c.userDataAfterPicture) {
                w.StartCode(0xB2);
                w.Put(0x50494354, 32);  // "PICT"
            }
            w.StartCode(0x01);
            // The number is split into two 7-bit halves with the top bit set: 300 becomes 0x82,
            // 0xAC. Neither byte can be 0, so the payload never imitates a start code.
            w.Put(0x80u | ((static_cast<uint32_t>(number) >> 7) & 0x7F), 8);
            w.Put(0x80u | (static_cast<uint32_t>(number) & 0x7F), 8);
            w.Put(0xABCDEF55, 32);
        }
    }
    w.StartCode(0xB7);
    return w.Get();
}

// What the joined video stream holds, header by header.
struct Joined {
    // bitRateValue and vbv hold only the low 18 and 10 bits from the sequence header; the parts in
    // the extension are not added.
    struct Sequence {
        uint32_t width, height, bitRateValue, vbv;
    };
    struct Group {
        uint32_t hours, minutes, seconds, pictures;
        bool closed, broken;
        // Position in pictures of the group's first picture, taken as the number of slices seen
        // before the group header.
        int index;
    };
    std::vector<Sequence> sequences;
    std::vector<Group> groups;
    std::vector<int> pictures;  // slice numbers, in stream order
    std::vector<uint32_t> vbvDelays;
    // Position of the picture start code's first byte, times 8, so the difference between two
    // entries is the distance in bits.
    std::vector<int64_t> pictureBitPositions;
    // At most the first four bytes of each user data block, enough for the "GOP " and "PICT"
    // marks.
    std::vector<std::string> userData;
    int sequenceEnds = 0;
    bool endsWithSequenceEnd = false;
    int repeatFirstFields = 0;
};

// Searches byte by byte for 00 00 01 and decodes the few headers the tests need. Other codes are
// passed over.
inline Joined ParseJoined(const Bytes& d) {
    Joined j;
    size_t i = 0;
    // Returns count bits starting from bits after the given byte. It loads eight bytes, high byte
    // first, with zeros past the end, so from + count must not exceed 64; the furthest use here is
    // 51 + 10 = 61.
    const auto bits = [&](size_t byte, int from, int count) {
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k) v = v << 8 | (byte + k < d.size() ? d[byte + k] : 0);
        return static_cast<uint32_t>((v >> (64 - from - count)) & ((uint64_t{1} << count) - 1));
    };
    while (i + 4 <= d.size()) {
        if (!(d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)) {
            ++i;
            continue;
        }
        const uint8_t code = d[i + 3];
        const size_t p = i + 4;
        if (code == 0xB3) {
            j.sequences.push_back(
                {bits(p, 0, 12), bits(p, 12, 12), bits(p, 32, 18), bits(p, 51, 10)});
        } else if (code == 0xB8) {
            const uint32_t tc = bits(p, 0, 25);
            j.groups.push_back({(tc >> 19) & 31, (tc >> 13) & 63, (tc >> 6) & 63, tc & 63,
                                bits(p, 25, 1) != 0, bits(p, 26, 1) != 0,
                                static_cast<int>(j.pictures.size())});
        } else if (code == 0x00) {
            j.vbvDelays.push_back(bits(p, 13, 16));
            j.pictureBitPositions.push_back(static_cast<int64_t>(i) * 8);
        } else if (code == 0x01) {
            // Joins the two 7-bit halves again: 0x82, 0xAC gives 2 * 128 + 44 = 300. Only slice
            // code 1 is looked at, and MakeVideo writes one such slice per picture, so there is
            // one number for each picture.
            j.pictures.push_back(static_cast<int>((d[p] & 0x7F) << 7 | (d[p + 1] & 0x7F)));
        } else if (code == 0xB2) {
            j.userData.emplace_back(
                d.begin() + static_cast<std::ptrdiff_t>(p),
                d.begin() + static_cast<std::ptrdiff_t>(std::min(p + 4, d.size())));
        } else if (code == 0xB5 && (d[p] >> 4) == 8) {
            if (bits(p, 30, 1) != 0) ++j.repeatFirstFields;
        } else if (code == 0xB7) {
            ++j.sequenceEnds;
            // Set again at each end code, so the last one decides; bytes following it make this
            // false.
            j.endsWithSequenceEnd = i + 4 == d.size();
        }
        i += 4;
    }
    return j;
}

// numbered MPEG audio frames: the two bytes after the header carry the frame's number.
inline Bytes MakeAudio(uint8_t b1, uint8_t b2, uint8_t b3, int length, int count, int first = 0) {
    Bytes out;
    for (int k = 0; k < count; ++k) {
        const int number = first + k;
        out.insert(out.end(), {0xFF, b1, b2, b3, static_cast<uint8_t>(number >> 8),
                               static_cast<uint8_t>(number)});
        // length counts the whole frame, including the 4-byte header and the number, so it must be
        // at least 6. The filler contains no 0xFF that could pass for a sync byte.
        out.resize(out.size() + static_cast<size_t>(length - 6), 0x55);
    }
    return out;
}

// Layer II, 48 kHz, 192 kbit/s: 576-byte frames of 24 ms.
inline Bytes LayerIIFrames(int count, bool mono = false, int first = 0) {
    // The size follows from 144 * 192000 / 48000 = 576. The top two bits of the last header byte
    // give the channel mode; both set, as in 0xC4, means mono.
    return MakeAudio(0xFD, 0xA4, mono ? 0xC4 : 0x04, 576, count, first);
}

inline Bytes ReadAll(TLargeStream& s) {
    // Rewinds first, so the result does not depend on what was read before.
    s.SetPosition(0);
    return demux_test::ReadToEnd(s, 65536);
}

// Records what the engine reports.
class RecordingProgress : public TMPEGToolProgress {
  public:
    void AddStep(const AnsiString& text) override { steps.push_back(text); }
    void SetStepText(const AnsiString& text) override { lastText = text; }
    void Progress() override { ++progressCalls; }
    // Keeps the step texts in order of arrival, while lastText holds only the latest step text.
    std::vector<AnsiString> steps;
    AnsiString lastText;
    int progressCalls = 0;
};

// One engine over in-memory files.
class Harness {
  public:
    // A file with the video and audio given (empty: none of that kind).
    void AddFile(const std::string& name, const Bytes& video, const Bytes& audio,
                 long double start = 0, long double end = -1) {
        // An item goes into both lists even when one kind has no bytes, so the same index means
        // the same file in the video and the audio list.
        for (int kind = 0; kind < 2; ++kind) {
            TMPEGTool_CutItem& item = kind == 0 ? engine.VideoList.Add() : engine.AudioList.Add();
            item.FileName = "/clips/" + name;
            item.StartTime = start;
            item.EndTime = end;
            const Bytes& bytes = kind == 0 ? video : audio;
            if (bytes.empty()) continue;
            // Held by pointer, so a source keeps its address when the vector grows and the stream
            // opened on it still finds it.
            sources.push_back(std::make_unique<TLargeMemoryStream>());
            demux_test::Fill(*sources.back(), bytes);
            streams.push_back(TMPEGDemultiplexerStream::Create(*sources.back(), false, 0,
                                                               static_cast<uint8_t>(kind)));
            item.Stream = streams.back().get();
        }
    }
    // The engine must have built its video stream before this is called, as the pointer is
    // followed unchecked.
    Joined JoinedVideo() { return ParseJoined(ReadAll(*engine.VideoCutStream)); }

    // Members are destroyed in reverse order: first the engine with its plain pointers to the
    // streams, then the streams, then the sources they were opened on. Keep this order.
    std::vector<std::unique_ptr<TLargeMemoryStream>> sources;
    std::vector<std::unique_ptr<TMPEGDemultiplexerStream>> streams;
    TMPEGTool_CutEngine engine;
};

}  // namespace cut_test
