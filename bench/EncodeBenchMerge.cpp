/*
 * Joins cut ranges of one or more MPEG files into a single system stream. MergeMode turns the
 * arguments into a stream type and a list of entries, opens them all into one cut engine, lets the
 * engine check them and then passes it to the multiplexer, so these steps must keep their order.
 * Progress goes to standard error through TConsoleProgress, which leaves the result line alone on
 * standard output.
 */
#include "bench/EncodeBenchMerge.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/core/EncoderTypes.h"
#include "Library/mpegtool/MPEGToolMultiplex.h"

namespace {

int MergeUsage() {
    std::fprintf(stderr,
                 "usage: encode_bench merge OUT.mpg --type mpeg1|vcd|mpeg2|svcd IN.mpg "
                 "[--from S] [--to E] [IN2.mpg [--from S] [--to E]]...\n");
    return 2;
}

int StreamTypeOf(const std::string& text) {
    if (text == "mpeg1") return MPEGSystemEncoder_StreamType_MPEG1;
    if (text == "vcd") return MPEGSystemEncoder_StreamType_MPEG1_VideoCD;
    if (text == "mpeg2") return MPEGSystemEncoder_StreamType_MPEG2_Program;
    if (text == "svcd") return MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR;
    return -1;
}

// The whole text must be a number: "12.5" passes, while "12.5s" and an empty text are refused.
bool ParseSeconds(const char* text, long double& value) {
    char* end = nullptr;
    value = std::strtold(text, &end);
    return end != text && *end == '\0';
}

// Step lines and their latest text on the console, at most a few lines a second.
class TConsoleProgress : public TMPEGToolProgress {
  public:
    void AddStep(const AnsiString& text) override {
        // Prints the previous step's last text, which the time limit in Progress may have held
        // back.
        Flush();
        text_ = text;
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    void SetStepText(const AnsiString& text) override { text_ = text; }
    void Progress() override {
        const auto now = std::chrono::steady_clock::now();
        // A call within 500 ms of the last printed one is dropped, but text_ keeps the newest text
        // for the next Flush.
        if (now - last_ < std::chrono::milliseconds(500)) return;
        last_ = now;
        Flush();
    }
    void Flush() {
        if (!text_.empty()) std::fprintf(stderr, "  %s\n", text_.c_str());
    }

  private:
    AnsiString text_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int MergeMode(int argc, char** argv) {
    if (argc < 5) return MergeUsage();
    const std::string outName = argv[2];
    int type = -1;
    std::vector<TMPEGToolMergeEntry> entries;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--type" && i + 1 < argc) {
            type = StreamTypeOf(argv[++i]);
        } else if ((arg == "--from" || arg == "--to") && i + 1 < argc && !entries.empty()) {
            // A range option belongs to the input named just before it; ahead of the first input
            // it is a usage error.
            long double seconds = 0;
            if (!ParseSeconds(argv[++i], seconds)) return MergeUsage();
            (arg == "--from" ? entries.back().StartTime : entries.back().EndTime) = seconds;
        } else if (!arg.empty() && arg[0] != '-') {
            // The range stays 0 to -1 unless --from or --to follows.
            entries.push_back({arg, 0, -1});
        } else {
            return MergeUsage();
        }
    }
    // type is -1 both when --type is absent and when its name is unknown, so one test covers the
    // two.
    if (type < 0 || entries.empty()) return MergeUsage();

    // The Merge & Cut page's run, its window's part left out: open, check, write.
    TConsoleProgress progress;
    const auto start = std::chrono::steady_clock::now();
    TMPEGToolMergeSources sources;
    TMPEGTool_CutEngine engine;
    sources.Open(entries, engine);
    engine.Check(false);
    const int32_t underflows = MultiplexToFile(
        {outName, static_cast<uint8_t>(type), {}, {}, &engine}, ReportRunTo(progress));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    progress.Flush();
    // Underflows are reported, but the exit code stays 0.
    if (underflows > 0) std::fprintf(stderr, "%d packets cause buffer underflow\n", underflows);
    std::printf("video=%.3f audio=%.3f seconds=%.3f\n", static_cast<double>(engine.VideoTime),
                static_cast<double>(engine.AudioTime), seconds);
    return 0;
}
