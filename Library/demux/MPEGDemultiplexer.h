// Walks an MPEG file packet by packet, so that the MPEG tools can list and extract every stream
// it holds: each ReadPacket delivers the next packet's stream identity, position, timestamps and
// payload. MPEG-1 system streams and MPEG-2 program streams are read packet by packet; a bare
// elementary stream (video, MPEG audio, Dolby Digital, linear PCM) is delivered in 4096-byte
// pieces under one fixed identity. The containers of MPEGSourceUnwrap.h are unwrapped first.
//
// Linear-PCM packets are delivered in the linear-PCM stream format: the three DVD audio header
// bytes are dropped, and the first packet of each sub-stream gains the 20-byte stream header
// (again when that packet is read again after Restart).
//
// Errors: construction raises EMPEGSystemEncoderError 0xD061300D for a file of no recognised type
// (transport streams included) and passes on the file stream's errors. ReadPacket answers false
// at the end code, at the end of the file, and at a pack header of the other MPEG version; it
// raises 0xD061300D for damage where a pack or packet must begin (a start code below the end
// code, a bad MPEG-1 header byte, a bad MPEG-2 flag byte, a header longer than its packet), and
// passes on the source's read errors, so that a damaged file never passes for a shorter one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/demux/ElementaryStreamInfo.h"
#include "Library/demux/MPEGSourceUnwrap.h"
#include "Library/stream/LargeStream.h"

// The packet ReadPacket delivered last.
struct TMPEGDemultiplexerPacket {
    uint16_t Key;  // stream identifier << 8 | sub-stream identifier (0 outside private stream 1)
    bool Unknown;  // not a video, MPEG audio, Dolby Digital or linear-PCM packet
    uint8_t Kind;  // stream_kind::k* of a known packet
    int32_t Index;  // the stream's number among its kind; -1 when unknown
    int64_t Position;  // source offset of the packet's start code (of an elementary piece)
    bool HasPTS;
    int64_t PTS;  // 90 kHz
    int64_t DTS;  // -1 when absent
    const uint8_t* Payload;  // valid until the next ReadPacket or Restart
    int32_t PayloadSize;
    int32_t FirstUnitPointer;  // offset of the first access unit in the payload; -1 when none
};

class TMPEGDemultiplexer {
  public:
    static constexpr uint8_t kFileTypeElementary = 0;
    static constexpr uint8_t kFileTypeMPEG1System = 1;
    static constexpr uint8_t kFileTypeMPEG2Program = 2;
    static constexpr int32_t kReadBufferSize = 65536;
    static constexpr int32_t kElementaryPieceSize = 4096;

    // The stream is not owned and must outlive the reader.
    explicit TMPEGDemultiplexer(TLargeStream& stream);
    // Opens the file for reading (others may read it too) and owns it.
    explicit TMPEGDemultiplexer(const WideString& fileName);
    ~TMPEGDemultiplexer();
    TMPEGDemultiplexer(const TMPEGDemultiplexer&) = delete;
    TMPEGDemultiplexer& operator=(const TMPEGDemultiplexer&) = delete;

    // Back to the start of the file.
    void Restart();
    // The next packet (or elementary piece); false at the end.
    bool ReadPacket();
    // StreamId = key >> 8, SubstreamId = key & FF; true for every file type.
    static bool GetStreamIdentifiers(uint16_t key, uint8_t& streamId, uint8_t& substreamId);
    // Of the source: progress through the file.
    void GetPositionAndSize(int64_t& position, int64_t& size);

    // -1 for every packet, else a packet key: only packets of its stream identifier are parsed
    // and only packets with exactly that key are delivered.
    void SetStreamFilter(int32_t filter) { streamFilter_ = filter; }
    int32_t StreamFilter() const { return streamFilter_; }

    uint8_t FileType() const { return fileType_; }
    bool IsElementary() const { return fileType_ == kFileTypeElementary; }
    bool Ended() const { return ended_; }
    // Of an elementary file.
    const TMPEGElementaryStreamInfo& Info() const { return info_; }
    const TMPEGDemultiplexerPacket& Packet() const { return packet_; }

  private:
    struct FileTag {};
    void Construct(TLargeStream& stream);
    void DetectFileType();
    bool ReadElementaryPiece();
    bool ReadProgramPacket();
    // Answers false when the packet is to be passed over.
    bool ParsePacket(int32_t length);
    void ClearPacket();

    // Buffered source transfers.
    int32_t ReadBytes(uint8_t* out, int32_t count);
    bool ReadExact(uint8_t* out, int32_t count) { return ReadBytes(out, count) == count; }
    void SkipBytes(int64_t count);
    int64_t Offset() const { return bufferStart_ + bufferPos_; }

    TOwnedStreamList owned_;
    TLargeStream* source_ = nullptr;
    uint8_t fileType_ = kFileTypeElementary;
    bool ended_ = false;
    TMPEGElementaryStreamInfo info_{};
    int32_t streamFilter_ = -1;
    std::vector<uint8_t> buffer_;
    int64_t bufferStart_ = 0;
    int32_t bufferFill_ = 0;
    int32_t bufferPos_ = 0;
    std::vector<uint8_t> packetBuffer_;
    std::vector<uint8_t> headerBuffer_;
    TMPEGDemultiplexerPacket packet_{};
    TMPEGDemultiplexerPacket elementaryIdentity_{};
    std::vector<int64_t> firstLinearPCMPosition_;
};
