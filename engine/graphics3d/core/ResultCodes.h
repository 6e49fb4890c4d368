// The library's failure results, as its callers test them.
#pragma once

#include <cstdint>

namespace Farhollow {

inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);             // E_FAIL
inline constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057u);  // E_INVALIDARG

}  // namespace Farhollow
