/*
 * Cuts a linear-PCM stream that starts with its own header into access units of a fixed byte
 * length. Prescan or the first chunk supplies the header, and TakeHeader derives from it the rate
 * and frame size that ParseChunk uses. AlignPayload and WriteSubstreamHeader read the same stored
 * header, so it must have been taken before packets are formed. Samples carry no sync pattern: the
 * position within a frame is known only by counting bytes from chunk to chunk.
 */
#include <algorithm>
#include <cstring>

#include "Library/base/Exceptions.h"
#include "Library/core/EncoderTypes.h"
#include "Library/mux/AudioPacketizers.h"
#include "Library/wave/LinearPCMFormat.h"

namespace {

// The largest stream header taken; the program writes 20 bytes.
constexpr int32_t kMaxLinearPCMHeaderSize = 1024;

[[noreturn]] void IllegalLinearPCM() {
    throw EMPEGSystemEncoderError(mpeg_error::kIllegalLinearPCMStream);
}

}  // namespace

TMPEGPacketizerStream_LinearPCM::TMPEGPacketizerStream_LinearPCM(
    TMultiplexEngine_MultiplexorBase* engine, bool deferred, TLargeRandomStream* source,
    const TMPEGSystemEncoder_StreamInfo& info)
    : TMPEGPacketizerStream(engine, deferred, source, info) {
    Construct(deferred);
}

void TMPEGPacketizerStream_LinearPCM::Reset() {
    TMPEGPacketizerStream::Reset();
    TimestampMode = 1;
    // The stored header and frame size are kept, so a header taken by an earlier Prescan still
    // serves. Setting this flag makes the next chunk be checked for a header to strip.
    firstChunk_ = true;
    frameRemaining_ = 0;
}

void TMPEGPacketizerStream_LinearPCM::TakeHeader(const uint8_t* header) {
    std::memcpy(header_, header, sizeof header_);
    headerValid_ = true;
    const TLinearPCMStreamInfo info = ReadLinearPCMStreamHeader(header_);
    const int32_t rate =
        static_cast<int32_t>(info.Channels * info.SampleRate * info.BitsPerSample);
    AvgBitRate = MaxBitRate = prescanAvgBitRate_ = prescanMaxBitRate_ = rate;
    framesPerSecond_ = kLinearPCMFramesPerSecond;
    // For 48 kHz, 16-bit stereo at 600 frames per second this is 80 samples * 2 channels * 2 bytes
    // = 320 bytes, and the rate above is 1536000 bit/s.
    frameBytes_ = static_cast<int32_t>(info.SampleRate / kLinearPCMFramesPerSecond * info.Channels *
                                       info.BitsPerSample / 8);
}

void TMPEGPacketizerStream_LinearPCM::ParseChunk(TPacketizerChunk& chunk, TPacketizerChunk*) {
    uint8_t* d = chunk.Data.data();
    if (firstChunk_) {
        if (CheckLinearPCMStreamHeader(d, static_cast<size_t>(chunk.Fill))) {
            // The header names its own size (a later version may append fields): all of it is
            // stripped, but a size beyond the bound or the first chunk is a corrupt field.
            const int32_t size = ReadLinearPCMStreamHeader(d).HeaderSize;
            if (size > kMaxLinearPCMHeaderSize || size > chunk.Fill) IllegalLinearPCM();
            TakeHeader(d);
            chunk.Fill -= size;
            std::memmove(d, d + size, static_cast<size_t>(chunk.Fill));
        }
        // A chunk without a header is accepted when Prescan has already taken one. A frame size of
        // 0 must be refused, as the loop below would then never advance.
        if (!headerValid_ || frameBytes_ <= 0) IllegalLinearPCM();
    }
    int32_t start = 0;
    // With 320-byte frames and Fill 1000, units start at 0, 320, 640 and 960. The last gets 40
    // bytes here and leaves 280, so the next chunk's first new unit starts at 280.
    int32_t pos = std::min(frameRemaining_, chunk.Fill);
    frameRemaining_ -= pos;
    while (pos < chunk.Fill) {
        if (UnitCount > 0) CloseUnit(chunk, pos - start);
        const long double duration = 1.0L / framesPerSecond_;
        TAccessUnit* u = NewUnit();
        u->PTS = u->DTS = SecondsTo90kHz(Time);
        u->PTSEnd = SecondsTo90kHz(Time + duration);
        u->TimestampType = 1;
        u->Timed = true;
        Time += duration;
        firstChunk_ = false;
        start = pos;
        frameRemaining_ = frameBytes_;
        const int32_t n = std::min(frameRemaining_, chunk.Fill - pos);
        pos += n;
        frameRemaining_ -= n;
    }
    EndParse(chunk, start);
}

void TMPEGPacketizerStream_LinearPCM::Prescan() {
    uint8_t header[kLinearPCMHeaderSize] = {};
    Source->Seek(kFromBeginning, 0);
    int32_t got = 0;
    // Read may deliver fewer bytes than asked for, so it is repeated until the header is complete
    // or nothing more comes.
    while (got < kLinearPCMHeaderSize) {
        const int32_t n = Source->Read(header + got, kLinearPCMHeaderSize - got);
        if (n <= 0) break;
        got += n;
    }
    if (got == kLinearPCMHeaderSize && CheckLinearPCMStreamHeader(header, sizeof header))
        TakeHeader(header);
    if (!headerValid_) IllegalLinearPCM();
}

int32_t TMPEGPacketizerStream_LinearPCM::AlignPayload(int32_t count) {
    const TLinearPCMStreamInfo info = ReadLinearPCMStreamHeader(header_);
    // Dividing by 4 instead of 8 gives the bytes of two sample frames, which stays whole for
    // 20-bit mono: 5 bytes, where one sample frame would be 2.5. For 16-bit stereo the pair is 8
    // bytes, and a count of 2013 becomes 2008.
    const int32_t pair = info.Channels * info.BitsPerSample / 4;
    return pair > 0 ? count / pair * pair : count;
}

void TMPEGPacketizerStream_LinearPCM::WriteSubstreamHeader(const uint8_t*, int32_t count,
                                                           uint8_t* header) {
    int32_t frames = 0, firstOffset = -1, firstIndex = -1, offset = 0;
    for (const TAccessUnit* u = Units; u && offset < count; u = u->Next) {
        if (u->Sent == 0) {
            if (firstOffset < 0) {
                firstOffset = offset;
                firstIndex = u->Index;
            }
            ++frames;
        }
        offset += u->Size - u->Sent;
    }
    // The pointer has a base of 4, so a first frame 120 bytes into the payload gives 124, and 0 is
    // left to mean that no frame begins here.
    const int32_t pointer = firstOffset < 0 ? 0 : 4 + firstOffset;
    const TLinearPCMStreamInfo info = ReadLinearPCMStreamHeader(header_);
    int32_t quantisation = -1, frequency = -1;
    switch (info.BitsPerSample) {
        case 16: quantisation = 0; break;
        case 20: quantisation = 1; break;
        case 24: quantisation = 2; break;
        default: break;
    }
    if (info.SampleRate == 48000) frequency = 0;
    if (info.SampleRate == 96000) frequency = 1;
    if (quantisation < 0 || frequency < 0 || info.Channels < 1 || info.Channels > 8)
        IllegalLinearPCM();
    header[0] = static_cast<uint8_t>(frames);
    header[1] = static_cast<uint8_t>(pointer >> 8);
    header[2] = static_cast<uint8_t>(pointer);
    // The frame number runs from 0 to 19 and 31 stands for no frame, so both fit below the flag in
    // the top bit; unit index 45 gives 5.
    header[3] = static_cast<uint8_t>(((info.Flags & 1) << 7) |
                                     (firstIndex < 0 ? 31 : firstIndex % 20));
    // For 24 bits, 96 kHz and 6 channels this is 128 + 16 + 5 = 0x95. The check above keeps the
    // three fields from overlapping.
    header[4] = static_cast<uint8_t>((quantisation << 6) | (frequency << 4) | (info.Channels - 1));
    header[5] = info.DynamicRange;
}
