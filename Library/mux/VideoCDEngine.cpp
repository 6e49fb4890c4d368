/*
 * Fits MPEG-1 packs into VideoCD sectors, writing 2324 bytes for each and passing the remaining 28
 * to EmitPack as overhead. SetupRates fixes rate and buffers, WriteFirstPacks sends the system
 * headers, WritePacket fills data sectors, and WriteEndCode adds end codes where none has gone out
 * yet. Two flags on each stream link these steps: StdSent records that the buffer fields were
 * written, EndCodeWritten that the end code was. The variants differ just in the flags their
 * constructors set, which the shared methods test.
 */
#include "Library/mux/VideoCDEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kAudioSectorPack = 2304;  // then 20 zero bytes
constexpr int32_t kAudioSectorTail = 20;
// The rate counts units of 50 bytes: 3528 * 50 = 176400 = 75 * 2352.
constexpr int32_t kVideoCDMuxRateUnits = 3528;  // 176400 bytes per second: 75 sectors
constexpr int32_t kVideoCDVideoBuffer = 47104;  // 46 KB
constexpr int32_t kVideoCDAudioBuffer = 4096;

bool IsMPEGAudioId(uint8_t id) { return id >= 0xC0 && id <= 0xCF; }

}  // namespace

TMultiplexEngine_MPEG1_VideoCD::TMultiplexEngine_MPEG1_VideoCD(TMPEGSystemEncoder* systemEncoder,
                                                               TLargeStream* output)
    : TMultiplexEngine_MPEG1(systemEncoder, output) {
    // A pack counts as the whole sector although 2324 bytes of it are built, which is why sizes
    // below subtract the overhead.
    PackSize = kCDSectorBytes;
    PacketThreshold = kCDSectorBytes;
}

TMultiplexEngine_MPEG1_VideoCD_Illegal::TMultiplexEngine_MPEG1_VideoCD_Illegal(
    TMPEGSystemEncoder* systemEncoder, TLargeStream* output)
    : TMultiplexEngine_MPEG1_VideoCD(systemEncoder, output) {
    // Set after the base constructors, which leave ForceVBR false.
    ForceVBR = true;
    Illegal = true;
}

TMultiplexEngine_MPEG1_VideoCD_StillPicture::TMultiplexEngine_MPEG1_VideoCD_StillPicture(
    TMPEGSystemEncoder* systemEncoder, TLargeStream* output)
    : TMultiplexEngine_MPEG1_VideoCD(systemEncoder, output) {
    ForceVBR = true;
    StillPicture = true;
}

int32_t TMultiplexEngine_MPEG1_VideoCD::GetUnderflowCount() {
    return StillPicture ? 0 : TMultiplexEngine_MPEG1::GetUnderflowCount();
}

// Must run with Illegal and StillPicture already set. Apart from the Illegal variant it bypasses
// the base rate set-up and uses the fixed disc rate.
void TMultiplexEngine_MPEG1_VideoCD::SetupRates() {
    if (Illegal) {
        TMultiplexEngine_MPEG1::SetupRates();
    } else {
        IsVBR = StillPicture;
        MuxRateUnits = kVideoCDMuxRateUnits;
        MuxRateBytes = MuxRateUnits * 50;
        FixedFlag = CSPSFlag = StillPicture ? 0 : 1;
        AudioLock = VideoLock = 1;
    }
    for (TMPEGPacketizerStream* p : Packetizers) {
        if (p->Kind == stream_kind::kMPEGVideo) {
            if (StillPicture) {
                const TAccessUnit* first = p->Units;
                const int32_t size = first ? first->Size : 0;
                // Stream E1 gets a buffer of its first picture rounded up to whole kilobytes, at
                // most 46 KB: 20000 bytes give 20480. Without a queued picture the size is 0.
                p->BufferBytes =
                    p->StreamId == 0xE1
                        ? std::min((size + 1023) / 1024 * 1024, kVideoCDVideoBuffer)
                        : kVideoCDVideoBuffer;
            } else if (Illegal) {
                // Raises a small buffer to the VideoCD size but keeps a larger one.
                p->BufferBytes = std::max(p->BufferBytes, kVideoCDVideoBuffer);
            } else {
                p->BufferBytes = kVideoCDVideoBuffer;
            }
        } else if (p->Kind == stream_kind::kMPEGAudio) {
            p->BufferBytes = Illegal ? std::max(p->BufferBytes, kVideoCDAudioBuffer)
                                     : kVideoCDAudioBuffer;
        }
    }
}

// Audio packets and still pictures repeat the buffer fields every time; other streams carry them
// until StdSent is set, so in their first packet.
bool TMultiplexEngine_MPEG1_VideoCD::WithBuffer(const TMPEGPacketizerStream& stream) const {
    return stream.Kind == stream_kind::kMPEGAudio || !stream.StdSent || StillPicture;
}

int32_t TMultiplexEngine_MPEG1_VideoCD::HeaderBytes(const TMPEGPacketizerStream& stream,
                                                    bool withBuffer) const {
    return (withBuffer ? 8 : 6) + (stream.TimestampMode == 2 ? 10 : 5);
}

// The bases are the pack sizes less the 12-byte pack header: 2304 - 12 = 2292 for audio and 2324 -
// 12 = 2312 otherwise. Video with both stamps gets 2294 bytes in its first packet and 2296 later.
int32_t TMultiplexEngine_MPEG1_VideoCD::GetPayloadCapacity(TMPEGPacketizerStream& stream,
                                                           int32_t) {
    const int32_t h = HeaderBytes(stream, WithBuffer(stream));
    const int32_t base = stream.Kind == stream_kind::kMPEGAudio ? kCDSectorBytes - 60
                                                                 : kCDSectorBytes + 20 - 60;
    return ClampPayload(stream, base - h);
}

void TMultiplexEngine_MPEG1_VideoCD::SetupPayloadSizes(TMPEGPacketizerStream& stream) {
    const int32_t base = stream.Kind == stream_kind::kMPEGAudio ? kCDSectorBytes - 60
                                                                 : kCDSectorBytes + 20 - 60;
    // The smaller capacity assumes buffer fields and the larger one none; audio never reaches the
    // larger, as its packets always have them.
    stream.PayloadCapacity = ClampPayload(stream, base - HeaderBytes(stream, true));
    stream.MaxPayloadCapacity = ClampPayload(stream, base - HeaderBytes(stream, false));
}

TMPEGPacketizerStream* TMultiplexEngine_MPEG1_VideoCD::SelectStream(int64_t scr) {
    if (StillPicture) {
        TMPEGPacketizerStream* best = nullptr;
        // Still pictures are not interleaved by clock: the lowest identifier with units left goes
        // first until it is empty, so C0 comes before E0.
        for (TMPEGPacketizerStream* s : SortedPacketizers)
            if (s->Units && (!best || s->StreamId < best->StreamId)) best = s;
        if (best) return best;
    }
    return TMultiplexEngine_MPEG1::SelectStream(scr);
}

int32_t TMultiplexEngine_MPEG1_VideoCD::WritePacket(TMPEGPacketizerStream& stream,
                                                    int32_t timestampType, int64_t pts,
                                                    int64_t dts, int64_t scr) {
    const bool audio = stream.Kind == stream_kind::kMPEGAudio;
    // Taken once before StdSent changes, so the header size and the packet written agree.
    const bool withBuffer = WithBuffer(stream);
    const int32_t h = HeaderBytes(stream, withBuffer);
    int32_t limit = audio ? kAudioSectorPack : kCDSectorDataBytes;
    int32_t i = PutMPEG1PackHeader(PackBuffer, scr, MuxRateUnits);
    int32_t room = limit - 12 - h;
    const int32_t payload = std::min(stream.QueuedBytes(), room);
    // A payload that leaves four bytes or more free takes the end code into the same sector. With
    // 1 to 3 bytes free it does not fit, and WriteEndCode later adds a sector for it.
    const bool endCode = !StillPicture && room - payload >= 4;
    if (endCode) {
        stream.EndCodeWritten = true;
        // Both shrink so that stuffing and padding stop ahead of the end code. A 1000-byte video
        // payload with 16 header bytes ends at 1028, padding of 1292 reaches 2320, and the end
        // code fills 2324.
        limit -= 4;
        room -= 4;
    }
    const int32_t t = 6 + (withBuffer ? 2 : 0) + (timestampType == 1 ? 5 : timestampType == 2 ? 10 : 1);
    const int32_t stuffing = h - t + (room - payload < 32 ? room - payload : 0);
    int32_t kept = 0, moved = 0;
    SplitMPEG1Stuffing(stuffing, kept, moved);
    i += PutMPEG1Packet(PackBuffer + i, stream, withBuffer, kept, timestampType, pts, dts, payload);
    if (withBuffer) stream.StdSent = true;
    if (i < limit) i += PutPaddingPacket(PackBuffer + i, limit - i, true);
    if (endCode) i += PutEndCode(PackBuffer + i);
    if (audio) {
        std::memset(PackBuffer + i, 0, kAudioSectorTail);
        i += kAudioSectorTail;
    }
    EmitPack(i, kCDSectorOverhead);
    return payload;
}

void TMultiplexEngine_MPEG1_VideoCD::WriteSectorPaddingPack(uint8_t filter, int32_t length,
                                                            bool endCode, int64_t scr) {
    // The filter also selects the layout, so 0 and FF give a sector without the 20 zero bytes.
    const bool audio = IsMPEGAudioId(filter);
    // This is where padding must stop: for audio with an end code, 2352 - 28 - 20 - 4 = 2300, and
    // the end code and zeros bring it back to 2324.
    const int32_t size =
        length - kCDSectorOverhead - (audio ? kAudioSectorTail : 0) - (endCode ? 4 : 0);
    int32_t i = PutMPEG1PackHeader(PackBuffer, scr, MuxRateUnits);
    if (filter != 0) i += PutSystemHeader(PackBuffer + i, SortedPacketizers, filter, HeaderFlags());
    i += PutPaddingPacket(PackBuffer + i, size - i, true);
    if (endCode) i += PutEndCode(PackBuffer + i);
    if (audio) {
        std::memset(PackBuffer + i, 0, kAudioSectorTail);
        i += kAudioSectorTail;
    }
    EmitPack(i, kCDSectorOverhead);
}

void TMultiplexEngine_MPEG1_VideoCD::WritePaddingPack(uint8_t filter, int32_t length,
                                                      int64_t scr) {
    WriteSectorPaddingPack(filter, length, false, scr);
}

void TMultiplexEngine_MPEG1_VideoCD::WriteFirstPacks() {
    if (StillPicture) {
        WriteSectorPaddingPack(0xFF, PackSize, false, CurrentScr());
        return;
    }
    // Gives each stream a sector whose system header lists that stream alone, where still pictures
    // share one sector for all.
    for (TMPEGPacketizerStream* p : Packetizers)
        WriteSectorPaddingPack(p->StreamId, PackSize, false, CurrentScr());
}

void TMultiplexEngine_MPEG1_VideoCD::WriteEndCode() {
    if (StillPicture) {
        // A single sector without a system header ends all still picture streams together.
        WriteSectorPaddingPack(0, PackSize, true, CurrentScr());
        for (TMPEGPacketizerStream* p : Packetizers) p->EndCodeWritten = true;
        return;
    }
    for (TMPEGPacketizerStream* p : Packetizers) {
        // Skips streams whose end code already went out in a data sector, so none gets two.
        if (p->EndCodeWritten) continue;
        WriteSectorPaddingPack(p->StreamId, PackSize, true, CurrentScr());
        p->EndCodeWritten = true;
    }
}
