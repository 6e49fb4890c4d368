// Runs the encode_bench program itself: outputs that name an input, and WAVE inputs cut short.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/bench/EncodeBenchRun.h"

namespace {

using namespace encode_bench_test;

// Runs both modes with an output that is the input under its own name, through a symbolic link and
// through a hard link. A hard link resolves to a different path, so comparing resolved paths would
// not catch it; the files themselves have to be compared.
TEST(EncodeBench, OutputNamingTheInputIsRefusedAndTheInputKept) {
    ScratchDir dir;
    WriteFileBytes(dir / "in.wav", WaveFile(4608, 4608));
    WriteFileBytes(dir / "in.y4m", Y4MFile(2));
    for (const char* ext : {"wav", "y4m"}) {
        fs::create_symlink(dir / (std::string("in.") + ext), dir / (std::string("soft.") + ext));
        fs::create_hard_link(dir / (std::string("in.") + ext), dir / (std::string("hard.") + ext));
    }
    const struct {
        const char* mode;
        const char* input;
        const char* output;
    } cases[] = {
        {"audio", "in.wav", "in.wav"}, {"audio", "in.wav", "soft.wav"},
        {"audio", "in.wav", "hard.wav"}, {"video", "in.y4m", "in.y4m"},
        {"video", "in.y4m", "soft.y4m"}, {"video", "in.y4m", "hard.y4m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.input + " -> " + c.output);
        const fs::path input = dir / c.input;
        const fs::path output = dir / c.output;
        // Taken before the run, since opening the output for writing could empty the input even if
        // the program then reported an error.
        const Bytes before = ReadFileBytes(input);
        const RunResult run =
            RunEncodeBench({c.mode, input.string(), output.string()}, dir / "stderr.txt");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("Could not create the file " + output.string()),
                  std::string::npos)
            << run.errors;
        // The message names the output as it was given but the input by its resolved path, so the
        // expected text goes through canonical too. This matters where the temporary folder itself
        // lies behind a link.
        EXPECT_NE(run.errors.find("the open input " + fs::canonical(input).string()),
                  std::string::npos)
            << run.errors;
        EXPECT_EQ(ReadFileBytes(input), before);
    }
    // Another name is an ordinary output: the refusal is about the input, not the folder.
    for (const char* mode : {"audio", "video"}) {
        SCOPED_TRACE(mode);
        const fs::path input = dir / (std::string(mode) == "audio" ? "in.wav" : "in.y4m");
        const RunResult run =
            RunEncodeBench({mode, input.string(), (dir / "out.bin").string()}, dir / "stderr.txt");
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_GT(fs::file_size(dir / "out.bin"), 0u);
    }
}

// A data chunk that declares more than the file holds is not a fatal error: the program encodes
// the samples present, reports the gap and ends with status 3 instead of 0.
TEST(EncodeBench, WaveInputCutShortIsEncodedReportedAndExitsThree) {
    ScratchDir dir;
    const struct {
        const char* what;
        uint32_t frames;
        uint32_t declaredFrames;
        int status;
        // The cut file holds 2304 of 4608 declared frames. The missing 2304 frames at 4 bytes each
        // make the 9216 bytes in the text.
        const char* report;  // nullptr: no report at all
    } cases[] = {
        {"complete", 4608, 4608, 0, nullptr},
        {"cut short", 2304, 4608, 3, "lacks 9216 bytes (2304 sample frames)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path input = dir / "in.wav";
        const fs::path output = dir / "out.mp2";
        WriteFileBytes(input, WaveFile(c.frames, c.declaredFrames));
        const RunResult run =
            RunEncodeBench({"audio", input.string(), output.string()}, dir / "stderr.txt");
        EXPECT_EQ(run.status, c.status) << run.errors;
        if (c.report != nullptr) {
            EXPECT_NE(run.errors.find(input.string() + " is cut short"), std::string::npos)
                << run.errors;
            EXPECT_NE(run.errors.find(c.report), std::string::npos) << run.errors;
        } else {
            // A complete input must leave the error output entirely empty, so even a harmless
            // extra message there fails this case.
            EXPECT_EQ(run.errors, "");
        }
        // What is there is encoded either way.
        EXPECT_GT(fs::file_size(output), 0u);
    }
}

}  // namespace
