// Helpers shared by the settings tests.
#pragma once

#include <cmath>
#include <cstdint>

namespace config_test {

// A bit rate scaled by 2048/2012 and rounded up, as the settings count it in their totals.
inline int32_t CeilF(double rate) { return static_cast<int32_t>(std::ceil(rate * 2048.0 / 2012.0)); }

}  // namespace config_test
