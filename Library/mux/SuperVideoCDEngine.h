// The SuperVideoCD engine: MPEG-2 program packs each filling one CD sector (2324 data bytes of
// 2352), fixed rate 7056 x 50 bytes per second, and the scan-information blocks of I pictures
// filled in after the file is complete: each holds the sector distances to the previous and next
// I pictures and to the nearest ones 5 to 10 seconds back and ahead.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/mux/SystemStreamFormat.h"

// One scan-index entry (32 bytes, little-endian, in the video packetizer's scan-index file).
struct TScanIndexEntry {
    int64_t PTS = 0;          // 90 kHz, without the stream's time offset
    int64_t Sector = 0;       // packs written before the pack of the entry's packet
    int64_t Offset = 0;       // bytes written before that pack
    int32_t BlockOffset = 0;  // scan block from the start of that packet's payload
};
constexpr int32_t kScanIndexEntryBytes = 32;

void EncodeScanIndexEntry(const TScanIndexEntry& entry, uint8_t (&bytes)[kScanIndexEntryBytes]);
TScanIndexEntry DecodeScanIndexEntry(const uint8_t (&bytes)[kScanIndexEntryBytes]);

// The 12 bytes of entry G's block: previous, next, backward (5-10 s) and forward offsets, each
// three bytes of sector distance in BCD (minutes, seconds | 0x80, sectors | 0x80) or FF FF FF.
void BuildScanBlock(const std::vector<TScanIndexEntry>& entries, size_t g, uint8_t (&block)[12]);

class TMultiplexEngine_MPEG2_SuperVideoCD : public TMultiplexEngine_MPEG2_Program {
  public:
    TMultiplexEngine_MPEG2_SuperVideoCD(TMPEGSystemEncoder* systemEncoder, TLargeStream* output);

    void SetupRates() override;
    int32_t GetPayloadCapacity(TMPEGPacketizerStream& stream, int32_t mode) override;
    void WriteFirstPacks() override;
    int32_t WritePacket(TMPEGPacketizerStream& stream, int32_t timestampType, int64_t pts,
                        int64_t dts, int64_t scr) override;
    void WritePaddingPack(uint8_t filter, int32_t length, int64_t scr) override;
    void WriteEndCode() override;
    void FinishMultiplex() override;

    void WriteSectorPaddingPack(uint8_t filter, int32_t length, bool endCode);

    int64_t ScanEntriesDone = 0, ScanEntriesTotal = 0;

  protected:
    void BeforePayload(TMPEGPacketizerStream& stream, int32_t payload) override;

  private:
    void RewriteScanInformation();
};
