// The WAVE output driver: the job's audio in the output format, written as a RIFF WAVE file.
#include <algorithm>

#include "Library/base/WideText.h"
#include "Library/job/JobDataReader.h"
#include "Library/source/ShortSource.h"
#include "encoder/main/DeferredOutput.h"
#include "Library/wave/WaveFileWriter.h"
#include "encoder/main/AVIOutput.h"
#include "encoder/main/EncodeCommon.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/OutputNames.h"
#include "platform/vcl/SysUtils.h"

void TMainForm::EncodeWave(const TMPEGEncodeJob& job) {
    // Every read of the run counts, the analyses before the output pass too.
    ClearShortSourceReports();
    std::unique_ptr<TMPEGEncodeJob> copy = PrepareEncodeJob(job, false, true, 2);
    const std::string name = copy->OutputConfig_Wave.OutputFileName;
    if (name.empty()) throw Exception("No output file name is specified.");
    CheckOutputWritable(name);
    CheckOutputsAgainstSources(*copy, {name});
    TMPEGEncodeJob_DataReader reader(*copy, MPEGEncodeJob_OutputFileType_WAVE, kDataReaderAudio);
    if (reader.AudioDemux()) throw Exception("This audio source can not be outputted.");
    // PCM as read, or a stored format through the audio compressor.
    const std::vector<uint8_t> pcm = PCMFormatBlock(reader.OutputWaveFormat());
    const std::vector<uint8_t>& stored = copy->OutputConfig_Wave.Format;
    const bool storedFormat = stored.size() >= 18 && (stored[0] | stored[1]) != 0;
    TAudioCompressor encoder(pcm, storedFormat ? stored : std::vector<uint8_t>());

    TWaveFileWriter file(Utf8ToWide(name));
    const std::vector<uint8_t>& format = encoder.DestFormat();
    file.SetFormatSize(static_cast<int32_t>(format.size()));
    std::copy(format.begin(), format.end(), file.Format());
    file.WriteHeader();
    encoder.OnData = [&file](int64_t frames, const void* data, uint32_t blockAlign) {
        file.WriteData(data, static_cast<int32_t>(frames * blockAlign));
    };

    const int64_t frames = reader.OutputFrameCount();
    StartProgress(frames, frames);
    reader.StartReading(false, 0, 0, false, 0, nullptr);
    TAudioFeeder feeder(reader);
    const auto write = [&](const uint8_t* data, int32_t sampleFrames) { encoder.Write(data, sampleFrames); };
    try {
        for (int64_t i = 0; i < frames; ++i) {
            if (i % 10 == 0 || i == frames - 1) feeder.ReadUpToFrame(i + 1, write);
            ShowFrameLabels(i, reader.OutputFrameRate());
            UpdateProgress(i);
            if (AbortRequested || ShortSourceReported()) throw EAbort("");
        }
        throw EAbort("");
    } catch (const EAbort&) {
        // The normal end and a stop share this path: the file is completed either way.
        encoder.Flush();
        file.Finish();
        EncoderProgress(nullptr);
        FailIfSourceCutShort({name});
        if (AbortRequested) {
            PrintRunStopped({name});
            throw;
        }
        FinishProgress();
        PrintRunSummary({name}, frames, EncodeStartTick);
    }
}
