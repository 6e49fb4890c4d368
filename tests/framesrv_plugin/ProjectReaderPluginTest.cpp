// vidrune.fsp as a frame-server host sees it: loaded with dlopen from beside this test, it serves
// a project's frames and sound exactly as the job data reader delivers them, rejects bad records,
// registers itself for other readers' lists and refuses a project that is its own source.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <algorithm>
#include <thread>
#include <vector>

#include "Library/job/EncodeJob.h"
#include "Library/job/EncodeJobFile.h"
#include "Library/job/JobDataReader.h"
#include "Library/source/DSReader.h"
#include "Library/source/FsrvPluginList.h"
#include "Library/source/SequenceFileReader.h"
#include "Library/stream/BitRewriterCheck.h"
#include "framesrv_plugin/ProjectReader.h"
#include "platform/win32/Windows.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

using TInstallFunc = void (*)(void*, void*, const char*, int);

// Loads the built plug-in for each test and drives it as a host would, then checks its answers
// against a TMPEGEncodeJob_DataReader run on the same project in the test process. The fixture's
// SetUp resolves the entry points and has the plug-in fill table_. Project then writes a job file
// around a generated clip, Open turns that file into a handle, and ReadFrame pulls pictures
// through the table. A handle belongs to the loaded module, so it has to be closed before TearDown
// unloads it.
std::string PluginPath() { return GetProgramFolder() + "vidrune.fsp"; }

class ProjectPlugin : public testing::Test {
  protected:
    // Runs once, before the first test of the suite. The source readers registered here serve the
    // data readers that the tests create in this process for comparison. Without ffmpeg the tests
    // are skipped, so nothing is registered.
    static void SetUpTestSuite() {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) return;
        RegisterSourceReaders();
        RegisterDirectShowReaders();
    }
    void SetUp() override {
        // GTEST_SKIP returns from SetUp, but gtest still calls TearDown, which therefore finds
        // module_ null.
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
        // The registry stand-in and the settings lookup live under the test's own folder.
        setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
        // RTLD_NOW makes an unresolved symbol fail here with a dlerror text instead of at some
        // later call. RTLD_LOCAL keeps the plug-in's symbols out of the global scope, so the test
        // reaches them through dlsym.
        module_ = dlopen(PluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        info_ = reinterpret_cast<TFsrv_GetPluginInfoFunc>(dlsym(module_, "fsrvGetPluginInfo"));
        func_ = reinterpret_cast<TFsrv_GetPluginFuncFunc>(dlsym(module_, "fsrvGetPluginFunc"));
        install_ = reinterpret_cast<TInstallFunc>(dlsym(module_, "RunDLL_FramesrvInstall"));
        ASSERT_TRUE(info_ && func_ && install_);
        // The caller states the table size first; func_ refuses a table with the wrong Size, as
        // InfoAndTableRecords shows with 24.
        table_.Size = sizeof table_;
        ASSERT_EQ(func_(&table_), FSRV_S_OK);
    }
    void TearDown() override {
        if (module_) dlclose(module_);
    }

    // A 2-second 320x240 29.97 fps lossless clip with a 1 kHz tone, made once per test.
    std::string Source() {
        // gtest builds a new fixture object per test, so source_ starts empty each time and the
        // projects of one test share one clip.
        if (source_.empty()) {
            source_ = dir_.File("source.avi");
            // At 30000/1001 frames a second, 2 seconds give 60 frames, numbered 0 to 59, which is
            // where the frame counts below come from. The sound is 44100 Hz while Project asks for
            // 48000, so the audio checks also cover the rate conversion.
            const std::string command =
                "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=30000/1001 "
                "-f lavfi -i sine=frequency=1000:sample_rate=44100 -t 2 -c:v ffv1 -pix_fmt bgr0 "
                "-c:a pcm_s16le '" + source_ + "'";
            EXPECT_EQ(std::system(command.c_str()), 0);
        }
        return source_;
    }
    // Writes a job with one source to dir_ and returns its path. An empty source means the
    // generated clip; a given one is stored as it is and need not exist yet, which the self-source
    // test relies on. Using a name again replaces the earlier file.
    std::string Project(const std::string& name, int streamType, bool text,
                        const std::string& source = {}) {
        TMPEGEncodeJob job;
        job.SourceList.at(0).Video.SourceFileName = source.empty() ? Source() : source;
        job.SourceList.at(0).Audio.SourceFileName = source.empty() ? Source() : source;
        job.MPEG().Video().Width = 320;
        job.MPEG().Video().Height = 240;
        job.MPEG().Audio().SamplingFrequency = 48000;
        job.MPEG().OutputStreamType = static_cast<TMPEGConfig_OutputStreamType>(streamType);
        const std::string path = dir_.File(name);
        SaveEncodeJobToFile(job, path, text);
        return path;
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
    // open the caller gets 0, which the table functions refuse as a handle, except CloseFile,
    // which accepts it.
    uintptr_t Open(const std::string& path) {
        uintptr_t h = 0;
        EXPECT_EQ(table_.OpenFile(path.c_str(), &h), FSRV_S_OK) << path;
        return h;
    }

    TempFolder dir_;
    std::string source_;
    // Stays null when SetUp skips or the load fails; TearDown relies on that.
    void* module_ = nullptr;
    TFsrv_GetPluginInfoFunc info_ = nullptr;
    TFsrv_GetPluginFuncFunc func_ = nullptr;
    TInstallFunc install_ = nullptr;
    TFsrv_PluginFuncTable table_{};
};

// Reads one 24-bit frame and returns it in top-down order whichever way it was requested, so both
// directions can be compared with the same expected bytes. A failed read is reported, but the
// buffer is still returned.
std::vector<uint8_t> ReadFrame(const TFsrv_PluginFuncTable& t, uintptr_t h, int64_t frame,
                               bool bottomUp, int32_t w = 320, int32_t hgt = 240) {
    const size_t row = size_t(w) * 3;
    std::vector<uint8_t> buffer(row * size_t(hgt));
    TFsrv_VideoReadRequest r{};
    r.Size = sizeof r;
    r.Frame = frame;
    // Bottom-up means that Buffer points at the last row and Pitch is negative. For 320x240 a row
    // is 960 bytes, so Buffer starts at offset 239 x 960 = 229440 and Pitch is -960.
    r.Buffer = bottomUp ? buffer.data() + row * size_t(hgt - 1) : buffer.data();
    r.Pitch = bottomUp ? -int32_t(row) : int32_t(row);
    EXPECT_EQ(t.ReadData(h, FSRV_STREAM_VIDEO, &r), FSRV_S_OK);
    // Back to top-down order for comparing.
    std::vector<uint8_t> topDown(buffer.size());
    // Walking by the request's own Buffer and Pitch serves both directions: bottom-up, y = 239
    // lands at 229440 - 239 x 960 = 0. The product must be signed, as Pitch can be negative.
    for (int32_t y = 0; y < hgt; ++y) {
        std::memcpy(topDown.data() + row * size_t(y),
                    static_cast<uint8_t*>(r.Buffer) + ptrdiff_t(y) * r.Pitch, row);
    }
    return topDown;
}

TEST_F(ProjectPlugin, InfoAndTableRecords) {
    TFsrv_PluginInfoRecord info;
    // The fill pattern makes any write to the record visible, so the check on Name proves that a
    // refused call left it alone.
    std::memset(&info, 0x5A, sizeof info);
    info.Size = 527;
    EXPECT_EQ(info_(&info), FSRV_E_FAIL);
    EXPECT_EQ(uint8_t(info.Name[0]), 0x5A);  // untouched
    EXPECT_EQ(info_(nullptr), FSRV_E_FAIL);
    info.Size = sizeof info;
    ASSERT_EQ(info_(&info), FSRV_S_OK);
    EXPECT_EQ(info.Version, 2);
    EXPECT_EQ(info.PluginType, 1);
    EXPECT_EQ(info.Support, 3);
    EXPECT_EQ(std::string(info.Name), "Vidrune Project File Reader " + fsp::ShortVersion(VR_PRODUCT_VERSION));
    EXPECT_EQ(std::string(info.Filter), "Vidrune project(*.vdp)|*.vdp");
    // ShortVersion drops the last part of the version, and the plug-in's name above carries that
    // short form.
    EXPECT_EQ(fsp::ShortVersion("1.22.3"), "1.22");
    TFsrv_PluginFuncTable t{};
    t.Size = 24;  // the 32-bit size is refused: the 64-bit table is 44 bytes
    EXPECT_EQ(func_(&t), FSRV_E_FAIL);
    // 44 is a 4-byte Size and five 8-byte function pointers with no padding; natural alignment
    // would give 48. Changing the packing of these records breaks the layout a host expects.
    EXPECT_EQ(sizeof(TFsrv_PluginFuncTable), 44u);
    EXPECT_EQ(sizeof(TFsrv_VideoReadRequest), 24u);
    EXPECT_EQ(sizeof(TFsrv_AudioReadRequest), 32u);
}

// Lists the dynamic symbols with nm, so a helper that becomes visible by accident fails the test.
TEST_F(ProjectPlugin, ExportsOnlyTheThreeEntryPoints) {
    FILE* pipe = popen(("nm -D --defined-only '" + PluginPath() + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        // nm prints the name last on the line, so the text after the final space is the symbol.
        // With no space, rfind gives npos, npos + 1 wraps to 0 and the whole line is kept.
        names.push_back(s.substr(s.rfind(' ') + 1));
    }
    // A non-zero status means that nm was missing or failed, and the list would then prove
    // nothing.
    ASSERT_EQ(pclose(pipe), 0);
    // Sorted because nm's order is not part of the check; capitals sort first, which puts
    // RunDLL_FramesrvInstall ahead of the fsrv names.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"RunDLL_FramesrvInstall", "fsrvGetPluginFunc",
                                               "fsrvGetPluginInfo"}));
}

TEST_F(ProjectPlugin, FramesAndSoundEqualTheDataReaders) {
    for (const bool text : {false, true}) {
        SCOPED_TRACE(text ? "text project" : "binary project");
        const std::string project = Project(text ? "t.vdp" : "b.vdp", 5, text);
        const uintptr_t h = Open(project);
        ASSERT_NE(h, 0u);
        TFsrv_VideoStreamInfo v{};
        v.Size = sizeof v;
        ASSERT_EQ(table_.GetStreamInfo(h, FSRV_STREAM_VIDEO, &v), FSRV_S_OK);
        TFsrv_AudioStreamInfo a{};
        a.Size = sizeof a;
        ASSERT_EQ(table_.GetStreamInfo(h, FSRV_STREAM_AUDIO, &a), FSRV_S_OK);
        EXPECT_EQ(v.FrameCount, 60);
        EXPECT_EQ(v.Rate, 29970029u);  // 30000/1001 x 1000000, truncated
        EXPECT_EQ(v.Scale, 1000000u);
        EXPECT_EQ(v.Width, 320);
        EXPECT_EQ(v.BitCount, 24);
        EXPECT_EQ(a.Rate, 48000u);
        EXPECT_EQ(a.SampleCount, 96096);  // 60 / (30000/1001) x 48000, truncated
        EXPECT_EQ(a.BlockAlign, 4);

        TMPEGEncodeJob job;
        LoadEncodeJobFromFile(job, project);
        // The reference reader works on the same file the plug-in has open, so a difference comes
        // from the plug-in's path and not from other settings.
        TMPEGEncodeJob_DataReader reader(job, 0, kDataReaderVideo | kDataReaderAudio);
        reader.StartReading(false, 0, 0, false, 0, nullptr);
        TDIB picture;
        TMPEGEncodeJob_DataReader_FrameRecord record;
        // Takes in the first and last frames, a neighbour, a jump ahead and a step back from 59 to
        // 12, so reading in sequence is not enough to pass.
        for (int64_t f : {0, 1, 37, 59, 12}) {
            SCOPED_TRACE(f);
            reader.ReadVideoFrame(&picture, record, f);
            std::vector<uint8_t> expected(size_t(320) * 3 * 240);
            // Copied row by row through ScanLine, so the picture's own row order and padding do
            // not matter.
            for (int32_t y = 0; y < 240; ++y)
                std::memcpy(expected.data() + size_t(y) * 960, picture.ScanLine(y), 960);
            EXPECT_EQ(ReadFrame(table_, h, f, false), expected);
            EXPECT_EQ(ReadFrame(table_, h, f, true), expected);
        }
        // One sample takes BlockAlign = 4 bytes, so 5000 samples need 20000 bytes. The range 30000
        // to 34999 lies well inside the 96096 samples.
        std::vector<uint8_t> expected(4 * 5000), got(4 * 5000);
        ASSERT_EQ(reader.ReadAudio(5000, expected.data(), int64_t(expected.size()), 30000), 5000);
        TFsrv_AudioReadRequest r{};
        r.Size = sizeof r;
        r.Start = 30000;
        r.Count = 5000;
        r.BufferSize = int32_t(got.size());
        r.Buffer = got.data();
        ASSERT_EQ(table_.ReadData(h, FSRV_STREAM_AUDIO, &r), FSRV_S_OK);
        EXPECT_EQ(r.Result, 5000);
        EXPECT_EQ(got, expected);
        reader.StopReading();
        EXPECT_EQ(table_.CloseFile(h), FSRV_S_OK);
    }
}

TEST_F(ProjectPlugin, StreamTypesAndRefusedRequests) {
    struct TType {
        int streamType;
        int32_t mask;
    };
    // Pairs an output stream type with the FSRV_STREAM_ bits the opened file must report; 3 means
    // both streams.
    for (const TType t : {TType{2, 3}, TType{3, 1}, TType{4, 2}, TType{0, 1}, TType{1, 2}}) {
        SCOPED_TRACE(t.streamType);
        // The same file name is written again on each turn, so the handle is closed at the end of
        // the turn, before the next project replaces the file.
        const uintptr_t h = Open(Project("s.vdp", t.streamType, false));
        TFsrv_FileInfoRecord info{};
        info.Size = sizeof info;
        ASSERT_EQ(table_.GetFileInfo(h, &info), FSRV_S_OK);
        EXPECT_EQ(info.StreamMask, t.mask);
        if (!(t.mask & FSRV_STREAM_VIDEO)) {
            // Without video the count is the reader's own, not a division by a missing rate.
            TFsrv_AudioStreamInfo a{};
            a.Size = sizeof a;
            ASSERT_EQ(table_.GetStreamInfo(h, FSRV_STREAM_AUDIO, &a), FSRV_S_OK);
            TMPEGEncodeJob job;
            LoadEncodeJobFromFile(job, dir_.File("s.vdp"));
            TMPEGEncodeJob_DataReader reader(job, 0, kDataReaderVideo | kDataReaderAudio);
            EXPECT_EQ(a.SampleCount, reader.OutputSampleCount());
            // Two equal but empty counts would pass the check above. Two seconds at 48000 Hz are
            // about 96000 samples, so a floor of 90000 rules that out.
            EXPECT_GT(a.SampleCount, 90000);
        }
        table_.CloseFile(h);
    }

    const uintptr_t h = Open(Project("both.vdp", 5, false));
    std::vector<uint8_t> buffer(320 * 240 * 3);
    struct TVideoCase {
        const char* what;
        int32_t size;
        int64_t frame;
        bool buffer;
        int32_t pitch;
    };
    // Each case spoils one field of a request that is otherwise valid: Size 24, a frame from 0 to
    // 59, a buffer and a pitch of 960. Frame 60 is the first one past the end.
    for (const TVideoCase c : {TVideoCase{"frame at the count", 24, 60, true, 960},
                               TVideoCase{"negative frame", 24, -1, true, 960},
                               TVideoCase{"32-bit request size", 20, 0, true, 960},
                               TVideoCase{"28-byte request", 28, 0, true, 960},
                               TVideoCase{"no buffer", 24, 0, false, 960},
                               TVideoCase{"no pitch", 24, 0, true, 0}}) {
        SCOPED_TRACE(c.what);
        TFsrv_VideoReadRequest r{};
        r.Size = c.size;
        r.Frame = c.frame;
        r.Buffer = c.buffer ? buffer.data() : nullptr;
        r.Pitch = c.pitch;
        EXPECT_EQ(table_.ReadData(h, FSRV_STREAM_VIDEO, &r), FSRV_E_FAIL);
    }
    TFsrv_AudioReadRequest a{};
    a.Size = sizeof a;
    a.Count = 100;
    a.Buffer = buffer.data();
    // 100 samples of 4 bytes need 400 bytes, so a buffer size of 0 is refused. It becomes 400
    // below, which leaves the wrong Size as the reason for the next refusal.
    a.BufferSize = 0;
    EXPECT_EQ(table_.ReadData(h, FSRV_STREAM_AUDIO, &a), FSRV_E_FAIL);
    a.BufferSize = 400;
    a.Size = 28;
    EXPECT_EQ(table_.ReadData(h, FSRV_STREAM_AUDIO, &a), FSRV_E_FAIL);
    EXPECT_EQ(table_.ReadData(h, 3, &a), FSRV_E_FAIL);
    EXPECT_EQ(table_.ReadData(0, FSRV_STREAM_AUDIO, &a), FSRV_E_FAIL);
    TFsrv_VideoStreamInfo v{};
    v.Size = 31;
    EXPECT_EQ(table_.GetStreamInfo(h, FSRV_STREAM_VIDEO, &v), FSRV_E_FAIL);
    TFsrv_FileInfoRecord f{};
    f.Size = 8;
    EXPECT_EQ(table_.GetFileInfo(0, &f), FSRV_E_FAIL);
    EXPECT_EQ(table_.CloseFile(h), FSRV_S_OK);
    // Closing handle 0 succeeds, unlike reading from it, so a host may close after a failed open.
    EXPECT_EQ(table_.CloseFile(0), FSRV_S_OK);

    // Starts non-zero so that the check below proves a failed open writes 0 to the handle.
    uintptr_t none = 123;
    EXPECT_EQ(table_.OpenFile(dir_.File("missing.vdp").c_str(), &none), FSRV_E_FAIL);
    EXPECT_EQ(none, 0u);
    WriteWholeFile(dir_.File("garbage.vdp"), "not a project at all");
    EXPECT_EQ(table_.OpenFile(dir_.File("garbage.vdp").c_str(), &none), FSRV_E_FAIL);
    EXPECT_EQ(table_.OpenFile(dir_.File("garbage.vdp").c_str(), nullptr), FSRV_E_FAIL);
}

TEST_F(ProjectPlugin, UseCountFollowsLockedOpensAndCloses) {
    const std::string project = Project("u.vdp", 5, false);
    // Calls go to the fsp functions linked into this test, since the plug-in exports neither them
    // nor its own count. The count is compared with its starting value because it belongs to the
    // process and not to the test.
    const int32_t before = fsp::UseCount();
    uintptr_t h = 0;
    ASSERT_EQ(fsp::LockedOpenProject(project.c_str(), &h), FSRV_S_OK);
    EXPECT_EQ(fsp::UseCount(), before + 1);
    EXPECT_EQ(fsp::LockedOpenProject(dir_.File("missing.vdp").c_str(), &h) == FSRV_E_FAIL, true);
    EXPECT_EQ(fsp::UseCount(), before + 1);  // a failed open leaves no count
    EXPECT_EQ(fsp::LockedCloseProject(0), FSRV_S_OK);
    EXPECT_EQ(fsp::UseCount(), before + 1);  // closing nothing closes nothing
}

TEST_F(ProjectPlugin, ProjectThatIsItsOwnSourceFailsWithoutRecursing) {
    const std::string self = dir_.File("self.vdp");
    // The job names its own file as both video and audio source, so opening that source would mean
    // opening the project again without end.
    Project("self.vdp", 5, false, self);
    uintptr_t h = 0;
    EXPECT_EQ(table_.OpenFile(self.c_str(), &h), FSRV_E_FAIL);
    EXPECT_EQ(h, 0u);
}

TEST_F(ProjectPlugin, RegisteredPluginServesAnotherJobsSource) {
    const std::string project = Project("inner.vdp", 5, false);
    // A list made on an empty folder finds no plug-in there, so what it can open depends on the
    // registration alone. Each step below makes a new list, so that none keeps what an earlier one
    // found.
    const std::string empty = dir_.File("no-plugins");
    std::filesystem::create_directories(empty);
    {
        TFsrvPluginList list(empty);
        // OpenFile is expected to throw; the Close around it matters only if it does not, so that
        // the file is still released.
        EXPECT_THROW(list.Close(list.OpenFile(project, FSRV_STREAM_VIDEO)), EFsrvFileError);
    }
    install_(nullptr, nullptr, "Register", 0);
    {
        TFsrvPluginList list(empty);
        TFsrvFile* file = list.OpenFile(project, FSRV_STREAM_VIDEO);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->VideoInfo().FrameCount, 60);
        list.Close(file);
    }
    install_(nullptr, nullptr, "register", 0);  // not the exact word: nothing
    install_(nullptr, nullptr, "UnRegister", 0);
    {
        TFsrvPluginList list(empty);
        EXPECT_THROW(list.Close(list.OpenFile(project, FSRV_STREAM_VIDEO)), EFsrvFileError);
    }

    // The program's own list finds the plug-in beside it: a project is the source of a job.
    TMPEGEncodeJob outer;
    outer.SourceList.at(0).Video.SourceFileName = project;
    outer.SourceList.at(0).Audio.SourceFileName = project;
    outer.MPEG().Video().Width = 320;
    outer.MPEG().Video().Height = 240;
    // Copied unscaled, so the outer job's frame is the inner project's frame.
    outer.SourceList.at(0).Video.ImageArrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_FullScreen;
    TMPEGEncodeJob_DataReader reader(outer, 0, kDataReaderVideo);
    reader.StartReading(false, 0, 0, false, 0, nullptr);
    // Both jobs have 60 frames, so frame 20 of the outer job stands for frame 20 of the inner one
    // in the comparison below.
    EXPECT_EQ(reader.OutputFrameCount(), 60);
    TDIB picture;
    TMPEGEncodeJob_DataReader_FrameRecord record;
    reader.ReadVideoFrame(&picture, record, 20);
    const uintptr_t h = Open(project);
    std::vector<uint8_t> direct = ReadFrame(table_, h, 20, false), viaJob(direct.size());
    for (int32_t y = 0; y < 240; ++y)
        std::memcpy(viaJob.data() + size_t(y) * 960, picture.ScanLine(y), 960);
    EXPECT_EQ(viaJob, direct);
    table_.CloseFile(h);
    reader.StopReading();
}

// Each thread has its own handle and its own result vector, so the test itself shares no writable
// data between them; what it exercises is state shared inside the plug-in. Thread b also reads
// bottom-up, so the two threads take different paths to the same pictures.
TEST_F(ProjectPlugin, TwoHostThreadsReadTwoProjects) {
    const std::string a = Project("a.vdp", 5, false), b = Project("b.vdp", 5, true);
    const uintptr_t ha = Open(a), hb = Open(b);
    std::vector<std::vector<uint8_t>> serial;
    // Read on one thread first, as the reference: frames 0, 7, 14 and so on to 56, nine in all.
    for (int64_t f = 0; f < 60; f += 7) serial.push_back(ReadFrame(table_, ha, f, false));
    std::vector<std::vector<uint8_t>> fromA, fromB;
    std::thread ta([&] {
        for (int64_t f = 0; f < 60; f += 7) fromA.push_back(ReadFrame(table_, ha, f, false));
    });
    std::thread tb([&] {
        for (int64_t f = 0; f < 60; f += 7) fromB.push_back(ReadFrame(table_, hb, f, true));
    });
    // Both threads must end before their vectors are read and the handles closed.
    ta.join();
    tb.join();
    EXPECT_EQ(fromA, serial);
    EXPECT_EQ(fromB, serial);  // the same source and settings in both projects
    table_.CloseFile(ha);
    table_.CloseFile(hb);
}

// Needs no fixture, so it runs even where ffmpeg is missing and the plug-in tests are skipped.
TEST(BitRewriterCheck, PassesOnThisBuild) { EXPECT_TRUE(CheckBitRewriter()); }

}  // namespace
