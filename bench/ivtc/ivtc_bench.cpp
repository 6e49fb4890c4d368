// ivtc_bench: inverse-telecine analysis and cadence detection of a whole source, timed. The
// cache folder is a fresh temporary one unless --cache names one, so the first run measures
// every field.
//
//   ivtc_bench SOURCE [--type 24fps_Interlace|24fps_Motion|24fps_NonInterlace|30fps_Interlace|
//                      60fps_Simple|60fps_24_30fps] [--bff] [--cache FOLDER]
//
// Last line: frames=N seconds=S fps=F kept=K (K output pictures over N source frames).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Library/ivtc/Process24fps.h"
#include "Library/ivtc/Process24fpsAnalyze.h"
#include "Library/source/DSReader.h"
#include "Library/source/MediaReaders.h"
#include "Library/source/SequenceFileReader.h"

namespace {

// Times the field analysis and the cadence decision made from it as one figure. The source is
// opened by TVideoReader, wrapped as a telecine source and handed to TProcess24fpsAnalyzeData,
// whose results TProcess24fpsData::Setup turns into entries, and the marked ones are counted. A
// name's index in this table is cast straight to the enum behind TelecineType, so the order here
// must follow that enum's values.
const char* const kTypes[] = {"24fps_Interlace",  "24fps_Motion",  "24fps_NonInterlace",
                              "30fps_Interlace",  "60fps_Simple",  "60fps_24_30fps"};

int Usage() {
    std::fprintf(stderr, "usage: ivtc_bench SOURCE [--type NAME] [--bff] [--cache FOLDER]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string source = argv[1];
    int type = 0;
    bool bottomFirst = false;
    std::string cache;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--bff") {
            bottomFirst = true;
        } else if (a == "--type" && i + 1 < argc) {
            const std::string name = argv[++i];
            // Minus one survives the search only when no name matches, so a misspelt type ends in
            // the usage text instead of running as type 0.
            type = -1;
            for (int t = 0; t < 6; ++t) {
                if (name == kTypes[t]) type = t;
            }
            if (type < 0) return Usage();
        } else if (a == "--cache" && i + 1 < argc) {
            cache = argv[++i];
        } else {
            return Usage();
        }
    }
    std::string temp;
    if (cache.empty()) {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/ivtc_bench.XXXXXX";
        if (!mkdtemp(pattern)) return 1;
        // temp is set only for a folder made here; a folder given with --cache leaves it empty and
        // is never deleted.
        temp = cache = pattern;
    }
    try {
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        EnableSequenceOpenMode = false;
        TVideoReader reader(source, 0);
        reader.TopFieldFirst = !bottomFirst;
        const int64_t frames = reader.TotalFrames();
        TVideoReaderTelecineSource telecine(reader);
        TProcess24fpsSettings settings;
        // One less than two fields per frame: 100 frames give 199.
        settings.FieldCount = static_cast<int32_t>(frames * 2 - 1);
        settings.TelecineType = static_cast<TMPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType>(type);
        // The clock starts after the source is open, so opening costs nothing in the result.
        const auto start = std::chrono::steady_clock::now();
        int kept = 0;
        {
            // The inner scope destroys both objects before the clock is read, so their teardown
            // counts too.
            TProcess24fpsAnalyzeData analysis(telecine, nullptr, cache);
            TProcess24fpsData data;
            data.Setup(settings, analysis);
            for (int32_t p = 0; p < settings.FieldCount; ++p) kept += data.Entry(p).Marked;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("frames=%lld seconds=%.3f fps=%.1f kept=%d\n", static_cast<long long>(frames),
                    seconds, seconds > 0 ? double(frames) / seconds : 0.0, kept);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ivtc_bench: %s\n", e.what());
        if (!temp.empty()) std::filesystem::remove_all(temp);
        return 1;
    }
    // The reader went out of scope with the try block, before its cache folder is removed.
    if (!temp.empty()) std::filesystem::remove_all(temp);
    return 0;
}
