// encode_bench demux IN OUTBASE: lists the streams of an MPEG file (one line each: key, kind,
// index, description) and writes every elementary stream through a demultiplexer stream to
// OUTBASE-KKKK.EXT (KKKK the packet key in upper-case hex, EXT the stream's extension; linear PCM
// becomes a WAVE file). The last line is "streams=N bytes=B seconds=S": the streams written, the
// elementary bytes read from them and the time from opening the file to the last byte written.
#include "bench/EncodeBenchDemux.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Library/demux/MPEGDemultiplexer.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/mpegtool/EnumMPEGStream.h"
#include "Library/mpegtool/StreamTexts.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/wave/LinearPCMToWaveStreamConvertor.h"

namespace {

constexpr int32_t kCopyBlock = 262144;

int64_t CopyStream(TLargeStream& from, TLargeStream& to) {
    std::vector<uint8_t> block(kCopyBlock);
    int64_t total = 0;
    for (;;) {
        const int32_t n = from.Read(block.data(), kCopyBlock);
        if (n <= 0) break;
        to.WriteBuffer(block.data(), n);
        total += n;
    }
    return total;
}

}  // namespace

int DemuxMode(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: encode_bench demux IN OUTBASE\n");
        return 2;
    }
    const WideString in = Utf8ToWide(argv[2]);
    const std::string outBase = argv[3];
    const auto start = std::chrono::steady_clock::now();

    TEnumMPEGStream list;
    {
        TMPEGDemultiplexer demultiplexer(in);
        list.Enumerate(demultiplexer);
    }
    int streams = 0;
    int64_t bytes = 0;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TEnumMPEGStream_Stream& s = list.GetStream(i);
        TMPEGElementaryStreamInfoText text;
        if (s.InfoValid) GetElementaryStreamInfoText(s.Info, text);
        std::printf("%04X kind=%d index=%d %s\n", s.StreamKey, s.NotElementary ? -1 : s.Kind,
                    s.ElementaryIndex, s.InfoValid ? text.Description.c_str() : "(unrecognised)");
        if (s.NotElementary || !s.InfoValid || text.Extension.empty()) continue;

        TMPEGSystemEncoder_StreamInfo id{s.Kind, s.StreamId, s.SubstreamId};
        auto stream = TMPEGDemultiplexerStream::CreateFromFileById(in, true, id);
        char name[16];
        std::snprintf(name, sizeof name, "-%04X.", s.StreamKey);
        TLargeFileStream out(Utf8ToWide(outBase + name + text.Extension), 0, kLargeFileCreate);
        if (s.Kind == stream_kind::kLinearPCM) {
            TLinearPCMStreamToWaveFileConvertor wave(out);
            bytes += CopyStream(*stream, wave);
        } else {
            bytes += CopyStream(*stream, out);
        }
        ++streams;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("streams=%d bytes=%lld seconds=%.3f\n", streams, static_cast<long long>(bytes),
                seconds);
    return 0;
}
