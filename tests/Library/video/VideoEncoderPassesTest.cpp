// The pass protocol of two-pass VBR as the encode driver runs it, and the statistics file behind
// it: one "vbr_N.tmp" in the encoder's temporary folder for the whole encode, written through
// the cache, gone when the encoder is freed, also when the final pass fails.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Library/base/Exceptions.h"
#include "Library/base/WideText.h"
#include "Library/video/TwoPassVBR.h"
#include "Library/video/VideoEncoder.h"
#include "tests/Library/video/VideoEncoderTestUtil.h"

using namespace encoder_test;
namespace fs = std::filesystem;

namespace {

// Drives two-pass VBR through analysis and final pass and watches the scratch directory, the
// output stream and the log while doing so. TScratchDir gives a test a private directory, so
// whatever turns up in it was put there by the encoder. TFailingStream lets the final pass break
// at a chosen moment, and Feed supplies both passes with the same generated pictures. Log lines
// are counted by prefix to match statistics records with the bit-rate decisions made from them.
// Directory, output and log are declared before the encoder, so they outlive it.
struct TScratchDir {
    TScratchDir() {
        // A writable array is required, because mkdtemp replaces the six X characters in place
        // with the name it has created.
        char pattern[] = "/tmp/vr_passesXXXXXX";
        // An empty path marks failure; a constructor cannot use a fatal assertion, so the test
        // that needs the directory checks for it.
        Path = mkdtemp(pattern) != nullptr ? pattern : "";
    }
    ~TScratchDir() {
        // The error_code overload reports failure without throwing, which matters in a destructor.
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
    // The directory is read afresh on each call and in no particular order; callers take the first
    // entry only after checking that there is exactly one.
    std::vector<fs::path> Files() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(Path)) files.push_back(entry.path());
        return files;
    }
    std::string Path;
};

// Memory output that refuses every write once armed.
class TFailingStream final : public TLargeMemoryStream {
  public:
    int32_t Write(const void* buffer, int32_t count) override {
        // The throw comes before the base class is reached, so a refused write leaves the memory
        // contents as they were.
        if (Armed) throw EWriteError("Stream writing error");
        return TLargeMemoryStream::Write(buffer, count);
    }
    // Starts off, so that a test can let the earlier steps write normally and arm the stream just
    // before the part that should fail.
    bool Armed = false;
};

TMPEGVideoEncoder_EncodeConfig TwoPassConfig() {
    TMPEGVideoEncoder_EncodeConfig config = SmallConfig();
    config.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_2PASS;
    // The maximum lies above the average, which leaves the final pass room to shift bits between
    // pictures.
    config.AvgBitRate = 800000;
    config.MaxBitRate = 1500000;
    return config;
}

// Picture n depends on nothing but the size and n, so an analysis run and a coding run of equal
// length see identical input.
void Feed(TMPEGVideoEncoder& encoder, const TMPEGVideoEncoder_EncodeConfig& config, int32_t frames,
          bool analysis) {
    for (int32_t n = 0; n < frames; ++n) {
        std::vector<uint8_t> pixels = MakePicture(config.Width, config.Height, n);
        const TMPEGVideoEncoder_Image image = PlanarImage(config, pixels.data());
        if (analysis)
            encoder.AnalyzeImage(image);
        else
            encoder.EncodeImage(image);
    }
}

size_t CountLines(const std::vector<std::u16string>& log, const std::u16string& prefix) {
    // rfind with position 0 can match only at the start of the line, so text further along in a
    // line is not counted.
    return static_cast<size_t>(std::count_if(
        log.begin(), log.end(), [&](const std::u16string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Goes through the whole protocol four times, with and without threads and with and without a
// failing output, and looks at the directory during and after each run.
TEST(VideoEncoderPassesTest, StatisticsLiveInOneCachedScratchFileUntilTheEncoderIsFreed) {
    struct TCase {
        const char* Name;
        int32_t Threads;
        bool Pipeline;
        bool FailFinalPass;
    };
    const TCase cases[] = {
        {"inline", 0, false, false},
        {"threads and pipeline", 2, true, false},
        {"final pass fails", 0, false, true},
        {"final pass fails on the coding thread", 2, true, true},
    };
    // Shadows nothing in the encoder: both passes are given this same number of pictures, and the
    // counters are compared with it.
    constexpr int32_t kFrames = 45;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new directory for each case, so a file left by one case cannot be counted in the next.
        TScratchDir dir;
        ASSERT_FALSE(dir.Path.empty());
        TMPEGVideoEncoder_EncodeConfig config = TwoPassConfig();
        config.AnalyzeThreadCount = c.Threads;
        config.EnableVideoPipeline = c.Pipeline;
        TFailingStream output;
        std::vector<std::u16string> log;
        fs::path scratch;
        {
            TMPEGVideoEncoder encoder(&output, config);
            // Has to happen before the analysis pass starts, since that is when the statistics
            // file is needed.
            encoder.SetTempDirectory(Utf8ToWide(dir.Path));
            encoder.OnLog = [&](TMPEGBaseEncoder*, const WideString& line) { log.push_back(line); };
            ASSERT_TRUE(encoder.NeedsAnalysisPass());
            ASSERT_EQ(encoder.GetAnalysisPassCount(), 1);
            // Written as a driver loop, bounded by the pass count so that an encoder which kept
            // asking for analysis could not hang the test. With a count of 1 the body runs once.
            for (int32_t pass = 0;
                 encoder.NeedsAnalysisPass() && pass < encoder.GetAnalysisPassCount(); ++pass) {
                encoder.StartAnalysisPass();
                Feed(encoder, config, kFrames, true);
                encoder.FinishAnalysisPass();
            }
            EXPECT_FALSE(encoder.NeedsAnalysisPass());
            EXPECT_EQ(encoder.GetAnalysedFrameCount(), kFrames);
            EXPECT_EQ(output.GetSize(), 0) << "an analysis pass wrote into the output";

            std::vector<fs::path> files = dir.Files();
            ASSERT_EQ(files.size(), 1u);
            // Remembered outside the block, both to compare with the file seen after the final
            // pass and to name it in the last message.
            scratch = files[0];
            const std::string name = scratch.filename().string();
            EXPECT_EQ(name.rfind("vbr_", 0), 0u) << name;
            EXPECT_EQ(scratch.extension(), ".tmp");
            // One record per batch was written, all of it still in the cache's first block.
            const size_t records = CountLines(log, u"frame=");
            // At least 3 records for 45 pictures means that a batch covers 15 pictures or fewer on
            // average.
            EXPECT_GE(records, 3u);
            // If the records went straight to disk, the file would hold at least records *
            // kVBRStatisticsRecordSize bytes; a smaller size shows that some are still in memory.
            EXPECT_LT(fs::file_size(scratch), records * kVBRStatisticsRecordSize);

            encoder.Start();
            // Armed after Start, so the exception has to come from inside the try block below and
            // not from anything Start writes.
            output.Armed = c.FailFinalPass;
            bool failed = false;
            try {
                Feed(encoder, config, kFrames, false);
                // Finish belongs in the try block too: with a separate coding thread, a write
                // error may surface later than the call that supplied the picture.
                encoder.Finish();
            } catch (const Exception&) {
                failed = true;
            }
            EXPECT_EQ(failed, c.FailFinalPass);
            // The final pass reads the same file again: rewound, not recreated.
            files = dir.Files();
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files[0], scratch);
            if (!c.FailFinalPass) {
                // One bit-rate line per statistics record shows that the final pass worked through
                // the same batches as the analysis.
                EXPECT_EQ(CountLines(log, u"Current bitrate = "), records);
                EXPECT_EQ(encoder.GetEncodedFrameCount(), kFrames);
            }
        }
        // The block has ended, so the encoder is gone. In the failing cases this shows that
        // cleanup does not depend on Finish having completed.
        EXPECT_TRUE(dir.Files().empty()) << "left behind: " << scratch;
    }
}

TEST(VideoEncoderPassesTest, PassesAreNumberedAndLoggedInOrder) {
    TScratchDir dir;
    // The callback receives the encoder for setup, which is how the temporary folder gets set
    // although Encode owns the encoder.
    const TEncodeResult r = Encode(TwoPassConfig(), 30, [&](TMPEGVideoEncoder& e) {
        e.SetTempDirectory(Utf8ToWide(dir.Path));
    });
    const auto first =
        std::find(r.Log.begin(), r.Log.end(), u"---- 1 pass (number of pass attempted)");
    const auto second =
        std::find(r.Log.begin(), r.Log.end(), u"---- 2 pass (number of pass attempted)");
    // Fatal, because both iterators are used as range ends below.
    ASSERT_NE(first, r.Log.end());
    ASSERT_NE(second, r.Log.end());
    // Statistics lines belong to the analysis pass, bit-rate lines to the final pass.
    const size_t batches = CountLines({first, second}, u"frame=");
    EXPECT_GE(batches, 2u);
    EXPECT_EQ(CountLines({first, second}, u"Current bitrate = "), 0u);
    EXPECT_EQ(CountLines({second, r.Log.end()}, u"Current bitrate = "), batches);
    EXPECT_EQ(r.EncodedFrames, 30);
    // Encode has returned and its encoder has been destroyed, so the statistics file must be gone.
    EXPECT_TRUE(dir.Files().empty());
}

// The multipass algorithm value: two-pass VBR always runs as 2PASS (the check sets it), and in
// the other modes the value is carried without effect, so MultipassCQ encodes exactly as 2PASS.
TEST(VideoEncoderPassesTest, MultipassCQEncodesAsTwoPass) {
    TScratchDir dir;
    const auto setup = [&](TMPEGVideoEncoder& e) { e.SetTempDirectory(Utf8ToWide(dir.Path)); };
    for (const auto mode :
         {MPEGVideoEncoder_RateControlMode_VBR_2PASS, MPEGVideoEncoder_RateControlMode_CBR}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TMPEGVideoEncoder_EncodeConfig config = TwoPassConfig();
        config.RateControlMode = mode;
        // Constant rate is set up with equal average and maximum, as in the other tests; the
        // two-pass round keeps its higher maximum.
        if (mode == MPEGVideoEncoder_RateControlMode_CBR) config.MaxBitRate = config.AvgBitRate;
        // The reference stream is encoded before the algorithm value is changed, with the rest of
        // the config identical.
        const TEncodeResult twoPass = Encode(config, 20, setup);
        config.MultipassVBRAlgorithm = MPEGVideoEncoder_MultipassVBRAlgorithm_MultipassCQ;
        TLargeMemoryStream probe;
        // This encoder is never started. It is built just to read back the config it settled on
        // and its answers about passes.
        TMPEGVideoEncoder encoder(&probe, config);
        TMPEGVideoEncoder_EncodeConfig checked;
        encoder.GetConfig(checked);
        const bool vbr2 = mode == MPEGVideoEncoder_RateControlMode_VBR_2PASS;
        if (vbr2) {
            EXPECT_EQ(checked.MultipassVBRAlgorithm, MPEGVideoEncoder_MultipassVBRAlgorithm_2PASS);
        }
        EXPECT_EQ(encoder.NeedsAnalysisPass(), vbr2);
        EXPECT_EQ(encoder.GetAnalysisPassCount(), vbr2 ? 1 : 0);
        const TEncodeResult multipassCQ = Encode(config, 20, setup);
        // Compares the streams byte for byte, so any influence of the value on a coding decision
        // would show.
        EXPECT_EQ(multipassCQ.Stream, twoPass.Stream);
    }
}

// A picture rate that is half the stream's: every coded picture is followed by a repeat
// picture, and the summary's GOP lengths count the repeat pictures' fields too.
TEST(VideoEncoderPassesTest, GOPLengthsCountRepeatPictures) {
    TMPEGVideoEncoder_EncodeConfig config = SmallConfig();
    config.FrameRate = 0x20003;  // 12.5 pictures/s coded at 25
    config.GOP_I_FrameCount = 1;
    config.GOP_P_FrameCount = 4;
    config.GOP_B_FrameCount = 0;
    const TEncodeResult r = Encode(config, 20);
    const std::vector<uint8_t> codes = StartCodes(r.Stream);
    // 0x00 is the picture start code and 0xB8 the GOP start code; the 40 pictures are 20 sources
    // and 20 repeats.
    const auto pictures = std::count(codes.begin(), codes.end(), 0x00);
    const auto gops = std::count(codes.begin(), codes.end(), 0xB8);
    ASSERT_EQ(pictures, 40);
    ASSERT_EQ(gops, 4);
    EXPECT_TRUE(HasLine(r.Log, u"Length of GOP = Average 20.00 field(s), MAX 20 field(s)"));
}

}  // namespace
