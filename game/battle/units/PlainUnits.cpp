/*
 * Builds a unit from its spawn record and the tuning read from it, and instantiates the template
 * here for the five kinds the header declares extern.
 */
#include "game/battle/units/PlainUnits.h"

namespace kivo::game {

template <uint8_t Kind>
PlainUnit<Kind>* PlainUnit<Kind>::Create(SlgWorld* world, const UnitSpawnArgs& args) {
    ActorSpawnRecord record = MakeUnitActorRecord(*args.record, ReadUnitTuning(*args.record));
    return CreateRegistered<PlainUnit>(world, &record, args);
}

template class PlainUnit<kUnit1021Kind>;
template class PlainUnit<kUnit2000Kind>;
template class PlainUnit<kUnit3000Kind>;
template class PlainUnit<kUnit3500Kind>;
template class PlainUnit<kUnit8000Kind>;

}  // namespace kivo::game
