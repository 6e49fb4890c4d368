// The data reader as the AVI driver makes it, through encode_bench's job mode: every frame equals
// the source frame ffmpeg decodes at the mapped index, and the sound has the promised length at
// 48 kHz (soxi) and follows sox's own conversion of the source closely, for both resamplers and
// with prefetch on and off.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "Library/job/EncodeJobFile.h"
#include "tests/Library/job/JobReaderFixture.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    return text;
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& wave) {
    std::vector<int16_t> out;
    if (wave.size() < 44) return out;
    out.resize((wave.size() - 44) / 2);
    std::memcpy(out.data(), wave.data() + 44, out.size() * 2);
    return out;
}

// Signal to difference in dB over the middle of the sound, the edges left out (filter starts).
double SnrDb(const std::vector<int16_t>& ours, const std::vector<int16_t>& reference) {
    const size_t n = std::min(ours.size(), reference.size());
    double signal = 0, noise = 0;
    for (size_t i = n / 10; i < n - n / 10; ++i) {
        signal += double(reference[i]) * reference[i];
        const double d = double(ours[i]) - reference[i];
        noise += d * d;
    }
    return 10 * std::log10(signal / std::max(noise, 1e-9));
}

class JobDataReaderInterop : public JobReaderFixture {};

TEST_F(JobDataReaderInterop, FramesAndSoundMatchTheOutsideTools) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    constexpr int kWidth = 160, kHeight = 120;
    const std::string source = MakeSource("src.avi", kWidth, kHeight, 25, 2);
    TMPEGEncodeJob job;
    SetUpJob(job, source, kWidth, kHeight);  // 29.97 fps output, the default
    const std::string project = dir_.File("job.vdp");
    SaveEncodeJobToFile(job, project, false);

    // The source frames as ffmpeg decodes them, and sox's conversion of the tone.
    const std::string raw = Run("-i '" + source + "' -f rawvideo -pix_fmt bgr24", "src.bgr");
    const std::string wav = Run("-i '" + source + "' -vn -c:a pcm_s16le", "src.wav");
    const std::string ref = dir_.File("ref.wav");
    ASSERT_EQ(std::system(("sox '" + wav + "' -r 48000 -c 2 '" + ref + "' rate -v").c_str()), 0);
    const std::vector<uint8_t> sourceFrames = ReadBytes(raw);
    const size_t frameBytes = size_t{kWidth} * kHeight * 3;
    ASSERT_EQ(sourceFrames.size(), 50 * frameBytes);
    const std::vector<int16_t> reference = Samples(ReadBytes(ref));

    // 50 source frames (the 2 s of sound give 50 too) become round(29.97 / 25 x 50) = 60 frames;
    // the sound lasts 60 / 29.97 s at 48 kHz.
    constexpr int64_t kFrames = 60;
    constexpr int64_t kSamples = 96096;
    const long double ratio = 25.0L / (30000.0L / 1001.0L);
    struct Case {
        const char* options;
        double minSnrDb;  // measured: 73.7 dB (conversion stream), 30.1 dB (Resample, mode 1)
    };
    const Case cases[] = {{"", 68}, {"--prefetch 100000", 68}, {"--resample-lib", 26},
                          {"--resample-lib --prefetch 1", 26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out = dir_.File("out.bgr"), outWav = dir_.File("out.wav");
        const std::string command = std::string(VR_BIN_DIR) + "/encode_bench job '" + project +
                                    "' '" + out + "' '" + outWav + "' " + c.options;
        const std::string log = Output(command);
        EXPECT_NE(log.find("frames=60 "), std::string::npos) << log;
        const std::vector<uint8_t> frames = ReadBytes(out);
        ASSERT_EQ(frames.size(), kFrames * frameBytes);
        for (int64_t o = 0; o < kFrames; ++o) {
            const int64_t s = std::min<int64_t>(std::llroundl(ratio * o), 49);
            ASSERT_EQ(std::memcmp(frames.data() + o * frameBytes,
                                  sourceFrames.data() + s * frameBytes, frameBytes),
                      0)
                << "output frame " << o << " is not source frame " << s;
        }
        EXPECT_EQ(std::stoll(Output("soxi -s '" + outWav + "'")), kSamples);
        const double snr = SnrDb(Samples(ReadBytes(outWav)), reference);
        std::printf("%s: SNR %.1f dB\n", c.options, snr);
        EXPECT_GT(snr, c.minSnrDb);
    }
}

}  // namespace
