/*
 * Walks the packets at the start of a demultiplexed file and builds a list of its streams with
 * their formats. Packets are sorted by stream key: the first one of a key adds a list entry, and
 * later payloads collect in that entry's buffer until Analyse recognises the format or the buffer
 * reaches its limit. An elementary file skips the walk and takes its format from the
 * demultiplexer. A last pass analyses what is still unrecognised and empties the buffers.
 */
#include "Library/mpegtool/EnumMPEGStream.h"

#include <algorithm>

#include "Library/base/Exceptions.h"
#include "Library/core/EncoderTypes.h"

namespace {

constexpr int32_t kMaxIdlePackets = 2000;
constexpr int32_t kMaxPackets = 40000;
constexpr int32_t kVideoLimit = 2097152;
constexpr int32_t kOtherLimit = 262144;
// The buffer grows in these steps, never shrinking, so that a stream reallocates seldom.
constexpr int32_t kGrowthStep = 262144;
// Analyses start at this size and are tried again each time the buffer enters a new block.
constexpr int32_t kFirstAnalysis = 4096;
constexpr int32_t kAnalysisBlock = 65536;

// Reads the buffer from its start and leaves the position at its end. A system encoder error means
// the format was not recognised from this data: InfoValid stays false, so a later call with more
// data can try again.
void Analyse(TEnumMPEGStream_Stream& s) {
    s.Buffer.SetPosition(0);
    try {
        s.Info = AnalyseElementaryStream(s.Kind, s.Buffer, true);
        s.InfoValid = true;
    } catch (const EMPEGSystemEncoderError&) {
    }
    s.Buffer.SetPosition(s.Buffer.GetSize());
}

int32_t BlocksOf(int64_t size) {
    // Rounds up to whole blocks: 4096 and 65536 bytes both give 1, 65537 gives 2.
    return static_cast<int32_t>((size + kAnalysisBlock - 1) / kAnalysisBlock);
}

}  // namespace

void TEnumMPEGStream::Enumerate(TMPEGDemultiplexer& demultiplexer) {
    streams_.clear();
    if (demultiplexer.IsElementary()) {
        const TMPEGDemultiplexerPacket& p = demultiplexer.Packet();
        auto s = std::make_unique<TEnumMPEGStream_Stream>();
        s->StreamKey = p.Key;
        s->NotElementary = p.Unknown;
        s->Kind = p.Kind;
        s->ElementaryIndex = p.Index;
        s->InfoValid = true;
        s->Info = demultiplexer.Info();
        TMPEGDemultiplexer::GetStreamIdentifiers(p.Key, s->StreamId, s->SubstreamId);
        streams_.push_back(std::move(s));
        return;
    }

    // Keys are 16 bits wide, so they index these tables directly. The raw pointers stay valid
    // while streams_ grows, because it holds the entries through unique_ptr.
    std::vector<TEnumMPEGStream_Stream*> byKey(65536, nullptr);
    std::vector<bool> done(65536, false);
    int32_t total = 0, idle = 0;
    for (;;) {
        if (demultiplexer.Ended()) break;
        try {
            if (!demultiplexer.ReadPacket()) break;
        } catch (const EMPEGSystemEncoderError&) {
            break;  // damage ends the walk with what was found
        } catch (const EStreamError&) {
            break;
        }
        const TMPEGDemultiplexerPacket& p = demultiplexer.Packet();
        ++total;
        // Counted up for every packet and set back to 0 only when bytes are stored or an analysis
        // runs, so packets of finished streams bring the end of the walk nearer.
        ++idle;
        if (!done[p.Key]) {
            TEnumMPEGStream_Stream* s = byKey[p.Key];
            if (s == nullptr) {
                auto added = std::make_unique<TEnumMPEGStream_Stream>();
                added->StreamKey = p.Key;
                added->NotElementary = p.Unknown;
                added->Kind = p.Kind;
                added->ElementaryIndex = p.Index;
                TMPEGDemultiplexer::GetStreamIdentifiers(p.Key, added->StreamId,
                                                         added->SubstreamId);
                s = added.get();
                byKey[p.Key] = s;
                streams_.push_back(std::move(added));
            }
            // A limit of 0 stores nothing and marks the stream as done at its first packet.
            const int32_t limit = s->NotElementary                     ? 0
                                  : s->Kind == stream_kind::kMPEGVideo ? kVideoLimit
                                                                       : kOtherLimit;
            if (limit > 0) {
                const int64_t size = s->Buffer.GetSize();
                if (size < limit) {
                    const int64_t wanted = size + p.PayloadSize;
                    // A wanted size of 300000 gives 2 steps, or 524288 bytes.
                    const int64_t capacity = (wanted + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
                    if (capacity > s->Buffer.MinCapacity()) s->Buffer.SetMinCapacity(capacity);
                    // Cuts the last payload at the limit: with 262000 bytes held and a limit of
                    // 262144, only 144 more are stored.
                    const int32_t n = static_cast<int32_t>(
                        std::min<int64_t>(limit - size, p.PayloadSize));
                    s->Buffer.SetPosition(size);
                    s->Buffer.WriteBuffer(p.Payload, n);
                    idle = 0;
                }
                const int64_t now = s->Buffer.GetSize();
                // AnalysedSize starts at 0, so the first analysis runs at 4096 bytes (block 1
                // against 0) and sets it to 65536. The next one runs once the buffer exceeds 65536
                // bytes.
                if (now >= kFirstAnalysis && BlocksOf(now) != s->AnalysedSize / kAnalysisBlock) {
                    Analyse(*s);
                    s->AnalysedSize = BlocksOf(now) * kAnalysisBlock;
                    idle = 0;
                }
            }
            if (s->Buffer.GetSize() >= limit || s->InfoValid || p.Unknown) done[p.Key] = true;
        }
        if (idle >= kMaxIdlePackets || total >= kMaxPackets) break;
    }

    for (auto& s : streams_) {
        // Gives streams that ended early a last chance, such as one with 3000 bytes that never
        // reached the first analysis size.
        if (!s->NotElementary && !s->InfoValid && s->Buffer.GetSize() > 0) Analyse(*s);
        s->Buffer.Clear();
    }
}
