// The failure results the library's calls answer, as its callers see them.
#pragma once

#include <cstdint>

namespace enginetest {

inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005u);  // E_FAIL

}  // namespace enginetest
