// The one table that turns a unit definition's weapon entry (its slot rows in the definition and
// its rows in the shared weapon file, as the stage reader keeps them) into the description a
// WeaponMount is built from. Only the rows the mount and its shots read are taken; everything
// else of the description keeps its default.
#pragma once

#include <vector>

#include "game/battle/stage/UnitRecord.h"
#include "game/battle/units/WeaponMount.h"

namespace kivo::game {

// The description of one weapon entry. `owner` is left null: the unit sets it.
[[nodiscard]] WeaponDescription DescribeWeapon(const stagerec::WeaponRecord& weapon);

// One description per weapon entry of `record` that the reader completed, in entry order. The
// record keeps its weapon entries (whoever frees the record frees them).
[[nodiscard]] std::vector<WeaponDescription> DescribeWeapons(const stagerec::UnitRecord& record);

}  // namespace kivo::game
