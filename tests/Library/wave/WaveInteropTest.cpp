// WAVE files of other programs read by our reader, and files of our writer and convertors read by
// other programs (sox, ffmpeg).
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "Library/stream/LargeFileStream.h"
#include "Library/stream/LargeMemoryStream.h"
#include "Library/wave/LinearPCMToWaveStreamConvertor.h"
#include "Library/wave/WaveExtensibleTypes.h"
#include "Library/wave/WaveFileReader.h"
#include "Library/wave/WaveFileWriter.h"
#include "Library/wave/WaveToLinearPCMStreamConvertor.h"
#include "tests/Library/wave/WaveTestUtil.h"

using namespace wave_test;

namespace {

// "key=value" lines of ffprobe's default output, for one section.
std::map<std::string, std::string> Probe(const std::filesystem::path& file,
                                         const std::string& entries) {
    // The nw=1 option drops the section header and footer lines, leaving the key=value lines that
    // the loop splits.
    const CommandResult r = RunCommand("ffprobe -v error -of default=nw=1 -show_entries " +
                                       entries + " " + Quote(file));
    EXPECT_EQ(r.status, 0) << r.output;
    std::map<std::string, std::string> fields;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        // The split is at the first "=", so a value may hold more of them.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

// The sample bytes as another program finds them in the file: sox for integer samples, ffmpeg
// (copying, not decoding) for float ones, which sox takes through a 32-bit integer form.
std::string StoredSamples(const std::filesystem::path& file, bool isFloat) {
    const CommandResult r =
        isFloat ? RunCommand("ffmpeg -v error -i " + Quote(file) + " -c:a copy -f f32le -")
                : RunCommand("sox " + Quote(file) + " -t raw -");
    EXPECT_EQ(r.status, 0);
    return r.output;
}

// soxi's report as "Channels" -> "2" and so on; "Samples" holds the sample-frame count.
std::map<std::string, std::string> Soxi(const std::filesystem::path& file) {
    const CommandResult r = RunCommand("soxi " + Quote(file) + " 2>/dev/null");
    EXPECT_EQ(r.status, 0);
    std::map<std::string, std::string> fields;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        // The blank before the colon matters: "Sample Rate    : 48000" matches, while "Sample
        // Encoding: ..." does not. Both would be cut to the key "Sample", and the encoding would
        // replace the rate.
        const size_t colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, line.find(' '));
        const std::string value = line.substr(colon + 3);
        fields[key] = value;
        if (key == "Duration") {
            const size_t eq = value.find("= ");
            // Takes the number between "= " and " samples": "00:00:00.10 = 4801 samples" gives
            // "4801".
            fields["Samples"] = value.substr(eq + 2, value.find(" samples") - eq - 2);
        }
    }
    return fields;
}

// Writes a WAVE file with our writer.
void WriteWave(const std::filesystem::path& path, const Bytes& format, const Bytes& samples,
               const TWaveFileContentInfoHeader& info = {}) {
    // The tags have to be set before WriteHeader, which writes them ahead of the data. There is no
    // Finish call: the writer's destructor completes the file on return, so callers can hand it to
    // another program at once.
    TWaveFileWriter writer(Utf8ToWide(path.string()));
    writer.SetFormatSize(static_cast<int32_t>(format.size()));
    std::memcpy(writer.Format(), format.data(), format.size());
    writer.ContentInfo() = info;
    writer.WriteHeader();
    writer.WriteData(samples.data(), static_cast<int32_t>(samples.size()));
}

Bytes Pattern(size_t n) {
    Bytes b(n);
    // The shifted term changes every 128 bytes, so the pattern does not simply repeat after 256:
    // byte 0 is 0 and byte 256 is 2. A block that is lost or moved therefore shows in a
    // comparison.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131) ^ (i >> 7));
    return b;
}

}  // namespace

// Files made by sox and ffmpeg: every format and sample byte as the tool itself decodes it.
TEST(WaveInteropTest, ReadsFilesOfOtherPrograms) {
    // The six sines give each channel of the 5.1 case its own tone, so channels in a wrong order
    // would change the bytes.
    const std::string sine = " synth 0.05 sine 300 sine 500 sine 700 sine 900 sine 1100 sine 1300";
    // Ends in "r=" so that each case begins with its sample rate.
    const std::string lavfi = "ffmpeg -y -v error -f lavfi -i sine=f=440:d=0.05:r=";
    const struct {
        const char* name;
        std::string command;  // "%" is replaced by the output path
        uint16_t tag;
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        uint32_t mask;      // extensible only
        const char* title;  // INAM, when set
    } cases[] = {
        {"sox 8-bit mono", "sox -n -r 22050 -c 1 -b 8 -e unsigned %" + sine, 1, 1, 22050, 8, 0,
         nullptr},
        {"sox 16-bit stereo", "sox -n -r 48000 -c 2 -b 16 %" + sine, 1, 2, 48000, 16, 0, nullptr},
        {"sox 24-bit stereo extensible", "sox -n -r 96000 -c 2 -b 24 %" + sine, 0xFFFE, 2, 96000,
         24, 3, nullptr},
        {"sox 24-bit stereo plain", "sox -n -r 48000 -c 2 -b 24 -t wavpcm %" + sine, 1, 2, 48000,
         24, 0, nullptr},
        {"sox 32-bit integer", "sox -n -r 44100 -c 2 -b 32 -e signed %" + sine, 0xFFFE, 2, 44100,
         32, 3, nullptr},
        {"sox 32-bit float", "sox -n -r 44100 -c 1 -b 32 -e floating-point -t wavpcm %" + sine, 3,
         1, 44100, 32, 0, nullptr},
        {"sox 16-bit 5.1", "sox -n -r 48000 -c 6 -b 16 %" + sine, 0xFFFE, 6, 48000, 16, 0x3F,
         nullptr},
        {"ffmpeg 16-bit stereo with tags",
         lavfi + "48000 -ac 2 -c:a pcm_s16le -metadata title=Interop -metadata artist=Tester %", 1,
         2, 48000, 16, 0, "Interop"},
        {"ffmpeg 24-bit 5.1 with tags",
         lavfi + "48000 -ac 6 -c:a pcm_s24le -metadata title=Surround %", 0xFFFE, 6, 48000, 24,
         0x3F, "Surround"},
        {"ffmpeg float stereo", lavfi + "44100 -ac 2 -c:a pcm_f32le %", 0xFFFE, 2, 44100, 32, 3,
         nullptr},
        {"ffmpeg 32-bit mono", lavfi + "32000 -ac 1 -c:a pcm_s32le %", 0xFFFE, 1, 32000, 32, 4,
         nullptr},
        {"ffmpeg 8-bit mono", lavfi + "8000 -ac 1 -c:a pcm_u8 %", 1, 1, 8000, 8, 0, nullptr},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path. The ffmpeg commands carry -y to replace the file of the case
        // before, and each pass closes its reader before the next file is made.
        const auto path = dir / "in.wav";
        std::string command = c.command;
        command.replace(command.find('%'), 1, Quote(path));
        ASSERT_EQ(RunCommand(command + " 2>&1").status, 0) << command;

        TWaveFileReader reader(Utf8ToWide(path.string()));
        WAVEFORMATEXTENSIBLE f;
        // Both plain and extensible blocks are read into the extensible record, so the Format
        // fields can be compared in every case. A plain block carries no channel mask, hence the
        // check of the tag before the mask.
        ASSERT_TRUE(ReadWaveFormatBlock(reader.Format(), reader.FormatSize(), f));
        EXPECT_EQ(f.Format.wFormatTag, c.tag);
        EXPECT_EQ(f.Format.nChannels, c.channels);
        EXPECT_EQ(f.Format.nSamplesPerSec, c.rate);
        EXPECT_EQ(f.Format.wBitsPerSample, c.bits);
        EXPECT_TRUE(IsSupportedWaveFormat(f.Format));
        if (c.tag == 0xFFFE) {
            EXPECT_EQ(f.dwChannelMask, c.mask);
        }
        if (c.title != nullptr) {
            EXPECT_EQ(reader.ContentInfo()[TWaveInfoTag::Name], c.title);
            // ffmpeg adds this tag itself, with a version after the name; rfind from position 0
            // tests just the prefix.
            EXPECT_EQ(reader.ContentInfo()[TWaveInfoTag::Software].rfind("Lavf", 0), 0u);
        }

        // The data must be whole sample frames, for example multiples of 18 bytes for 24-bit 5.1.
        EXPECT_EQ(reader.DataSize() % f.Format.nBlockAlign, 0);
        Bytes data(static_cast<size_t>(reader.DataSize()));
        ASSERT_EQ(reader.ReadData(data.data(), static_cast<int32_t>(data.size()), 0),
                  static_cast<int32_t>(data.size()));
        // An extensible file has tag 0xFFFE for integer and float samples alike, so the case name
        // decides there. A float case without "float" in its name would be sent to sox and
        // compared with converted samples.
        const bool isFloat = c.tag == 3 || std::string(c.name).find("float") != std::string::npos;
        // Comparing inside EXPECT_TRUE keeps raw sample bytes out of the failure message.
        EXPECT_TRUE(std::string(data.begin(), data.end()) == StoredSamples(path, isFloat));
    }
}

TEST(WaveInteropTest, OtherProgramsReadOurFiles) {
    // With their closing zero the texts take 10, 11 and 4 bytes, so just the artist's chunk needs
    // a pad byte.
    TWaveFileContentInfoHeader tags;
    tags[TWaveInfoTag::Name] = "Our title";
    tags[TWaveInfoTag::Artist] = "Our artist";
    tags[TWaveInfoTag::Comments] = "odd";
    const struct {
        const char* name;
        Bytes format;
        // The 1001 frames of 8-bit mono make an odd data chunk; its pad byte must not turn up as
        // one more frame.
        int frames;
        const char* codec;
        int channels;
        int rate;
        const char* soxBits;
        bool tagged;
    } cases[] = {
        {"16-bit stereo with tags", PcmFormat(2, 48000, 16), 4801, "pcm_s16le", 2, 48000, "16",
         true},
        {"8-bit mono with an odd length", PcmFormat(1, 11025, 8), 1001, "pcm_u8", 1, 11025, "8",
         false},
        {"24-bit 5.1 extensible", ExtensibleFormat(6, 44100, 24, 24, 0x3F), 3000, "pcm_s24le", 6,
         44100, "24", true},
        {"float stereo", ExtensibleFormat(2, 32000, 32, 32, 3, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT),
         2000, "pcm_f32le", 2, 32000, "25", false},  // sox's precision of 32-bit floats
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "out.wav";
        WAVEFORMATEXTENSIBLE f;
        ASSERT_TRUE(ReadWaveFormatBlock(c.format.data(), c.format.size(), f));
        Bytes samples = Pattern(static_cast<size_t>(c.frames) * f.Format.nBlockAlign);
        if (f.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
            // The top byte of each little-endian float is fixed at 0x3E, which keeps the values
            // between 0.125 and 0.5 whatever the other three bytes are. Free bytes could form a
            // NaN or an infinity.
            for (size_t i = 0; i < samples.size(); i += 4) samples[i + 3] = 0x3E;  // finite floats
        }
        WriteWave(path, c.format, samples, c.tagged ? tags : TWaveFileContentInfoHeader{});

        // The map is not const because operator[] is used on it. A missing key gives an empty
        // string, so the expectation fails instead of throwing.
        auto sox = Soxi(path);
        EXPECT_EQ(sox["Samples"], std::to_string(c.frames));
        EXPECT_EQ(sox["Channels"], std::to_string(c.channels));
        EXPECT_EQ(sox["Sample"], std::to_string(c.rate));
        EXPECT_EQ(sox["Precision"], std::string(c.soxBits) + "-bit");
        // The literals join into one argument that asks for two sections, separated by a colon.
        // Fields from format_tags come back with the prefix "TAG:".
        auto probe = Probe(path,
                           "stream=codec_name,channels,sample_rate,duration_ts:"
                           "format_tags=title,artist,comment");
        EXPECT_EQ(probe["codec_name"], c.codec);
        EXPECT_EQ(probe["channels"], std::to_string(c.channels));
        EXPECT_EQ(probe["sample_rate"], std::to_string(c.rate));
        // For WAVE files the time base is one sample period, so this duration is the number of
        // frames.
        EXPECT_EQ(probe["duration_ts"], std::to_string(c.frames));
        if (c.tagged) {
            EXPECT_EQ(probe["TAG:title"], "Our title");
            EXPECT_EQ(probe["TAG:artist"], "Our artist");
            EXPECT_EQ(probe["TAG:comment"], "odd");
        }
        const bool isFloat = f.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
        EXPECT_TRUE(StoredSamples(path, isFloat) == std::string(samples.begin(), samples.end()));
    }
}

// A linear-PCM stream written out through the convertor is a WAVE file that ffmpeg decodes to the
// original samples.
TEST(WaveInteropTest, ConvertedLinearPCMIsAPlayableWaveFile) {
    ScratchDir dir;
    const auto source = dir / "source.wav";
    // Half a second at 96000 Hz makes 48000 frames, the count expected from the converted file
    // below.
    ASSERT_EQ(
        RunCommand("sox -n -r 96000 -c 2 -b 24 " + Quote(source) + " synth 0.5 sine 1000 sine 1500")
            .status,
        0);
    const auto out = dir / "out.wav";
    {
        // The scope closes everything before ffprobe opens the output. Locals go in reverse order,
        // so each convertor is destroyed while the stream it was built on still exists.
        TLargeFileStream in(Utf8ToWide(source.string()), 0, 0);
        TWaveFileToLinearPCMStreamConvertor lpcm(in);
        EXPECT_EQ(lpcm.BitsPerSample(), 24);
        TLargeFileStream target(Utf8ToWide(out.string()), 0, kLargeFileCreate);
        TLinearPCMStreamToWaveFileConvertor wave(target);
        // With -1 the whole source is expected to be copied, which the frame count and the sample
        // comparison below confirm.
        wave.CopyFrom(lpcm, -1);
    }
    auto stream = Probe(out, "stream=codec_name,channels,sample_rate,duration_ts");
    EXPECT_EQ(stream["codec_name"], "pcm_s24le");
    EXPECT_EQ(stream["sample_rate"], "96000");
    EXPECT_EQ(stream["duration_ts"], "48000");
    // The same program decodes both files, so a difference can come only from the files
    // themselves.
    const CommandResult a = RunCommand("sox " + Quote(source) + " -t raw -");
    const CommandResult b = RunCommand("sox " + Quote(out) + " -t raw -");
    // The size is checked as well, since two empty outputs would also be equal. Each frame is 6
    // bytes: two channels of 3.
    EXPECT_EQ(a.output.size(), 48000u * 6);
    EXPECT_TRUE(a.output == b.output);
}

// A 4 GB file made sparse: sox and ffprobe read its 32-bit sizes as we wrote them.
TEST(WaveInteropTest, FourGigabyteFileIsReadByOtherPrograms) {
    ScratchDir dir;
    const auto path = dir / "big.wav";
    int64_t written = 0;
    {
        SparseFileStream stream(Utf8ToWide(path.string()), 0, kLargeFileCreate);
        TWaveFileWriter writer(stream);
        const Bytes format = PcmFormat(2, 48000, 16);
        writer.SetFormatSize(static_cast<int32_t>(format.size()));
        std::memcpy(writer.Format(), format.data(), format.size());
        writer.WriteHeader();
        // The source holds 4 bytes while the counts below are huge; SparseFileStream leaves holes
        // for such writes without reading the buffer.
        const uint8_t small[4] = {};
        try {
            // The loop runs until a write is refused. The first 2147483644 bytes fit; a second
            // such write would pass the limit, so it throws and adds nothing to the total.
            for (;;) written += writer.WriteData(small, 0x7FFFFFFC);
        } catch (const EWaveFileError&) {
        }
        // The writer still takes data after the refusal. The room left is 2147483605 bytes,
        // rounded down to 2147483604 so that the data ends on a whole 4-byte frame.
        const int64_t room = 0xFFFFFFFFll - writer.HeaderLength() - writer.DataSize();
        written += writer.WriteData(small, static_cast<int32_t>(room / 4 * 4));
    }
    EXPECT_GT(written, 0xFFFFFF00ll);
    // The 4294967248 data bytes are 1073741812 frames; a program that took the size as signed
    // would report another number.
    EXPECT_EQ(Soxi(path)["Samples"], std::to_string(written / 4));
    auto stream = Probe(path, "stream=duration_ts");
    EXPECT_EQ(stream["duration_ts"], std::to_string(written / 4));
}
