// The WAVE output driver: the job's audio in the output format, written as a RIFF WAVE file.
#include "Library/base/WideText.h"
#include "Library/job/JobDataReader.h"
#include "Library/wave/WaveFileWriter.h"
#include "encoder/main/EncodeCommon.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/OutputNames.h"
#include "platform/vcl/SysUtils.h"

namespace {

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The format block of the file: WAVEFORMATEX field by field, no extension bytes.
void WriteFormat(TWaveFileWriter& file, const WAVEFORMATEX& f) {
    file.SetFormatSize(18);
    uint8_t* p = file.Format();
    PutLe16(p, f.wFormatTag);
    PutLe16(p + 2, f.nChannels);
    PutLe32(p + 4, f.nSamplesPerSec);
    PutLe32(p + 8, f.nAvgBytesPerSec);
    PutLe16(p + 12, f.nBlockAlign);
    PutLe16(p + 14, f.wBitsPerSample);
    PutLe16(p + 16, 0);
}

}  // namespace

void TMainForm::EncodeWave(const TMPEGEncodeJob& job) {
    std::unique_ptr<TMPEGEncodeJob> copy = PrepareEncodeJob(job, false, true, 2);
    const std::string name = copy->OutputConfig_Wave.OutputFileName;
    if (name.empty()) throw Exception("No output file name is specified.");
    CheckOutputsAgainstSources(*copy, {name});
    TMPEGEncodeJob_DataReader reader(*copy, MPEGEncodeJob_OutputFileType_WAVE, kDataReaderAudio);
    if (reader.AudioDemux()) throw Exception("This audio source can not be outputted.");
    // A stored format other than PCM needs an audio codec; PCM at another rate or channel count
    // is what the reader itself delivers.
    const std::vector<uint8_t>& stored = copy->OutputConfig_Wave.Format;
    const bool storedFormat = stored.size() >= 18 && (stored[0] | stored[1]) != 0;
    if (storedFormat && (stored[0] | (stored[1] << 8)) != 1)
        throw Exception("This audio format is not supported.");

    TWaveFileWriter file(Utf8ToWide(name));
    WriteFormat(file, reader.OutputWaveFormat());
    file.WriteHeader();

    const int64_t frames = reader.OutputFrameCount();
    StartProgress(frames, frames);
    reader.StartReading(false, 0, 0, false, 0, nullptr);
    TAudioFeeder feeder(reader);
    const int32_t blockAlign = reader.OutputWaveFormat().nBlockAlign;
    const auto write = [&](const uint8_t* data, int32_t sampleFrames) {
        file.WriteData(data, sampleFrames * blockAlign);
    };
    try {
        for (int64_t i = 0; i < frames; ++i) {
            if (i % 10 == 0 || i == frames - 1) feeder.ReadUpToFrame(i + 1, write);
            ShowFrameLabels(i, reader.OutputFrameRate());
            UpdateProgress(i);
            if (AbortRequested) throw EAbort("");
        }
        throw EAbort("");
    } catch (const EAbort&) {
        // The normal end and a stop share this path: the file is completed either way.
        file.Finish();
        EncoderProgress(nullptr);
        if (AbortRequested) throw;
        FinishProgress();
    }
}
