// Files made by ffmpeg (and a VideoCD track laid out by vcdxbuild) read back stream by stream:
// every video, MPEG audio and Dolby Digital stream must equal ffmpeg's own stream copy byte for
// byte, linear PCM must decode to ffmpeg's samples, and the enumeration must agree with ffprobe.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "DemuxTestUtil.h"
#include "Library/core/FrameRate.h"
#include "Library/demux/MPEGDemultiplexer.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/mpegtool/EnumMPEGStream.h"
#include "Library/mpegtool/StreamTexts.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/wave/LinearPCMToWaveStreamConvertor.h"

namespace {

using namespace demux_test;

// The key holds the stream id in the high byte and the sub-stream id in the low byte: 0xC100 is
// audio stream C1, 0xBD80 is sub-stream 80 of private stream BD. Entries stand in order of first
// appearance, because CheckFile compares them by position.
struct ExpectedStream {
    uint16_t key;
    const char* description;  // nullptr: not checked
};

struct Case {
    const char* name;
    std::string make;  // ffmpeg arguments after the inputs; the output name is appended
    std::vector<ExpectedStream> streams;
};

// ffprobe's streams: one map of key=value per stream, in ffprobe's order.
std::vector<std::map<std::string, std::string>> Probe(const std::string& file) {
    // With p=0 the compact writer leaves out the section name, so a stream is one line of
    // key=value items joined by '|', which the loops below take apart.
    const std::string text = Output(
        "ffprobe -v error -show_entries stream=codec_name,id,width,height,r_frame_rate,profile,"
        "level,sample_rate,channels -of compact=p=0 '" + file + "'");
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        std::map<std::string, std::string> fields;
        std::istringstream items(line);
        std::string item;
        while (std::getline(items, item, '|')) {
            const size_t eq = item.find('=');
            if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
        }
        streams.push_back(fields);
    }
    return streams;
}

// ffprobe's id of an MPEG-PS stream: 0x1e0 for E0, 0x80 for the private sub-stream 80.
uint16_t KeyOfProbeId(const std::string& id) {
    // Base 16 accepts the 0x prefix. An empty id makes stoul throw, which fails the test.
    const auto value = static_cast<uint32_t>(std::stoul(id, nullptr, 16));
    // 0x1C1 keeps its low byte, 0xC1, and becomes 0xC100; 0x80 is below 0x100 and becomes 0xBD80.
    return static_cast<uint16_t>(value >= 0x100 ? (value & 0xFF) << 8 : 0xBD00 | value);
}

// Turns ffprobe's profile name into the three-bit profile code of the sequence extension. An
// unknown name gives -1, which no three-bit value equals, so the comparison in CheckFile fails
// instead of passing by chance.
int ProfileCode(const std::string& name) {
    static const std::map<std::string, int> kCodes = {
        {"High", 1}, {"Spatially Scalable", 2}, {"SNR Scalable", 3}, {"Main", 4}, {"Simple", 5}};
    const auto it = kCodes.find(name);
    return it == kCodes.end() ? -1 : it->second;
}

// A test makes a file with Make and passes it to CheckFile, which matches the enumeration against
// ffprobe and then has CheckStream compare the contents stream by stream. The reference is what
// ffprobe and ffmpeg read; it may be another file than the one under test, as long as both hold
// the same MPEG data.
class DemuxInterop : public testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a machine without the tools
        // reports a skip and not a failure.
        if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
        ASSERT_TRUE(dir_.Ok());
    }

    // The -y option lets CheckStream write the same scratch names again for the next stream. A
    // failed assertion here returns from Make only; the caller goes on.
    void Make(const std::string& inputs, const std::string& args, const std::string& out) {
        const std::string command = "ffmpeg -nostdin -loglevel error -y " + inputs + " " + args +
                                    " '" + out + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Every stream of file compared with ffmpeg's copy of reference (the same MPEG data).
    void CheckFile(const std::string& file, const std::string& reference,
                   const std::vector<ExpectedStream>& expected) {
        TEnumMPEGStream list;
        {
            TMPEGDemultiplexer demultiplexer(Utf8ToWide(file));
            list.Enumerate(demultiplexer);
        }
        // These pointers lead into list, which must stay alive and unchanged while they are used.
        // Entries marked NotElementary are dropped so that index i means the same stream here, in
        // ffprobe's list and in the expected one.
        std::vector<const TEnumMPEGStream_Stream*> elementary;
        for (int32_t i = 0; i < list.Count(); ++i) {
            if (!list.GetStream(i).NotElementary) elementary.push_back(&list.GetStream(i));
        }
        const auto probed = Probe(reference);
        // Both sizes must match before the loop, which indexes all three lists with the same i.
        ASSERT_EQ(elementary.size(), probed.size());
        ASSERT_EQ(elementary.size(), expected.size());

        for (size_t i = 0; i < probed.size(); ++i) {
            const TEnumMPEGStream_Stream& s = *elementary[i];
            // A copy, because operator[] on a map is not const: it adds an empty string for a
            // missing field, which then fails the comparison.
            auto p = probed[i];
            SCOPED_TRACE(testing::Message() << "stream " << i << " " << p["codec_name"]);
            ASSERT_EQ(s.StreamKey, KeyOfProbeId(p["id"])) << "order of first appearance";
            ASSERT_EQ(s.StreamKey, expected[i].key);
            ASSERT_TRUE(s.InfoValid);
            // The key must split into the two ids: 0xBD80 gives 0xBD and 0x80, 0xE000 gives 0xE0
            // and 0.
            EXPECT_EQ(s.StreamId, s.StreamKey >> 8);
            EXPECT_EQ(s.SubstreamId, s.StreamKey & 0xFF);
            TMPEGElementaryStreamInfoText text;
            GetElementaryStreamInfoText(s.Info, text);
            if (expected[i].description != nullptr) {
                EXPECT_EQ(text.Description, expected[i].description);
            }

            switch (s.Kind) {
                case stream_kind::kMPEGVideo: {
                    EXPECT_EQ(std::to_string(s.Info.Video.HorizontalSize), p["width"]);
                    EXPECT_EQ(std::to_string(s.Info.Video.VerticalSize), p["height"]);
                    int32_t num = 0, den = 0;
                    // ffprobe prints the rate as a fraction such as 30000/1001 or 25/1, so
                    // numerator and denominator are compared as text, without rounding.
                    GetFrameRateFraction(static_cast<uint32_t>(s.Info.Video.FrameRate), num, den);
                    EXPECT_EQ(std::to_string(num) + "/" + std::to_string(den), p["r_frame_rate"]);
                    if (s.Info.Video.MPEG2) {
                        // Bits 4 to 6 are the profile and the low four bits the level: 0x48 is
                        // profile 4 (Main) and level 8.
                        EXPECT_EQ(s.Info.Video.ProfileAndLevel >> 4 & 7, ProfileCode(p["profile"]));
                        EXPECT_EQ(std::to_string(s.Info.Video.ProfileAndLevel & 15), p["level"]);
                    }
                    break;
                }
                case stream_kind::kMPEGAudio:
                    EXPECT_EQ(std::to_string(s.Info.Audio.SamplingFrequency), p["sample_rate"]);
                    EXPECT_EQ(std::to_string(s.Info.Audio.Channels), p["channels"]);
                    break;
                case stream_kind::kDolbyAC3:
                    EXPECT_EQ(std::to_string(s.Info.DolbyAC3.SamplingFrequency),
                              p["sample_rate"]);
                    EXPECT_EQ(std::to_string(s.Info.DolbyAC3.Channels), p["channels"]);
                    break;
                case stream_kind::kLinearPCM:
                    EXPECT_EQ(std::to_string(s.Info.LinearPCM.SamplingFrequency),
                              p["sample_rate"]);
                    EXPECT_EQ(std::to_string(s.Info.LinearPCM.Channels), p["channels"]);
                    break;
                default:
                    ADD_FAILURE() << "unexpected kind " << int{s.Kind};
            }
            CheckStream(file, reference, s, i);
        }
    }

    // Reads the stream in two ways, through the stream class and packet by packet, and requires
    // the same bytes from both before comparing them with ffmpeg's output. The index is the
    // stream's place in the reference, valid for -map because CheckFile has already matched the
    // order.
    void CheckStream(const std::string& file, const std::string& reference,
                     const TEnumMPEGStream_Stream& s, size_t index) {
        const TMPEGSystemEncoder_StreamInfo id{s.Kind, s.StreamId, s.SubstreamId};
        auto stream = TMPEGDemultiplexerStream::CreateFromFileById(Utf8ToWide(file), true, id);
        const Bytes ours = ReadToEnd(*stream);
        // The stream was read from its start to its end, so the size it reports must equal the
        // number of bytes delivered.
        EXPECT_EQ(stream->GetSize(), static_cast<int64_t>(ours.size()));
        EXPECT_EQ(ours, PacketPayloads(file, s.StreamKey)) << "packet reader and stream differ";

        const std::string copy = dir_.File("copy.bin");
        const std::string map = " -map 0:" + std::to_string(index);
        if (s.Kind != stream_kind::kLinearPCM) {
            Make("-i '" + reference + "'", map + " -c copy -f data", copy);
            EXPECT_EQ(ours, FileBytes(copy));
            return;
        }
        // Linear PCM: our stream as a WAVE file, both decoded by ffmpeg to 16-bit samples.
        const std::string wave = dir_.File("ours.wav");
        {
            // The inner block matters: the convertor is destroyed first, while its output stream
            // still exists, then the stream itself, and only after that does ffmpeg open the wave
            // file.
            TLargeFileStream out(Utf8ToWide(wave), 0, kLargeFileCreate);
            TLinearPCMStreamToWaveFileConvertor convertor(out);
            convertor.WriteBuffer(ours.data(), static_cast<int32_t>(ours.size()));
        }
        const std::string theirs = dir_.File("theirs.raw"), mine = dir_.File("ours.raw");
        Make("-i '" + reference + "'", map + " -f s16le", theirs);
        // Both sides become headerless 16-bit little-endian samples, so differences between the
        // containers play no part.
        Make("-i '" + wave + "'", "-f s16le", mine);
        const Bytes expected = FileBytes(theirs);
        // FileBytes returns an empty vector for a file it can't open, and two empty results would
        // compare equal.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(FileBytes(mine), expected);
    }

    static Bytes PacketPayloads(const std::string& file, uint16_t key) {
        TMPEGDemultiplexer reader(Utf8ToWide(file));
        // The filter is set before the first read, so that the loop joins the payloads of this one
        // key only.
        reader.SetStreamFilter(key);
        Bytes all;
        while (reader.ReadPacket()) {
            const TMPEGDemultiplexerPacket& p = reader.Packet();
            all.insert(all.end(), p.Payload, p.Payload + p.PayloadSize);
        }
        return all;
    }

    // Each test gets its own fixture and so its own folder, removed with its files afterwards;
    // tests may therefore use the same file names.
    ScratchDir dir_;
};

const std::string kPicture = "-f lavfi -i testsrc=size=720x480:rate=30000/1001";
std::string Tone(int hz, int rate) {
    return "-f lavfi -i sine=frequency=" + std::to_string(hz) +
           ":sample_rate=" + std::to_string(rate);
}

TEST_F(DemuxInterop, ProgramStreamWithEveryAudioKind) {
    const std::string file = dir_.File("dvd.vob");
    // Input 0 is the picture, 1 and 2 are the tones; mapping both tones twice gives four audio
    // streams. The two mp2 streams differ in tone and bit rate, so mixing up C0 and C1 would show.
    // Equal minimum and maximum rates hold the video at a constant 6000 kbps.
    Make(kPicture + " " + Tone(440, 48000) + " " + Tone(1000, 48000),
         "-t 2 -map 0:v -map 1:a -map 2:a -map 1:a -map 2:a -ac 2 -c:v mpeg2video -b:v 6000k "
         "-minrate 6000k -maxrate 6000k -bufsize 1835008 -c:a:0 mp2 -b:a:0 224k -c:a:1 mp2 "
         "-b:a:1 128k -c:a:2 ac3 -b:a:2 192k -c:a:3 pcm_dvd -f vob",
         file);
    // The file is its own reference here. The PCM rate follows from its format: 48000 Hz x 2
    // channels x 16 bits = 1536 kbps.
    CheckFile(file, file,
              {{0xE000, "MPEG-2 Video 720x480 29.97 fps 6000 kbps"},
               {0xC000, "MPEG-1 Audio Layer-2 48000 Hz 224 kbps"},
               {0xC100, "MPEG-1 Audio Layer-2 48000 Hz 128 kbps"},
               {0xBD80, "Dolby Digital 48000 Hz 192 kbps"},
               {0xBDA0, "Linear PCM 48000 Hz 2 ch 1536 kbps"}});
}

TEST_F(DemuxInterop, SystemStreamWithLowerSamplingFrequencies) {
    const std::string file = dir_.File("system.mpg");
    // 24000 and 22050 Hz belong to the MPEG-2 extension of MPEG audio, so the last two streams
    // must be reported as MPEG-2 Audio although the video and the container are MPEG-1.
    Make("-f lavfi -i testsrc=size=352x288:rate=25 " + Tone(440, 44100) + " " +
             Tone(600, 24000) + " " + Tone(700, 22050),
         "-t 2 -map 0 -map 1 -map 2 -map 3 -c:v mpeg1video -b:v 1150k -minrate 1150k "
         "-maxrate 1150k -bufsize 327680 -c:a:0 mp2 -b:a:0 224k -ac:a:0 2 -c:a:1 mp2 -b:a:1 64k "
         "-c:a:2 libmp3lame -b:a:2 32k -f mpeg",
         file);
    CheckFile(file, file,
              {{0xE000, "MPEG-1 Video 352x288 25 fps 1150 kbps"},
               {0xC000, "MPEG-1 Audio Layer-2 44100 Hz 224 kbps"},
               {0xC100, "MPEG-2 Audio Layer-2 24000 Hz 64 kbps"},
               {0xC200, "MPEG-2 Audio Layer-3 22050 Hz 32 kbps"}});
}

TEST_F(DemuxInterop, VideoCDFileAndItsTrackInARiffCDXAWrapper) {
    const std::string mpg = dir_.File("vcd.mpg");
    Make("-f lavfi -i testsrc=size=352x240:rate=29.97 " + Tone(1000, 44100),
         "-t 2 -target ntsc-vcd", mpg);
    const std::vector<ExpectedStream> expected = {
        {0xE000, "MPEG-1 Video 352x240 29.97 fps 1150 kbps"},
        {0xC000, "MPEG-1 Audio Layer-2 44100 Hz 224 kbps"}};
    CheckFile(mpg, mpg, expected);

    // The plain file has been checked by now; without the VideoCD tools only the wrapped track is
    // left out.
    if (!HaveTool("vcdxbuild") || !HaveTool("vcdxgen")) GTEST_SKIP() << "vcdxbuild missing";
    const std::string xml = dir_.File("vcd.xml"), bin = dir_.File("vcd.bin"),
                      cue = dir_.File("vcd.cue");
    ASSERT_EQ(std::system(("vcdxgen -t vcd2 -o '" + xml + "' '" + mpg + "' >/dev/null 2>&1").c_str()), 0);
    // File("") is the scratch folder itself, so vcdxbuild runs inside it.
    ASSERT_EQ(std::system(("cd '" + dir_.File("") + "' && vcdxbuild --cue-file='" + cue +
                           "' --bin-file='" + bin + "' '" + xml + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    // The track begins at INDEX 01 of TRACK 02.
    const Bytes cueBytes = FileBytes(cue);
    const std::string cueText(cueBytes.begin(), cueBytes.end());
    const size_t track = cueText.find("TRACK 02");
    ASSERT_NE(track, std::string::npos);
    // The search starts at TRACK 02, since an earlier track has an INDEX 01 of its own.
    const size_t index = cueText.find("INDEX 01 ", track);
    ASSERT_NE(index, std::string::npos);
    int minutes = 0, seconds = 0, frames = 0;
    // The 9 skips the characters of "INDEX 01 " to reach the mm:ss:ff time.
    ASSERT_EQ(std::sscanf(cueText.c_str() + index + 9, "%d:%d:%d", &minutes, &seconds, &frames), 3);
    // A CD second has 75 frames of one sector each: 00:06:00 would be sector 450, at byte 450 x
    // 2352 = 1058400 of the image.
    const size_t firstSector = static_cast<size_t>((minutes * 60 + seconds) * 75 + frames);

    const Bytes image = FileBytes(bin);
    // Ensures that the start iterator below lies inside the image and that something follows it.
    ASSERT_GT(image.size(), firstSector * 2352);
    const Bytes sectors(image.begin() + static_cast<std::ptrdiff_t>(firstSector * 2352),
                        image.end());
    // Bytes 4 to 7 are a placeholder for the RIFF size, filled in once the total length is known.
    // The 16 announces the length of the format body, which the resize below adds as zeros.
    Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'C', 'D', 'X', 'A', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    riff.resize(riff.size() + 16, 0);
    riff.insert(riff.end(), {'d', 'a', 't', 'a'});
    // Chunk sizes are little-endian, low byte first: one sector of 2352 bytes (0x930) is written
    // as 30 09 00 00.
    for (int i = 0; i < 4; ++i) riff.push_back(static_cast<uint8_t>(sectors.size() >> (8 * i)));
    riff.insert(riff.end(), sectors.begin(), sectors.end());
    // The RIFF size leaves out the first 8 bytes. With 44 header bytes and one sector the file has
    // 2396 bytes, so the field holds 2388.
    for (int i = 0; i < 4; ++i) riff[4 + i] = static_cast<uint8_t>((riff.size() - 8) >> (8 * i));
    const std::string dat = dir_.File("AVSEQ01.DAT");
    WriteFile(dat, riff);
    // The sectors are raw, 2352 bytes with their own headers around the MPEG data. Comparing with
    // the plain file shows that none of those extra bytes reach the streams and that the wrapper
    // changes nothing in the enumeration.
    CheckFile(dat, mpg, expected);
}

}  // namespace
