// The vidrune program run as a user runs it on a server: a project file and -encode -close,
// without a display. Every output is checked by the program that reads it (ffmpeg, mpeg2dec,
// mpg123, vcdimager, sox). Each test runs its own copy of the program, so its settings file,
// last project and result log stay apart from the other tests'.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "Library/job/EncodeJobFile.h"
#include "encoder/batch/BatchEncodeList.h"
#include "platform/win32/Process.h"
#include "tests/support/CommandOutput.h"
#include "tests/platform/win32/TempFolder.h"

namespace fs = std::filesystem;

namespace {

bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

int Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// A source made by ffmpeg: a test pattern and a 440 Hz tone in an AVI file.
std::string MakeSource(const std::string& folder, int width, int height, double seconds) {
    const std::string name = folder + "/source-" + std::to_string(width) + "x" +
                             std::to_string(height) + "-" + std::to_string(static_cast<int>(seconds * 10)) + ".avi";
    if (fs::exists(name)) return name;
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
        std::to_string(height) + ":rate=30000/1001:duration=" + std::to_string(seconds) +
        " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds) +
        " -c:v mjpeg -q:v 3 -c:a pcm_s16le -ac 2 " + Quote(name);
    EXPECT_EQ(Shell(command), 0) << command;
    return name;
}

class ProgramTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        // The program, its libraries and its outside-program descriptions, in a folder of our own.
        const std::string bin = VR_BIN_DIR;
        program_ = dir_.File("vidrune");
        fs::copy_file(bin + "/vidrune", program_);
        fs::copy_file(bin + "/vidrune.acf", dir_.File("vidrune.acf"));
        // The signed banner files: without them the program ends at start.
        for (const char* name : {"banner_en.dat", "banner_en.html", "banner_en.png"})
            fs::copy_file(bin + "/" + name, dir_.File(name));
        for (const auto& entry : fs::directory_iterator(bin))
            if (entry.path().extension() == ".so") fs::create_symlink(entry.path(), dir_.File(entry.path().filename()));
    }

    // Runs the program in the test folder; stdout and stderr are kept.
    int Run(const std::string& arguments) {
        const std::string command = "cd " + Quote(dir_.Path()) +
                                    " && env -u DISPLAY -u WAYLAND_DISPLAY ./vidrune " + arguments +
                                    " >stdout.txt 2>stderr.txt";
        return Shell(command);
    }
    // The same under a time limit, where a run that waits for a user would hang (exit 124).
    int RunLimited(const std::string& arguments) {
        const std::string command = "cd " + Quote(dir_.Path()) +
                                    " && env -u DISPLAY -u WAYLAND_DISPLAY timeout -s KILL 10 ./vidrune " +
                                    arguments + " >stdout.txt 2>stderr.txt";
        return Shell(command);
    }
    std::string Stdout() { return ReadWholeFile(dir_.File("stdout.txt")); }
    std::string Stderr() { return ReadWholeFile(dir_.File("stderr.txt")); }

    void WriteSettings(const std::string& text) { WriteWholeFile(dir_.File("vidrune.ini"), text); }

    // The demo's settings: MPEG-2 program stream, 720x480 at 29.97 fps, 6000 kbit/s CBR, layer II
    // 224 kbit/s at 48 kHz.
    void SetUpJob(TMPEGEncodeJob& job, const std::string& source, const std::string& output) {
        TMPEGConfig& mpeg = job.MPEG();
        mpeg.OutputStreamType = MPEG_OutputStreamType_System_VideoAudio;
        mpeg.Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
        mpeg.Video().Width = 720;
        mpeg.Video().Height = 480;
        mpeg.Video().FrameRate = 4;
        mpeg.Video().AspectRatio = 2;
        mpeg.Video().VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive;
        mpeg.Video().RateControlMode = MPEGVideoEncoder_RateControlMode_CBR;
        mpeg.Video().CBR_BitRate = 6000000;
        mpeg.Audio().StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer2;
        mpeg.Audio().SamplingFrequency = 48000;
        mpeg.Audio().BitRate = 224000;
        mpeg.Audio().ChannelMode = 0;
        mpeg.System().StreamType = MPEGSystemEncoder_StreamType_MPEG2_Program;
        job.SourceList[0].Video.SourceFileName = source;
        job.SourceList[0].Audio.SourceFileName = source;
        job.OutputFileName = output;
    }
    std::string SaveJob(const TMPEGEncodeJob& job, const std::string& name) {
        const std::string path = dir_.File(name);
        SaveEncodeJobToFile(job, path, true);
        return path;
    }

    TempFolder dir_;
    std::string program_;
};

TEST_F(ProgramTest, EncodesEachMPEGStreamKindToFilesTheirReadersAccept) {
    const std::string source = MakeSource(dir_.Path(), 720, 480, 2);
    const std::string vcdSource = MakeSource(dir_.Path(), 352, 240, 2);
    const std::string svcdSource = MakeSource(dir_.Path(), 480, 480, 2);
    struct Case {
        const char* name;
        TMPEGConfig_OutputStreamType type;
        TMPEGSystemEncoder_StreamType system;
        const char* cdKind;  // vcdimager's image type, or empty
    };
    const Case cases[] = {
        {"program", MPEG_OutputStreamType_System_VideoAudio, MPEGSystemEncoder_StreamType_MPEG2_Program, ""},
        {"videocd", MPEG_OutputStreamType_System_VideoAudio, MPEGSystemEncoder_StreamType_MPEG1_VideoCD, "vcd2"},
        {"svcd", MPEG_OutputStreamType_System_VideoAudio, MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR, "svcd"},
        {"mpeg1", MPEG_OutputStreamType_System_VideoOnly, MPEGSystemEncoder_StreamType_MPEG1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMPEGEncodeJob job;
        const bool vcd = c.system == MPEGSystemEncoder_StreamType_MPEG1_VideoCD;
        const bool svcd = c.system == MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR;
        const std::string output = dir_.File(std::string(c.name) + ".mpg");
        SetUpJob(job, vcd ? vcdSource : svcd ? svcdSource : source, output);
        job.MPEG().OutputStreamType = c.type;
        job.MPEG().System().StreamType = c.system;
        if (vcd || c.system == MPEGSystemEncoder_StreamType_MPEG1) {
            job.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG1;
            job.MPEG().Video().Width = 352;
            job.MPEG().Video().Height = 240;
            job.MPEG().Video().AspectRatio = 12;
            job.MPEG().Video().CBR_BitRate = 1150000;
            job.MPEG().Video().VBVBufferSize = 40960;
            job.MPEG().Audio().SamplingFrequency = 44100;
        }
        if (svcd) {
            job.MPEG().Video().Width = 480;
            job.MPEG().Video().CBR_BitRate = 2000000;
            job.MPEG().Video().VBVBufferSize = 112 * 1024;
            job.MPEG().Audio().SamplingFrequency = 44100;
        }
        ASSERT_EQ(Run(Quote(SaveJob(job, std::string(c.name) + ".vdp")) + " -encode -close"), 0) << Stderr();
        EXPECT_EQ(Shell("ffmpeg -nostdin -v error -xerror -i " + Quote(output) + " -f null -"), 0);
        if (*c.cdKind && HaveTool("vcdimager")) {
            const std::string cue = dir_.File(std::string(c.name) + ".cue");
            const std::string bin = dir_.File(std::string(c.name) + ".bin");
            EXPECT_EQ(Shell("cd " + Quote(dir_.Path()) + " && vcdimager -t " + c.cdKind + " -c " + Quote(cue) +
                            " -b " + Quote(bin) + " " + Quote(output) + " >/dev/null 2>&1"),
                      0);
        }
    }
}

// At high constant rates the video stream starts with the padding of a full buffer, more zero
// bytes than the multiplexer reads at once (at 15 Mbit/s about 34 KB before the first sequence
// header); the program stream must still be made and read without an error.
TEST_F(ProgramTest, ProgramStreamsAtHighConstantRatesPassFFmpeg) {
    const std::string source = MakeSource(dir_.Path(), 720, 480, 2);
    for (const int32_t rate : {12000000, 15000000}) {
        SCOPED_TRACE(rate);
        TMPEGEncodeJob job;
        const std::string output = dir_.File("program-" + std::to_string(rate) + ".mpg");
        SetUpJob(job, source, output);
        job.MPEG().Video().CBR_BitRate = rate;
        ASSERT_EQ(Run(Quote(SaveJob(job, "rate.vdp")) + " -encode -close"), 0) << Stdout() << Stderr();
        EXPECT_EQ(Shell("ffmpeg -nostdin -v error -xerror -i " + Quote(output) + " -f null -"), 0);
        EXPECT_EQ(CommandOutput("ffprobe -v error -show_entries stream=codec_name,bit_rate -of csv=p=0 " +
                                Quote(output)),
                  "mpeg2video," + std::to_string(rate) + ",\n\nmp2,224000\n");
    }
}

TEST_F(ProgramTest, SeparateElementaryStreamsPassTheirDecoders) {
    if (!HaveTool("mpeg2dec") || !HaveTool("mpg123")) GTEST_SKIP() << "mpeg2dec or mpg123 missing";
    TMPEGEncodeJob job;
    SetUpJob(job, MakeSource(dir_.Path(), 720, 480, 2), dir_.File("es.mpg"));
    job.MPEG().OutputStreamType = MPEG_OutputStreamType_VideoAudio;
    ASSERT_EQ(Run(Quote(SaveJob(job, "es.vdp")) + " -encode -close"), 0) << Stderr();
    EXPECT_FALSE(fs::exists(dir_.File("es.mpg")));
    EXPECT_EQ(Shell("mpeg2dec -o null " + Quote(dir_.File("es.m2v")) + " >/dev/null 2>&1"), 0);
    EXPECT_EQ(Shell("mpg123 -q -t " + Quote(dir_.File("es.mp2"))), 0);
    EXPECT_GT(fs::file_size(dir_.File("es.m2v")), 100000u);
}

TEST_F(ProgramTest, WaveOutputHoldsEverySampleUpToTheLastFrame) {
    if (!HaveTool("soxi")) GTEST_SKIP() << "sox is not installed";
    TMPEGEncodeJob job;
    SetUpJob(job, MakeSource(dir_.Path(), 720, 480, 2), dir_.File("unused.mpg"));
    job.OutputFileType = MPEGEncodeJob_OutputFileType_WAVE;
    job.OutputConfig_Wave.OutputFileName = dir_.File("out.wav");
    ASSERT_EQ(Run(Quote(SaveJob(job, "wave.vdp")) + " -encode -close"), 0) << Stderr();
    // 60 frames at 30000/1001 fps: Trunc(60 x 1001 / 30000 x 48000) = 96096 samples.
    std::string count;
    ASSERT_EQ(Shell("soxi -s " + Quote(dir_.File("out.wav")) + " > " + Quote(dir_.File("count.txt"))), 0);
    std::ifstream(dir_.File("count.txt")) >> count;
    EXPECT_EQ(count, "96096");
}

TEST_F(ProgramTest, AVIOutputCountsEveryFrameInFFprobe) {
    const std::string source = MakeSource(dir_.Path(), 352, 240, 1);
    const struct {
        const char* name;
        bool video, audio;
        int32_t interleave;
        const char* expected;  // codec,frames per stream
    } cases[] = {{"both", true, true, 5, "rawvideo,30\npcm_s16le,"},
                 {"allvideofirst", true, true, 0, "rawvideo,30\npcm_s16le,"},
                 {"videoonly", true, false, 0, "rawvideo,30\n"},
                 {"audioonly", false, true, 0, "pcm_s16le,"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMPEGEncodeJob job;
        SetUpJob(job, source, dir_.File("unused.mpg"));
        job.MPEG().Video().Width = 352;
        job.MPEG().Video().Height = 240;
        job.OutputFileType = MPEGEncodeJob_OutputFileType_AVI;
        job.OutputConfig_AVI.OutputFileName = dir_.File(std::string(c.name) + ".avi");
        job.OutputConfig_AVI.EnableVideo = c.video;
        job.OutputConfig_AVI.EnableAudio = c.audio;
        job.OutputConfig_AVI.InterleaveFrames = c.interleave;
        ASSERT_EQ(Run(Quote(SaveJob(job, "avi.vdp")) + " -encode -close"), 0) << Stderr();
        const std::string probe = dir_.File("probe.txt");
        ASSERT_EQ(Shell("ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of csv=p=0 " +
                        Quote(job.OutputConfig_AVI.OutputFileName) + " > " + Quote(probe)),
                  0);
        EXPECT_EQ(ReadWholeFile(probe).rfind(c.expected, 0), 0u) << ReadWholeFile(probe);
    }
}

TEST_F(ProgramTest, InverseTelecineRunsBeforeTheEncodeAndKeepsItsMeasures) {
    // Film at 23.976 frames/s telecined to 29.97. With the analysis the output at 29.97 shows the
    // 60 film pictures, one in four twice (15 repeats among 75 frames); read as it is, every
    // frame of the telecined source differs from the one before.
    const std::string source = dir_.File("telecined.avi");
    ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=352x240:rate=24000/1001 "
                    "-t 2.5 -vf telecine=first_field=top:pattern=23 -c:v ffv1 " + Quote(source)),
              0);
    TMPEGEncodeJob job;
    SetUpJob(job, source, dir_.File("unused.mpg"));
    job.MPEG().Video().Width = 352;
    job.MPEG().Video().Height = 240;
    job.SourceList[0].Video.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_FullScreen;
    job.SourceList[0].Audio.SourceFileName.clear();
    job.SourceList[0].Video.TopFieldFirst = true;
    job.OutputFileType = MPEGEncodeJob_OutputFileType_AVI;
    job.OutputConfig_AVI.EnableVideo = true;
    auto repeats = [&](const std::string& avi) {
        const std::string md5 = dir_.File("frames.md5");
        EXPECT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -i " + Quote(avi) + " -f framemd5 " + Quote(md5)), 0);
        std::ifstream in(md5);
        std::string line, previous;
        int frames = 0, same = 0;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            const std::string hash = line.substr(line.rfind(',') + 1);
            ++frames;
            same += hash == previous;
            previous = hash;
        }
        EXPECT_EQ(frames, 75);
        return same;
    };
    job.OutputConfig_AVI.OutputFileName = dir_.File("plain.avi");
    ASSERT_EQ(Run(Quote(SaveJob(job, "plain.vdp")) + " -encode -close"), 0) << Stderr();
    EXPECT_EQ(repeats(job.OutputConfig_AVI.OutputFileName), 0);

    auto& ivtc = job.SourceList[0].Video.DeinterlaceEx;
    ivtc.Enabled = true;
    ivtc.AutoProcess = true;
    ivtc.AutoType = MPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType_24fps_Interlace;
    job.OutputConfig_AVI.OutputFileName = dir_.File("film.avi");
    ASSERT_EQ(Run(Quote(SaveJob(job, "ivtc.vdp")) + " -encode -close"), 0) << Stderr();
    EXPECT_EQ(repeats(job.OutputConfig_AVI.OutputFileName), 15);
    // The measures stay in the cache folder beside the program for the next analysis.
    int caches = 0;
    std::string names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
        names += entry.path().string() + "\n";
        caches += entry.path().filename().string().rfind("24fps-telecined-0-74-x", 0) == 0;
    }
    EXPECT_EQ(caches, 1) << names;
}

// Film pictures at 24000/1001 frames/s carry their own number in eight blocks across the top
// (white for a set bit), over a texture that moves. Every coded picture must be its source's
// picture, in order: a rounding of the rate in reading or in frame mapping shows as a number
// repeated or skipped.
TEST_F(ProgramTest, FilmPicturesAreCodedEachFromItsOwnSourcePictureInOrder) {
    const int width = 352, height = 240, frames = 72, blocks = 8, block = width / blocks;
    const std::string numbered =
        "color=size=352x240:rate=24000/1001:duration=3.003,format=yuv420p,"
        "geq=lum='if(lt(Y\\,80)\\,if(mod(floor(N/pow(2\\,floor(X/44)))\\,2)\\,220\\,30)\\,"
        "128+60*sin((X+5*N)/11)*cos((Y-2*N)/13))':cb=128:cr=128";
    const struct {
        const char* name;
        const char* codec;
        TMPEGVideoEncoder_VideoEncodeMode mode;
        long double startSeconds;  // a source range from here (a seek), or 0 for the whole
    } cases[] = {
        {"film.avi", "-c:v ffv1", MPEGVideoEncoder_VideoEncodeMode_Progressive, 0},
        {"film.avi", "-c:v ffv1", MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown, 0},
        {"film.mkv", "-c:v libx264 -crf 12 -bf 2", MPEGVideoEncoder_VideoEncodeMode_Progressive, 0},
        {"film.mp4", "-c:v libx264 -crf 12 -bf 2", MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown, 0},
        {"film.mkv", "-c:v libx264 -crf 12 -bf 2 -g 12", MPEGVideoEncoder_VideoEncodeMode_Progressive, 1.001L},
        {"film.avi", "-c:v ffv1", MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown, 1.5015L},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.codec + " mode " + std::to_string(int(c.mode)) +
                     " from " + std::to_string(double(c.startSeconds)) + " s");
        const std::string source = dir_.File(c.name);
        ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i \"" + numbered + "\" " + c.codec +
                        " " + Quote(source)),
                  0);
        TMPEGEncodeJob job;
        SetUpJob(job, source, dir_.File("unused.mpg"));
        job.MPEG().OutputStreamType = MPEG_OutputStreamType_VideoOnly;
        job.MPEG().Video().Width = width;
        job.MPEG().Video().Height = height;
        job.MPEG().Video().FrameRate = 1;
        job.MPEG().Video().VideoEncodeMode = c.mode;
        job.SourceList[0].Video.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_FullScreen;
        job.SourceList[0].Audio.SourceFileName.clear();
        job.SourceList[0].Video.SourceRange.Enabled = c.startSeconds > 0;
        job.SourceList[0].Video.SourceRange.StartTime = c.startSeconds;
        job.OutputFileName = dir_.File("film.m2v");
        ASSERT_EQ(Run(Quote(SaveJob(job, "film.vdp")) + " -encode -close"), 0) << Stderr();
        // Every decoded picture as it is coded, none repeated for its repeated fields.
        const std::string luma = CommandOutput("ffmpeg -nostdin -loglevel error -i " + Quote(job.OutputFileName) +
                                               " -fps_mode passthrough -f rawvideo -pix_fmt gray -");
        const size_t size = size_t(width) * height;
        const int first = int(std::llround(double(c.startSeconds) * 24000 / 1001));
        ASSERT_EQ(luma.size(), size * size_t(frames - first));
        std::string wrong;
        for (size_t n = 0; n * size < luma.size(); ++n) {
            int number = 0;
            for (int b = 0; b < blocks; ++b)
                number |= (uint8_t(luma[n * size + 40 * width + b * block + block / 2]) > 125) << b;
            if (number != first + int(n))
                wrong += " " + std::to_string(n) + ":" + std::to_string(number);
        }
        EXPECT_EQ(wrong, "") << "coded picture:source picture";
    }
}

TEST_F(ProgramTest, ImageSequencesOpenUnderTheirNumberedNames) {
    const std::string source = MakeSource(dir_.Path(), 352, 240, 0.5);
    const struct {
        TMPEGEncodeJob_OutputConfig_Graphic_OutputType type;
        const char* ext;
        const char* codec;
    } cases[] = {{MPEGEncodeJob_OutputGraphicConfig_OutputType_BMP, ".bmp", "bmp"},
                 {MPEGEncodeJob_OutputGraphicConfig_OutputType_PPM, ".ppm", "ppm"},
                 {MPEGEncodeJob_OutputGraphicConfig_OutputType_TGA, ".tga", "targa"},
                 {MPEGEncodeJob_OutputGraphicConfig_OutputType_JPEG, ".jpg", "mjpeg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        TMPEGEncodeJob job;
        SetUpJob(job, source, dir_.File("unused.mpg"));
        job.MPEG().Video().Width = 352;
        job.MPEG().Video().Height = 240;
        job.OutputFileType = MPEGEncodeJob_OutputFileType_Graphic;
        job.OutputConfig_Graphic.OutputType = c.type;
        job.OutputConfig_Graphic.OutputFileName = dir_.File(std::string("pic") + c.ext);
        ASSERT_EQ(Run(Quote(SaveJob(job, "images.vdp")) + " -encode -close"), 0) << Stderr();
        const std::string first = dir_.File(std::string("pic-0000000") + c.ext);
        ASSERT_TRUE(fs::exists(first));
        EXPECT_TRUE(fs::exists(dir_.File(std::string("pic-0000014") + c.ext)));
        EXPECT_FALSE(fs::exists(dir_.File(std::string("pic-0000015") + c.ext)));
        const std::string probe = "ffprobe -v error -f image2 -i " +
                                  Quote(dir_.File(std::string("pic-%07d") + c.ext)) +
                                  " -show_entries stream=codec_name,width,height -of csv=p=0";
        std::string line;
        ASSERT_EQ(Shell(probe + " > " + Quote(dir_.File("probe.txt"))), 0);
        std::ifstream(dir_.File("probe.txt")) >> line;
        EXPECT_EQ(line, std::string(c.codec) + ",352,240");
    }
}

TEST_F(ProgramTest, OutsideProgramsOfTheDescriptionFileGiveStreamsThatDecode) {
    if (!HaveTool("twolame") || !HaveTool("lame") || !HaveTool("sox") || !HaveTool("mpg123"))
        GTEST_SKIP() << "twolame, lame, sox or mpg123 missing";
    const std::string source = MakeSource(dir_.Path(), 352, 240, 1);
    const struct {
        const char* name;
        const char* settings;
        TMPEGAudioEncoder_StreamType type;
        int rate;
    } cases[] = {
        {"twolame", "UseMPEGAudioEncoder2=1\nMPEGAudioEncoderFileName2=\"/usr/bin/twolame\"\n",
         MPEGAudioEncoder_StreamType_MPEG1_Layer2, 48000},
        {"lame", "UseMPEGAudioEncoder3=1\nMPEGAudioEncoderFileName3=\"/usr/bin/lame\"\n",
         MPEGAudioEncoder_StreamType_MPEG1_Layer3, 48000},
        {"sox", "UseResampler=1\nResamplerFileName=\"/usr/bin/sox\"\n",
         MPEGAudioEncoder_StreamType_MPEG1_Layer2, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(std::string("[ExternalTool]\n") + c.settings);
        TMPEGEncodeJob job;
        SetUpJob(job, source, dir_.File(std::string(c.name) + ".mpa"));
        job.MPEG().OutputStreamType = MPEG_OutputStreamType_AudioOnly;
        job.MPEG().Audio().StreamType = c.type;
        job.MPEG().Audio().SamplingFrequency = c.rate;
        job.MPEG().Audio().BitRate = 192000;
        ASSERT_EQ(Run(Quote(SaveJob(job, "outside.vdp")) + " -encode -close"), 0) << Stderr();
        const std::string output = dir_.File(std::string(c.name) + ".mpa");
        EXPECT_EQ(Shell("mpg123 -q -t " + Quote(output)), 0);
        EXPECT_EQ(Shell("ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 " + Quote(output) +
                        " | grep -q ^" + std::to_string(c.rate)),
                  0);
    }
}

TEST_F(ProgramTest, EncodeLogIsReplacedOrAppendedAsTheSettingsSay) {
    TMPEGEncodeJob job;
    SetUpJob(job, MakeSource(dir_.Path(), 720, 480, 0.5), dir_.File("logged.mpg"));
    const std::string project = SaveJob(job, "logged.vdp");
    const std::string log = dir_.File("logged.log");
    WriteSettings("[Option]\nSaveEncodeLog=1\nSaveEncodeLog_AppendMode=0\n");
    ASSERT_EQ(Run(Quote(project) + " -encode -close"), 0) << Stderr();
    const std::string once = ReadWholeFile(log);
    ASSERT_FALSE(once.empty());
    EXPECT_EQ(once.find('\n'), once.find("\r\n") + 1) << "lines end with CR LF";
    ASSERT_EQ(Run(Quote(project) + " -encode -close"), 0) << Stderr();
    EXPECT_EQ(ReadWholeFile(log).size(), once.size());
    WriteSettings("[Option]\nSaveEncodeLog=1\nSaveEncodeLog_AppendMode=1\n");
    ASSERT_EQ(Run(Quote(project) + " -encode -close"), 0) << Stderr();
    EXPECT_EQ(ReadWholeFile(log).size(), 2 * once.size());
}

TEST_F(ProgramTest, CommentShowsTheStampTheRuleAndTheStreams) {
    TMPEGEncodeJob job;
    SetUpJob(job, MakeSource(dir_.Path(), 720, 480, 1), dir_.File("c.mpg"));
    ASSERT_EQ(Run(Quote(SaveJob(job, "c.vdp")) + " -encode -close"), 0) << Stderr();
    ASSERT_EQ(Run("-comment " + Quote(dir_.File("c.mpg"))), 0);
    const std::string text = Stdout();
    EXPECT_EQ(text.rfind("c.mpg: encoded by Vidrune (ver. ", 0), 0u) << text;
    std::istringstream lines(text);
    std::string line, rule;
    std::vector<std::string> all;
    while (std::getline(lines, line)) all.push_back(line);
    ASSERT_GE(all.size(), 5u) << text;
    EXPECT_EQ(all[1], "");
    size_t longest = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (i != 2) longest = std::max(longest, all[i].size() - (i == 0 ? std::string("c.mpg: ").size() : 0));
    EXPECT_EQ(all[2], std::string(longest, '-'));
    EXPECT_NE(text.find("MPEG-2 Video 720x480"), std::string::npos);
    EXPECT_NE(text.find("MPEG-1 Audio Layer-2 48000 Hz 224 kbps"), std::string::npos);

    WriteWholeFile(dir_.File("notes.txt"), "not an MPEG file\n");
    ASSERT_EQ(Run("/COMMENT " + Quote(dir_.File("notes.txt"))), 1);
    EXPECT_EQ(Stdout(), "notes.txt: Illegal MPEG file\n");
}

// The dynamic loader's list of the files it loaded during one run, from LD_DEBUG=files.
class LoadedFiles {
  public:
    explicit LoadedFiles(std::string prefix) : prefix_(std::move(prefix)) {
        setenv("LD_DEBUG", "files", 1);
        setenv("LD_DEBUG_OUTPUT", prefix_.c_str(), 1);
    }
    ~LoadedFiles() {
        unsetenv("LD_DEBUG");
        unsetenv("LD_DEBUG_OUTPUT");
    }
    // Every log of the run (one a process, named PREFIX.PID), joined.
    std::string Text() const {
        std::string text;
        const fs::path prefix(prefix_);
        for (const auto& entry : fs::directory_iterator(prefix.parent_path()))
            if (entry.path().filename().string().rfind(prefix.filename().string() + ".", 0) == 0)
                text += ReadWholeFile(entry.path().string());
        return text;
    }

  private:
    std::string prefix_;
};

TEST_F(ProgramTest, DecoderLibrariesLoadOnlyWhenASourceIsDecoded) {
    TMPEGEncodeJob job;
    SetUpJob(job, MakeSource(dir_.Path(), 176, 120, 1), dir_.File("l.mpg"));
    const std::string project = SaveJob(job, "l.vdp");
    std::string encodeLibraries, commentLibraries;
    {
        LoadedFiles files(dir_.File("encode-libraries"));
        ASSERT_EQ(Run(Quote(project) + " -encode -close"), 0) << Stderr();
        encodeLibraries = files.Text();
    }
    {
        LoadedFiles files(dir_.File("comment-libraries"));
        ASSERT_EQ(Run("-comment " + Quote(dir_.File("l.mpg"))), 0) << Stderr();
        commentLibraries = files.Text();
    }
    // The Motion-JPEG source needs both; reading a comment needs neither (they bring some
    // ninety libraries of their own, most of the start-up time).
    EXPECT_NE(encodeLibraries.find("libavformat.so"), std::string::npos);
    EXPECT_NE(encodeLibraries.find("libavcodec.so"), std::string::npos);
    ASSERT_FALSE(commentLibraries.empty());
    EXPECT_EQ(commentLibraries.find("libavformat.so"), std::string::npos);
    EXPECT_EQ(commentLibraries.find("libavcodec.so"), std::string::npos);
    EXPECT_NE(Stdout().find("MPEG-2 Video 720x480"), std::string::npos) << Stdout();
}

TEST_F(ProgramTest, CommentFailsWithoutAnMPEGFileAndFindsTheStampOfEveryKind) {
    // Not MPEG, or no file at all: the box's text, and a failure's exit code.
    const std::string mp4 = dir_.File("clip.mp4");
    ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 1 "
                    "-c:v mpeg4 " + Quote(mp4)),
              0);
    for (const std::string& name : {dir_.File("missing.mpg"), mp4}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(RunLimited("-comment " + Quote(name)), 1);
        EXPECT_EQ(Stdout(), fs::path(name).filename().string() + ": Illegal MPEG file\n");
    }
    // The VideoCD stream begins with zero stuffing before its first start code.
    TMPEGEncodeJob job;
    SetUpJob(job, MakeSource(dir_.Path(), 352, 240, 1), dir_.File("vcd.mpg"));
    job.MPEG().System().StreamType = MPEGSystemEncoder_StreamType_MPEG1_VideoCD;
    job.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG1;
    job.MPEG().Video().Width = 352;
    job.MPEG().Video().Height = 240;
    job.MPEG().Video().AspectRatio = 12;
    job.MPEG().Video().CBR_BitRate = 1150000;
    job.MPEG().Video().VBVBufferSize = 40960;
    job.MPEG().Audio().SamplingFrequency = 44100;
    ASSERT_EQ(Run(Quote(SaveJob(job, "vcd.vdp")) + " -encode -close"), 0) << Stderr();
    EXPECT_EQ(RunLimited("-comment " + Quote(dir_.File("vcd.mpg"))), 0);
    EXPECT_EQ(Stdout().rfind("vcd.mpg: encoded by Vidrune (ver. ", 0), 0u) << Stdout();
}

TEST_F(ProgramTest, WithoutADisplayAWindowThatWouldWaitGivesTheUsage) {
    TMPEGEncodeJob job;
    SetUpJob(job, MakeSource(dir_.Path(), 352, 240, 0.5), dir_.File("out.mpg"));
    const std::string project = Quote(SaveJob(job, "p.vdp"));
    for (const std::string& arguments :
         {std::string(), std::string("--help"), std::string("-h"), project + " -encode", project + " -batch",
          std::string("-mpegtool"), std::string("/MPEGTOOL -close")}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(RunLimited(arguments), 2);
        EXPECT_NE(Stderr().find("Usage: vidrune"), std::string::npos) << Stderr();
        EXPECT_NE(Stderr().find("-encode"), std::string::npos);
        EXPECT_NE(Stderr().find("Vidrune (ver. "), std::string::npos);
        EXPECT_EQ(Stdout(), "");
    }
    // Nothing was started: no settings, no last project, no output.
    EXPECT_FALSE(fs::exists(dir_.File("vidrune.ini")));
    EXPECT_FALSE(fs::exists(dir_.File("CurrentCfg.vdp")));
    EXPECT_FALSE(fs::exists(dir_.File("out.mpg")));
}

TEST_F(ProgramTest, FailingEncodePrintsItsMessageAndExitsOne) {
    TMPEGEncodeJob job;
    SetUpJob(job, dir_.File("missing.avi"), dir_.File("out.mpg"));
    EXPECT_EQ(Run(Quote(SaveJob(job, "bad.vdp")) + " -encode -close"), 1);
    EXPECT_NE(Stderr().find("missing.avi"), std::string::npos) << Stderr();
    EXPECT_FALSE(fs::exists(dir_.File("out.mpg")));

    // An output that is the job's own source is refused before anything is written.
    const std::string source = MakeSource(dir_.Path(), 352, 240, 0.5);
    const auto before = fs::file_size(source);
    TMPEGEncodeJob self;
    SetUpJob(self, source, dir_.File("unused.mpg"));
    self.OutputFileType = MPEGEncodeJob_OutputFileType_WAVE;
    self.OutputConfig_Wave.OutputFileName = source;
    EXPECT_EQ(Run(Quote(SaveJob(self, "self.vdp")) + " -encode -close"), 1);
    EXPECT_NE(Stderr().find("is the same file as"), std::string::npos) << Stderr();
    EXPECT_EQ(fs::file_size(source), before);

    // Neither a project nor a batch list: exit code 1 and no message.
    WriteWholeFile(dir_.File("junk.vdp"), "junk");
    EXPECT_EQ(Run(Quote(dir_.File("junk.vdp")) + " -close"), 1);
    EXPECT_EQ(Run("-close"), 0);
}

TEST_F(ProgramTest, InterruptMidEncodeFinishesTheFileAndExitsOne) {
    TMPEGEncodeJob job;
    const std::string output = dir_.File("long.mpg");
    SetUpJob(job, MakeSource(dir_.Path(), 720, 480, 30), output);
    const std::string project = SaveJob(job, "long.vdp");
    TSpawnedProcess process;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Through a shell that becomes the program, so that its standard error is kept.
    ASSERT_TRUE(process.Start("/bin/sh", {"-c", "exec ./vidrune " + Quote(project) + " -encode -close 2>stderr.txt"},
                              dir_.Path()));
    // Interrupt once the output has begun to grow: the encode is then well under way.
    for (int i = 0; i < 600 && process.Wait(50) == WAIT_TIMEOUT; ++i) {
        std::error_code ec;
        if (fs::file_size(output, ec) > 200000 && !ec) break;
    }
    ASSERT_EQ(process.Wait(0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the encode ended before the interrupt";
    kill(process.Pid(), SIGINT);
    ASSERT_EQ(process.Wait(60000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(process.ExitCode(), 1u);
    // The stopped stream is complete: it decodes to its end without an error.
    EXPECT_EQ(Shell("ffmpeg -nostdin -v error -xerror -i " + Quote(output) + " -f null -"), 0);
    EXPECT_LT(fs::file_size(output), 30u * 6000000 / 8);
    // The stop is the signal's, and the message names what was kept; nobody was asked.
    const std::string errors = Stderr();
    EXPECT_NE(errors.find("Stopped by a signal: the partial output is finished and kept: " + output),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("Abort encoding ?"), std::string::npos) << errors;
    EXPECT_EQ(errors.find('\r'), std::string::npos);
}

TEST_F(ProgramTest, SettingsErrorsLeaveExistingOutputsAndLogsAsTheyWere) {
    const std::string source = MakeSource(dir_.Path(), 352, 240, 0.5);
    WriteSettings("[Option]\nSaveEncodeLog=1\nSaveEncodeLog_AppendMode=0\n");
    const struct {
        const char* name;
        std::function<void(TMPEGEncodeJob&)> spoil;
        const char* output;  // the file a successful run would replace
        const char* log;     // its log, or empty
        const char* message;
    } cases[] = {
        {"mpeg width", [](TMPEGEncodeJob& j) { j.MPEG().Video().Width = 7200; }, "keep.mpg", "keep.log", ""},
        {"mpeg layer III",
         [](TMPEGEncodeJob& j) { j.MPEG().Audio().StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer3; },
         "keep.mpg", "keep.log", "Layer III is not supported"},
        {"avi format",
         [this](TMPEGEncodeJob& j) {
             j.OutputFileType = MPEGEncodeJob_OutputFileType_AVI;
             j.OutputConfig_AVI.OutputFileName = dir_.File("keep.avi");
             j.OutputConfig_AVI.EnableVideo = true;
             j.OutputConfig_AVI.EnableAudio = true;
             j.OutputConfig_AVI.AudioFormat = {0x77, 0x77, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0, 0, 0};
         },
         "keep.avi", "", ""},
        {"wave format",
         [this](TMPEGEncodeJob& j) {
             j.OutputFileType = MPEGEncodeJob_OutputFileType_WAVE;
             j.OutputConfig_Wave.OutputFileName = dir_.File("keep.wav");
             j.OutputConfig_Wave.Format = {0x77, 0x77, 2, 0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0, 0, 0};
         },
         "keep.wav", "", ""},
        {"images without video",
         [this](TMPEGEncodeJob& j) {
             j.OutputFileType = MPEGEncodeJob_OutputFileType_Graphic;
             j.OutputConfig_Graphic.OutputFileName = dir_.File("keep.bmp");
             j.SourceList[0].Video.SourceFileName = dir_.File("tone.wav");
         },
         "keep-0000000.bmp", "", ""},
    };
    ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=duration=1 " + Quote(dir_.File("tone.wav"))),
              0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string kept = "bytes of an earlier run\n";
        WriteWholeFile(dir_.File(c.output), kept);
        WriteWholeFile(dir_.File("keep.log"), kept);
        TMPEGEncodeJob job;
        SetUpJob(job, source, dir_.File("keep.mpg"));
        job.MPEG().Video().Width = 352;
        job.MPEG().Video().Height = 240;
        c.spoil(job);
        EXPECT_EQ(RunLimited(Quote(SaveJob(job, "spoilt.vdp")) + " -encode -close"), 1) << Stderr();
        EXPECT_NE(Stderr().find(c.message), std::string::npos) << Stderr();
        EXPECT_EQ(Stderr().find('\r'), std::string::npos);
        EXPECT_EQ(ReadWholeFile(dir_.File(c.output)), kept);
        EXPECT_EQ(ReadWholeFile(dir_.File("keep.log")), kept);
    }
}

// Frames of the first video stream and samples of the first audio stream, as ffprobe counts them.
struct TStreamCounts {
    int64_t Frames = -1, Samples = -1;
};

TStreamCounts CountStreams(const std::string& file, const std::string& scratch) {
    TStreamCounts counts;
    Shell("ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " +
          Quote(file) + " > " + Quote(scratch));
    std::ifstream(scratch) >> counts.Frames;
    // A WAVE file's stream states its sample count; other files are summed packet by packet.
    if (fs::path(file).extension() == ".wav")
        Shell("ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 " + Quote(file) +
              " > " + Quote(scratch));
    else
        Shell("ffprobe -v error -select_streams a:0 -show_entries packet=duration_ts -of csv=p=0 " + Quote(file) +
              " | awk '{s += $1} END {print s + 0}' > " + Quote(scratch));
    std::ifstream(scratch) >> counts.Samples;
    return counts;
}

// The PSNR (average, dB) of a video against a reference, as ffmpeg's filter measures it.
double MeasurePSNR(const std::string& video, const std::string& reference, const std::string& scratch) {
    Shell("ffmpeg -nostdin -hide_banner -i " + Quote(video) + " -i " + Quote(reference) +
          " -lavfi '[0:v][1:v]psnr' -f null - 2>&1 | sed -n 's/.*average:\\([0-9.inf]*\\).*/\\1/p' > " +
          Quote(scratch));
    std::string text;
    std::ifstream(scratch) >> text;
    if (text == "inf") return 100;
    return text.empty() ? 0 : std::stod(text);
}

TEST_F(ProgramTest, SourcesCutShortFailNamingTheSourceAndKeepTheirFinishedPart) {
    // A failure on the read-ahead thread wins over the frames it had queued, so how much of the
    // finished part reaches the output depends on how far reading ran ahead of coding: a queue
    // of one frame keeps that to a few frames on any machine.
    WriteSettings("[CPUOption]\nMultithread.FetchSize=1\n");
    // 60 frames and 2 s of sound, the container stating its length at its start.
    // Matroska puts the pictures after the sound coder's delay: the first is shown from frame 1,
    // and held at frame 0.
    const struct {
        const char* name;
        const char* options;
        int frames;  // coded from the whole file
    } kinds[] = {{"clip.mp4", "-c:v mpeg4 -q:v 3 -c:a aac -movflags +faststart", 60},
                 {"clip.mkv", "-c:v mpeg4 -q:v 3 -c:a aac", 61}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string whole = dir_.File(k.name);
        ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=352x240:rate=30000/1001 "
                        "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 2.002 " + std::string(k.options) +
                        " " + Quote(whole)),
                  0);
        const std::string half = dir_.File(std::string("half-") + k.name);
        fs::copy_file(whole, half, fs::copy_options::overwrite_existing);
        fs::resize_file(half, fs::file_size(whole) / 2);
        for (const bool cut : {false, true}) {
            SCOPED_TRACE(cut ? "half" : "whole");
            TMPEGEncodeJob job;
            const std::string output = dir_.File(std::string(cut ? "half-" : "whole-") + k.name + ".mpg");
            SetUpJob(job, cut ? half : whole, output);
            job.MPEG().Video().Width = 352;
            job.MPEG().Video().Height = 240;
            const int code = RunLimited(Quote(SaveJob(job, "cut.vdp")) + " -encode -close");
            const TStreamCounts counts = CountStreams(output, dir_.File("count.txt"));
            EXPECT_EQ(Shell("ffmpeg -nostdin -v error -xerror -i " + Quote(output) + " -f null -"), 0);
            if (!cut) {
                EXPECT_EQ(code, 0) << Stderr();
                EXPECT_EQ(counts.Frames, k.frames);
                EXPECT_EQ(Stderr(), "");
                continue;
            }
            EXPECT_EQ(code, 1);
            EXPECT_NE(Stderr().find("The source \"" + half + "\" ends before its stated length"), std::string::npos)
                << Stderr();
            EXPECT_NE(Stderr().find("could not be read"), std::string::npos);
            EXPECT_NE(Stderr().find("The partial output is kept: " + output), std::string::npos) << Stderr();
            EXPECT_GT(counts.Frames, 10);
            EXPECT_LT(counts.Frames, 50);
        }
    }
}

// A numbered picture missing from the middle of a sequence (picture 4 of 1-20) is a frame that
// cannot be read, black; the pictures after it stay in the source.
TEST_F(ProgramTest, APictureMissingFromASequenceKeepsThePicturesAfterIt) {
    ASSERT_EQ(
        Shell("cd " + Quote(dir_.Path()) +
              " && ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=352x240:rate=30 -frames:v 20 "
              "-start_number 1 g%04d.bmp && rm g0004.bmp"),
        0);
    WriteWholeFile(dir_.File("sequence.vdp"),
                   "object TMPEGEncodeJobFile\n"
                   "  Job.MPEG.Video.Width = 352\n"
                   "  Job.MPEG.Video.Height = 240\n"
                   "  Job.SourceList = <\n"
                   "    item\n"
                   "      Video.SourceFileName = 'g0001.bmp'\n"
                   "    end>\n"
                   "  Job.OutputFileName = './sequence.mpg'\n"
                   "end\n");
    ASSERT_EQ(Run("sequence.vdp -encode -close"), 0) << Stderr();
    EXPECT_EQ(CountStreams(dir_.File("sequence.mpg"), dir_.File("count.txt")).Frames, 20);
    const std::string luma = dir_.File("luma.txt");
    Shell("ffmpeg -nostdin -v error -i " + Quote(dir_.File("sequence.mpg")) +
          " -vf signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=" + Quote(luma) +
          " -f null -");
    std::ifstream in(luma);
    std::vector<double> average;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("lavfi.signalstats.YAVG=", 0) == 0)
            average.push_back(std::stod(line.substr(23)));
    ASSERT_EQ(average.size(), 20u);
    EXPECT_LT(average[3], 20);
    for (const size_t f : {size_t(2), size_t(4), size_t(19)})
        EXPECT_GT(average[f], 60) << "frame " << f;
}

TEST_F(ProgramTest, ElementaryStreamsOfTheProgramOpenAsSources) {
    // The program's own elementary outputs: MPEG-2 video, layer II and AC-3.
    const std::string source = MakeSource(dir_.Path(), 352, 240, 2);
    TMPEGEncodeJob es;
    SetUpJob(es, source, dir_.File("es.mpg"));
    es.MPEG().Video().Width = 352;
    es.MPEG().Video().Height = 240;
    es.MPEG().OutputStreamType = MPEG_OutputStreamType_VideoAudio;
    ASSERT_EQ(Run(Quote(SaveJob(es, "es.vdp")) + " -encode -close"), 0) << Stderr();
    es.MPEG().OutputStreamType = MPEG_OutputStreamType_AudioOnly;
    es.MPEG().Audio().StreamType = MPEGAudioEncoder_StreamType_Dolby_AC3;
    es.MPEG().Audio().BitRate = 192000;
    es.OutputFileName = dir_.File("es.ac3");
    ASSERT_EQ(Run(Quote(SaveJob(es, "ac3.vdp")) + " -encode -close"), 0) << Stderr();

    // Video: every frame, matching the stream it came from.
    const std::string m2v = dir_.File("es.m2v");
    TMPEGEncodeJob video;
    SetUpJob(video, m2v, dir_.File("unused.mpg"));
    video.SourceList[0].Audio.SourceFileName.clear();
    video.SourceList[0].Video.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_FullScreen;
    video.MPEG().Video().Width = 352;
    video.MPEG().Video().Height = 240;
    video.OutputFileType = MPEGEncodeJob_OutputFileType_AVI;
    video.OutputConfig_AVI.OutputFileName = dir_.File("from-m2v.avi");
    video.OutputConfig_AVI.EnableVideo = true;
    video.OutputConfig_AVI.EnableAudio = false;
    ASSERT_EQ(Run(Quote(SaveJob(video, "m2v.vdp")) + " -encode -close"), 0) << Stderr();
    // The elementary stream has no start time: its first picture is its frame 0 all the same.
    EXPECT_EQ(CountStreams(video.OutputConfig_AVI.OutputFileName, dir_.File("count.txt")).Frames,
              CountStreams(m2v, dir_.File("count.txt")).Frames);
    // Above a picture off by a frame or boxed in (under 18 dB); the RGB output and the YUV stream
    // are compared through two different conversions.
    EXPECT_GT(MeasurePSNR(video.OutputConfig_AVI.OutputFileName, m2v, dir_.File("psnr.txt")), 24);

    // Sound: every sample of each stream, as ffmpeg decodes it.
    for (const char* name : {"es.mp2", "es.ac3"}) {
        SCOPED_TRACE(name);
        const std::string audio = dir_.File(name);
        TMPEGEncodeJob wave;
        SetUpJob(wave, m2v, dir_.File("unused.mpg"));
        wave.SourceList[0].Audio.SourceFileName = audio;
        wave.OutputFileType = MPEGEncodeJob_OutputFileType_WAVE;
        wave.OutputConfig_Wave.OutputFileName = dir_.File(std::string(name) + ".wav");
        ASSERT_EQ(Run(Quote(SaveJob(wave, "wave.vdp")) + " -encode -close"), 0) << Stderr();
        const std::string decoded = dir_.File(std::string(name) + ".ref.wav");
        ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -i " + Quote(audio) + " -ac 2 " + Quote(decoded)), 0);
        const int64_t got = CountStreams(wave.OutputConfig_Wave.OutputFileName, dir_.File("count.txt")).Samples;
        const int64_t expected = CountStreams(decoded, dir_.File("count.txt")).Samples;
        // The output holds the samples up to its last frame: 60 frames at 29.97 fps.
        EXPECT_EQ(got, std::min<int64_t>(expected, 96096));
        EXPECT_GT(got, 90000);
    }
}

// The level in dB of one channel of a decoded file, in a narrow band around a frequency, as
// ffmpeg measures it; 0 when the measure cannot be read.
double BandLevelDb(const std::string& file, int channel, int hz, const std::string& report) {
    const std::string band = "bandpass=f=" + std::to_string(hz) + ":width_type=h:w=20";
    const std::string command = "ffmpeg -nostdin -hide_banner -i " + Quote(file) + " -af 'pan=mono|c0=c" +
                                std::to_string(channel) + "," + band + "," + band +
                                ",astats=measure_overall=RMS_level:measure_perchannel=none' -f null - 2>" +
                                Quote(report);
    if (Shell(command) != 0) return 0;
    const std::string text = ReadWholeFile(report);
    const size_t at = text.rfind("RMS level dB:");
    return at == std::string::npos ? 0 : std::stod(text.substr(at + std::strlen("RMS level dB:")));
}

TEST_F(ProgramTest, DualChannelAC3KeepsTheTwoProgrammesApart) {
    // Two programmes of close tones: a joint coding of the two channels (coupling) would give
    // each channel the other's tone at nearly its own level.
    const std::string source = dir_.File("dual.avi");
    ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=352x240:rate=30000/1001:duration=2"
                    " -f lavfi -i 'aevalsrc=0.5*sin(2*PI*6000*t)|0.5*sin(2*PI*6100*t):s=48000:d=2'"
                    " -c:v mjpeg -q:v 3 -c:a pcm_s16le " + Quote(source)),
              0);
    for (const int32_t bitRate : {128000, 160000, 192000}) {
        SCOPED_TRACE(bitRate);
        TMPEGEncodeJob job;
        SetUpJob(job, source, dir_.File("dual.ac3"));
        job.MPEG().OutputStreamType = MPEG_OutputStreamType_AudioOnly;
        job.MPEG().Audio().StreamType = MPEGAudioEncoder_StreamType_Dolby_AC3;
        job.MPEG().Audio().ChannelMode = 2;
        job.MPEG().Audio().BitRate = bitRate;
        ASSERT_EQ(Run(Quote(SaveJob(job, "dual.vdp")) + " -encode -close"), 0) << Stderr();
        const std::string ac3 = dir_.File("dual.ac3");
        ASSERT_EQ(Shell("test \"$(ffprobe -v error -show_entries stream=codec_name,channels -of csv=p=0 " +
                        Quote(ac3) + ")\" = ac3,2"),
                  0);
        const std::string report = dir_.File("level.txt");
        // Each channel decoded alone: its own tone near full level, the other's far below it.
        EXPECT_GT(BandLevelDb(ac3, 0, 6000, report), -15);
        EXPECT_LT(BandLevelDb(ac3, 0, 6100, report), -35);
        EXPECT_GT(BandLevelDb(ac3, 1, 6100, report), -15);
        EXPECT_LT(BandLevelDb(ac3, 1, 6000, report), -35);
    }
}

TEST_F(ProgramTest, FirstPictureIsDecodedAtTheInitialVBVFullness) {
    // A VideoCD-size CBR stream (1,150,000 bit/s, 40,960-byte buffer, 87.5 % initially full):
    // the first picture is decoded when the buffer holds the initial fullness, so its vbv_delay
    // is that fullness less the headers in front of the picture, at the stream's rate; one
    // picture period of arrivals more (about 3,000 ticks) was written before.
    TMPEGEncodeJob job;
    SetUpJob(job, MakeSource(dir_.Path(), 352, 240, 1), dir_.File("vbv.m1v"));
    job.MPEG().OutputStreamType = MPEG_OutputStreamType_VideoOnly;
    job.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG1;
    job.MPEG().Video().Width = 352;
    job.MPEG().Video().Height = 240;
    job.MPEG().Video().FrameRate = 4;
    job.MPEG().Video().VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive;
    job.MPEG().Video().RateControlMode = MPEGVideoEncoder_RateControlMode_CBR;
    job.MPEG().Video().CBR_BitRate = 1150000;
    job.MPEG().Video().VBVBufferSize = 40960;
    job.SourceList[0].Audio.SourceFileName.clear();
    job.OutputFileName = dir_.File("vbv.m1v");
    ASSERT_EQ(Run(Quote(SaveJob(job, "vbv.vdp")) + " -encode -close"), 0) << Stderr();
    std::ifstream in(job.OutputFileName, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t picture = s.find(std::string("\0\0\1\0", 4));
    ASSERT_NE(picture, std::string::npos);
    ASSERT_LT(picture + 8, s.size());
    uint32_t word = 0;
    for (int i = 4; i < 8; ++i) word = word << 8 | uint8_t(s[picture + i]);
    const int delay = int((word >> 3) & 0xFFFF);  // after temporal_reference (10), type (3)
    const double fullness = std::floor(40960 * 0.875) - double(picture);
    EXPECT_NEAR(delay, fullness * 8 / 1150000 * 90000, 1.0) << "headers of " << picture << " bytes";
    // Decoders read the stream.
    EXPECT_EQ(CommandOutput("ffmpeg -nostdin -v error -i " + Quote(job.OutputFileName) + " -f null - 2>&1"), "");
}

TEST_F(ProgramTest, UnattendedRunsReportOnePlainLineEach) {
    TMPEGEncodeJob job;
    const std::string output = dir_.File("sum.mpg");
    SetUpJob(job, MakeSource(dir_.Path(), 352, 240, 1), output);
    job.MPEG().Video().Width = 352;
    job.MPEG().Video().Height = 240;
    ASSERT_EQ(RunLimited(Quote(SaveJob(job, "sum.vdp")) + " -encode -close"), 0) << Stderr();
    EXPECT_EQ(Stderr(), "");
    const std::string summary = Stdout();
    EXPECT_EQ(summary.rfind("Encoded " + output + ": 30 frames in ", 0), 0u) << summary;
    EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 1) << summary;

    // A failed run: its message alone, no summary.
    job.MPEG().Audio().StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer3;
    EXPECT_EQ(RunLimited(Quote(SaveJob(job, "mp3.vdp")) + " -encode -close"), 1);
    EXPECT_EQ(Stderr(), "Vidrune: Layer III is not supported. Use external encoder.\n");
    EXPECT_EQ(Stdout(), "");

    // The comment box's lines, written with carriage returns, reach the terminal as lines.
    ASSERT_EQ(RunLimited("-comment " + Quote(output)), 0);
    const std::string comment = Stdout();
    EXPECT_EQ(comment.find('\r'), std::string::npos);
    EXPECT_NE(comment.find(")\n\n---"), std::string::npos) << comment;
}

TEST_F(ProgramTest, OnATerminalTheProgressLineIsRewrittenAndEndedBeforeTheSummary) {
    if (!HaveTool("script")) GTEST_SKIP() << "script (util-linux) is not installed";
    TMPEGEncodeJob job;
    const std::string output = dir_.File("tty.mpg");
    SetUpJob(job, MakeSource(dir_.Path(), 352, 240, 1), output);
    job.MPEG().Video().Width = 352;
    job.MPEG().Video().Height = 240;
    const std::string project = SaveJob(job, "tty.vdp");
    // Standard error on a terminal of its own, standard output to a file.
    const std::string inner = "cd " + Quote(dir_.Path()) + " && env -u DISPLAY -u WAYLAND_DISPLAY timeout -s KILL 60 "
                              "./vidrune " + Quote(project) + " -encode -close >stdout.txt";
    ASSERT_EQ(Shell("script -qec " + Quote(inner) + " /dev/null > " + Quote(dir_.File("tty.txt"))), 0);
    const std::string terminal = ReadWholeFile(dir_.File("tty.txt"));
    EXPECT_EQ(terminal.rfind("\r", 0), 0u) << terminal;
    EXPECT_NE(terminal.find("/30  elapsed 00:00:"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("remaining 00:00:"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find('%'), std::string::npos) << terminal;
    // The line is ended once: the terminal's output ends with a line break (the terminal's own
    // CR LF), and nothing but the progress came before it.
    ASSERT_GE(terminal.size(), 2u);
    EXPECT_EQ(terminal.substr(terminal.size() - 2), "\r\n") << terminal;
    EXPECT_EQ(Stdout().rfind("Encoded " + output + ": 30 frames in ", 0), 0u) << Stdout();
}

TEST_F(ProgramTest, DemoEncodesOnAFreshServerWithOnlyItsOwnLines) {
    const std::string source = MakeSource(dir_.Path(), 720, 480, 1);
    fs::copy_file(source, dir_.File("demo-source.avi"));
    fs::copy_file(std::string(VR_TEST_DATA_DIR) + "/../../examples/demo.vdp", dir_.File("demo.vdp"));
    // As on a machine where nobody logged in: no runtime folder either.
    const std::string command = "cd " + Quote(dir_.Path()) +
                                " && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u QT_LOGGING_RULES "
                                "timeout -s KILL 120 ./vidrune demo.vdp -encode -close >stdout.txt 2>stderr.txt";
    ASSERT_EQ(Shell(command), 0) << Stderr();
    EXPECT_EQ(Stderr(), "");
    EXPECT_EQ(Stdout().rfind("Encoded ./demo.mpg: 30 frames in ", 0), 0u) << Stdout();
}

TEST_F(ProgramTest, BatchCloseRunsEveryItemAndExitsOneWhenOneFailed) {
    if (!HaveTool("soxi")) GTEST_SKIP() << "sox is not installed";
    const std::string source = MakeSource(dir_.Path(), 352, 240, 0.5);
    TBatchEncodeList list;
    for (int i = 0; i < 3; ++i) {
        TMPEGEncodeJob job;
        SetUpJob(job, i == 1 ? dir_.File("missing.avi") : source, dir_.File("unused.mpg"));
        job.OutputFileType = MPEGEncodeJob_OutputFileType_WAVE;
        job.OutputConfig_Wave.OutputFileName = dir_.File("item" + std::to_string(i) + ".wav");
        list.Add().SetJob(job);
    }
    list.SaveToFile(dir_.File("list.vbq"));
    EXPECT_EQ(Run(Quote(dir_.File("list.vbq")) + " -batch -close"), 1);
    EXPECT_TRUE(fs::exists(dir_.File("item0.wav")));
    EXPECT_FALSE(fs::exists(dir_.File("item1.wav")));
    EXPECT_TRUE(fs::exists(dir_.File("item2.wav")));
    const std::string log = Stdout();
    EXPECT_NE(log.find("Result of batch encode"), std::string::npos) << log;
    const size_t first = log.find("  Result: Succeeded");
    ASSERT_NE(first, std::string::npos) << log;
    const size_t second = log.find("  Result: ", first + 1);
    const std::string failure = log.substr(second, log.find('\n', second) - second);
    EXPECT_NE(failure.find("missing.avi"), std::string::npos) << failure;
    EXPECT_NE(log.find("  Result: Succeeded", second + 1), std::string::npos) << log;
    EXPECT_EQ(log.rfind(std::string(61, '-') + "\n"), log.size() - 62);

    // Every item succeeded: exit code 0, and the items already encoded are not run again.
    TBatchEncodeList good;
    TMPEGEncodeJob job;
    SetUpJob(job, source, dir_.File("unused.mpg"));
    job.OutputFileType = MPEGEncodeJob_OutputFileType_WAVE;
    job.OutputConfig_Wave.OutputFileName = dir_.File("good.wav");
    good.Add().SetJob(job);
    good.SaveToFile(dir_.File("good.vbq"));
    EXPECT_EQ(Run(Quote(dir_.File("good.vbq")) + " -batch -close"), 0) << Stderr();
    EXPECT_TRUE(fs::exists(dir_.File("good.wav")));
}

// The projects of examples/, each run as a user runs it: copied beside a source of the size and
// rate it names (made by ffmpeg, one second long) and encoded headless; every output is then read
// by the outside program that fits its kind.
struct ExampleCase {
    const char* project;
    const char* check;  // shell commands run in the folder after the encode; each must exit 0
};

void PrintTo(const ExampleCase& c, std::ostream* out) { *out << c.project; }

class ExampleProjectTest : public ProgramTest, public testing::WithParamInterface<ExampleCase> {
  protected:
    // The sources the examples name: SYSTEM-WxH.avi at the rate of its television system, with
    // sound unless the name ends in -silent.avi.
    void MakeExampleSource(const std::string& name) {
        const size_t dash = name.find('-');
        const size_t x = name.find('x', dash);
        const bool silent = name.find("-silent.") != std::string::npos;
        const size_t end = silent ? name.find("-silent.") : name.rfind('.');
        const std::string size = name.substr(dash + 1, end - dash - 1);
        const std::string system = name.substr(0, dash);
        const std::string rate = system == "pal" ? "25" : system == "film" ? "24000/1001" : "30000/1001";
        ASSERT_NE(x, std::string::npos) << name;
        const std::string command =
            "cd " + Quote(dir_.Path()) + " && ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" +
            size + ":rate=" + rate + ":duration=1" +
            (silent ? std::string(" -c:v mjpeg -q:v 3 ")
                    : std::string(" -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1"
                                  " -c:v mjpeg -q:v 3 -c:a pcm_s16le -ac 2 ")) +
            Quote(name);
        ASSERT_EQ(Shell(command), 0) << command;
    }
};

TEST_P(ExampleProjectTest, EncodesAndPassesItsOutsideCheck) {
    const ExampleCase& c = GetParam();
    for (const char* tool : {"vcdimager", "mpeg2dec", "mpg123", "ffprobe", "soxi"})
        if (std::strstr(c.check, tool) && !HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    const std::string text = ReadWholeFile(std::string(VR_TEST_DATA_DIR) + "/../../examples/" + c.project);
    WriteWholeFile(dir_.File(c.project), text);
    // Every source the project names is made once.
    for (size_t at = text.find("SourceFileName = '"); at != std::string::npos;
         at = text.find("SourceFileName = '", at + 1)) {
        const size_t begin = at + std::strlen("SourceFileName = '");
        const std::string name = text.substr(begin, text.find('\'', begin) - begin);
        if (!fs::exists(dir_.File(name))) MakeExampleSource(name);
    }
    const bool batch = fs::path(c.project).extension() == ".vbq";
    ASSERT_EQ(Run(Quote(c.project) + (batch ? " -batch -close" : " -encode -close")), 0) << Stderr();
    const std::string check = "cd " + Quote(dir_.Path()) + " && " + c.check;
    EXPECT_EQ(Shell(check), 0) << check;
}

#define VR_XERROR(file) "ffmpeg -nostdin -v error -xerror -i " file " -f null - && "
#define VR_VCD(kind, file) "vcdimager -t " kind " -c image.cue -b image.bin " file " >/dev/null 2>&1 && "
#define VR_FRAMES(file, n) \
    "test \"$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 " file \
    ")\" = " #n " && "

INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleProjectTest,
    testing::Values(
        ExampleCase{"videocd-ntsc.vdp", VR_XERROR("videocd-ntsc.mpg") VR_VCD("vcd2", "videocd-ntsc.mpg") "true"},
        ExampleCase{"videocd-pal.vdp", VR_XERROR("videocd-pal.mpg") VR_VCD("vcd2", "videocd-pal.mpg") "true"},
        ExampleCase{"supervideocd-ntsc.vdp",
                    VR_XERROR("supervideocd-ntsc.mpg") VR_VCD("svcd", "supervideocd-ntsc.mpg") "true"},
        ExampleCase{"dvd-ntsc.vdp", VR_XERROR("dvd-ntsc.mpg") "mpeg2dec -s -o null dvd-ntsc.mpg >/dev/null 2>&1"},
        ExampleCase{"dvd-pal.vdp", VR_XERROR("dvd-pal.mpg") "mpeg2dec -s -o null dvd-pal.mpg >/dev/null 2>&1"},
        // 24 film pictures, shown at 29.97 by the repeat flags of 3:2 pull-down.
        ExampleCase{"dvd-ntsc-film.vdp",
                    VR_XERROR("dvd-ntsc-film.mpg") "mpeg2dec -s -o null dvd-ntsc-film.mpg >/dev/null 2>&1 && "
                    "test \"$(ffprobe -v error -select_streams v -show_entries frame=repeat_pict -of csv=p=0 "
                    "dvd-ntsc-film.mpg | grep -c 1)\" -ge 10"},
        // Pictures alone, from a source without sound: one video stream and nothing else.
        ExampleCase{"video-only.vdp", VR_XERROR("video-only.mpg")
                    "test \"$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                    "-of default=nw=1:nk=1 video-only.mpg)\" = 30 && "
                    "test \"$(ffprobe -v error -show_entries format=nb_streams -of csv=p=0 video-only.mpg)\" = 1"},
        ExampleCase{"mpeg1-system.vdp", VR_XERROR("mpeg1-system.mpg") VR_FRAMES("mpeg1-system.mpg", 30) "true"},
        ExampleCase{"elementary-video-audio.vdp",
                    "mpeg2dec -o null elementary-video-audio.m2v >/dev/null 2>&1 && "
                    "mpg123 -q -t elementary-video-audio.mp2 && test ! -e elementary-video-audio.mpg"},
        ExampleCase{"avi.vdp", VR_FRAMES("avi.avi", 30) "ffprobe -v error -i avi.avi -show_streams | grep -q pcm_s16le"},
        // 30 frames at 30000/1001 frames/s: Trunc(30 x 1001 / 30000 x 48000) = 48048 samples.
        ExampleCase{"wave.vdp", "test \"$(soxi -s wave.wav)\" = 48048 && test \"$(soxi -r wave.wav)\" = 48000"},
        ExampleCase{"numbered-images.vdp",
                    "test \"$(ffprobe -v error -f image2 -i numbered-images-%07d.ppm -show_entries "
                    "stream=codec_name,width,height -of csv=p=0)\" = ppm,352,240 && "
                    "test -e numbered-images-0000029.ppm && test ! -e numbered-images-0000030.ppm"},
        ExampleCase{"batch.vbq", VR_XERROR("batch-videocd.mpg") VR_VCD("vcd2", "batch-videocd.mpg")
                                     "test \"$(soxi -s batch-wave.wav)\" = 48048"}));


// A picture as a phone stores it: coded 320x180, shown turned by its display matrix. Grey, with
// a white band along the coded right edge and a black block in the coded top-right corner;
// turned a quarter counter-clockwise (what a matrix of rotation 90 asks for) the band is along
// the top of the shown 180x320 picture and the block in its top-left corner.
std::string MakeRotatedSource(const std::string& folder, int rotation) {
    const std::string plain = folder + "/upright-coded.mp4";
    const std::string name = folder + "/rotated-" + std::to_string(rotation) + ".mp4";
    // Lossless, so that the decoded pictures are the drawn ones whatever the coder's version.
    if (!fs::exists(plain)) {
        EXPECT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                        "\"color=gray:size=320x180:rate=25:duration=0.4,"
                        "drawbox=x=296:y=0:w=24:h=180:color=white:t=fill,"
                        "drawbox=x=260:y=0:w=60:h=50:color=black:t=fill\" "
                        "-c:v libx264 -qp 0 -pix_fmt yuv420p " + Quote(plain)),
                  0);
    }
    if (rotation == 0) return plain;
    EXPECT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -i " + Quote(plain) + " -c copy -metadata:s:v:0 rotate=" +
                    std::to_string(rotation) + " " + Quote(name)),
              0);
    return name;
}

// Mean luma of a rectangle of one grey picture.
double MeanLuma(const std::string& gray, int width, int x0, int y0, int w, int h) {
    double sum = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) sum += uint8_t(gray[size_t(y) * width + x]);
    return sum / (w * h);
}

TEST_F(ProgramTest, RotatedSourcesAreEncodedAsTheyAreShown) {
    const int width = 352, height = 240;
    const struct {
        int rotation;
        // Where the program must put the band, the block and plain grey: rectangles of the
        // output picture.
        int bandX, bandY, bandW, bandH;
        int blockX, blockY, blockW, blockH;
        int greyX, greyY, greyW, greyH;
    } cases[] = {
        // Upright: 352x198 in the middle, the band along its right edge, the block at top right.
        {0, 330, 80, 16, 120, 290, 40, 25, 20, 100, 100, 60, 60},
        // Shown 180x320 in a 352x240 box: 135x240 in the middle, the band along its top, the
        // block at its top left (at the top right it would be mirrored).
        {90, 140, 2, 70, 10, 114, 24, 25, 15, 140, 200, 70, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("rotation " + std::to_string(c.rotation));
        const std::string source = MakeRotatedSource(dir_.Path(), c.rotation);
        TMPEGEncodeJob job;
        SetUpJob(job, source, dir_.File("unused.mpg"));
        job.MPEG().Video().Width = width;
        job.MPEG().Video().Height = height;
        job.SourceList[0].Audio.SourceFileName.clear();
        job.OutputFileType = MPEGEncodeJob_OutputFileType_AVI;
        job.OutputConfig_AVI.OutputFileName = dir_.File("turned-" + std::to_string(c.rotation) + ".avi");
        job.OutputConfig_AVI.EnableVideo = true;
        job.OutputConfig_AVI.EnableAudio = false;
        ASSERT_EQ(Run(Quote(SaveJob(job, "turned.vdp")) + " -encode -close"), 0) << Stderr();
        const std::string& avi = job.OutputConfig_AVI.OutputFileName;
        EXPECT_EQ(Shell("ffmpeg -nostdin -v error -xerror -i " + Quote(avi) + " -f null -"), 0);
        const std::string gray = CommandOutput("ffmpeg -nostdin -loglevel error -i " + Quote(avi) +
                                               " -frames:v 1 -f rawvideo -pix_fmt gray -");
        ASSERT_EQ(gray.size(), size_t(width) * height);
        EXPECT_GT(MeanLuma(gray, width, c.bandX, c.bandY, c.bandW, c.bandH), 200);
        EXPECT_LT(MeanLuma(gray, width, c.blockX, c.blockY, c.blockW, c.blockH), 40);
        EXPECT_LT(std::abs(MeanLuma(gray, width, c.greyX, c.greyY, c.greyW, c.greyH) - 128), 20);
        if (c.rotation == 0) {
            // A source without a turn is read as it always was: these are the pictures of the
            // reader before rotation was read.
            EXPECT_EQ(CommandOutput("ffmpeg -nostdin -loglevel error -i " + Quote(avi) + " -map 0:v -f md5 -"),
                      "MD5=f54ac35b37b2657c457188d76beb9988\n");
        }
    }
}

// What a file with one video and one sound stream states of itself, as ffprobe reads it: its
// pictures counted, where each stream starts, and how long it is.
struct TStatedFile {
    int64_t Frames = 0;
    double VideoStart = 0, AudioSeconds = 0, Start = 0, Seconds = 0;
};

TStatedFile StateOf(const std::string& file) {
    std::map<std::string, std::string> v;
    std::istringstream lines(CommandOutput(
        "ffprobe -v error -count_frames -show_entries stream=codec_type,start_time,duration,nb_read_frames:"
        "stream_tags=DURATION:format=start_time,duration -of flat " + Quote(file)));
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find("=\"");
        if (eq != std::string::npos) v[line.substr(0, eq)] = line.substr(eq + 2, line.size() - eq - 3);
    }
    const auto number = [&](const std::string& key) { return v.count(key) && v[key] != "N/A" ? std::stod(v[key]) : -1; };
    const std::string video = v["streams.stream.0.codec_type"] == "video" ? "streams.stream.0." : "streams.stream.1.";
    const std::string audio = video == "streams.stream.0." ? "streams.stream.1." : "streams.stream.0.";
    TStatedFile f;
    f.Frames = int64_t(number(video + "nb_read_frames"));
    f.Start = number("format.start_time");
    f.Seconds = number("format.duration");
    f.VideoStart = number(video + "start_time") - f.Start;
    // The sound's length: its own, else its track's DURATION tag (an end on the file's clock),
    // else the container's.
    f.AudioSeconds = number(audio + "duration");
    if (f.AudioSeconds < 0 && v.count(audio + "tags.DURATION")) {
        const std::string tag = v[audio + "tags.DURATION"];
        f.AudioSeconds = std::stod(tag.substr(0, 2)) * 3600 + std::stod(tag.substr(3, 2)) * 60 +
                         std::stod(tag.substr(6)) - f.Start;
    }
    if (f.AudioSeconds < 0) f.AudioSeconds = f.Seconds;
    return f;
}

// Streams of a little unequal length, as most files from the web have them, against files cut
// short. 60 pictures at 30000/1001 frames/s, each carrying its own number in eight blocks across
// the top, and a tone 0.5 s longer or shorter. Matroska keeps no length per stream in its header;
// its muxers write one in a tag per track, and a file from a muxer that writes none ("untagged",
// the tags renamed here) has only the container's length, which the longer stream reaches. Half
// of a file (its header stating the whole length) must still fail as cut short.
TEST_F(ProgramTest, StreamsOfUnequalLengthEncodeWholeAndCutFilesFail) {
    WriteSettings("[CPUOption]\nMultithread.FetchSize=1\n");
    const int width = 352, height = 240, blocks = 8, block = width / blocks;
    const std::string numbered =
        "color=size=352x240:rate=30000/1001:duration=2.002,format=yuv420p,"
        "geq=lum='if(lt(Y\\,80)\\,if(mod(floor(N/pow(2\\,floor(X/44)))\\,2)\\,220\\,30)\\,"
        "128+60*sin((X+5*N)/11)*cos((Y-2*N)/13))':cb=128:cr=128";
    const struct {
        const char* name;
        double audioSeconds;
        bool untagged, half;
    } cases[] = {
        {"longer.mkv", 2.502, false, false},  {"shorter.mkv", 1.502, false, false},
        {"longer.mp4", 2.502, false, false},  {"shorter.mp4", 1.502, false, false},
        {"longer-untagged.mkv", 2.502, true, false}, {"shorter-untagged.mkv", 1.502, true, false},
        {"half.mkv", 2.002, false, true},     {"half.mp4", 2.002, false, true},
        {"half-untagged.mkv", 2.502, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir_.File(c.name);
        const bool mp4 = fs::path(c.name).extension() == ".mp4";
        ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i \"" + numbered +
                        "\" -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
                        std::to_string(c.audioSeconds) + " -c:v libx264 -preset ultrafast -crf 12 -c:a aac " +
                        (mp4 ? "-movflags +faststart " : "") + Quote(source)),
                  0);
        if (c.untagged) {
            ASSERT_EQ(Shell("perl -pi -e 's/DURATION/DURATIOX/g' " + Quote(source)), 0);
        }
        // What the whole source holds. Matroska starts the pictures a little after the sound
        // (the sound coder's delay): the first picture is then shown from the frame its start
        // rounds to, and held before it.
        const TStatedFile stated = c.half ? TStatedFile{} : StateOf(source);
        const int64_t frames = stated.Frames;
        const int64_t late = std::llround(stated.VideoStart * 30000 / 1001);
        if (c.half) fs::resize_file(source, fs::file_size(source) / 2);
        TMPEGEncodeJob job;
        const std::string output = dir_.File(std::string(c.name) + ".mpg");
        SetUpJob(job, source, output);
        job.MPEG().Video().Width = width;
        job.MPEG().Video().Height = height;
        job.SourceList[0].Video.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_FullScreen;
        const int code = RunLimited(Quote(SaveJob(job, "unequal.vdp")) + " -encode -close");
        EXPECT_EQ(Shell("ffmpeg -nostdin -v error -xerror -i " + Quote(output) + " -f null -"), 0);
        if (c.half) {
            EXPECT_EQ(code, 1);
            EXPECT_NE(Stderr().find("The source \"" + source + "\" ends before its stated length"), std::string::npos)
                << Stderr();
            continue;
        }
        ASSERT_EQ(code, 0) << Stderr();
        EXPECT_EQ(Stderr(), "");
        ASSERT_EQ(frames, 60);
        // The sound may make the job longer than its pictures, never shorter.
        const int64_t samples = int64_t(stated.AudioSeconds * 48000 + 0.25);
        // The pictures' stated length on the file's clock: where the first is shown and how many
        // there are, or, untagged, the container's length (the longer stream's end) in pictures.
        const int64_t pictures = c.untagged ? std::llround(stated.Seconds * 30000 / 1001) : late + frames;
        const int64_t expected =
            std::max<int64_t>(pictures, int64_t(double(samples) / 48000 * 30000 / 1001 + 0.25));
        const std::string luma = CommandOutput("ffmpeg -nostdin -loglevel error -i " + Quote(output) +
                                               " -map 0:v -f rawvideo -pix_fmt gray -");
        const size_t size = size_t(width) * height;
        ASSERT_EQ(luma.size(), size * size_t(expected));
        // Every source picture in turn at its time; past the last one it is held.
        std::string wrong;
        for (int64_t n = 0; n < expected; ++n) {
            int number = 0;
            for (int b = 0; b < blocks; ++b)
                number |= (uint8_t(luma[size_t(n) * size + 40 * width + b * block + block / 2]) > 125) << b;
            if (number != std::clamp<int64_t>(n - late, 0, frames - 1))
                wrong += " " + std::to_string(n) + ":" + std::to_string(number);
        }
        EXPECT_EQ(wrong, "") << "coded picture:source picture";
        // The sound fills the pictures' time, with silence after a shorter tone: within two
        // layer II frames (1152 samples each; the coder's last frame may run past the end).
        const std::string seconds = CommandOutput(
            "ffprobe -v error -select_streams a:0 -show_entries packet=duration_time -of csv=p=0 " + Quote(output) +
            " | awk '{s += $1} END {print s + 0}'");
        EXPECT_NEAR(std::stod(seconds), double(expected) * 1001 / 30000, 2 * 1152.0 / 48000) << seconds;
    }
}

// Pictures and sound of a file for the sync tests below: 352x240 pictures, each carrying its
// number in eight blocks across the top and a white flash below them, and 1 kHz beeps.
struct TMarkedMedia {
    std::vector<int> Numbers;     // each picture's number, as decoded (no rate conversion)
    std::vector<double> Times;    // each picture's time, from the first stream's start
    std::vector<double> Flashes;  // times of the first picture of each flash
    std::vector<double> Beeps;    // times where a beep starts
};

TMarkedMedia ReadMarked(const std::string& file, bool ownTimes) {
    constexpr int width = 352, height = 240;
    TMarkedMedia m;
    const auto number = [&](const std::string& key) {
        const std::string text =
            CommandOutput("ffprobe -v error -select_streams " + key +
                          " -show_entries stream=start_time -of csv=p=0 " + Quote(file));
        return std::stod(text);
    };
    const double videoStart = number("v:0"), audioStart = number("a:0");
    const double start = std::min(videoStart, audioStart);
    if (ownTimes) {
        std::istringstream lines(
            CommandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                          "frame=best_effort_timestamp_time -of csv=p=0 " +
                          Quote(file)));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) m.Times.push_back(std::stod(line) - start);
    }
    const std::string luma =
        CommandOutput("ffmpeg -nostdin -loglevel error -i " + Quote(file) +
                      " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt gray -");
    const size_t size = size_t(width) * height;
    bool lit = false;
    for (size_t n = 0; n < luma.size() / size; ++n) {
        const char* p = luma.data() + n * size;
        int value = 0;
        for (int b = 0; b < 8; ++b) value |= (uint8_t(p[40 * width + b * 44 + 22]) > 125) << b;
        m.Numbers.push_back(value);
        if (!ownTimes) m.Times.push_back(videoStart - start + double(n) * 1001 / 30000);
        double sum = 0;
        for (int x = 0; x < width; ++x) sum += uint8_t(p[160 * width + x]);
        const bool flash = sum / width > 180;
        if (flash && !lit && n < m.Times.size()) m.Flashes.push_back(m.Times[n]);
        lit = flash;
    }
    const std::string pcm = CommandOutput("ffmpeg -nostdin -loglevel error -i " + Quote(file) +
                                          " -map 0:a:0 -ac 1 -ar 48000 -f s16le -");
    int64_t quiet = 48000;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const int16_t v = int16_t(uint8_t(pcm[i]) | uint8_t(pcm[i + 1]) << 8);
        if (std::abs(int(v)) > 3000) {
            if (quiet > 24000) m.Beeps.push_back(audioStart - start + double(i / 2) / 48000);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return m;
}

// Sources of variable frame rate, as screen recorders and phones write them, encoded by the
// program: every flash stays within a frame of its beep from start to end (against where the
// source itself has it), and each output picture is the source picture on screen at its time,
// within one source picture. A flash lights the picture nearest each whole second and a beep
// starts on it.
TEST_F(ProgramTest, VariableFrameRateSourcesStayInSync) {
    const struct {
        const char* name;
        double seconds;
        const char* setpts;  // in 1/90000 s; N counts the pictures at 30 a second
        const char* select;
    } cases[] = {
        // A screen recording: 30 a second, 5 a second while nothing moves, then 30 again.
        {"screen.mp4", 4, "PTS", "lt(n\\,30)+gte(n\\,90)+not(mod(n\\,6))"},
        // A phone: 29.5 a second for four seconds, then 30.2, each time a little off.
        {"phone.mp4", 8, "(if(lt(N\\,118)\\,N/29.5\\,4+(N-118)/30.2)+0.002*sin(2.3*N))/TB", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = dir_.File(c.name);
        const std::string seconds = std::to_string(c.seconds);
        const std::string pictures =
            "color=size=352x240:rate=30:duration=" + seconds +
            ",format=yuv420p,settb=1/90000,setpts='" + c.setpts +
            "',geq=lum='if(lt(Y\\,80)\\,if(mod(floor(N/pow(2\\,floor(X/44)))\\,2)\\,220\\,30)\\,"
            "if(lt(abs(T-round(T))\\,0.0168)*lt(T\\," +
            std::to_string(c.seconds - 0.5) +
            ")\\,235\\,60+40*sin((X+5*N)/11)))':cb=128:cr=128,select='" + c.select + "'";
        ASSERT_EQ(
            Shell(
                "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"" + pictures +
                "\" -f lavfi -i \"aevalsrc='0.5*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.1)':s=48000:d=" +
                seconds +
                "\" -fps_mode vfr -enc_time_base 1/90000 -video_track_timescale 90000 "
                "-c:v libx264 -preset ultrafast -crf 12 -c:a aac " +
                Quote(source)),
            0);
        const TMarkedMedia in = ReadMarked(source, true);
        ASSERT_EQ(in.Beeps.size(), size_t(c.seconds));
        ASSERT_EQ(in.Flashes.size(), size_t(c.seconds));
        TMPEGEncodeJob job;
        const std::string output = dir_.File(std::string(c.name) + ".mpg");
        SetUpJob(job, source, output);
        job.MPEG().Video().Width = 352;
        job.MPEG().Video().Height = 240;
        job.SourceList[0].Video.ImageArrange.ArrangeType =
            MPEGVideoConfig_ImageArrangeType_FullScreen;
        ASSERT_EQ(RunLimited(Quote(SaveJob(job, "vfr.vdp")) + " -encode -close"), 0) << Stderr();
        EXPECT_EQ(Shell("ffmpeg -nostdin -v error -xerror -i " + Quote(output) + " -f null -"), 0);
        const TMarkedMedia out = ReadMarked(output, false);
        // The whole source, to its last picture.
        EXPECT_GE(out.Numbers.size(), size_t(c.seconds * 30000 / 1001));
        ASSERT_EQ(out.Beeps.size(), in.Beeps.size());
        ASSERT_EQ(out.Flashes.size(), in.Flashes.size());
        // Against the first second's, so that the offset every encode has (the layer II
        // decoder's delay of 529 samples, 11 ms) drops out.
        const auto offset = [](const TMarkedMedia& m, size_t k) {
            return (m.Flashes[k] - m.Beeps[k]) - (m.Flashes[0] - m.Beeps[0]);
        };
        for (size_t k = 1; k < in.Beeps.size(); ++k) {
            SCOPED_TRACE("second " + std::to_string(k));
            EXPECT_NEAR(offset(out, k), offset(in, k), 1001.0 / 30000);
        }
        std::string wrong;
        for (size_t n = 0; n < out.Numbers.size(); ++n) {
            // The source picture on screen at the output picture's time, and the one shown.
            const auto onScreen =
                std::upper_bound(in.Times.begin(), in.Times.end(), out.Times[n] + 1e-6);
            const int64_t expected = std::max<int64_t>(onScreen - in.Times.begin() - 1, 0);
            const auto shown = std::find(in.Numbers.begin(), in.Numbers.end(), out.Numbers[n]);
            if (shown == in.Numbers.end() || std::abs((shown - in.Numbers.begin()) - expected) > 1)
                wrong += " " + std::to_string(n) + ":" + std::to_string(out.Numbers[n]) + "/" +
                         std::to_string(in.Numbers[size_t(expected)]);
        }
        EXPECT_EQ(wrong, "") << "coded picture:source picture shown/on screen";
        EXPECT_EQ(out.Numbers.back(), in.Numbers.back());
    }
}

// Matroska and WebM as streaming and recording software writes them, live: no segment length
// and no track tags, so that nothing in the file states how long it is. Each is encoded whole,
// as the same content written normally is: the same frame count and pictures, and the sound to
// its end. A file whose length cannot even be measured (its headers alone) fails, naming it.
TEST_F(ProgramTest, LiveWrittenMatroskaAndWebMEncodeWhole) {
    const struct {
        const char* name;
        const char* codecs;
        double soundSeconds;  // the pictures last 3.003 s
    } cases[] = {
        {"live.webm", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -c:a libopus", 3.5},
        // 165 whole AAC frames: a live file keeps no note of the padding of its last frame,
        // which counts whole (up to 21 ms more than the sound), while the muxer tags the
        // normal file's track with the sound's own end.
        {"live-longer.mkv", "-c:v libx264 -preset ultrafast -c:a aac", 165 * 1024 / 48000.0},
        {"live-shorter.mkv", "-c:v libx264 -preset ultrafast -c:a aac", 2.5},
    };
    const auto encode = [&](const std::string& source, const std::string& output) {
        TMPEGEncodeJob job;
        SetUpJob(job, source, output);
        job.MPEG().Video().Width = 352;
        job.MPEG().Video().Height = 240;
        job.SourceList[0].Video.ImageArrange.ArrangeType =
            MPEGVideoConfig_ImageArrangeType_FullScreen;
        return RunLimited(Quote(SaveJob(job, "live.vdp")) + " -encode -close");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string frames[2], pictures[2];
        for (const bool live : {false, true}) {
            const std::string source = dir_.File((live ? "" : "whole-") + std::string(c.name));
            ASSERT_EQ(
                Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                      "testsrc2=size=352x240:rate=30000/1001:"
                      "duration=3.003 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
                      std::to_string(c.soundSeconds) + " " + c.codecs + (live ? " -live 1 " : " ") +
                      Quote(source)),
                0);
            if (live) {
                ASSERT_EQ(
                    CommandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                  Quote(source)),
                    "N/A\n");
                ASSERT_EQ(Shell("ffprobe -v error -show_entries stream_tags -of flat " +
                                Quote(source) + " | grep -q DURATION"),
                          1);
            }
            const std::string output = source + ".mpg";
            ASSERT_EQ(encode(source, output), 0) << Stderr();
            EXPECT_EQ(Stderr(), "");
            EXPECT_EQ(Shell("ffmpeg -nostdin -v error -xerror -i " + Quote(output) + " -f null -"),
                      0);
            // "Encoded ./NAME.mpg: N frames in ..."
            const std::string said = Stdout();
            const size_t colon = said.find(": "), end = said.find(" frames");
            ASSERT_TRUE(colon != std::string::npos && end != std::string::npos) << said;
            frames[live] = said.substr(colon + 2, end - colon - 2);
            pictures[live] = CommandOutput("ffmpeg -nostdin -loglevel error -i " + Quote(output) +
                                           " -map 0:v -f md5 -");
            // The sound to its end: the tone runs on to its own length, within a layer II
            // frame (1152 samples) and the decoder's delay.
            const std::string pcm = CommandOutput("ffmpeg -nostdin -loglevel error -i " +
                                                  Quote(output) + " -map 0:a -ac 1 -f s16le -");
            size_t last = 0;
            for (size_t i = 0; i + 1 < pcm.size(); i += 2)
                if (std::abs(int(int16_t(uint8_t(pcm[i]) | uint8_t(pcm[i + 1]) << 8))) > 3000)
                    last = i / 2;
            EXPECT_NEAR(double(last) / 48000, c.soundSeconds, 2 * 1152.0 / 48000)
                << (live ? "live" : "whole");
        }
        // The job lasts as long as the longer stream, 3.5 s or the pictures' 3.003 s (and the
        // pictures' late start in Matroska), the same as the file written normally.
        EXPECT_EQ(frames[1], frames[0]);
        EXPECT_GE(std::stoi(frames[1]), 90);
        EXPECT_EQ(pictures[1], pictures[0]);
    }
    // The headers of a live file, and nothing of its first cluster but its start.
    const std::string whole = ReadWholeFile(dir_.File("live.webm"));
    const size_t cluster = whole.find("\x1f\x43\xb6\x75");
    ASSERT_NE(cluster, std::string::npos);
    const std::string headers = dir_.File("headers.webm");
    WriteWholeFile(headers, whole.substr(0, cluster + 12));
    const std::string output = dir_.File("headers.mpg");
    EXPECT_EQ(encode(headers, output), 1);
    EXPECT_NE(Stderr().find("The source \"" + headers +
                            "\" states no length, and none could be measured from its contents."),
              std::string::npos)
        << Stderr();
    EXPECT_EQ(Stdout().find("Encoded"), std::string::npos) << Stdout();
}

// The sample project of docs/project-files.md, copied from the page as it stands and run beside
// the source it names: it must encode, and its output must be where the page says.
class ProjectFilesDocTest : public ProgramTest {};

TEST_F(ProjectFilesDocTest, ThePagesSampleEncodesAsWritten) {
    const std::string page = ReadWholeFile(std::string(VR_TEST_DATA_DIR) + "/../../docs/project-files.md");
    const size_t begin = page.find("```\nobject TMPEGEncodeJobFile\n");
    ASSERT_NE(begin, std::string::npos) << "the page has no sample project";
    const size_t end = page.find("```", begin + 3);
    const std::string sample = page.substr(begin + 4, end - begin - 4);
    WriteWholeFile(dir_.File("sample.vdp"), sample);
    ASSERT_NE(sample.find("'source.avi'"), std::string::npos) << sample;
    fs::copy_file(MakeSource(dir_.Path(), 720, 480, 1), dir_.File("source.avi"));
    ASSERT_EQ(Run("sample.vdp -encode -close"), 0) << Stderr();
    EXPECT_EQ(Stdout().rfind("Encoded ./out.mpg: 30 frames in ", 0), 0u) << Stdout();
    EXPECT_EQ(Shell("ffmpeg -nostdin -v error -xerror -i " + Quote(dir_.File("out.mpg")) + " -f null -"), 0);

    // What the page says beside it: a bare output name is refused.
    std::string bare = sample;
    bare.replace(bare.find("'./out.mpg'"), std::strlen("'./out.mpg'"), "'out.mpg'");
    WriteWholeFile(dir_.File("bare.vdp"), bare);
    EXPECT_EQ(Run("bare.vdp -encode -close"), 1);
    EXPECT_NE(Stderr().find("No folder name is included in the output file name."), std::string::npos) << Stderr();
    EXPECT_NE(page.find("No folder name is included in the output file name."), std::string::npos);
}

}  // namespace
