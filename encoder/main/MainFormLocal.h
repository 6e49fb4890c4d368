// Helpers shared by the main window's sources.
#pragma once

#include "platform/vcl/SysUtils.h"

namespace mainform_local {

// Refuses a command that would change the job while an encode runs.
[[noreturn]] inline void CurrentlyEncoding() { throw Exception("Currently encoding"); }

}  // namespace mainform_local
