// Lists the streams of an MPEG file with the format of each elementary stream, in the order in
// which they first appear. Only the beginning of the file is read: the walk stops once every
// stream has been recognised or has given enough data, after 2000 packets without progress, or
// after 40,000 packets. At most 2 MiB of video and 256 KiB of each other stream are held in
// memory at once, and all of it is released before Enumerate returns.
//
// A damaged file only ends the walk: what was found until then is listed. Streams whose format
// was not recognised stay listed with InfoValid false. Memory errors propagate.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/demux/ElementaryStreamInfo.h"
#include "Library/demux/MPEGDemultiplexer.h"
#include "Library/stream/LargeMemoryStream.h"

struct TEnumMPEGStream_Stream {
    uint16_t StreamKey = 0;  // stream identifier x 256 + sub-stream identifier
    bool NotElementary = false;  // not a video, MPEG audio, Dolby Digital or linear-PCM stream
    uint8_t Kind = 0;
    int32_t ElementaryIndex = -1;  // number among the streams of its kind; -1 when not elementary
    bool InfoValid = false;
    TMPEGElementaryStreamInfo Info{};
    uint8_t StreamId = 0;
    uint8_t SubstreamId = 0;
    TLargeMemoryStream Buffer;  // the first payload bytes; empty once Enumerate returns
    int32_t AnalysedSize = 0;  // buffer size at the last analysis, rounded up to 64 KiB
};

class TEnumMPEGStream {
  public:
    int32_t Count() const { return static_cast<int32_t>(streams_.size()); }
    TEnumMPEGStream_Stream& GetStream(int32_t index) { return *streams_.at(index); }
    const TEnumMPEGStream_Stream& GetStream(int32_t index) const { return *streams_.at(index); }

    // Fills the list from a freshly opened reader (the caller owns it). An elementary file gives
    // its one stream, named by the two halves of its fixed key, without reading packets.
    void Enumerate(TMPEGDemultiplexer& demultiplexer);

  private:
    std::vector<std::unique_ptr<TEnumMPEGStream_Stream>> streams_;
};
