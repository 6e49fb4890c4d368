#include "Library/mux/SuperVideoCDEngine.h"

#include <cstdlib>
#include <cstring>

#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/mux/VideoPacketizer.h"
#include "Library/stream/LargeFileStream.h"

namespace {

constexpr int32_t kSectorBytes = 2352;
constexpr int32_t kSectorDataBytes = 2324;
// The 28 bytes of a sector that hold no pack data; they are passed to EmitPack beside the pack's
// own length.
constexpr int32_t kSectorOverhead = kSectorBytes - kSectorDataBytes;
constexpr int32_t kSuperVideoCDMuxRateUnits = 7056;  // 352800 bytes per second: 150 sectors
constexpr int32_t kSuperVideoCDVideoBuffer = 235520;  // 230 KB
constexpr int64_t kScanBandLow = 5 * 90000;
constexpr int64_t kScanBandHigh = 10 * 90000;

uint32_t ReadBE32Bytes(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PutLE(uint8_t* p, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Players read the three fields as binary-coded decimal (minutes, seconds, sectors of 1/75 s).
uint8_t ToBCD(int64_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// The sign is dropped, since the field's place in the block tells the direction. A distance of
// 1000 sectors splits into 0 minutes, 13 seconds and 25 sectors and is stored as 00 93 A5. Seconds
// stay below 60 and sectors below 75, so bit 7 of their BCD bytes is free for the 0x80 mark.
void PutDistance(uint8_t* p, int64_t from, int64_t to) {
    const int64_t d = std::llabs(to - from);
    p[0] = ToBCD((d / 4500) % 100);
    p[1] = static_cast<uint8_t>(ToBCD((d / 75) % 60) | 0x80);
    p[2] = static_cast<uint8_t>(ToBCD(d % 75) | 0x80);
}

}  // namespace

void EncodeScanIndexEntry(const TScanIndexEntry& entry, uint8_t (&bytes)[kScanIndexEntryBytes]) {
    // The fields fill 28 bytes; clearing first gives the last four a defined value in the file.
    std::memset(bytes, 0, sizeof bytes);
    PutLE(bytes, static_cast<uint64_t>(entry.PTS), 8);
    PutLE(bytes + 8, static_cast<uint64_t>(entry.Sector), 8);
    PutLE(bytes + 16, static_cast<uint64_t>(entry.Offset), 8);
    PutLE(bytes + 24, static_cast<uint32_t>(entry.BlockOffset), 4);
}

TScanIndexEntry DecodeScanIndexEntry(const uint8_t (&bytes)[kScanIndexEntryBytes]) {
    TScanIndexEntry e;
    e.PTS = static_cast<int64_t>(GetLE(bytes, 8));
    e.Sector = static_cast<int64_t>(GetLE(bytes + 8, 8));
    e.Offset = static_cast<int64_t>(GetLE(bytes + 16, 8));
    // The four bytes come back as an unsigned number; the narrowing cast restores the sign of a
    // negative offset.
    e.BlockOffset = static_cast<int32_t>(GetLE(bytes + 24, 4));
    return e;
}

void BuildScanBlock(const std::vector<TScanIndexEntry>& entries, size_t g, uint8_t (&block)[12]) {
    // A field for which no picture is found keeps these FF bytes, as "previous" does for the first
    // entry and "next" for the last.
    std::memset(block, 0xFF, sizeof block);
    const TScanIndexEntry& e = entries[g];
    if (g > 0) PutDistance(block, e.Sector, entries[g - 1].Sector);
    if (g + 1 < entries.size()) PutDistance(block + 3, e.Sector, entries[g + 1].Sector);
    // Both limits are inclusive: 450000 and 900000 ticks still count.
    const auto inBand = [&](const TScanIndexEntry& other) {
        const int64_t diff = std::llabs(other.PTS - e.PTS);
        return diff >= kScanBandLow && diff <= kScanBandHigh;
    };
    for (size_t i = g; i-- > 0;) {
        if (inBand(entries[i])) {
            PutDistance(block + 6, e.Sector, entries[i].Sector);
            break;
        }
    }
    for (size_t i = g + 1; i < entries.size(); ++i) {
        if (inBand(entries[i])) {
            PutDistance(block + 9, e.Sector, entries[i].Sector);
            break;
        }
    }
}

TMultiplexEngine_MPEG2_SuperVideoCD::TMultiplexEngine_MPEG2_SuperVideoCD(
    TMPEGSystemEncoder* systemEncoder, TLargeStream* output)
    : TMultiplexEngine_MPEG2_Program(systemEncoder, output) {
    PackSize = kSectorBytes;
    PacketThreshold = kSectorBytes;
    ForceVBR = true;
    IsSuperVideoCD = true;
}

void TMultiplexEngine_MPEG2_SuperVideoCD::SetupRates() {
    // The base goes first so that the fixed rate and buffer sizes below replace whatever it has
    // set.
    TMultiplexEngine_MPEG2_Program::SetupRates();
    MuxRateUnits = kSuperVideoCDMuxRateUnits;
    MuxRateBytes = MuxRateUnits * 50;
    for (TMPEGPacketizerStream* p : Packetizers) {
        if (p->Kind == stream_kind::kMPEGVideo) {
            p->BufferBytes = kSuperVideoCDVideoBuffer;
            auto* video = static_cast<TMPEGPacketizerStream_MPEGVideo*>(p);
            // An index that already exists is kept, so a repeated call does not discard its
            // entries.
            if (!video->ScanIndex)
                video->ScanIndex = GetLargeFileStreamClass().CreateUniqueTemporary(
                    systemEncoder_->WorkFolder, u"mplx", u"dat");
        } else if (p->Kind == stream_kind::kMPEGAudio) {
            p->BufferBytes = 4096;
        }
    }
}

int32_t TMultiplexEngine_MPEG2_SuperVideoCD::GetPayloadCapacity(TMPEGPacketizerStream& stream,
                                                                int32_t mode) {
    // The 42 bytes are the 28 of sector overhead plus the 14 of the pack header. That leaves 2310
    // before the PES and private headers, the same limit WritePacket computes, so the two must be
    // changed together.
    return ClampPayload(stream, kSectorBytes - 42 - PESHeaderBytes(mode) -
                                    PrivateHeaderBytes(stream));
}

// Has to run before Sent, PacksWritten and BytesWritten advance for this packet, as the entry
// describes the position ahead of its pack. The cast is unchecked, so the stream must be a video
// packetizer.
void TMultiplexEngine_MPEG2_SuperVideoCD::BeforePayload(TMPEGPacketizerStream& stream,
                                                        int32_t payload) {
    auto& video = static_cast<TMPEGPacketizerStream_MPEGVideo&>(stream);
    if (!video.ScanIndex) return;
    int32_t counted = 0;
    for (TAccessUnit* u = stream.Units; u && counted < payload; u = u->Next) {
        // Every I picture is indexed once, at the first packet that carries its bytes.
        if (u->PictureType == 1 && !u->ScanIndexed) {
            u->ScanIndexed = true;
            TScanIndexEntry entry;
            entry.PTS = u->PTS;
            entry.Sector = PacksWritten;
            entry.Offset = BytesWritten;
            // counted holds the payload bytes that earlier units put ahead of this one. If 500
            // bytes of the previous unit remain and the scan block lies 60 bytes into an unsent
            // picture, the offset is 560. It may point beyond this packet's payload.
            entry.BlockOffset = u->ScanInfoOffset + counted - u->Sent;
            uint8_t bytes[kScanIndexEntryBytes];
            EncodeScanIndexEntry(entry, bytes);
            video.ScanIndex->WriteBuffer(bytes, kScanIndexEntryBytes);
        }
        counted += u->Size - u->Sent;
    }
}

int32_t TMultiplexEngine_MPEG2_SuperVideoCD::WritePacket(TMPEGPacketizerStream& stream,
                                                         int32_t timestampType, int64_t pts,
                                                         int64_t dts, int64_t) {
    const int32_t hdr = PESHeaderBytes(timestampType);
    const int32_t priv = PrivateHeaderBytes(stream);
    int32_t limit = kSectorDataBytes;
    const int32_t payload = ClampPayload(stream, limit - 14 - hdr - priv);
    int32_t spare = limit - (14 + hdr + payload + priv);
    // An end code takes four bytes, so it goes in here only if they are left over and this payload
    // uses up all that QueuedBytes reports.
    const bool endCode = spare > 3 && stream.QueuedBytes() == payload;
    if (endCode) {
        stream.EndCodeWritten = true;
        limit -= 4;
        spare -= 4;
    }
    // A padding packet needs at least six bytes for its start code and length, so gaps of up to 7
    // become stuffing and larger ones a padding packet. With 20 bytes spare and an end code, 16
    // remain and are filled by padding; with 6 spare and none, all 6 are stuffing.
    const int32_t stuffing = spare > 7 ? 0 : spare;
    int32_t i = PutMPEG2PackHeader(PackBuffer, CurrentScr27(), MuxRateUnits);
    i += PutPESPacket(PackBuffer + i, stream, timestampType, pts, dts, stuffing, payload);
    if (i < limit) i += PutPaddingPacket(PackBuffer + i, limit - i, false);
    if (endCode) i += PutEndCode(PackBuffer + i);
    EmitPack(i, kSectorOverhead);
    return payload;
}

void TMultiplexEngine_MPEG2_SuperVideoCD::WriteSectorPaddingPack(uint8_t filter, int32_t length,
                                                                 bool endCode) {
    // length counts the whole sector: 2352 gives 2324 bytes to fill, or 2320 when the end code
    // follows the padding.
    const int32_t size = length - kSectorOverhead - (endCode ? 4 : 0);
    int32_t i = PutMPEG2PackHeader(PackBuffer, CurrentScr27(), MuxRateUnits);
    if (filter != 0) i += PutSystemHeader(PackBuffer + i, SortedPacketizers, filter, HeaderFlags());
    i += PutPaddingPacket(PackBuffer + i, size - i, false);
    if (endCode) i += PutEndCode(PackBuffer + i);
    EmitPack(i, kSectorOverhead);
}

void TMultiplexEngine_MPEG2_SuperVideoCD::WritePaddingPack(uint8_t filter, int32_t length,
                                                           int64_t) {
    WriteSectorPaddingPack(filter, length, false);
}

void TMultiplexEngine_MPEG2_SuperVideoCD::WriteFirstPacks() {
    WriteSectorPaddingPack(0xFF, PackSize, false);
}

void TMultiplexEngine_MPEG2_SuperVideoCD::WriteEndCode() {
    for (TMPEGPacketizerStream* p : Packetizers) {
        // Streams that got their end code in WritePacket are passed over; each of the others gets
        // a padding pack of its own.
        if (p->EndCodeWritten) continue;
        WriteSectorPaddingPack(p->StreamId, PackSize, true);
        p->EndCodeWritten = true;
    }
}

void TMultiplexEngine_MPEG2_SuperVideoCD::FinishMultiplex() {
    // The packs must all be written before the rewrite, which seeks back into the output.
    TMultiplexEngine_MPEG2_Program::FinishMultiplex();
    RewriteScanInformation();
}

void TMultiplexEngine_MPEG2_SuperVideoCD::RewriteScanInformation() {
    ScanEntriesTotal = 0;
    for (TMPEGPacketizerStream* p : Packetizers) {
        if (p->Kind != stream_kind::kMPEGVideo) continue;
        auto* video = static_cast<TMPEGPacketizerStream_MPEGVideo*>(p);
        if (video->ScanIndex) ScanEntriesTotal += video->ScanIndex->GetSize() / kScanIndexEntryBytes;
    }
    // Without entries, Status and the progress query stay untouched.
    if (ScanEntriesTotal == 0) return;
    ScanEntriesDone = 0;
    systemEncoder_->Status = system_status::kRewritingSVCD;
    systemEncoder_->SetProgressQuery([this](int64_t& position, int64_t& total) {
        position = ScanEntriesDone;
        total = ScanEntriesTotal;
    });
    // The query captures this engine, so it is removed on each way out, also when a read or write
    // below throws.
    struct TQueryRemover {
        TMPEGSystemEncoder* encoder;
        ~TQueryRemover() { encoder->SetProgressQuery(nullptr); }
    } remover{systemEncoder_};
    systemEncoder_->DoProgress();

    for (TMPEGPacketizerStream* p : Packetizers) {
        if (p->Kind != stream_kind::kMPEGVideo) continue;
        auto* video = static_cast<TMPEGPacketizerStream_MPEGVideo*>(p);
        if (!video->ScanIndex) continue;
        // All entries are loaded before the first block is built, since BuildScanBlock looks both
        // ways from g.
        std::vector<TScanIndexEntry> entries;
        video->ScanIndex->Seek(TLargeStream::kFromBeginning, 0);
        uint8_t bytes[kScanIndexEntryBytes];
        const int64_t count = video->ScanIndex->GetSize() / kScanIndexEntryBytes;
        video->ScanIndex->Seek(TLargeStream::kFromBeginning, 0);
        for (int64_t i = 0; i < count; ++i) {
            video->ScanIndex->ReadBuffer(bytes, kScanIndexEntryBytes);
            entries.push_back(DecodeScanIndexEntry(bytes));
        }
        output_->Seek(TLargeStream::kFromBeginning, 0);
        TMPEGDemultiplexerStream demux(*output_, false,
                                       TMPEGSystemEncoder_StreamInfo{p->Kind, p->StreamId, 0});
        for (size_t g = 0; g < entries.size(); ++g) {
            // Offset leads to the pack; BlockOffset then counts in the stream's payload from
            // there, not in file bytes.
            demux.Reposition(entries[g].Offset);
            demux.Seek(TLargeStream::kFromCurrent, entries[g].BlockOffset);
            uint8_t head[6];
            // The block is written only where the expected six bytes, beginning with a user data
            // start code, are found. Reading them leaves the position on the 12 bytes to be
            // replaced.
            if (demux.Read(head, 6) == 6 && ReadBE32Bytes(head) == 0x000001B2 && head[4] == 0x10 &&
                head[5] == 0x0E) {
                uint8_t block[12];
                BuildScanBlock(entries, g, block);
                demux.Write(block, sizeof block);
            }
            // Entries whose header did not match count too, so that progress reaches the total.
            ++ScanEntriesDone;
            systemEncoder_->DoProgress();
        }
        demux.Flush();
    }
}
