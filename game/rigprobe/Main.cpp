// Rigprobe: writes the environment report "Environment.txt" into the working directory (the
// game's folder when the game starts it) and ends. It takes no arguments and opens no window.
// Exit status 0 when the report was written, 1 when it could not be.
#include <cstdio>

#include "game/rigprobe/ClockCheck.h"
#include "game/rigprobe/EnvironmentReport.h"

int main() {
    using namespace kivo::rigprobe;
    const std::string report = EnvironmentReport(MeasureClocks(SystemClocks()));
    if (!WriteReport("Environment.txt", report)) {
        std::fprintf(stderr, "Rigprobe: cannot write Environment.txt\n");
        return 1;
    }
    return 0;
}
