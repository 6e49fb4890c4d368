/*
 * Cuts a Dolby Digital stream into access units that start at its sync frames, and measures its
 * bit rate ahead of time. ParseChunk steps from frame to frame by the length each header gives;
 * what is left of a frame, and of its byte swapping, is carried in members to the next call, so
 * chunks must arrive in stream order. Prescan leaves a measured rate that the first parsed frame
 * prefers to its nominal one. WriteSubstreamHeader walks the queued units to describe a packet's
 * payload.
 */
#include <algorithm>
#include <utility>

#include "Library/base/Exceptions.h"
#include "Library/mux/AudioPacketizers.h"
#include "Library/mux/PacketizerBits.h"

namespace {

constexpr int32_t kAC3Frequencies[3] = {48000, 44100, 32000};
// Nominal kbit/s and frame words by frmsizecod / 2; 44.1 kHz adds a word for odd codes.
constexpr int32_t kNominalKbit[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                      192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr int32_t kFrameWords[3][19] = {
    {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1024, 1152,
     1280},
    {69, 87, 104, 121, 139, 174, 208, 243, 278, 348, 417, 487, 557, 696, 835, 975, 1114, 1253,
     1393},
    {96, 120, 144, 168, 192, 240, 288, 336, 384, 480, 576, 672, 768, 960, 1152, 1344, 1536, 1728,
     1920},
};
constexpr int32_t kSamplesPerFrame = 1536;

[[noreturn]] void IllegalDolby() {
    throw EMPEGSystemEncoderError(mpeg_error::kIllegalDolbyDigitalStream);
}

bool IsSync(uint8_t a, uint8_t b) { return (a == 0x0B && b == 0x77) || (a == 0x77 && b == 0x0B); }

// Frame bytes of the fscod / frmsizecod byte; raises for reserved codes.
int32_t FrameBytes(uint8_t codeByte, int32_t& fscod, int32_t& sizeIndex) {
    fscod = codeByte >> 6;
    const int32_t frmsizecod = codeByte & 0x3F;
    sizeIndex = frmsizecod / 2;
    // This check must come before the tables are indexed: fscod 3 has no row, and the six-bit size
    // code can give an index as high as 31 where the columns end at 18.
    if (fscod == 3 || sizeIndex >= 19) IllegalDolby();
    // At 44.1 kHz, code 20 gives index 10 and 2 * 417 = 834 bytes, while code 21 has the same
    // index but one word more, 836 bytes.
    return 2 * (kFrameWords[fscod][sizeIndex] + (fscod == 1 && (frmsizecod & 1) ? 1 : 0));
}

}  // namespace

TMPEGPacketizerStream_DolbyAC3::TMPEGPacketizerStream_DolbyAC3(
    TMultiplexEngine_MultiplexorBase* engine, bool deferred, TLargeRandomStream* source,
    const TMPEGSystemEncoder_StreamInfo& info)
    : TMPEGPacketizerStream(engine, deferred, source, info) {
    // Called here and not from the base constructor, where virtual calls would not reach this
    // class's overrides. The default member initialisers have also run by now, so they cannot
    // overwrite what the call stores.
    Construct(deferred);
}

void TMPEGPacketizerStream_DolbyAC3::Reset() {
    TMPEGPacketizerStream::Reset();
    TimestampMode = 1;
    first_ = true;
    frameRemaining_ = 0;
    swapped_ = false;
    swapRemaining_ = 0;
    swapResume_ = 0;
}

bool TMPEGPacketizerStream_DolbyAC3::SwapWords(TPacketizerChunk& chunk, int32_t pos, int32_t end) {
    uint8_t* d = chunk.Data.data();
    bool lookAheadChanged = false;
    int32_t q = pos;
    while (swapRemaining_ >= 2 && q < chunk.Fill) {
        if (q + 1 >= end) break;  // the word's second byte is not here yet (end of stream)
        std::swap(d[q], d[q + 1]);
        if (q + 1 >= chunk.Fill) lookAheadChanged = true;
        q += 2;
        swapRemaining_ -= 2;
    }
    // With Fill 1000 and a word starting at 999, bytes 999 and 1000 are exchanged and q ends at
    // 1001. The next chunk then resumes at 1, as its byte 0 is already done.
    swapResume_ = q > chunk.Fill ? q - chunk.Fill : 0;
    return lookAheadChanged;
}

void TMPEGPacketizerStream_DolbyAC3::ParseChunk(TPacketizerChunk& chunk, TPacketizerChunk* next) {
    const int32_t look = CopyLookAhead(chunk, next);
    const int32_t end = chunk.Fill + look;
    const uint8_t* d = chunk.Data.data();
    const int32_t last = next ? chunk.Fill - 1 : chunk.Fill - 2;
    const bool wasFirst = first_;
    bool found = false;
    bool modified = false;
    if (swapped_ && swapRemaining_ > 0) modified |= SwapWords(chunk, swapResume_, end);
    int32_t start = 0;
    int32_t pos = std::min(frameRemaining_, chunk.Fill);
    frameRemaining_ -= pos;
    while (pos <= last) {
        const bool sync = IsSync(d[pos], d[pos + 1]);
        const bool swapped = d[pos] == 0x77;
        // The code byte is the frame's fifth byte. In a swapped file it has traded places with the
        // sixth, and it is read here before SwapWords puts it back.
        const int32_t codeAt = pos + (swapped ? 5 : 4);
        if (sync && codeAt < end) {
            if (!first_) CloseUnit(chunk, pos - start);
            int32_t fscod = 0, sizeIndex = 0;
            const int32_t length = FrameBytes(d[codeAt], fscod, sizeIndex);
            if (first_) {
                AvgBitRate = MaxBitRate = kNominalKbit[sizeIndex] * 1000;
                if (prescanAvgBitRate_) AvgBitRate = prescanAvgBitRate_;
                if (prescanMaxBitRate_) MaxBitRate = prescanMaxBitRate_;
                first_ = false;
            }
            const long double duration =
                static_cast<long double>(kSamplesPerFrame) / kAC3Frequencies[fscod];
            TAccessUnit* u = NewUnit();
            // Stamps are converted from the running time, not added to the previous stamp, so
            // rounding does not build up: a frame at 44.1 kHz lasts about 3134.69 ticks, one at 48
            // kHz exactly 2880.
            u->PTS = u->DTS = SecondsTo90kHz(Time);
            u->PTSEnd = SecondsTo90kHz(Time + duration);
            u->TimestampType = 1;
            u->Timed = true;
            Time += duration;
            frameRemaining_ = swapRemaining_ = length;
            swapped_ = swapped;
            swapResume_ = 0;
            if (swapped) modified |= SwapWords(chunk, pos, end);
            start = pos;
            found = true;
        } else {
            frameRemaining_ = 1;
            swapped_ = false;
            swapRemaining_ = 0;
        }
        const int32_t n = std::min(frameRemaining_, chunk.Fill - pos);
        pos += n;
        frameRemaining_ -= n;
    }
    EndParse(chunk, start);
    if (wasFirst && !found) IllegalDolby();
    // A word across the chunk's end was exchanged in this chunk's copy of the look-ahead. Without
    // copying it back, the next chunk would still begin with the unswapped byte and skip over it.
    if (next && modified) CopyLookAheadBack(chunk, next, look);
}

void TMPEGPacketizerStream_DolbyAC3::Prescan() {
    TSourceScanner scan(*Source);
    IsVBR = false;
    long double duration = 0;
    int32_t previousLength = -1;
    bool any = false;
    for (;;) {
        if (!scan.FindPair(65536, IsSync)) {
            if (!any) IllegalDolby();
            break;
        }
        uint8_t h[6] = {};
        // Six bytes are needed because a swapped header keeps its code byte at h[5]; a shorter
        // rest ends the scan and adds no duration.
        if (scan.Peek(h, 6) < 6) break;
        const bool swapped = h[0] == 0x77;
        int32_t fscod = 0, sizeIndex = 0;
        const int32_t length = FrameBytes(swapped ? h[5] : h[4], fscod, sizeIndex);
        if (previousLength >= 0 && length != previousLength) IsVBR = true;
        previousLength = length;
        duration += static_cast<long double>(kSamplesPerFrame) / kAC3Frequencies[fscod];
        any = true;
        scan.Skip(length);
    }
    const int32_t avg =
        duration > 0 ? static_cast<int32_t>(scan.Size() * 8 / duration) : 0;
    prescanAvgBitRate_ = prescanMaxBitRate_ = AvgBitRate = MaxBitRate = avg;
}

void TMPEGPacketizerStream_DolbyAC3::WriteSubstreamHeader(const uint8_t*, int32_t count,
                                                          uint8_t* header) {
    // A frame counts where it begins, even if it ends in a later packet, so Sent must not yet
    // include this payload. With 500 bytes left of a started unit, then a fresh one of 1536 and
    // count 2000, frames is 1 and the pointer 501. The pointer counts from 1, which leaves 0 to
    // mean that no frame begins here.
    int32_t frames = 0, firstOffset = -1, offset = 0;
    for (const TAccessUnit* u = Units; u && offset < count; u = u->Next) {
        if (u->Sent == 0) {
            if (firstOffset < 0) firstOffset = offset;
            ++frames;
        }
        offset += u->Size - u->Sent;
    }
    const int32_t pointer = firstOffset < 0 ? 0 : firstOffset + 1;
    header[0] = static_cast<uint8_t>(frames);
    header[1] = static_cast<uint8_t>(pointer >> 8);
    header[2] = static_cast<uint8_t>(pointer);
}
