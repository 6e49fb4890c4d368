// The cursor position a mouse message carries in its LPARAM, as the frames' handlers take it.
#pragma once

#include "platform/win32/WinUser.h"

namespace CasemontImpl {

inline POINT PointOf(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

}  // namespace CasemontImpl
