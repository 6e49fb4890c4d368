// The check counters, one per tag, shared by every table of the tag in the process.
#include "engine/graphics3d/models/Handle.h"

namespace Farhollow {
namespace {

uint32_t g_checkCounters[4] = {0, 0, 0, 0};

}  // namespace

uint32_t NextHandleCheck(int counter) {
    uint32_t& value = g_checkCounters[counter];
    ++value;
    if (value > 0xFFFFu) value = 1;
    return value;
}

}  // namespace Farhollow
