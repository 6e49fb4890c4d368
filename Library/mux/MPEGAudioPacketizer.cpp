/*
 * Cuts MPEG audio into frames by finding a sync pattern and stepping on by the length computed
 * from the header. ParseChunk carries the bytes still missing from a frame to the next call, so
 * chunks must come in stream order. Where no frame starts the search moves on, and once a first
 * frame has been found such bytes stay with the unit before them. Prescan decodes only the first
 * header it finds, and that bit rate then overrides the one from the first parsed frame.
 */
#include <algorithm>

#include "Library/base/Exceptions.h"
#include "Library/mux/AudioPacketizers.h"
#include "Library/mux/PacketizerBits.h"

namespace {

// kbit/s by [ID bit][layer: 0 I, 1 II, 2 III][bitrate_index]; ID 0 is the lower-frequency set.
constexpr int32_t kBitRates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};
constexpr int32_t kMPEGAudioFrequencies[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};

[[noreturn]] void IllegalAudio() { throw EMPEGSystemEncoderError(mpeg_error::kIllegalAudioStream); }

struct TFrameHeader {
    int32_t Id, Layer;  // Layer 0 I, 1 II, 2 III
    int32_t BitRateKbit, Frequency, Padding;

    int32_t Samples() const { return Layer == 0 ? 384 : (Layer == 2 && Id == 0 ? 576 : 1152); }
    int32_t Length() const {
        const long double khz = Frequency / 1000.0L;
        if (Layer == 0) return (static_cast<int32_t>(BitRateKbit / khz * 12) + Padding) * 4;
        const int32_t factor = Layer == 2 && Id == 0 ? 72 : 144;
        return static_cast<int32_t>(BitRateKbit / khz * factor) + Padding;
    }
};

// Decodes a header; raises for a reserved layer, bit rate or frequency.
TFrameHeader DecodeHeader(uint32_t h) {
    const uint32_t layerCode = (h >> 17) & 3;
    const uint32_t rateIndex = (h >> 12) & 15;
    const uint32_t freqIndex = (h >> 10) & 3;
    // Frequency index 3 would read past the table. Rate indexes 0 and 15 hold 0 kbit/s, from which
    // a frame length of 0 could result, and ParseChunk would stop advancing.
    if (layerCode == 0 || rateIndex == 0 || rateIndex == 15 || freqIndex == 3) IllegalAudio();
    TFrameHeader f;
    f.Id = static_cast<int32_t>((h >> 19) & 1);
    f.Layer = 3 - static_cast<int32_t>(layerCode);
    f.BitRateKbit = kBitRates[f.Id][f.Layer][rateIndex];
    f.Frequency = kMPEGAudioFrequencies[f.Id][freqIndex];
    f.Padding = static_cast<int32_t>((h >> 9) & 1);
    return f;
}

}  // namespace

TMPEGPacketizerStream_MPEGAudio::TMPEGPacketizerStream_MPEGAudio(
    TMultiplexEngine_MultiplexorBase* engine, bool deferred, TLargeRandomStream* source,
    const TMPEGSystemEncoder_StreamInfo& info)
    : TMPEGPacketizerStream(engine, deferred, source, info) {
    Construct(deferred);
}

void TMPEGPacketizerStream_MPEGAudio::Reset() {
    TMPEGPacketizerStream::Reset();
    TimestampMode = 1;
    first_ = true;
    frameRemaining_ = 0;
}

void TMPEGPacketizerStream_MPEGAudio::ParseChunk(TPacketizerChunk& chunk, TPacketizerChunk* next) {
    const int32_t look = CopyLookAhead(chunk, next);
    const int32_t end = chunk.Fill + look;
    const uint8_t* d = chunk.Data.data();
    // With a following chunk, a sync pair may start on the last byte, as its second byte is in the
    // look-ahead. Without one, both bytes must lie inside this chunk.
    const int32_t last = next ? chunk.Fill - 1 : chunk.Fill - 2;
    const bool wasFirst = first_;
    bool found = false;
    int32_t start = 0;
    int32_t pos = std::min(frameRemaining_, chunk.Fill);
    frameRemaining_ -= pos;
    while (pos <= last) {
        if (d[pos] == 0xFF && (d[pos + 1] & 0xF0) == 0xF0 && pos + 4 <= end) {
            if (!first_) CloseUnit(chunk, pos - start);
            const TFrameHeader f = DecodeHeader(ReadBE32(d + pos));
            if (first_) {
                AvgBitRate = MaxBitRate = f.BitRateKbit * 1000;
                if (prescanAvgBitRate_) AvgBitRate = prescanAvgBitRate_;
                if (prescanMaxBitRate_) MaxBitRate = prescanMaxBitRate_;
                first_ = false;
            }
            const long double duration = static_cast<long double>(f.Samples()) / f.Frequency;
            TAccessUnit* u = NewUnit();
            u->PTS = u->DTS = SecondsTo90kHz(Time);
            u->PTSEnd = SecondsTo90kHz(Time + duration);
            u->TimestampType = 1;
            u->Timed = true;
            Time += duration;
            frameRemaining_ = f.Length();
            start = pos;
            found = true;
        } else if (pos + 3 <= end && d[pos] == 'T' && d[pos + 1] == 'A' && d[pos + 2] == 'G') {
            // An ID3v1 tag is 128 bytes long and is stepped over whole, so its text is not
            // searched for a sync pattern, even where it runs into the next chunk.
            frameRemaining_ = 128;
        } else {
            frameRemaining_ = 1;
        }
        const int32_t n = std::min(frameRemaining_, chunk.Fill - pos);
        pos += n;
        frameRemaining_ -= n;
    }
    EndParse(chunk, start);
    if (wasFirst && !found) IllegalAudio();
}

void TMPEGPacketizerStream_MPEGAudio::Prescan() {
    TSourceScanner scan(*Source);
    if (!scan.FindPair(65536, [](uint8_t a, uint8_t b) { return a == 0xFF && (b & 0xF0) == 0xF0; }))
        IllegalAudio();
    uint32_t h = 0;
    if (!scan.PeekBE32(h)) IllegalAudio();
    const TFrameHeader f = DecodeHeader(h);
    prescanAvgBitRate_ = prescanMaxBitRate_ = AvgBitRate = MaxBitRate = f.BitRateKbit * 1000;
}
