// The one table that turns a unit definition's weapon entry (its slot rows in the definition and
// its rows in the shared weapon file, as the stage reader keeps them) into the description a
// WeaponMount is built from. Only the rows the mount and its shots read are taken; everything
// else of the description keeps its default.
//
// File values are clamped to the range of the field they fill before they are converted, so a
// corrupt definition gives odd weapons, never an out-of-range conversion: a count or id below 0
// or NaN reads 0, above the field's range its largest value; a symbol outside -1 .. 2^31 - 1
// reads -1 (none).
#pragma once

#include <cstdint>
#include <vector>

#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/stage/UnitRecord.h"
#include "game/battle/units/WeaponMount.h"

namespace Farhollow {
class CMObjMgr;
}

namespace kivo::game {

// The description of one weapon entry. `owner` is left null: the unit sets it. Its trail
// records name the weapon record's flame and glow models without owning them.
[[nodiscard]] WeaponDescription DescribeWeapon(const stagerec::WeaponRecord& weapon);

// The trail record of one trail entry (mount table rows b .. b + 19) of a weapon: ribbon width
// (b), colour (b + 1), taper and tail fade (b + 2), flame and glow models (b + 3, b + 6), ring
// and low-detail point counts (b + 9), half the sampling interval (b + 10), the followed frame
// (b + 11), whether the level follows the owner's acceleration (b + 12), the engine sound
// (b + 13), the sound's pitch range (b + 14), light range (b + 16), trail texture row (b + 17),
// texture scroll speed (b + 18) and texture length (b + 19). The models are the entry's, not
// copies.
[[nodiscard]] AttachmentRecord DescribeTrail(const stagerec::MountRecord& entry);

// Closes the flame and glow models the definition reader opened for the weapons' trail entries
// and clears them; the record keeps everything else. For the unit that has built its mounts
// (each mount holds its own copies).
void CloseWeaponTrailModels(stagerec::UnitRecord& record, Farhollow::CMObjMgr* models);

// One description per weapon entry of `record` that the reader completed, in entry order. The
// record keeps its weapon entries (whoever frees the record frees them).
[[nodiscard]] std::vector<WeaponDescription> DescribeWeapons(const stagerec::UnitRecord& record);

}  // namespace kivo::game
