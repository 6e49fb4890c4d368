// Fuzz target of the cut engine: any bytes, joined with themselves as video and as audio files,
// are cut or refused with the engine's, the stream reader's, the demultiplexer's or (for a source
// wrapped in a WAVE form) the wave reader's own error, never a crash or a hang; and a joined
// stream that was built always reads back whole (no range reaches past its source).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Library/base/Exceptions.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/mpegtool/MPEGTool_Cut.h"
#include "Library/stream/LargeCutStream.h"
#include "Library/stream/LargeMemoryStream.h"
#include "Library/wave/WaveFile.h"

namespace {

void ReadWhole(TLargeCutStream& stream) {
    std::vector<uint8_t> buffer(65536);
    stream.SetPosition(0);
    int64_t total = 0;
    for (;;) {
        const int32_t n = stream.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
        if (n <= 0) break;
        total += n;
    }
    if (total != stream.GetSize()) std::abort();
}

void CutAs(uint8_t kind, const uint8_t* data, size_t size) {
    TLargeMemoryStream source;
    source.WriteBuffer(data, static_cast<int32_t>(size));
    std::vector<std::unique_ptr<TMPEGDemultiplexerStream>> streams;
    TMPEGTool_CutEngine engine;
    // Cut times from the first byte: start 0 .. 0.7 s, end none or 0.1 .. 0.8 s later.
    const long double start = (data[0] & 7) * 0.1L;
    const long double end = (data[0] & 0x80) != 0 ? start + ((data[0] >> 4) & 7) * 0.1L + 0.1L : -1;
    try {
        for (int file = 0; file < 2; ++file) {
            streams.push_back(TMPEGDemultiplexerStream::Create(source, false, 0, kind));
            TMPEGTool_CutItem& item = kind == 0 ? engine.VideoList.Add() : engine.AudioList.Add();
            item.FileName = "fuzz.mpg";
            item.Stream = streams.back().get();
            item.StartTime = file == 0 ? start : 0;
            item.EndTime = file == 0 ? end : -1;
        }
        engine.Check(false);
        if (kind == 0) {
            engine.BuildVideoStream();
            ReadWhole(*engine.VideoCutStream);
        } else {
            engine.BuildAudioStream();
            ReadWhole(*engine.AudioCutStream);
        }
    } catch (const EMPEGCutError&) {
    } catch (const EMPEGSystemEncoderError&) {
    } catch (const EStreamError&) {
    } catch (const EWaveFileError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    CutAs(0, data, size);
    CutAs(1, data, size);
    return 0;
}
