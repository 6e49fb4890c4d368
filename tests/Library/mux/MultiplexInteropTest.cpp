// System streams from the encoders and from existing elementary streams, checked by the programs
// that read them: ffmpeg and ffprobe, mpeg2dec, and vcdimager's image builder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Library/audio/MPEGAudioEncoder.h"
#include "Library/mux/SuperVideoCDEngine.h"
#include "Library/mux/SystemEncoder.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/video/QuantiserContext.h"
#include "Library/video/VideoEncoder.h"
#include "Library/wave/WaveToLinearPCMStreamConvertor.h"
#include "tests/Library/mux/MuxTestUtil.h"

using namespace mux_test;

namespace {

constexpr uint16_t kReadShared = 0x20;

// Runs the command through the shell and returns its output with stderr mixed in, so messages of
// the tools can be checked or shown. Status gets the exit code, or -1 if the process did not exit
// normally. If popen fails, the result is empty and status keeps the caller's value, which is why
// callers start it at -1.
std::string Shell(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
    const int rc = ::pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// What a test varies in EncodeAV. Frames are 25 per second, so the default is 3 seconds; After
// sets MultiplexAfterEncoding, and Threads turns on two analysis threads and the video pipeline.
struct TAVOptions {
    uint8_t Type = MPEGSystemEncoder_StreamType_MPEG1;
    int Frames = 75;
    bool After = false;
    bool Threads = false;
};

class MultiplexInterop : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vr_mux_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Encodes a moving test picture and a tone through the video and layer II encoders into a
    // system stream of Options.Type; answers the file name.
    std::string EncodeAV(const std::string& name, const TAVOptions& o) {
        const bool vcd = o.Type == MPEGSystemEncoder_StreamType_MPEG1_VideoCD;
        const bool svcd = o.Type == MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR;
        const bool mpeg1 = o.Type == MPEGSystemEncoder_StreamType_MPEG1 || vcd;
        TMPEGVideoEncoder_EncodeConfig vc;
        std::copy(kDefaultIntraMatrix, kDefaultIntraMatrix + 64, vc.QuantizeMatrix_Intra);
        vc.StreamType = mpeg1 ? MPEGVideoEncoder_StreamType_MPEG1 : MPEGVideoEncoder_StreamType_MPEG2;
        vc.Width = mpeg1 ? 352 : 480;
        vc.Height = mpeg1 ? 288 : 576;
        vc.FrameRate = 3;
        vc.AspectRatio = mpeg1 ? 8 : 2;
        vc.GOP_I_FrameCount = 1;
        vc.GOP_P_FrameCount = 4;
        vc.GOP_B_FrameCount = 2;
        vc.MotionSearchSpeed = MPEGVideoEncoder_MotionSearchSpeed_Fast;
        vc.RateControlMode = MPEGVideoEncoder_RateControlMode_CBR;
        vc.AvgBitRate = vc.MaxBitRate = mpeg1 ? 1150000 : 4000000;
        if (vcd) vc.VBVBufferSize = 40960;
        if (svcd) {
            vc.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_Manual;
            vc.AvgBitRate = 2000000;
            vc.MaxBitRate = 2500000;
            vc.VBVBufferSize = 112 * 1024;
            vc.SuperVideoCD = true;
        }
        if (o.Threads) {
            vc.AnalyzeThreadCount = 2;
            vc.EnableVideoPipeline = true;
        }
        TMPEGAudioEncoder_EncodeConfig ac{};
        ac.StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer2;
        ac.SampleRate = 44100;
        ac.ChannelMode = 0;
        ac.BitsPerSample = 16;
        ac.BitRate = 224000;

        TMPEGSystemEncoder_EncodeConfig sc;
        InitSystemEncoderConfig(sc);
        sc.StreamType = o.Type;
        sc.MultiplexAfterEncoding = o.After;
        const std::string path = Path(name);
        // Declared before the engine that writes to it, so it is destroyed after it. Both are gone
        // when the function returns, and callers can then read the finished file.
        TLargeFileStream out(Utf8ToWide(path), 0, kLargeFileCreate);
        TMPEGSystemEncoder system(&out, sc);
        system.WorkFolder = Utf8ToWide(dir_);
        TMPEGSystemEncoder_StreamInfo vi{0, 0, 0}, ai{1, 0, 0};
        // Each encoder writes into the stream AddStream returns for it and is then handed to the
        // engine by raw pointer; nothing in this function deletes it. Both are registered before
        // Start.
        auto* video = new TMPEGVideoEncoder(system.AddStream(vi), vc);
        system.AddEncoder(video);
        auto* audio = new TMPEGAudioEncoder(system.AddStream(ai), ac);
        system.AddEncoder(audio);
        system.Start();

        // Planar 4:2:0: the luma plane followed by two chroma planes of a quarter of its size, so
        // 352 x 288 takes 152064 bytes.
        std::vector<uint8_t> frame(vc.Width * vc.Height * 3 / 2);
        std::vector<int16_t> pcm;
        int64_t fed = 0;
        for (int f = 0; f < o.Frames; ++f) {
            // The luma pattern slides 3 pixels per frame under 8-line bands, and a bar up to 79
            // pixels wide moves right by 4, starting over at the picture width, so successive
            // frames differ by motion. The cast keeps the low 8 bits.
            for (int y = 0; y < vc.Height; ++y)
                for (int x = 0; x < vc.Width; ++x)
                    frame[y * vc.Width + x] = static_cast<uint8_t>(
                        (x + 3 * f) ^ (y / 8 * 16) ^ ((std::abs(x - 4 * f % vc.Width) < 40) * 200));
            std::fill(frame.begin() + vc.Width * vc.Height, frame.end(), static_cast<uint8_t>(128 + f));
            TMPEGVideoEncoder_Image image;
            image.Format = image_format::kYUV420;
            image.Width = vc.Width;
            image.Height = vc.Height;
            image.Pitch = vc.Width;
            image.Data = frame.data();
            if (f == 0 && svcd) {
                image.RateChange = 1;
                image.RateChangeMode = 0;
                image.RateChangeBitRate = 2000000;
            }
            video->EncodeImage(image);
            // Sound follows the picture: after frame f the audio encoder has had (f + 1) x 1764
            // samples per channel. The end is computed from the frame number and the sine from the
            // absolute sample number, so the tone runs on without a jump between calls.
            const int64_t until = int64_t{f + 1} * 44100 / 25;
            pcm.clear();
            for (int64_t s = fed; s < until; ++s) {
                const int16_t v = static_cast<int16_t>(8000 * std::sin(s * 2 * M_PI * 440 / 44100));
                pcm.push_back(v);
                pcm.push_back(v);
            }
            audio->Encode(TMPEGAudioEncoder_PCMBufferInfo{pcm_format::kInt16, 44100, 2, pcm.data(),
                                                          static_cast<int32_t>(until - fed), 0});
            fed = until;
        }
        system.Finish();
        EXPECT_EQ(system.GetUnderflowCount(), 0);
        return path;
    }

    // Per stream: DTS never decreases and PTS is never below DTS; the first audio PTS equals
    // the smallest video PTS.
    void CheckTimeStamps(const std::string& file) {
        // The cells are read as codec_type, stream_index, pts, dts, the order in which ffprobe
        // prints them, whatever the order in the request.
        const std::string csv = Shell("ffprobe -v error -show_packets -show_entries "
                                    "packet=stream_index,pts,dts,codec_type -of csv=p=0 '" + file + "'");
        std::map<int, int64_t> lastDts;
        int64_t firstAudio = -1, minVideo = -1;
        std::istringstream lines(csv);
        std::string line;
        int packets = 0;
        while (std::getline(lines, line)) {
            std::vector<std::string> f;
            std::stringstream ls(line);
            std::string cell;
            while (std::getline(ls, cell, ',')) f.push_back(cell);
            if (f.size() < 4) continue;
            const std::string type = f[0];
            const int index = std::atoi(f[1].c_str());
            if (f[2] == "N/A") continue;
            const int64_t pts = std::atoll(f[2].c_str());
            // A packet without a DTS is decoded when it is shown, so its PTS stands in.
            const int64_t dts = f[3] == "N/A" ? pts : std::atoll(f[3].c_str());
            ++packets;
            EXPECT_GE(pts, dts) << line;
            if (lastDts.count(index)) {
                EXPECT_GE(dts, lastDts[index]) << line;
            }
            lastDts[index] = dts;
            if (type == "audio" && firstAudio < 0) firstAudio = pts;
            // Video packets come in decoding order, where a picture can precede one shown earlier,
            // so the minimum is searched; for audio the first packet is enough.
            if (type == "video" && (minVideo < 0 || pts < minVideo)) minVideo = pts;
        }
        // Guards the checks above: with no packets listed the loop would compare nothing, and both
        // start times would be equal at -1.
        EXPECT_GT(packets, 10);
        EXPECT_GE(firstAudio, 0);
        EXPECT_EQ(firstAudio, minVideo);
    }

    std::string dir_;
};

TEST_F(MultiplexInterop, EncodedStreamsDecodeCleanly) {
    for (uint8_t type : {1, 3, 5, 6}) {
        SCOPED_TRACE(int(type));
        TAVOptions o;
        o.Type = type;
        const std::string file = EncodeAV("av" + std::to_string(type) + ".mpg", o);
        int status = -1;
        // -xerror makes the first decoding error fatal, and -v error prints nothing below errors,
        // so a run without errors has exit code 0 and empty output.
        const std::string ff = Shell("ffmpeg -nostdin -v error -xerror -i '" + file + "' -f null -", &status);
        EXPECT_EQ(status, 0) << ff;
        EXPECT_EQ(ff, "");
        const std::string m2 = Shell("mpeg2dec -s -o null '" + file + "'", &status);
        EXPECT_EQ(status, 0) << m2;
        EXPECT_NE(m2.find("75 frames"), std::string::npos) << m2;
        CheckTimeStamps(file);
    }
}

TEST_F(MultiplexInterop, ImageBuilderTakesVideoCDAndSuperVideoCD) {
    for (uint8_t type : {3, 6}) {
        SCOPED_TRACE(int(type));
        TAVOptions o;
        o.Type = type;
        const std::string file = EncodeAV("disc.mpg", o);
        const std::string xml = Path("videocd.xml");
        // The tools run inside dir_ with fixed file names, so the description and image of the
        // previous type are removed before the next is built.
        std::filesystem::remove(xml);
        const std::string cd = "cd '" + dir_ + "' && ";
        int status = -1;
        Shell(cd + "vcdxgen -t " + (type == 3 ? "vcd2" : "svcd") + " disc.mpg", &status);
        ASSERT_EQ(status, 0);
        std::filesystem::remove(Path("videocd.bin"));
        std::filesystem::remove(Path("videocd.cue"));
        const std::string log = Shell(cd + "vcdxbuild videocd.xml", &status);
        EXPECT_EQ(status, 0) << log;
        // A warning need not change the exit code, so the log is searched too, in lower case to
        // match any spelling.
        std::string lower = log;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_EQ(lower.find("warn"), std::string::npos) << log;
        EXPECT_EQ(lower.find("error"), std::string::npos) << log;
    }
}

TEST_F(MultiplexInterop, SuperVideoCDScanBlocksPointAtTheIPictureSectors) {
    TAVOptions o;
    o.Type = MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR;
    o.Frames = 300;  // an I picture every 0.6 s over 12 s: band searches find pictures
    const Bytes file = ReadFile(EncodeAV("scan.mpg", o));
    const TSystemStream s = ParseSystemStream(file);
    std::vector<int32_t> packOf;
    const Bytes video = s.Elementary(0xE0, &packOf);
    // Where each picture's unit begins (its sequence or GOP header), its type, its PTS (the PTS
    // of the packet in which the picture start code begins) and its block.
    struct TPicture {
        size_t Start, Block = 0;
        int Type;
        int64_t PTS = -1;
    };
    // One entry per byte of video, with the same offsets, because Elementary joins the same
    // payloads in the same order. Bytes of a packet without a PTS stay at -1.
    std::vector<int64_t> ptsOfByte(video.size(), -1);
    {
        size_t at = 0;
        for (const TPacket& p : s.Packets) {
            if (p.StreamId != 0xE0) continue;
            // The stamp belongs to the first picture starting in this packet.
            for (size_t k = 0; k < p.Payload.size(); ++k) ptsOfByte[at + k] = p.PTS;
            at += p.Payload.size();
        }
    }
    std::vector<TPicture> pictures;
    size_t unitStart = SIZE_MAX;
    for (size_t i = 0; i + 6 <= video.size(); ++i) {
        if (video[i] || video[i + 1] || video[i + 2] != 1) continue;
        const uint8_t code = video[i + 3];
        // The first sequence or GOP header since the last picture starts the unit; a GOP header
        // after a sequence header does not move it.
        if ((code == 0xB3 || code == 0xB8) && unitStart == SIZE_MAX) unitStart = i;
        if (code == 0x00) {
            pictures.push_back({unitStart == SIZE_MAX ? i : unitStart, 0, (video[i + 5] >> 3) & 7});
            unitStart = SIZE_MAX;
        }
        // User data opening with these two bytes holds the scan block of the picture before it;
        // the 12 block bytes follow the six matched here.
        if (code == 0xB2 && video[i + 4] == 0x10 && video[i + 5] == 0x0E) pictures.back().Block = i + 6;
    }
    std::vector<TScanIndexEntry> entries;
    std::vector<size_t> blocks;
    for (size_t k = 0; k < pictures.size(); ++k) {
        if (pictures[k].Type != 1) continue;
        ASSERT_NE(pictures[k].Block, 0u) << "I picture " << k << " has no scan block";
        TScanIndexEntry e;
        // The pack index serves as the sector number, one pack per sector.
        e.Sector = packOf[pictures[k].Start];
        blocks.push_back(pictures[k].Block);
        entries.push_back(e);
    }
    // Presentation times of the I pictures: every GOP here is I B B P B B ... closed at 25 fps;
    // take them from the PES stamps of the packets where the I pictures start.
    size_t n = 0;
    for (size_t k = 0; k < pictures.size(); ++k) {
        if (pictures[k].Type != 1) continue;
        // A unit may open with headers in one packet and reach its picture start code in the next.
        // The stamp belongs to the start code, so the search goes on to 00 00 01 00.
        size_t pic = pictures[k].Start;
        while (!(video[pic] == 0 && video[pic + 1] == 0 && video[pic + 2] == 1 && video[pic + 3] == 0)) ++pic;
        entries[n].PTS = ptsOfByte[pic];
        ASSERT_GE(entries[n].PTS, 0) << "I picture " << k << " starts in a packet without a stamp";
        ++n;
    }
    ASSERT_EQ(entries.size(), 20u);
    for (size_t g = 0; g < entries.size(); ++g) {
        SCOPED_TRACE(g);
        uint8_t expected[12];
        BuildScanBlock(entries, g, expected);
        EXPECT_EQ(Bytes(video.begin() + blocks[g], video.begin() + blocks[g] + 12),
                  Bytes(expected, expected + 12));
    }
    // The blocks use the band: a middle picture finds pictures 5 to 10 seconds away.
    uint8_t middle[12];
    // Picture 10 is shown about 6 s into the 12 s stream, so there are pictures at least 5 s away
    // on both sides; a much shorter stream would have none to find.
    BuildScanBlock(entries, entries.size() / 2, middle);
    EXPECT_NE(Bytes(middle + 6, middle + 12), Bytes(6, 0xFF));
}

// The live file of each type is the reference: deferred multiplexing and threaded encoding are
// tried one at a time, and each must give the same bytes.
TEST_F(MultiplexInterop, DeferredAndThreadedEncodesGiveTheLiveFile) {
    for (uint8_t type : {3, 6}) {
        SCOPED_TRACE(int(type));
        TAVOptions o;
        o.Type = type;
        const Bytes live = ReadFile(EncodeAV("live.mpg", o));
        o.After = true;
        EXPECT_EQ(ReadFile(EncodeAV("after.mpg", o)), live);
        o.After = false;
        o.Threads = true;
        EXPECT_EQ(ReadFile(EncodeAV("threads.mpg", o)), live);
    }
}

// Multiplexes streams made by ffmpeg and extracts them again; the result must match the inputs
// byte for byte, or sample for sample for PCM.
TEST_F(MultiplexInterop, ExistingStreamsComeBackUnchanged) {
    const std::string gen = "ffmpeg -nostdin -v error -y ";
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 6 -ac 2 ";
    int status = -1;
    Shell(gen + "-f lavfi -i testsrc=size=352x288:rate=25 -t 6 -pix_fmt yuv420p -c:v mpeg2video "
              "-b:v 3M -maxrate 4M -bufsize 1835008 -g 12 -bf 2 '" + Path("v.m2v") + "'", &status);
    ASSERT_EQ(status, 0);
    Shell(gen + tone + "-c:a mp2 -b:a 192k '" + Path("a.mp2") + "'", &status);
    ASSERT_EQ(status, 0);
    Shell(gen + tone + "-c:a ac3 -b:a 192k '" + Path("b.ac3") + "'", &status);
    ASSERT_EQ(status, 0);
    Shell(gen + tone + "'" + Path("c.wav") + "'", &status);
    ASSERT_EQ(status, 0);

    struct Case {
        uint8_t type;
        std::vector<std::pair<uint8_t, std::string>> inputs;
    };
    const std::vector<Case> cases = {
        {MPEGSystemEncoder_StreamType_MPEG1, {{0, "v.m2v"}, {1, "a.mp2"}}},
        {MPEGSystemEncoder_StreamType_MPEG2_Program,
         {{0, "v.m2v"}, {1, "a.mp2"}, {2, "b.ac3"}, {3, "c.wav"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        const std::string out = Path("muxed.mpg");
        {
            // Destruction runs backwards: engine, output, converters, then the files they read.
            // The block ends before ffmpeg opens the output.
            std::vector<std::unique_ptr<TLargeFileStream>> files;
            std::vector<std::unique_ptr<TWaveFileToLinearPCMStreamConvertor>> waves;
            TLargeFileStream output(Utf8ToWide(out), 0, kLargeFileCreate);
            TMPEGSystemEncoder_EncodeConfig sc;
            InitSystemEncoderConfig(sc);
            sc.StreamType = c.type;
            TMPEGSystemEncoder system(&output, sc);
            for (const auto& [kind, name] : c.inputs) {
                files.push_back(GetLargeFileStreamClass().Create(Utf8ToWide(Path(name)), 0, kReadShared));
                TLargeRandomStream* source = files.back().get();
                if (kind == 3) {
                    // The engine is given linear PCM as a stream with its own header, so the WAV
                    // file is read through a converter.
                    waves.push_back(std::make_unique<TWaveFileToLinearPCMStreamConvertor>(*source));
                    source = waves.back().get();
                }
                TMPEGSystemEncoder_StreamInfo info{kind, 0, 0};
                system.AddSourceStream(info, source);
            }
            system.Finish();
        }
        const std::string ff = Shell("ffmpeg -nostdin -v error -xerror -i '" + out + "' -map 0 -f null -", &status);
        EXPECT_EQ(status, 0) << ff;
        CheckTimeStamps(out);
        for (const auto& [kind, name] : c.inputs) {
            SCOPED_TRACE(name);
            // Audio is picked by identifier, not position: 0x1c0 is the first MPEG audio stream,
            // 0x80 and 0xa0 the first AC-3 and linear PCM sub-streams of private stream 1.
            const std::string ids = kind == 0 ? "0:v:0" : kind == 1 ? "0:i:0x1c0" : kind == 2 ? "0:i:0x80" : "0:i:0xa0";
            const std::string back = Path("back_" + name);
            if (kind == 3) {
                // PCM is packed differently in the system stream and in the WAV file, so both are
                // decoded to plain 16-bit samples before comparing. The other kinds are copied
                // without decoding, which keeps their bytes.
                Shell("ffmpeg -nostdin -v error -y -i '" + out + "' -map " + ids + " -f s16le '" + back + "'", &status);
                Shell("ffmpeg -nostdin -v error -y -i '" + Path(name) + "' -f s16le '" + back + ".ref'");
                EXPECT_EQ(ReadFile(back), ReadFile(back + ".ref"));
            } else {
                const std::string fmt = kind == 0 ? "mpeg2video" : kind == 1 ? "mp2" : "ac3";
                Shell("ffmpeg -nostdin -v error -y -i '" + out + "' -map " + ids + " -c copy -f " + fmt +
                        " '" + back + "'", &status);
                EXPECT_EQ(status, 0);
                EXPECT_EQ(ReadFile(back), ReadFile(Path(name)));
            }
        }
    }
}

}  // namespace
