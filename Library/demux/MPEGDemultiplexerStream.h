// One elementary stream of an MPEG file as a random-access stream: the video, MPEG audio, Dolby
// Digital, linear-PCM or sub-picture stream with a given identifier inside an MPEG-1 system
// stream or MPEG-2 program stream, read as the concatenation of its packet payloads; or the file
// itself when it is an elementary stream of the kind asked for. Containers are unwrapped first
// (MPEGSourceUnwrap.h): a VideoCD track in a RIFF CD-XA file, MPEG audio in a RIFF RMP3 file, a
// WAVE file (read as linear PCM), leading zero bytes.
//
// A linear-PCM sub-stream reads as the linear-PCM stream format: its first payload gains the
// 20-byte stream header made from the packet's DVD audio header, and the three DVD header bytes
// of each packet are dropped. A Dolby Digital payload loses its four sub-stream header bytes; a
// sub-picture payload keeps its sub-stream identifier.
//
// Errors: EMPEGSystemEncoderError 0xD061300D "Illegal MPEG system stream" for a kind above 4, an
// index out of range or an elementary sub-picture file; an elementary file that does not begin
// as its kind must raises that kind's code (0xD061300E video, 0xD061300F MPEG audio, 0xD0613010
// Dolby Digital, 0xD061303B linear PCM); errors of AnalyseElementaryStream propagate out of the
// constructor. Inside a system stream, a damaged packet where a pack or packet must begin (a start
// code below the end code, a bad MPEG-1 header byte, a bad MPEG-2 flag byte, a header longer
// than its packet) raises 0xD061300D from Read and Seek, and a read error of the source raises
// that error: damage never passes for a shorter stream. The stream ends without an error at the
// end code, at the end of the file, and where the stream turns out to be absent (a system header
// that does not list it, or more than 1000 packets of other streams before any of its own).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/core/EncoderTypes.h"
#include "Library/demux/ElementaryStreamInfo.h"
#include "Library/demux/MPEGSourceUnwrap.h"
#include "Library/stream/LargeStream.h"

class TMPEGDemultiplexerStream : public TLargeRandomStream {
  public:
    // Mode values.
    static constexpr uint8_t kModeUnknown = 0;
    static constexpr uint8_t kModeElementary = 1;
    static constexpr uint8_t kModeMPEG1System = 2;
    static constexpr uint8_t kModeMPEG2Program = 3;

    // The general constructor: the stream of info's Kind, StreamId and SubstreamId (0 outside
    // private stream 1). source is not owned and must outlive this stream. An elementary source
    // is cached only when cacheElementary is set; a system stream always is.
    TMPEGDemultiplexerStream(TLargeStream& source, bool cacheElementary,
                             const TMPEGSystemEncoder_StreamInfo& info);
    ~TMPEGDemultiplexerStream() override;

    // Stream number index of kind: video 0xE0 + index (below 16), MPEG audio 0xC0 + index (below
    // 16), Dolby Digital 0xBD / 0x80 + index (below 8), linear PCM 0xBD / 0xA0 + index (below 8),
    // sub-picture 0xBD / 0x20 + index (below 32).
    static std::unique_ptr<TMPEGDemultiplexerStream> Create(TLargeStream& source,
                                                            bool cacheElementary, int32_t index,
                                                            uint8_t kind);
    // The same over a file opened for reading (others may read it too), owned by the stream.
    static std::unique_ptr<TMPEGDemultiplexerStream> CreateFromFile(const WideString& fileName,
                                                                    bool cacheElementary,
                                                                    int32_t index, uint8_t kind);
    static std::unique_ptr<TMPEGDemultiplexerStream> CreateFromFileById(
        const WideString& fileName, bool cacheElementary,
        const TMPEGSystemEncoder_StreamInfo& info);
    // The identifiers of stream number index of kind; raises 0xD061300D when out of range.
    static TMPEGSystemEncoder_StreamInfo StreamIdentifiers(int32_t index, uint8_t kind);

    // Elementary: the source's size. Otherwise the sum of the payloads, measured on the first
    // request by reading the whole stream (the position is kept).
    int64_t GetSize() override;
    // Of the source: progress through the file.
    void GetPositionAndSize(int64_t& position, int64_t& size) override;
    int32_t Read(void* buffer, int32_t count) override;
    // Replaces stream bytes in place (through the cache; see Flush) and advances as Read would.
    // Linear PCM from a system stream answers 0: its payload is transformed.
    int32_t Write(const void* buffer, int32_t count) override;
    // Negative targets become 0; targets past the end stop at the end. Seeking back within the
    // current payload keeps it; further back rereads from the start of the source.
    int64_t Seek(uint16_t origin, int64_t offset) override;

    // The text of the user data before the first picture of a video stream: blocks are joined by
    // CR CR; an item list (0x0087) contributes its text items (tag 0x81). Raises 0xD061300E when
    // the stream does not begin with a sequence header. The position is left undefined.
    void ReadUserDataText(AnsiString& text);
    // Forgets the current payload and reads the stream's next packet from sourceOffset (an
    // offset of the unwrapped source); Position restarts at 0 there.
    void Reposition(int64_t sourceOffset);
    // Writes the cached bytes of Write calls to the file (also done by the destructor, which
    // ignores failures).
    void Flush();

    const TMPEGElementaryStreamInfo& Info() const { return info_; }
    uint8_t Kind() const { return kind_; }
    uint8_t StreamId() const { return streamId_; }
    uint8_t SubstreamId() const { return substreamId_; }
    uint8_t Mode() const { return mode_; }
    // The source offset of the current payload's first unread byte's packet data.
    int64_t PayloadPosition() const { return payloadPosition_; }

  private:
    struct FileTag {};
    TMPEGDemultiplexerStream(FileTag, const WideString& fileName, bool cacheElementary,
                             const TMPEGSystemEncoder_StreamInfo& info);
    void Construct(TLargeStream& source, bool cacheElementary,
                   const TMPEGSystemEncoder_StreamInfo& info);
    void CheckElementaryStart();

    // Fills the payload with the next packet of the stream; false at its end.
    bool ReadNextPacket();
    void RestartFromSource(int64_t sourceOffset);
    // Source transfers that keep sourcePosition_ current.
    bool ReadSource(uint8_t* buffer, int32_t count);
    int32_t ReadSourceUpTo(uint8_t* buffer, int32_t count);
    void SkipSource(int64_t count);
    bool IsAudioOrVideo(uint8_t id) const;

    TOwnedStreamList owned_;
    uint8_t kind_ = 0;
    uint8_t streamId_ = 0;
    uint8_t substreamId_ = 0;
    TMPEGElementaryStreamInfo info_{};
    uint8_t mode_ = kModeUnknown;
    TLargeStream* source_ = nullptr;
    bool ended_ = false;
    std::vector<uint8_t> payload_;
    int32_t payloadStart_ = 0;
    int32_t readOffset_ = 0;  // from payloadStart_
    int32_t payloadSize_ = 0;  // bytes from payloadStart_
    int64_t payloadPosition_ = 0;  // source offset of payload_[payloadStart_]
    int64_t position_ = 0;
    int64_t size_ = -1;
    int64_t sourcePosition_ = 0;
    uint8_t systemHeaderState_ = 0;
    int32_t foreignPackets_ = 0;
    int64_t firstPayloadPosition_ = -1;
};
