// The job mode: a project's frames and sound read through the job data reader as the AVI driver
// makes it (output type 1, flags 14), written as raw BGR24 (top row first) and as a WAVE file.
#include "bench/EncodeBenchJob.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Library/job/EncodeJobFile.h"
#include "Library/job/JobDataReader.h"
#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"
#include "Library/wave/WaveFileWriter.h"
#include "platform/vcl/SysUtils.h"

namespace {

// Copies the sound in blocks of up to 8192 sample frames, each request starting at the sample
// frame where the last one ended, so a short block leaves no gap.
void WriteWave(const std::string& fileName, TMPEGEncodeJob_DataReader& reader) {
    const WAVEFORMATEX& f = reader.OutputWaveFormat();
    TWaveFileWriter wave(Utf8ToWide(fileName));
    wave.SetFormatSize(16);  // the PCM fields without cbSize
    std::memcpy(wave.Format(), &f, 16);
    wave.WriteHeader();
    std::vector<uint8_t> buffer(static_cast<size_t>(f.nBlockAlign) * 8192);
    // Counts sample frames, not bytes. With 16-bit stereo (nBlockAlign 4) a full block moves it by
    // 8192 while 32768 bytes are written.
    int64_t position = 0;
    while (position < reader.OutputSampleCount()) {
        const int64_t got = reader.ReadAudio(8192, buffer.data(), static_cast<int64_t>(buffer.size()), position);
        // Without this break a read that returns nothing before the announced count would leave
        // position still and the loop would never end.
        if (got < 1) break;
        wave.WriteData(buffer.data(), static_cast<int32_t>(got * f.nBlockAlign));
        position += got;
    }
    wave.Finish();
}

}  // namespace

// Builds a project whose first source takes both picture and sound from the one input file, then
// saves it for JobMode to load.
int JobProjectMode(int argc, char** argv) {
    if (argc < 4) return 2;
    int width = 720, height = 480;
    for (int i = 4; i < argc; ++i) {
        // The size is taken only when both numbers parse: "640x480" gives 640 and 480, while
        // "--size 640" falls through to exit code 2.
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc &&
            std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2) {
            ++i;
        } else {
            return 2;
        }
    }
    TMPEGEncodeJob job;
    job.SourceList.at(0).Video.SourceFileName = argv[2];
    job.SourceList.at(0).Audio.SourceFileName = argv[2];
    job.SourceList.at(0).Video.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_FullScreen;
    job.MPEG().Video().Width = width;
    job.MPEG().Video().Height = height;
    job.MPEG().Audio().SamplingFrequency = 48000;
    SaveEncodeJobToFile(job, argv[3], false);
    return 0;
}

// Reads all pictures first and the sound afterwards through the same reader. The time printed
// covers the picture loop only.
int JobMode(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string project = argv[2];
    const std::string videoOut = argv[3];
    std::string audioOut;
    int32_t prefetch = 0;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--prefetch") == 0 && i + 1 < argc) {
            // Text that is not a number becomes 0, which StartReading below receives as
            // prefetching switched off.
            prefetch = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--resample-lib") == 0) {
            ResamplerInternalHighQualityMode = true;
        } else if (argv[i][0] != '-' && audioOut.empty()) {
            // The first bare word names the WAVE file; a second one fails the empty() test and
            // ends in exit code 2.
            audioOut = argv[i];
        } else {
            return 2;
        }
    }
    RegisterSourceReaders();
    RegisterDirectShowReaders();
    TMPEGEncodeJob job;
    LoadEncodeJobFromFile(job, project);
    TMPEGEncodeJob_DataReader reader(job, MPEGEncodeJob_OutputFileType_AVI, 14);
    reader.StartReading(prefetch > 0, prefetch, 0, true, 0, nullptr);

    std::ofstream out(videoOut, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("can not create " + videoOut);
    const auto start = std::chrono::steady_clock::now();
    TDIB picture;
    TMPEGEncodeJob_DataReader_FrameRecord record;
    const int64_t frames = reader.OutputFrameCount();
    for (int64_t i = 0; i < frames; ++i) {
        reader.ReadVideoFrame(&picture, record, i);
        // Only the pixels are written, without row padding: 718 pixels give 2154 bytes, where a
        // DIB row aligned to four bytes takes 2156.
        const size_t rowBytes = static_cast<size_t>(picture.Width()) * 3;
        for (int32_t y = 0; y < picture.Height(); ++y)
            out.write(reinterpret_cast<const char*>(picture.ScanLine(y)), static_cast<std::streamsize>(rowBytes));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Must come before StopReading, because WriteWave still pulls its samples from the running
    // reader.
    if (!audioOut.empty()) WriteWave(audioOut, reader);
    reader.StopReading();
    std::printf("frames=%lld seconds=%.3f fps=%.1f\n", static_cast<long long>(frames), seconds,
                seconds > 0 ? frames / seconds : 0.0);
    return 0;
}
