// VideoCD engines: MPEG-1 packs each filling one 2352-byte CD sector, of which 2324 bytes carry
// data (MPEG audio sectors: a 2304-byte pack and 20 zero bytes). The clock counts whole sectors.
// Variants: ordinary MPEG-1 rates and buffers in the VideoCD layout, and still pictures.
#pragma once

#include "Library/mux/SystemStreamFormat.h"

constexpr int32_t kCDSectorBytes = 2352;
constexpr int32_t kCDSectorDataBytes = 2324;
constexpr int32_t kCDSectorOverhead = kCDSectorBytes - kCDSectorDataBytes;  // 28

class TMultiplexEngine_MPEG1_VideoCD : public TMultiplexEngine_MPEG1 {
  public:
    TMultiplexEngine_MPEG1_VideoCD(TMPEGSystemEncoder* systemEncoder, TLargeStream* output);

    int32_t GetUnderflowCount() override;
    void SetupRates() override;
    TMPEGPacketizerStream* SelectStream(int64_t scr) override;
    int32_t GetPayloadCapacity(TMPEGPacketizerStream& stream, int32_t mode) override;
    void SetupPayloadSizes(TMPEGPacketizerStream& stream) override;
    void WriteFirstPacks() override;
    int32_t WritePacket(TMPEGPacketizerStream& stream, int32_t timestampType, int64_t pts,
                        int64_t dts, int64_t scr) override;
    void WritePaddingPack(uint8_t filter, int32_t length, int64_t scr) override;
    void WriteEndCode() override;

    // A padding sector: pack header, system header for Filter (0 none), padding, the end code
    // when asked, and 20 zero bytes after an MPEG audio stream's header.
    void WriteSectorPaddingPack(uint8_t filter, int32_t length, bool endCode, int64_t scr);

    bool Illegal = false;
    bool StillPicture = false;

  protected:
    // Packet header bytes of Stream: buffer fields (8) or not (6), plus the time-stamp room.
    int32_t HeaderBytes(const TMPEGPacketizerStream& stream, bool withBuffer) const;
    bool WithBuffer(const TMPEGPacketizerStream& stream) const;
};

class TMultiplexEngine_MPEG1_VideoCD_Illegal : public TMultiplexEngine_MPEG1_VideoCD {
  public:
    TMultiplexEngine_MPEG1_VideoCD_Illegal(TMPEGSystemEncoder* systemEncoder, TLargeStream* output);
};

class TMultiplexEngine_MPEG1_VideoCD_StillPicture : public TMultiplexEngine_MPEG1_VideoCD {
  public:
    TMultiplexEngine_MPEG1_VideoCD_StillPicture(TMPEGSystemEncoder* systemEncoder,
                                                TLargeStream* output);
};
