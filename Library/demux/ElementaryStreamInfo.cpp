// The audio readers of the elementary-stream information (MPEG audio, Dolby Digital, linear PCM),
// their frame-run validators, and the dispatch by kind.
#include "Library/demux/ElementaryStreamInfo.h"

#include <cstring>
#include <vector>

#include "Library/base/Exceptions.h"
#include "Library/core/EncoderTypes.h"
#include "Library/demux/StreamReadUpTo.h"

using demux_read::ReadUpTo;

namespace {

// Audio streams are recognised within their first 16 KiB; a run must start in the first 8 KiB.
constexpr int32_t kAudioProbeBytes = 16384;
// A start found at the end of this range still has about 8 KiB of probe behind it for the
// following frames.
constexpr int32_t kAudioStartSearch = 8192;
// A frame header is read whole before its length is known.
constexpr int32_t kMinHeaderBytes = 8;
// Frames after the first one that make a run.
constexpr int32_t kRunFrames = 3;

// Bit rates in kbit/s by [ID bit][layer code][bit-rate index]; layer code 3 is layer I.
constexpr int16_t kMPEGAudioBitRates[2][4][16] = {
    {// ID 0: the lower sampling frequencies
     {},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
    {// ID 1: MPEG-1
     {},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}}};
// The zero marks sampling index 3, which is refused before the table is used as a divisor.
constexpr int32_t kMPEGAudioFrequencies[2][4] = {{22050, 24000, 16000, 0},
                                                 {44100, 48000, 32000, 0}};

// ATSC A/52 tables by frmsizecod / 2.
constexpr int32_t kAC3FrameSizeCodes = 19;
// In kbit/s. An even code and the odd one after it share a rate: frmsizecod 28 and 29 both give
// entry 14, 384 kbit/s.
constexpr int16_t kAC3BitRates[kAC3FrameSizeCodes] = {32,  40,  48,  56,  64,  80,  96,
                                                      112, 128, 160, 192, 224, 256, 320,
                                                      384, 448, 512, 576, 640};
// 16-bit words per frame by fscod (48, 44.1, 32 kHz); 44.1 kHz adds one for odd frmsizecod.
constexpr int16_t kAC3FrameWords[3][kAC3FrameSizeCodes] = {
    {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1024, 1152,
     1280},
    {69, 87, 104, 121, 139, 174, 208, 243, 278, 348, 417, 487, 557, 696, 835, 975, 1114, 1253,
     1393},
    {96, 120, 144, 168, 192, 240, 288, 336, 384, 480, 576, 672, 768, 960, 1152, 1344, 1536, 1728,
     1920}};
// Has no entry for fscod 3, so callers must refuse that code first.
constexpr int32_t kAC3Frequencies[3] = {48000, 44100, 32000};
// Channels by acmod without the LFE channel, which the reader adds from lfeon.
constexpr int32_t kAC3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

// MSB-first bits of a memory block; reading past its end raises the given error.
class BlockBits {
  public:
    // The block is not copied and must outlive the reader.
    BlockBits(const uint8_t* data, int32_t size, uint32_t error)
        : data_(data), bits_(int64_t{size} * 8), error_(error) {}
    // The bounds test comes before the first bit is taken, so a failing read does not move the
    // position. The result has room for at most 32 bits.
    uint32_t Read(int32_t count) {
        if (position_ + count > bits_) throw EMPEGSystemEncoderError(error_);
        uint32_t value = 0;
        // Position 12 is byte 1 shifted right by 7 - 4 = 3, which is the ID bit of an MPEG audio
        // header.
        for (int32_t i = 0; i < count; ++i, ++position_)
            value = value << 1 | ((data_[position_ >> 3] >> (7 - (position_ & 7))) & 1);
        return value;
    }

  private:
    const uint8_t* data_;
    int64_t bits_;
    int64_t position_ = 0;
    uint32_t error_;
};

// Runs reader; a failure of the source (read error, damaged container) becomes the kind's error.
template <typename F>
auto AsKindError(uint32_t code, F reader) -> decltype(reader()) {
    // Lets callers try one kind after another by catching a single exception type, whatever went
    // wrong in the source.
    try {
        return reader();
    } catch (const EMPEGSystemEncoderError& e) {
        // An error that already has the kind's code passes unchanged. One with another code leaves
        // the handlers and is replaced below.
        if (e.ErrorCode() == code) throw;
    } catch (const EOutOfMemory&) {
        // Lack of memory says nothing about the stream, so it must not be turned into a format
        // error. The handler has to stand before the general one.
        throw;
    } catch (const Exception&) {
    }
    throw EMPEGSystemEncoderError(code);
}

// A stream shorter than the probe gives a shorter vector, down to an empty one, so users must go
// by its size.
std::vector<uint8_t> ReadProbe(TLargeStream& stream) {
    std::vector<uint8_t> data(kAudioProbeBytes);
    stream.SetPosition(0);
    data.resize(static_cast<size_t>(ReadUpTo(stream, data.data(), kAudioProbeBytes)));
    return data;
}

// The frame start found by validator within the first 8 KiB, or -1.
template <typename IsSync>
int32_t FindRun(const std::vector<uint8_t>& data, IsSync isSync,
                bool (*validator)(const uint8_t*, int32_t)) {
    const auto size = static_cast<int32_t>(data.size());
    // Taking off 7 leaves at least the 8 bytes of a header at the last offset tried. Fewer than 8
    // bytes in all make tries zero or negative and the loop does not run.
    const int32_t tries = std::min(kAudioStartSearch, size) - 7;
    for (int32_t offset = 0; offset < tries; ++offset) {
        // The cheap sync test spares the validator at nearly all offsets. The validator gets
        // everything up to the end of the probe, not just the search range.
        if (isSync(data.data() + offset) && validator(data.data() + offset, size - offset))
            return offset;
    }
    return -1;
}

// Twelve set bits. Ordinary data can contain them too, which is why a whole run is checked before
// a start is accepted.
bool IsAudioSync(const uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xF0) == 0xF0; }
bool IsAC3Sync(const uint8_t* p) {
    return (p[0] == 0x0B && p[1] == 0x77) || (p[0] == 0x77 && p[1] == 0x0B);
}

// Frame length of a Dolby Digital header in the given byte order, 0 when not valid.
int32_t AC3FrameLength(const uint8_t* p, bool swapped) {
    if (swapped ? !(p[0] == 0x77 && p[1] == 0x0B) : !(p[0] == 0x0B && p[1] == 0x77)) return 0;
    // fscod and frmsizecod share byte 4. With the bytes of each 16-bit word exchanged, that byte
    // is found at 5.
    const uint8_t b = swapped ? p[5] : p[4];
    const int32_t fscod = b >> 6, frmsizecod = b & 0x3F;
    // Keeps both table indices in range: frmsizecod can reach 63, but only 0 to 37 have an entry.
    if (fscod == 3 || frmsizecod / 2 >= kAC3FrameSizeCodes) return 0;
    // Words become bytes. At 44.1 kHz frmsizecod 29 gives 835 + 1 = 836 words, so 1672 bytes.
    return 2 * (kAC3FrameWords[fscod][frmsizecod / 2] + (fscod == 1 ? (frmsizecod & 1) : 0));
}

}  // namespace

// Reads the first three bytes only and checks the sync itself, so it can be pointed at the place
// where the next frame should begin.
int32_t MPEGAudioFrameLength(const uint8_t* h) {
    if (!IsAudioSync(h)) return 0;
    const int32_t id = (h[1] >> 3) & 1;
    const int32_t layer = (h[1] >> 1) & 3;
    const int32_t rateIndex = h[2] >> 4;
    const int32_t frequencyIndex = (h[2] >> 2) & 3;
    const int32_t padding = (h[2] >> 1) & 1;
    // Index 0 names no rate, so no length could be computed from it. Refusing sampling index 3
    // also keeps the divisions below from dividing by zero.
    if (layer == 0 || rateIndex == 0 || rateIndex == 15 || frequencyIndex == 3) return 0;
    const int64_t bitRate = int64_t{kMPEGAudioBitRates[id][layer][rateIndex]} * 1000;
    const int64_t frequency = kMPEGAudioFrequencies[id][frequencyIndex];
    if (layer == 3) return static_cast<int32_t>((12 * bitRate / frequency + padding) * 4);
    // Layer III at the lower frequencies carries half as many samples per frame.
    const int64_t slots = (layer == 1 && id == 0) ? 72 : 144;
    // Layer III at 128 kbit/s and 44.1 kHz gives 144 * 128000 / 44100 = 417 bytes, or 418 with
    // padding.
    return static_cast<int32_t>(slots * bitRate / frequency + padding);
}

// Hops from header to header by the computed length. A false sync fails as soon as the place it
// points to holds no matching header.
bool IsMPEGAudioFrameRun(const uint8_t* data, int32_t count) {
    if (count < kMinHeaderBytes) return false;
    int32_t length = MPEGAudioFrameLength(data);
    if (length == 0) return false;
    // ID bit, layer and sampling index must stay the same from frame to frame.
    const uint8_t fixed1 = data[1] & 0x0E, fixed2 = data[2] & 0x0C;
    int64_t position = 0;
    for (int32_t frame = 0; frame < kRunFrames; ++frame) {
        position += length;
        // Lets a short stream pass with fewer than three following frames, provided its last frame
        // is complete.
        if (position == count) return true;
        // The data stop inside a frame or too soon after it for another header to be checked, so
        // the run stays unproven.
        if (count - position < kMinHeaderBytes) return false;
        const uint8_t* h = data + position;
        length = MPEGAudioFrameLength(h);
        if (length == 0 || (h[1] & 0x0E) != fixed1 || (h[2] & 0x0C) != fixed2) return false;
    }
    // Three further headers matched. The body of the last frame may reach past count.
    return true;
}

// Works like the MPEG audio check, but the byte order found in the first frame is required of the
// later ones as well.
bool IsDolbyAC3FrameRun(const uint8_t* data, int32_t count) {
    if (count < kMinHeaderBytes || !IsAC3Sync(data)) return false;
    const bool swapped = data[0] == 0x77;
    const int32_t fscodByte = swapped ? 5 : 4;
    int32_t length = AC3FrameLength(data, swapped);
    if (length == 0) return false;
    const int32_t fscod = data[fscodByte] >> 6;
    int64_t position = 0;
    for (int32_t frame = 0; frame < kRunFrames; ++frame) {
        position += length;
        if (position == count) return true;
        if (count - position < kMinHeaderBytes) return false;
        const uint8_t* h = data + position;
        length = AC3FrameLength(h, swapped);
        // Only the sampling code is held constant; the frame size may change from frame to frame.
        if (length == 0 || (h[fscodByte] >> 6) != fscod) return false;
    }
    return true;
}

bool IsWrappedStream(TLargeStream& stream) {
    uint8_t head[12];
    stream.SetPosition(0);
    // A stream of fewer than 12 bytes counts as not wrapped rather than as an error.
    if (ReadUpTo(stream, head, 12) < 12 || std::memcmp(head, "VDRS", 4) != 0) return false;
    return std::memcmp(head + 4, "LPCM", 4) == 0 || std::memcmp(head + 4, "DSPS", 4) == 0 ||
           std::memcmp(head + 4, "DSPU", 4) == 0;
}

TMPEGAudioStreamInfo ReadAudioStreamInfo(TLargeStream& stream) {
    constexpr uint32_t kError = mpeg_error::kIllegalAudioStream;
    return AsKindError(kError, [&stream] {
        // Refused before the search, since bytes inside a wrapped stream could look like a run of
        // frames.
        if (IsWrappedStream(stream)) throw EMPEGSystemEncoderError(kError);
        const std::vector<uint8_t> data = ReadProbe(stream);
        const int32_t start = FindRun(data, IsAudioSync, IsMPEGAudioFrameRun);
        if (start < 0) throw EMPEGSystemEncoderError(kError);

        BlockBits bits(data.data() + start, static_cast<int32_t>(data.size()) - start, kError);
        // Skips the sync word. The reads after it follow the header bit by bit, so none may be
        // left out or moved.
        bits.Read(12);
        TMPEGAudioStreamInfo a{};
        a.Id = static_cast<int32_t>(bits.Read(1));
        a.Layer = static_cast<int32_t>(bits.Read(2));
        bits.Read(1);  // protection
        const auto rateIndex = static_cast<int32_t>(bits.Read(4));
        const auto frequencyIndex = static_cast<int32_t>(bits.Read(2));
        bits.Read(2);  // padding, private
        a.Mode = static_cast<uint8_t>(bits.Read(2));
        // The frame run has already ruled these values out. The test keeps the table lookups in
        // range even if the validator changes.
        if (a.Layer == 0 || rateIndex == 0 || rateIndex == 15 || frequencyIndex == 3)
            throw EMPEGSystemEncoderError(kError);
        a.SamplingFrequency = kMPEGAudioFrequencies[a.Id][frequencyIndex];
        a.BitRate = kMPEGAudioBitRates[a.Id][a.Layer][rateIndex] * 1000;
        a.Channels = GetAudioChannelCount(a.Mode);
        return a;
    });
}

TMPEGDolbyAC3StreamInfo ReadDolbyAC3StreamInfo(TLargeStream& stream) {
    constexpr uint32_t kError = mpeg_error::kIllegalDolbyDigitalStream;
    return AsKindError(kError, [&stream] {
        if (IsWrappedStream(stream)) throw EMPEGSystemEncoderError(kError);
        const std::vector<uint8_t> data = ReadProbe(stream);
        const int32_t start = FindRun(data, IsAC3Sync, IsDolbyAC3FrameRun);
        if (start < 0) throw EMPEGSystemEncoderError(kError);

        // Copied from the frame start, so that the exchange below pairs bytes from the sync word
        // on, even if start is odd.
        std::vector<uint8_t> frame(data.begin() + start, data.end());
        if (frame[0] == 0x77) {
            // Brings the data into normal order for the bit reader. A single byte left at the end
            // stays where it is.
            for (size_t i = 0; i + 1 < frame.size(); i += 2) std::swap(frame[i], frame[i + 1]);
        }
        BlockBits bits(frame.data(), static_cast<int32_t>(frame.size()), kError);
        if (bits.Read(16) != 0x0B77) throw EMPEGSystemEncoderError(kError);
        bits.Read(16);  // crc1
        const uint32_t fscod = bits.Read(2);
        const uint32_t frmsizecod = bits.Read(6);
        if (fscod == 3 || frmsizecod / 2 >= kAC3FrameSizeCodes)
            throw EMPEGSystemEncoderError(kError);
        TMPEGDolbyAC3StreamInfo d{};
        d.SamplingFrequency = kAC3Frequencies[fscod];
        d.BitRate = kAC3BitRates[frmsizecod / 2] * 1000;
        bits.Read(5 + 3);  // bsid, bsmod
        const uint32_t acmod = bits.Read(3);
        // Present only with a centre channel beside left and right: acmod 3, 5 and 7.
        if ((acmod & 1) != 0 && acmod != 1) bits.Read(2);  // cmixlev
        if ((acmod & 4) != 0) bits.Read(2);                // surmixlev
        if (acmod == 2) bits.Read(2);                      // dsurmod
        // Its place depends on the optional fields above. For acmod 7 two of them are present and
        // lfeon is bit 55; with it set, Channels becomes 5 + 1 = 6.
        const uint32_t lfeon = bits.Read(1);
        d.Channels = kAC3Channels[acmod] + static_cast<int32_t>(lfeon);
        d.ChannelMode = static_cast<uint8_t>(acmod);
        d.LFE = static_cast<uint8_t>(lfeon);
        return d;
    });
}

TMPEGLinearPCMStreamInfo ReadLinearPCMStreamInfo(TLargeStream& stream) {
    constexpr uint32_t kError = mpeg_error::kIllegalLinearPCMStream;
    return AsKindError(kError, [&stream] {
        uint8_t header[kLinearPCMStreamHeaderSize];
        stream.SetPosition(0);
        // The order matters: the header is examined only once it has been read completely.
        if (ReadUpTo(stream, header, sizeof header) < static_cast<int32_t>(sizeof header) ||
            !CheckLinearPCMStreamHeader(header, sizeof header))
            throw EMPEGSystemEncoderError(kError);
        TMPEGLinearPCMStreamInfo l{};
        l.BitsPerSample = header[12];
        // Stored low byte first: 80 BB 00 00 is 48000. The top byte is made unsigned so that the
        // shift cannot run into the sign bit.
        l.SamplingFrequency = static_cast<int32_t>(header[13] | header[14] << 8 |
                                                   header[15] << 16 |
                                                   static_cast<uint32_t>(header[16]) << 24);
        l.Channels = header[17];
        // 48000 Hz, 2 channels and 16 bits give 1536000 bit/s.
        l.BitRate = l.SamplingFrequency * l.Channels * l.BitsPerSample;
        return l;
    });
}

// Only the video reader uses lenient. Errors of the readers pass through to the caller, who then
// gets no record.
TMPEGElementaryStreamInfo AnalyseElementaryStream(uint8_t kind, TLargeStream& stream,
                                                  bool lenient) {
    TMPEGElementaryStreamInfo info{};
    info.Kind = kind;
    switch (kind) {
        case stream_kind::kMPEGVideo:
            info.Video = ReadVideoStreamInfo(stream, lenient);
            break;
        case stream_kind::kMPEGAudio:
            info.Audio = ReadAudioStreamInfo(stream);
            break;
        case stream_kind::kDolbyAC3:
            info.DolbyAC3 = ReadDolbyAC3StreamInfo(stream);
            break;
        case stream_kind::kLinearPCM:
            info.LinearPCM = ReadLinearPCMStreamInfo(stream);
            break;
        case stream_kind::kSubPicture:
            throw EMPEGSystemEncoderError(mpeg_error::kInvalidSubPictureStream);
        default:
            throw EMPEGSystemEncoderError(mpeg_error::kIllegalSystemStream);
    }
    return info;
}
