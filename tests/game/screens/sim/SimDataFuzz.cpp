// Fuzz target: the simulator's outside inputs. The bytes are read as a suspended-run file (from
// a file, as the game reads it) and as a stage text of the score-attack table.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/screens/SimRanking.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo::game;
    static const std::string path = [] {
        char pattern[] = "/tmp/simdata-fuzz-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(pattern);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    PlayState image;
    const uint32_t r = ReadSuspendedRun(path, image);
    // What was read as a run in progress says so itself.
    if (r == 0 && image.data.record.pairs[simvar::kRunInProgress] == 0) std::abort();

    const std::string text(reinterpret_cast<const char*>(data), size);
    StageEntry stage;
    if (ParseStageText(text.c_str(), &stage) && stage.heroines.empty()) std::abort();
    return 0;
}
