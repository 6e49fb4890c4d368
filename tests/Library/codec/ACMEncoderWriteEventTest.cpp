// The encoder's write event towards a WAVE writer: the routine receives the writer and the
// encoder's output, and the files written through it are read back by sox as what was encoded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/codec/ACMEncoder.h"
#include "Library/wave/WaveFileWriter.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

struct Call {
    TWaveFileWriter* writer;
    int64_t frames;
    const void* data;
    uint32_t blockAlign;
    int64_t position;
};
std::vector<Call> gCalls;

void Record(TWaveFileWriter& writer, int64_t frames, const void* data, uint32_t blockAlign,
            int64_t position) {
    gCalls.push_back({&writer, frames, data, blockAlign, position});
}

std::string RunText(const std::string& command) {
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, p)) text += buffer;
        pclose(p);
    }
    return text;
}

TEST(MakeACMEncoderWriteEvent, CallsTheRoutineWithTheWriter) {
    TempFolder temp;
    TWaveFileWriter writer(temp.WideFile("unused.wav"));
    EXPECT_FALSE(MakeACMEncoderWriteEvent(nullptr, writer));

    const auto pcm = MakeACMEncoderFormat(1, 2, 44100);
    TACMEncoder encoder(pcm, 0, pcm);
    encoder.OnData = MakeACMEncoderWriteEvent(Record, writer);
    const std::vector<int16_t> sound(2 * 150, 7);
    gCalls.clear();
    encoder.Write(sound.data(), 100);
    encoder.Write(sound.data() + 200, 50);
    ASSERT_EQ(gCalls.size(), 2u);
    const struct {
        int64_t frames, position;
        const void* data;
    } expected[] = {{100, 0, sound.data()}, {50, 100, sound.data() + 200}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gCalls[i].writer, &writer);
        EXPECT_EQ(gCalls[i].frames, expected[i].frames);
        EXPECT_EQ(gCalls[i].position, expected[i].position);
        EXPECT_EQ(gCalls[i].data, expected[i].data);
        EXPECT_EQ(gCalls[i].blockAlign, 4u);
    }
}

// 16-bit stereo PCM at 44.1 kHz, made by sox, encoded into each format and written through the
// usual routine; sox then reads the file.
TEST(MakeACMEncoderWriteEvent, FilesWrittenThroughItReadAsEncoded) {
    if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox missing";
    const struct {
        const char* name;
        uint16_t tag, channels;
        uint32_t rate;
        uint16_t bits;
        const char* soxEncoding;  // sox --i -e
        const char* soxOptions;   // sox's own conversion of the source; empty: none compared
    } cases[] = {
        {"8-bit PCM", 1, 2, 44100, 8, "Unsigned Integer PCM", "-e unsigned -b 8 -c 2 -r 44100"},
        {"8-bit mono PCM at 22.05 kHz", 1, 1, 22050, 8, "Unsigned Integer PCM",
         "-e unsigned -b 8 -c 1 -r 22050"},
        {"IMA ADPCM", 0x11, 2, 44100, 4, "IMA ADPCM", ""},
    };
    TempFolder temp;
    const std::string source = temp.File("source.raw");
    const std::string raw = "-t raw -e signed -b 16 -c 2 -r 44100";
    ASSERT_EQ(std::system(("sox -R -n " + raw + " '" + source +
                           "' synth 0.7 sine 300 sine 1200 gain -3 2> /dev/null")
                              .c_str()),
              0);
    const std::string sound = ReadWholeFile(source);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> format = MakeACMEncoderFormat(c.tag, c.channels, c.rate);
        ASSERT_GE(format.size(), 18u);
        if (c.tag == 1) {
            // An 8-bit destination: block align and byte rate follow the width.
            format[14] = uint8_t(c.bits);
            format[12] = uint8_t(c.channels * c.bits / 8);
            const uint32_t avg = c.rate * format[12];
            for (int i = 0; i < 4; ++i) format[8 + size_t(i)] = uint8_t(avg >> (8 * i));
        }
        const std::string out = temp.File("out.wav");
        {
            TWaveFileWriter writer(temp.WideFile("out.wav"));
            writer.SetFormatSize(int32_t(format.size()));
            std::copy(format.begin(), format.end(), writer.Format());
            writer.WriteHeader();
            TACMEncoder encoder(MakeACMEncoderFormat(1, 2, 44100), 0, format);
            encoder.OnData = MakeACMEncoderWriteEvent(WriteACMEncoderData, writer);
            // Uneven pieces, so conversions straddle the writes.
            const int64_t frames = int64_t(sound.size() / 4);
            for (int64_t at = 0; at < frames; at += 7001)
                encoder.Write(sound.data() + at * 4, std::min<int64_t>(7001, frames - at));
            encoder.Flush();
            writer.Finish();
        }
        EXPECT_EQ(RunText("sox --i -e '" + out + "'"), std::string(c.soxEncoding) + "\n");
        EXPECT_EQ(RunText("sox --i -r '" + out + "'"), std::to_string(c.rate) + "\n");
        EXPECT_EQ(RunText("sox --i -c '" + out + "'"), std::to_string(c.channels) + "\n");
        if (*c.soxOptions == 0) {
            // A decoder reads every sample frame the source had (the last block padded).
            const long samples = std::atol(RunText("sox --i -s '" + out + "'").c_str());
            EXPECT_GE(samples, long(sound.size() / 4));
            EXPECT_LT(samples, long(sound.size() / 4) + 2048);
            continue;
        }
        const std::string expected = temp.File("expected.raw"), got = temp.File("got.raw");
        ASSERT_EQ(std::system(("sox -R -D " + raw + " '" + source + "' -t raw " + c.soxOptions +
                               " '" + expected + "' 2> /dev/null")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system(("sox -R '" + out + "' -t raw '" + got + "'").c_str()), 0);
        const std::string a = ReadWholeFile(expected), b = ReadWholeFile(got);
        ASSERT_EQ(a.size(), b.size());
        if (c.rate == 44100) {
            EXPECT_TRUE(a == b);
        } else {
            // Resamplers differ a little: every sample within a few 8-bit steps of sox's.
            int worst = 0;
            for (size_t i = 0; i < a.size(); ++i)
                worst = std::max(worst, std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i]))));
            EXPECT_LE(worst, 2);
        }
    }
}

}  // namespace
