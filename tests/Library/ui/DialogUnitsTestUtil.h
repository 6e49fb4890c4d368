// Dialog units to pixels as the tests expect them: a quarter of the average character width
// horizontally, an eighth of its height vertically, rounded to the nearest.
#pragma once

#include "platform/forms/Graphics.h"

namespace uitest {

inline int DialogUnitsX(int units, const TPoint& ave) { return (units * ave.X + 2) / 4; }
inline int DialogUnitsY(int units, const TPoint& ave) { return (units * ave.Y + 4) / 8; }

}  // namespace uitest
