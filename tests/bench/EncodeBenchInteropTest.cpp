// The encode_bench video mode's encoder options reach the stream it writes, as ffprobe reads it:
// the MPEG kind and the GOP's picture types (the last picture is closed as an anchor); options it
// cannot take end it with its usage.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/bench/EncodeBenchRun.h"
#include "tests/support/CommandOutput.h"

namespace {

using namespace encode_bench_test;

// The picture types in display order, one letter each, and the codec, as ffprobe reports them.
std::string PictureTypes(const fs::path& file) {
    std::string types;
    // Keeping just these three letters drops the line breaks and separators ffprobe prints between
    // pictures.
    for (char c : CommandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                "frame=pict_type -of csv=p=0 '" + file.string() + "'"))
        if (c == 'I' || c == 'P' || c == 'B') types += c;
    return types;
}

// The output format leaves out the section wrapper and the key, so what remains is the bare codec
// name once the line end is removed.
std::string Codec(const fs::path& file) {
    std::string out = CommandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                    "stream=codec_name -of default=nw=1:nk=1 '" + file.string() + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(EncodeBenchInterop, VideoOptionsReachTheStream) {
    ScratchDir dir;
    WriteFileBytes(dir / "in.y4m", Y4MFile(12));
    const struct {
        std::vector<std::string> options;
        const char* codec;
        const char* types;
    } cases[] = {
        {{"--mpeg1", "--cbr", "800", "--gop", "6", "--bframes", "2"},
         "mpeg1video",
         "IBBPBBIBBPBP"},
        {{"--cq", "60", "--gop", "4", "--bframes", "0", "--speed", "Fast", "--pipeline"},
         "mpeg2video",
         "IPPPIPPPIPPP"},
        {{"--vbr2", "3000,6000", "--gop", "12", "--bframes", "1", "--threads", "2"},
         "mpeg2video",
         "IBPBPBPBPBPP"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& o : c.options) trace += o + " ";
        SCOPED_TRACE(trace);
        const fs::path output = dir / "out.m2v";
        std::vector<std::string> args{"video", (dir / "in.y4m").string(), output.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult run = RunEncodeBench(args, dir / "stderr.txt");
        // Stops here on failure, because the cases share one output name and the probes below
        // could otherwise read the stream of the case before.
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(Codec(output), c.codec);
        EXPECT_EQ(PictureTypes(output), c.types);
    }
}

TEST(EncodeBenchInterop, OptionsItCannotTakeEndWithTheUsage) {
    ScratchDir dir;
    WriteFileBytes(dir / "in.y4m", Y4MFile(2));
    // A lone --gop or --cq lacks its value because the options go last on the command line. The
    // --gop 3 case asks for as many B pictures as the GOP has pictures.
    const std::vector<std::vector<std::string>> cases = {
        {"--speed", "Bogus"}, {"--vbr", "3000"},  {"--gop", "3", "--bframes", "3"},
        {"--gop"},            {"--unknown"},      {"--cq"},
    };
    for (const auto& options : cases) {
        SCOPED_TRACE(options.front());
        std::vector<std::string> args{"video", (dir / "in.y4m").string(),
                                      (dir / "out.m2v").string()};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult run = RunEncodeBench(args, dir / "stderr.txt");
        // A program that could not be started, or was ended by a signal, leaves the status at -1
        // and so cannot pass for a usage error.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.errors.find("usage: encode_bench video"), std::string::npos) << run.errors;
    }
}

}  // namespace
