// A packetizer fed through a real engine that cannot start multiplexing (a second stream of the
// output stays empty), so the access units it cuts stay queued for inspection.
#pragma once

#include <vector>

#include "Library/mux/PacketizerStream.h"
#include "Library/mux/SystemEncoder.h"
#include "Library/stream/LargeMemoryStream.h"
#include "tests/Library/mux/MuxTestUtil.h"

namespace mux_test {

// The stream type of a program stream, the packetizers' usual container.
constexpr uint8_t kProgram = MPEGSystemEncoder_StreamType_MPEG2_Program;

class THeldPacketizer {
  public:
    THeldPacketizer(uint8_t streamType, uint8_t kind,
                    void (*adjust)(TMPEGSystemEncoder_EncodeConfig&) = nullptr)
        : encoder_(&out_, MakeConfig(streamType, adjust)) {
        TMPEGSystemEncoder_StreamInfo info{kind, 0, 0};
        Stream = dynamic_cast<TMPEGPacketizerStream*>(encoder_.AddStream(info));
        TMPEGSystemEncoder_StreamInfo other{static_cast<uint8_t>(kind == 0 ? 1 : 0), 0, 0};
        encoder_.AddStream(other);
    }

    // Writes Data in pieces of Piece bytes, then marks the end.
    void Feed(const Bytes& data, size_t piece = 5000, bool end = true) {
        for (size_t at = 0; at < data.size(); at += piece) {
            const size_t n = std::min(piece, data.size() - at);
            Stream->WriteBuffer(data.data() + at, static_cast<int32_t>(n));
        }
        if (end) Stream->EndOfStream();
    }

    std::vector<const TAccessUnit*> Units() const {
        std::vector<const TAccessUnit*> units;
        for (const TAccessUnit* u = Stream->Units; u; u = u->Next) units.push_back(u);
        return units;
    }

    // The queued bytes as the engine would send them.
    Bytes Data() const {
        Bytes out;
        for (const TPacketizerChunk* c = Stream->Chunks; c; c = c->Next)
            out.insert(out.end(), c->Data.begin() + c->ReadPos, c->Data.begin() + c->Fill);
        return out;
    }

    TMPEGPacketizerStream* Stream = nullptr;

  private:
    static TMPEGSystemEncoder_EncodeConfig MakeConfig(uint8_t type,
                                                      void (*adjust)(TMPEGSystemEncoder_EncodeConfig&)) {
        TMPEGSystemEncoder_EncodeConfig c;
        InitSystemEncoderConfig(c);
        c.StreamType = type;
        if (adjust) adjust(c);
        return c;
    }

    TLargeMemoryStream out_;
    TMPEGSystemEncoder encoder_;
};

}  // namespace mux_test
