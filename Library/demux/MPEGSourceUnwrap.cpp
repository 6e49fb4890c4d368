#include "Library/demux/MPEGSourceUnwrap.h"

#include <algorithm>
#include <cstring>

#include "Library/demux/StreamReadUpTo.h"
#include "Library/stream/LargeCDXAExtractDataStream.h"
#include "Library/stream/LargeCacheRandomAccessStream.h"
#include "Library/stream/LargeCasheFilterStream.h"
#include "Library/stream/LargeRangeStream.h"
#include "Library/wave/WaveFileReader.h"
#include "Library/wave/WaveToLinearPCMStreamConvertor.h"

using demux_read::ReadUpTo;

namespace {

// More zeros than this before the first start code are not taken for padding.
constexpr int64_t kMaxLeadingZeros = 1 << 20;

uint32_t LE32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// True when the stream is a RIFF file of the given form type.
bool IsRiffForm(TLargeStream& stream, const char* form) {
    uint8_t head[12];
    stream.SetPosition(0);
    return ReadUpTo(stream, head, 12) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
           std::memcmp(head + 8, form, 4) == 0;
}

// The "data" chunk of a RIFF file as a range (cut at the end of a truncated file), or null.
std::unique_ptr<TLargeStream> DataChunk(TLargeStream& stream) {
    const int64_t size = stream.GetSize();
    int64_t offset = 12;
    uint8_t header[8];
    while (offset + 8 <= size) {
        stream.SetPosition(offset);
        if (ReadUpTo(stream, header, 8) < 8) break;
        const int64_t chunkSize = LE32(header + 4);
        const int64_t body = offset + 8;
        if (std::memcmp(header, "data", 4) == 0)
            return std::make_unique<TLargeRangeStream>(stream, body,
                                                       std::min(chunkSize, size - body));
        offset = body + chunkSize + (chunkSize & 1);
    }
    return nullptr;
}

// The offset of the 00 00 01 that ends a run of leading zeros, or -1.
int64_t StartAfterZeros(TLargeStream& stream) {
    TLargeCasheFilterStream cache(stream);
    cache.SetPosition(0);
    int64_t zeros = 0;
    uint8_t byte = 0;
    while (cache.Read(&byte, 1) == 1 && byte == 0) {
        if (++zeros > kMaxLeadingZeros) return -1;
    }
    return byte == 1 && zeros >= 2 ? zeros - 2 : -1;
}

// A data chunk may claim more than the file holds (streamed WAVE files declare the largest size):
// the linear-PCM stream then ends with the file's samples, on a whole frame, instead of padding
// gigabytes of silence.
int64_t LinearPCMSizeOfFileData(TLargeStream& wave, TWaveFileToLinearPCMStreamConvertor& pcm) {
    wave.SetPosition(0);
    TWaveFileReader reader(wave);
    const int64_t declared = reader.DataSize();
    const int64_t held = std::max<int64_t>(0, wave.GetSize() - reader.DataOffset());
    const uint8_t* format = reader.Format();
    // Source bytes per sample frame from the channels and the container width (the block-align
    // field is not trusted).
    const int32_t channels = format[2] | format[3] << 8;
    const int32_t containerBits = format[14] | format[15] << 8;
    const int32_t blockAlign = channels * ((containerBits + 7) / 8);
    if (held >= declared || blockAlign <= 0) return pcm.GetSize();
    const int64_t frame =
        LinearPCMFrameBytes(pcm.SampleRate(), pcm.BitsPerSample(), pcm.Channels());
    const int64_t bytes = held / blockAlign * pcm.Channels() * pcm.BitsPerSample() / 8;
    return std::min(pcm.GetSize(), kLinearPCMHeaderSize +
                                       (frame > 0 ? (bytes + frame - 1) / frame * frame : bytes));
}

}  // namespace

TLargeStream& UnwrapMPEGSource(TLargeStream& source, TOwnedStreamList& owned) {
    TLargeStream* current = &source;
    if (IsRiffForm(*current, "CDXA")) {
        if (auto data = DataChunk(*current)) {
            TLargeStream& range = owned.Add(std::move(data));
            TLargeStream& cache = owned.Add(std::make_unique<TLargeCasheFilterStream>(range));
            current = &owned.Add(std::make_unique<TLargeCDXAExtractDataStream>(cache));
        }
    }
    if (IsRiffForm(*current, "RMP3")) {
        if (auto data = DataChunk(*current)) current = &owned.Add(std::move(data));
    }
    if (IsRiffForm(*current, "WAVE")) {
        TLargeStream& wave = *current;
        wave.SetPosition(0);
        auto convertor = std::make_unique<TWaveFileToLinearPCMStreamConvertor>(wave);
        const int64_t limit = LinearPCMSizeOfFileData(wave, *convertor);
        current = &owned.Add(std::move(convertor));
        if (limit < current->GetSize())
            current = &owned.Add(std::make_unique<TLargeRangeStream>(*current, 0, limit));
    }
    uint8_t head[4];
    current->SetPosition(0);
    if (ReadUpTo(*current, head, 4) == 4 && LE32(head) == 0) {
        const int64_t start = StartAfterZeros(*current);
        if (start >= 0) {
            const int64_t size = current->GetSize();
            current = &owned.Add(std::make_unique<TLargeRangeStream>(*current, start, size - start));
        }
    }
    current->SetPosition(0);
    return *current;
}

bool IsCacheStream(TLargeStream& stream) {
    return dynamic_cast<TLargeCasheFilterStream*>(&stream) != nullptr ||
           dynamic_cast<TLargeCacheRandomAccessStream*>(&stream) != nullptr;
}

TLinearPCMStreamHeader MakeLinearPCMHeaderFromDVD(uint8_t e, uint8_t q, uint8_t d) {
    static constexpr uint8_t kBits[4] = {16, 20, 24, 0};
    const uint32_t frequencyCode = q >> 4 & 3;
    const uint32_t rate = frequencyCode == 0 ? 48000 : frequencyCode == 1 ? 96000 : 0;
    return MakeLinearPCMStreamHeader(kBits[q >> 6], rate, static_cast<uint8_t>((q & 7) + 1),
                                     static_cast<uint8_t>(e >> 7), d);
}
