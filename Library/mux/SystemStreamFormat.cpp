/*
 * Lays out MPEG-1 system and MPEG-2 program stream packs byte by byte and drives that layout from
 * the engine classes. The functions for headers and packets write at the caller's pointer and
 * return a byte count, and an engine adds up these counts in PackBuffer: pack header, then system
 * header or stream packet, then padding up to the pack size, then EmitPack. SetupRates has to come
 * before the first pack, because the headers carry MuxRateUnits and the flags it sets. The
 * capacity methods and WritePacket work out the same header sizes separately, so they must change
 * together.
 */
#include "Library/mux/SystemStreamFormat.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kPaddingStream = 0xBE;

void PutStartCode(uint8_t* p, uint8_t code) {
    p[0] = 0;
    p[1] = 0;
    p[2] = 1;
    p[3] = code;
}

void Put16(uint8_t* p, int32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

bool IsVideoKind(uint8_t kind) { return kind == stream_kind::kMPEGVideo; }
// A stream whose kind passes neither test is still listed in the system header but raises neither
// bound.
bool IsAudioKind(uint8_t kind) { return kind >= 1 && kind <= 3; }

}  // namespace

// Splits the stamp into 3, 15 and 15 bits, each group followed by a marker bit of 1. With prefix
// 2, a stamp of 90000 (one second) becomes 21 00 05 BF 21.
int32_t PutTimestamp(uint8_t* p, uint8_t prefix, int64_t t) {
    // The mask wraps the stamp modulo 2^33, so a larger or negative value cannot spill into the
    // prefix bits.
    const uint64_t v = static_cast<uint64_t>(t) & 0x1FFFFFFFFull;
    p[0] = static_cast<uint8_t>((prefix << 4) | ((v >> 29) & 0x0E) | 1);
    p[1] = static_cast<uint8_t>(v >> 22);
    p[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
    p[3] = static_cast<uint8_t>(v >> 7);
    p[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
    return 5;
}

int32_t PutMPEG1PackHeader(uint8_t* p, int64_t scr, int32_t muxRateUnits) {
    PutStartCode(p, 0xBA);
    PutTimestamp(p + 4, kPrefixScrOrPts, scr);
    // The 22-bit rate sits between two marker bits: 3528 gives 80 1B 91.
    p[9] = static_cast<uint8_t>((muxRateUnits >> 15) | 0x80);
    p[10] = static_cast<uint8_t>(muxRateUnits >> 7);
    p[11] = static_cast<uint8_t>((muxRateUnits << 1) | 1);
    return 12;
}

int32_t PutMPEG2PackHeader(uint8_t* p, int64_t scr27, int32_t muxRateUnits) {
    // The 27 MHz clock splits into a 90 kHz base and a remainder of 0 to 299: 27000000 gives base
    // 90000 and extension 0.
    const uint64_t base = static_cast<uint64_t>(scr27 / 300) & 0x1FFFFFFFFull;
    const uint32_t ext = static_cast<uint32_t>(scr27 % 300);
    PutStartCode(p, 0xBA);
    // 0x44 holds the leading bits 01 and the marker that separates base bits 32 to 30 from bits 29
    // and 28.
    p[4] = static_cast<uint8_t>(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 3));
    p[5] = static_cast<uint8_t>(base >> 20);
    p[6] = static_cast<uint8_t>(((base >> 12) & 0xF8) | 0x04 | ((base >> 13) & 3));
    p[7] = static_cast<uint8_t>(base >> 5);
    p[8] = static_cast<uint8_t>(((base << 3) & 0xF8) | 0x04 | ((ext >> 7) & 3));
    p[9] = static_cast<uint8_t>((ext << 1) | 1);
    p[10] = static_cast<uint8_t>(muxRateUnits >> 14);
    p[11] = static_cast<uint8_t>(muxRateUnits >> 6);
    p[12] = static_cast<uint8_t>((muxRateUnits << 2) | 3);
    // Five reserved bits set and a stuffing length of zero, which is why the header is a constant
    // 14 bytes.
    p[13] = 0xF8;
    return 14;
}

// Fills the stream entries first and the fixed part afterwards, because the length and the audio
// and video bounds are known only once the streams have been counted. Two listed streams give a
// length field of 12 and 18 bytes in all; a filter that matches no stream leaves the 12 fixed
// bytes.
int32_t PutSystemHeader(uint8_t* p, const std::vector<TMPEGPacketizerStream*>& sorted,
                        uint8_t filter, const TSystemHeaderFlags& flags) {
    int32_t listed = 0, audioBound = 0, videoBound = 0;
    uint8_t* entry = p + 12;
    for (const TMPEGPacketizerStream* s : sorted) {
        if (filter != 0xFF && filter != s->StreamId) continue;
        ++listed;
        if (IsVideoKind(s->Kind)) ++videoBound;
        if (IsAudioKind(s->Kind)) ++audioBound;
        entry[0] = s->StreamId;
        // The bound takes 13 bits, its top five sharing this byte with the scale bit, so
        // BufferSizeBound must stay below 8192.
        entry[1] = static_cast<uint8_t>(0xC0 | (s->BufferScale << 5) | (s->BufferSizeBound >> 8));
        entry[2] = static_cast<uint8_t>(s->BufferSizeBound);
        entry += 3;
    }
    PutStartCode(p, 0xBB);
    Put16(p + 4, 6 + 3 * listed);
    const int32_t rate = flags.MuxRateUnits;
    p[6] = static_cast<uint8_t>((rate >> 15) | 0x80);
    p[7] = static_cast<uint8_t>(rate >> 7);
    p[8] = static_cast<uint8_t>((rate << 1) | 1);
    p[9] = static_cast<uint8_t>((audioBound << 2) | (flags.FixedFlag << 1) | flags.CSPSFlag);
    p[10] = static_cast<uint8_t>((flags.AudioLock << 7) | (flags.VideoLock << 6) | 0x20 |
                                 videoBound);
    // MPEG-2 uses the top bit as the packet rate restriction flag, left clear here; in MPEG-1 the
    // whole byte is reserved and set.
    p[11] = flags.MPEG2 ? 0x7F : 0xFF;
    return 12 + 3 * listed;
}

int32_t PutPaddingPacket(uint8_t* p, int32_t total, bool mpeg1) {
    PutStartCode(p, kPaddingStream);
    // The length field leaves out the start code and itself, six bytes together.
    Put16(p + 4, total - 6);
    int32_t i = 6;
    // MPEG-1 needs this byte to say that no time stamps follow; it counts as part of the total.
    if (mpeg1 && total > 6) p[i++] = 0x0F;
    std::memset(p + i, 0xFF, static_cast<size_t>(total - i));
    return total;
}

int32_t PutEndCode(uint8_t* p) {
    PutStartCode(p, 0xB9);
    return 4;
}

void SplitMPEG1Stuffing(int32_t stuffing, int32_t& kept, int32_t& moved) {
    if (stuffing <= kMaxMPEG1Stuffing) {
        kept = stuffing;
        moved = 0;
        return;
    }
    // Moving at least 7 bytes leaves room for a complete MPEG-1 padding packet. For 17 bytes the
    // excess is 1, yet 7 move and 10 stay; for 30 bytes 14 move and 16 stay.
    moved = std::max(stuffing - kMaxMPEG1Stuffing, 7);
    kept = stuffing - moved;
}

int32_t PutMPEG1Packet(uint8_t* p, TMPEGPacketizerStream& stream, bool withBuffer,
                       int32_t stuffing, int32_t timestampType, int64_t pts, int64_t dts,
                       int32_t payload) {
    // Without stamps the header still spends one byte, the 0F written below.
    const int32_t stamps = timestampType == 1 ? 5 : timestampType == 2 ? 10 : 1;
    const int32_t t = 6 + (withBuffer ? 2 : 0) + stamps;
    PutStartCode(p, stream.StreamId);
    // With buffer fields, a PTS, no stuffing and 2000 payload bytes, t is 13, the length field
    // 2007 and the result 2013.
    Put16(p + 4, stuffing + t + payload - 6);
    int32_t i = 6;
    std::memset(p + i, 0xFF, static_cast<size_t>(stuffing));
    i += stuffing;
    if (withBuffer) {
        p[i++] = static_cast<uint8_t>(0x40 | (stream.BufferScale << 5) | (stream.BufferSizeBound >> 8));
        p[i++] = static_cast<uint8_t>(stream.BufferSizeBound);
    }
    if (timestampType == 1) {
        i += PutTimestamp(p + i, kPrefixScrOrPts, pts);
    } else if (timestampType == 2) {
        i += PutTimestamp(p + i, kPrefixPtsWithDts, pts);
        i += PutTimestamp(p + i, kPrefixDts, dts);
    } else {
        p[i++] = 0x0F;
    }
    stream.CopyPayload(p + i, payload);
    return i + payload;
}

namespace {

// What both formats' engines start from: 2048-byte packs, the scheduler's defaults, and whether
// every stream counts as one of variable rate.
void SetPackDefaults(TMultiplexEngine_MPEGSystemBase& engine, bool forceVBR) {
    engine.PackSize = 2048;
    engine.PacketThreshold = 2048;
    engine.ScrBias = 9;
    engine.ForceVBR = forceVBR;
    engine.PreferUnstarted = true;
}

// The four system-header flags both formats' engines keep.
template <class TEngine>
TSystemHeaderFlags HeaderFlagsOf(const TEngine& engine, bool mpeg2) {
    TSystemHeaderFlags f;
    f.MuxRateUnits = engine.MuxRateUnits;
    f.FixedFlag = engine.FixedFlag;
    f.CSPSFlag = engine.CSPSFlag;
    f.VideoLock = engine.VideoLock;
    f.AudioLock = engine.AudioLock;
    f.MPEG2 = mpeg2;
    return f;
}

// Both formats after the base rate set-up: a fixed rate unless it varies, the rest constant.
template <class TEngine>
void SetHeaderFlagsFromRate(TEngine& engine) {
    // Reads IsVBR as it stands now, so this has to follow SetupBaseRates.
    engine.FixedFlag = engine.IsVBR ? 0 : 1;
    engine.CSPSFlag = 0;
    engine.VideoLock = engine.AudioLock = 1;
}

// Goes straight to the output rather than through EmitPack, so the four bytes do not form a pack.
void WriteEndCodeTo(TLargeStream& output) {
    uint8_t end[4];
    PutEndCode(end);
    output.WriteBuffer(end, 4);
}

}  // namespace

TMultiplexEngine_MPEG1::TMultiplexEngine_MPEG1(TMPEGSystemEncoder* systemEncoder,
                                               TLargeStream* output)
    : TMultiplexEngine_MPEGSystemBase(systemEncoder, output) {
    SetPackDefaults(*this, false);
}

TSystemHeaderFlags TMultiplexEngine_MPEG1::HeaderFlags() const { return HeaderFlagsOf(*this, false); }

void TMultiplexEngine_MPEG1::SetupRates() {
    SetupBaseRates();
    SetHeaderFlagsFromRate(*this);
}

// Ignores the mode and reserves the largest header the stream may need: 6 + 2 + 10 or 6 + 2 + 5
// bytes. A 2048-byte pack so holds 2018 or 2023 payload bytes whatever stamps a packet gets, and
// WritePacket stuffs the unused stamp room.
int32_t TMultiplexEngine_MPEG1::GetPayloadCapacity(TMPEGPacketizerStream& stream, int32_t) {
    const int32_t h = stream.TimestampMode == 2 ? 18 : 13;
    return ClampPayload(stream, PackSize - 12 - h);
}

void TMultiplexEngine_MPEG1::WriteFirstPacks() { WritePaddingPack(0xFF, PackSize, CurrentScr()); }

// A timestampType of 2 requires a stream whose TimestampMode is 2; otherwise h - t would be
// negative.
int32_t TMultiplexEngine_MPEG1::WritePacket(TMPEGPacketizerStream& stream, int32_t timestampType,
                                            int64_t pts, int64_t dts, int64_t scr) {
    const int32_t h = stream.TimestampMode == 2 ? 18 : 13;
    int32_t i = PutMPEG1PackHeader(PackBuffer, scr, MuxRateUnits);
    const int32_t room = PackSize - 12 - h;
    const int32_t payload = std::min(stream.QueuedBytes(), room);
    const int32_t t = 8 + (timestampType == 1 ? 5 : timestampType == 2 ? 10 : 1);
    // Fills the unused stamp room, plus a payload shortfall under 32 bytes; a larger shortfall
    // becomes a padding packet. With h 18, a PTS only and 2000 of 2018 bytes, this is 5 + 18 = 23,
    // split into 16 kept and 7 moved.
    const int32_t stuffing = h - t + (room - payload < 32 ? room - payload : 0);
    int32_t kept = 0, moved = 0;
    SplitMPEG1Stuffing(stuffing, kept, moved);
    i += PutMPEG1Packet(PackBuffer + i, stream, true, kept, timestampType, pts, dts, payload);
    // The moved bytes appear here as the gap left before PackSize, so they need no separate
    // handling.
    if (i < PackSize) i += PutPaddingPacket(PackBuffer + i, PackSize - i, true);
    EmitPack(i);
    return payload;
}

void TMultiplexEngine_MPEG1::WritePaddingPack(uint8_t filter, int32_t length, int64_t scr) {
    int32_t i = PutMPEG1PackHeader(PackBuffer, scr, MuxRateUnits);
    // Filter 0 gives a plain padding pack without a system header.
    if (filter != 0) i += PutSystemHeader(PackBuffer + i, SortedPacketizers, filter, HeaderFlags());
    i += PutPaddingPacket(PackBuffer + i, length - i, true);
    EmitPack(i);
}

void TMultiplexEngine_MPEG1::WriteEndCode() { WriteEndCodeTo(*output_); }

TMultiplexEngine_MPEG1_ForceVBR::TMultiplexEngine_MPEG1_ForceVBR(TMPEGSystemEncoder* systemEncoder,
                                                                 TLargeStream* output)
    : TMultiplexEngine_MPEG1(systemEncoder, output) {
    // Has to follow the base constructor, which sets ForceVBR to false.
    ForceVBR = true;
}

TMultiplexEngine_MPEG2_Program::TMultiplexEngine_MPEG2_Program(TMPEGSystemEncoder* systemEncoder,
                                                               TLargeStream* output)
    : TMultiplexEngine_MPEGSystemBase(systemEncoder, output) {
    SetPackDefaults(*this, true);
}

TSystemHeaderFlags TMultiplexEngine_MPEG2_Program::HeaderFlags() const { return HeaderFlagsOf(*this, true); }

void TMultiplexEngine_MPEG2_Program::SetupRates() {
    SetupBaseRates();
    SetHeaderFlagsFromRate(*this);
}

// Nine fixed bytes, the stamps, and three for the extension flags and buffer fields.
int32_t TMultiplexEngine_MPEG2_Program::PESHeaderBytes(int32_t timestampType) {
    return 9 + (timestampType == 1 ? 5 : timestampType == 2 ? 10 : 0) + 3;
}

int32_t TMultiplexEngine_MPEG2_Program::GetPayloadCapacity(TMPEGPacketizerStream& stream,
                                                           int32_t mode) {
    return ClampPayload(stream,
                        PackSize - 14 - PESHeaderBytes(mode) - PrivateHeaderBytes(stream));
}

void TMultiplexEngine_MPEG2_Program::WriteFirstPacks() {
    WritePaddingPack(0xFF, PackSize, CurrentScr());
}

int32_t TMultiplexEngine_MPEG2_Program::PutPESPacket(uint8_t* p, TMPEGPacketizerStream& stream,
                                                     int32_t timestampType, int64_t pts,
                                                     int64_t dts, int32_t stuffing,
                                                     int32_t payload) {
    const int32_t hdr = PESHeaderBytes(timestampType);
    const int32_t priv = PrivateHeaderBytes(stream);
    PutStartCode(p, stream.StreamId);
    Put16(p + 4, hdr + stuffing + payload + priv - 6);
    p[6] = 0x80;
    const int32_t ptsDtsFlags = timestampType == 1 ? 2 : timestampType == 2 ? 3 : 0;
    p[7] = static_cast<uint8_t>((ptsDtsFlags << 6) | 1);
    // Counts the header bytes after this one, stuffing included: 17 - 9 = 8 for a PTS without
    // stuffing.
    p[8] = static_cast<uint8_t>(hdr + stuffing - 9);
    int32_t i = 9;
    if (timestampType == 1) {
        i += PutTimestamp(p + i, kPrefixScrOrPts, pts);
    } else if (timestampType == 2) {
        i += PutTimestamp(p + i, kPrefixPtsWithDts, pts);
        i += PutTimestamp(p + i, kPrefixDts, dts);
    }
    // Announces just the buffer fields in the PES extension; the other set bits are reserved.
    p[i++] = 0x1E;
    p[i++] = static_cast<uint8_t>(0x40 | (stream.BufferScale << 5) | (stream.BufferSizeBound >> 8));
    p[i++] = static_cast<uint8_t>(stream.BufferSizeBound);
    std::memset(p + i, 0xFF, static_cast<size_t>(stuffing));
    i += stuffing;
    uint8_t* subHeader = nullptr;
    // PrivateHeaderBytes counts the identifier too, so priv - 1 bytes stay reserved for the
    // sub-stream header.
    if (priv > 0) {
        p[i++] = stream.SubstreamId;
        subHeader = p + i;
        i += priv - 1;
    }
    if (stream.Kind == stream_kind::kMPEGVideo) BeforePayload(stream, payload);
    stream.CopyPayload(p + i, payload);
    // Filled in after the copy, because the call is handed the payload in its final place.
    if (subHeader) stream.WriteSubstreamHeader(p + i, payload, subHeader);
    return i + payload;
}

// Sizes the header from the stamps this packet really carries, so no stamp room is left to stuff.
// The scr argument is not used; the pack header takes the 27 MHz clock instead.
int32_t TMultiplexEngine_MPEG2_Program::WritePacket(TMPEGPacketizerStream& stream,
                                                    int32_t timestampType, int64_t pts,
                                                    int64_t dts, int64_t) {
    const int32_t hdr = PESHeaderBytes(timestampType);
    const int32_t priv = PrivateHeaderBytes(stream);
    const int32_t payload = ClampPayload(stream, PackSize - 14 - hdr - priv);
    int32_t stuffing = PackSize - (14 + hdr + payload + priv);
    // Up to 7 spare bytes stay in the PES header, and 8 or more become a padding packet, which
    // needs at least 6. A PTS packet without sub-stream has room for 2017 bytes: 2012 gives 5
    // stuffing bytes, 2000 a 17-byte padding packet.
    if (stuffing > 7) stuffing = 0;
    int32_t i = PutMPEG2PackHeader(PackBuffer, CurrentScr27(), MuxRateUnits);
    i += PutPESPacket(PackBuffer + i, stream, timestampType, pts, dts, stuffing, payload);
    if (i < PackSize) i += PutPaddingPacket(PackBuffer + i, PackSize - i, false);
    EmitPack(i);
    return payload;
}

void TMultiplexEngine_MPEG2_Program::WritePaddingPack(uint8_t filter, int32_t length, int64_t) {
    int32_t i = PutMPEG2PackHeader(PackBuffer, CurrentScr27(), MuxRateUnits);
    if (filter != 0) i += PutSystemHeader(PackBuffer + i, SortedPacketizers, filter, HeaderFlags());
    i += PutPaddingPacket(PackBuffer + i, length - i, false);
    EmitPack(i);
}

void TMultiplexEngine_MPEG2_Program::WriteEndCode() { WriteEndCodeTo(*output_); }
