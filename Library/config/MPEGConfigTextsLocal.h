// Helpers shared by the settings text units.
#pragma once

#include "platform/vcl/SysUtils.h"

namespace config_text {

// The active language's text of a resource string, as UTF-8.
inline AnsiString Res(PResStringRec res) { return WideToUtf8(LoadResWideText(res)); }

}  // namespace config_text
