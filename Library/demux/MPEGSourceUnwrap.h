// What the demultiplexer stream and the packet reader share: the unwrapping of the containers in
// which MPEG data arrives, the 20-byte linear-PCM stream header made from a DVD audio header, and
// the 33-bit timestamps of packet headers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/stream/LargeStream.h"
#include "Library/wave/LinearPCMFormat.h"

// Streams created while unwrapping, freed last-first (each may read through the one before).
class TOwnedStreamList {
  public:
    TOwnedStreamList() = default;
    TOwnedStreamList(const TOwnedStreamList&) = delete;
    TOwnedStreamList& operator=(const TOwnedStreamList&) = delete;
    ~TOwnedStreamList() { Clear(); }

    TLargeStream& Add(std::unique_ptr<TLargeStream> stream) {
        streams_.push_back(std::move(stream));
        return *streams_.back();
    }
    void Clear() {
        while (!streams_.empty()) streams_.pop_back();
    }

  private:
    std::vector<std::unique_ptr<TLargeStream>> streams_;
};

// Peels, in this order: a RIFF "CDXA" file (its "data" chunk of raw 2352-byte sectors, read
// through a cache as their 2324 user-data bytes each), a RIFF "RMP3" file (its "data" chunk), a
// RIFF "WAVE" file (presented as a linear-PCM stream that ends with the samples the file holds;
// the convertor's construction errors pass on), and up to 1 MiB of zero bytes before a 00 00 01
// start code. Answers the stream to read, which is source itself when nothing was peeled; every
// stream created goes to owned. Read errors of the source pass on.
TLargeStream& UnwrapMPEGSource(TLargeStream& source, TOwnedStreamList& owned);

// True for the streams that buffer their source (so that no second cache is put over them).
bool IsCacheStream(TLargeStream& stream);

// The linear-PCM stream header of a DVD linear-PCM packet's audio header bytes: emphasis, mute
// and frame number (e); quantisation, sampling frequency and channels (q); dynamic range (d).
// Quantisation 3 and frequency codes above 1 give 0 bits or 0 Hz (an invalid header).
TLinearPCMStreamHeader MakeLinearPCMHeaderFromDVD(uint8_t e, uint8_t q, uint8_t d);

// The 33-bit timestamp of five header bytes (markers ignored), in 90 kHz units.
inline int64_t DecodePacketTimestamp(const uint8_t* p) {
    return (int64_t{p[0] >> 1 & 7} << 30) | (int64_t{p[1]} << 22) | (int64_t{p[2] >> 1} << 15) |
           (int64_t{p[3]} << 7) | (p[4] >> 1);
}
