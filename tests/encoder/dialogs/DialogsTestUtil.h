// Names shared by the dialog tests.
#pragma once

#include <cstdint>

#include "platform/vfw/Vfw.h"

namespace dialogs_test {

// A compressor the dialog tests offer, by its FourCC.
constexpr uint32_t kMJPG = MakeFourCC('M', 'J', 'P', 'G');

}  // namespace dialogs_test
