// Library-internal settings of the decode family (not exported).
#pragma once

#include <cstdint>

namespace resample {

// How long a graph's reader waits for more posted input before it takes the stream as ended
// (default 200 ms). The fuzz target sets 0 so that each input ends at once.
void SetDecodeStallMs(uint32_t ms);

}  // namespace resample
