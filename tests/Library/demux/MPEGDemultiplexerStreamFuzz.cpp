// Fuzz target of the demultiplexer stream: any file, opened as each kind, either fails with a
// clear error or reads to its end; its size is the bytes read, and a seek followed by a read
// gives the bytes found there by the sequential read; a video stream's comment text reads or
// fails cleanly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/stream/LargeMemoryStream.h"

namespace {

void Exercise(TLargeMemoryStream& source, uint8_t kind, int32_t index, const uint8_t* data,
              size_t size) {
    std::unique_ptr<TMPEGDemultiplexerStream> stream;
    try {
        stream = TMPEGDemultiplexerStream::Create(source, true, index, kind);
    } catch (const Exception&) {
        return;
    }
    std::vector<uint8_t> all;
    std::vector<uint8_t> chunk(1 + (size > 0 ? data[0] * 17 : 0));
    try {
        for (;;) {
            const int32_t n = stream->Read(chunk.data(), static_cast<int32_t>(chunk.size()));
            if (n <= 0) break;
            all.insert(all.end(), chunk.begin(), chunk.begin() + n);
        }
        if (stream->GetSize() != static_cast<int64_t>(all.size())) std::abort();
        for (size_t i = 1; i + 2 < size && i < 40; i += 3) {
            const int64_t target = (int64_t{data[i]} << 8 | data[i + 1]) % (all.size() + 1);
            if (stream->Seek(TLargeStream::kFromBeginning, target) != target) std::abort();
            uint8_t got[64];
            const int32_t n = stream->Read(got, data[i + 2] % 64);
            if (n < 0 || std::memcmp(got, all.data() + target, static_cast<size_t>(n)) != 0)
                std::abort();
        }
    } catch (const Exception&) {
        // Damage met while reading: a clear error, raised again on every pass.
    }
    // The comment reader of a video stream: text or a clear error, whatever precedes the header.
    if (kind == 0) {
        try {
            AnsiString text;
            stream->ReadUserDataText(text);
        } catch (const Exception&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    TLargeMemoryStream source;
    if (size > 0) source.WriteBuffer(data, static_cast<int32_t>(size));
    for (uint8_t kind = 0; kind <= 4; ++kind) Exercise(source, kind, 0, data, size);
    // The second stream of a kind, as the last byte picks it.
    if (size > 0) Exercise(source, data[size - 1] % 4, (data[size - 1] >> 2) % 2, data, size);
    return 0;
}
