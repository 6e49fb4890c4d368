// The bytes of MPEG-1 system streams (ISO/IEC 11172-1) and MPEG-2 program streams (ISO/IEC
// 13818-1): time stamps, pack and system headers, packets, padding, and the engines that write
// them. All multi-byte fields are big-endian; every pack is built in the engine's pack buffer and
// written with one call.
//
// MPEG-1 packets carry at most 16 stuffing bytes (ISO/IEC 11172-1); stuffing beyond that moves
// into a padding packet at the end of the pack, so payloads and pack sizes stay.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/mux/MultiplexScheduler.h"

// Time-stamp prefixes.
constexpr uint8_t kPrefixScrOrPts = 0x2;
constexpr uint8_t kPrefixPtsWithDts = 0x3;
constexpr uint8_t kPrefixDts = 0x1;
constexpr int32_t kMaxMPEG1Stuffing = 16;

// The 33-bit stamp T in five bytes with a four-bit prefix; answers 5.
int32_t PutTimestamp(uint8_t* p, uint8_t prefix, int64_t t);
// 12 bytes.
int32_t PutMPEG1PackHeader(uint8_t* p, int64_t scr, int32_t muxRateUnits);
// 14 bytes; SCR27 is the 27 MHz clock.
int32_t PutMPEG2PackHeader(uint8_t* p, int64_t scr27, int32_t muxRateUnits);

struct TSystemHeaderFlags {
    int32_t MuxRateUnits = 0;
    int32_t FixedFlag = 0, CSPSFlag = 0, VideoLock = 1, AudioLock = 1;
    bool MPEG2 = false;
};
// Lists the streams of Sorted whose identifier is Filter (0xFF: all); answers the bytes.
int32_t PutSystemHeader(uint8_t* p, const std::vector<TMPEGPacketizerStream*>& sorted,
                        uint8_t filter, const TSystemHeaderFlags& flags);
// A padding packet of Total bytes (at least 6; MPEG-1 ones at least 7, with the 0F byte).
int32_t PutPaddingPacket(uint8_t* p, int32_t total, bool mpeg1);
// The MPEG-1 packet of Stream after the pack header, with the buffer fields when WithBuffer:
// start code, length, Stuffing bytes, buffer fields, time stamps, then Payload bytes taken from
// the stream. Answers the bytes written.
int32_t PutMPEG1Packet(uint8_t* p, TMPEGPacketizerStream& stream, bool withBuffer,
                       int32_t stuffing, int32_t timestampType, int64_t pts, int64_t dts,
                       int32_t payload);
// Splits MPEG-1 stuffing into what the packet keeps (at most 16) and what moves into a trailing
// padding packet (0, or at least 7).
void SplitMPEG1Stuffing(int32_t stuffing, int32_t& kept, int32_t& moved);

class TMultiplexEngine_MPEG1 : public TMultiplexEngine_MPEGSystemBase {
  public:
    TMultiplexEngine_MPEG1(TMPEGSystemEncoder* systemEncoder, TLargeStream* output);

    void SetupRates() override;
    int32_t GetPayloadCapacity(TMPEGPacketizerStream& stream, int32_t mode) override;
    void WriteFirstPacks() override;
    int32_t WritePacket(TMPEGPacketizerStream& stream, int32_t timestampType, int64_t pts,
                        int64_t dts, int64_t scr) override;
    void WritePaddingPack(uint8_t filter, int32_t length, int64_t scr) override;
    void WriteEndCode() override;

    int32_t FixedFlag = 0, CSPSFlag = 0, VideoLock = 1, AudioLock = 1;

  protected:
    TSystemHeaderFlags HeaderFlags() const;
};

class TMultiplexEngine_MPEG1_ForceVBR : public TMultiplexEngine_MPEG1 {
  public:
    TMultiplexEngine_MPEG1_ForceVBR(TMPEGSystemEncoder* systemEncoder, TLargeStream* output);
};

class TMultiplexEngine_MPEG2_Program : public TMultiplexEngine_MPEGSystemBase {
  public:
    TMultiplexEngine_MPEG2_Program(TMPEGSystemEncoder* systemEncoder, TLargeStream* output);

    void SetupRates() override;
    int32_t GetPayloadCapacity(TMPEGPacketizerStream& stream, int32_t mode) override;
    void WriteFirstPacks() override;
    int32_t WritePacket(TMPEGPacketizerStream& stream, int32_t timestampType, int64_t pts,
                        int64_t dts, int64_t scr) override;
    void WritePaddingPack(uint8_t filter, int32_t length, int64_t scr) override;
    void WriteEndCode() override;

    int32_t FixedFlag = 0, CSPSFlag = 0, VideoLock = 1, AudioLock = 1;

  protected:
    TSystemHeaderFlags HeaderFlags() const;
    // PES header bytes of a time-stamp mode: 12, 17 or 22.
    static int32_t PESHeaderBytes(int32_t timestampType);
    // The PES packet after the pack header: header, Stuffing bytes, sub-stream header, payload.
    // Answers the bytes written.
    int32_t PutPESPacket(uint8_t* p, TMPEGPacketizerStream& stream, int32_t timestampType,
                         int64_t pts, int64_t dts, int32_t stuffing, int32_t payload);
    // Called for video streams with the payload size before the payload is taken.
    virtual void BeforePayload(TMPEGPacketizerStream&, int32_t) {}
};

// Writes the end code 00 00 01 B9 at P; answers 4.
int32_t PutEndCode(uint8_t* p);
