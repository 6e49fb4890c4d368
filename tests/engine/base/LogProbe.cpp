// Writes one line through the process log, for the test of where the log goes.
#include "engine/base/Log.h"

int main() {
    Logging("probe\r\n");
    FlushDebugStr();
    return 0;
}
