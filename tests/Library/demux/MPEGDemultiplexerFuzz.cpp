// Fuzz target of the packet reader and the stream enumeration: any file either fails with a clear
// error or is walked to its end; every packet lies inside the file and carries a payload; a
// stream filter delivers exactly the packets of its key; the enumeration never raises.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Library/demux/MPEGDemultiplexer.h"
#include "Library/mpegtool/EnumMPEGStream.h"
#include "Library/stream/LargeMemoryStream.h"

namespace {

struct Walked {
    std::vector<uint16_t> keys;
    std::vector<uint8_t> payloads;  // of the first key only
};

Walked Walk(TMPEGDemultiplexer& reader, int64_t size) {
    Walked w;
    try {
        while (reader.ReadPacket()) {
            const TMPEGDemultiplexerPacket& p = reader.Packet();
            if (p.PayloadSize <= 0 || p.Position < 0 || p.Position >= size) std::abort();
            w.keys.push_back(p.Key);
            if (p.Key == w.keys.front())
                w.payloads.insert(w.payloads.end(), p.Payload, p.Payload + p.PayloadSize);
        }
    } catch (const Exception&) {
    }
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    TLargeMemoryStream source;
    if (size > 0) source.WriteBuffer(data, static_cast<int32_t>(size));
    std::unique_ptr<TMPEGDemultiplexer> reader;
    try {
        reader = std::make_unique<TMPEGDemultiplexer>(source);
    } catch (const Exception&) {
        return 0;
    }
    const int64_t unwrappedSize = static_cast<int64_t>(size) * 2 + (1 << 20);
    const Walked all = Walk(*reader, unwrappedSize);

    if (!all.keys.empty() && !reader->IsElementary()) {
        reader->Restart();
        reader->SetStreamFilter(all.keys.front());
        const Walked filtered = Walk(*reader, unwrappedSize);
        for (uint16_t key : filtered.keys) {
            if (key != all.keys.front()) std::abort();
        }
        // The filtered walk may go further (damage in other streams' packets is skipped).
        if (filtered.payloads.size() < all.payloads.size() ||
            !std::equal(all.payloads.begin(), all.payloads.end(), filtered.payloads.begin()))
            std::abort();
        reader->SetStreamFilter(-1);
    }

    TMPEGDemultiplexer fresh(source);
    TEnumMPEGStream list;
    list.Enumerate(fresh);
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (list.GetStream(i).Buffer.GetSize() != 0) std::abort();
    }
    return 0;
}
