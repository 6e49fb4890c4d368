#include "game/battle/units/PlainUnits.h"

namespace kivo::game {
SlgUnit_1021* SlgUnit_1021::Create(SlgWorld* world, const UnitSpawnArgs& args) {
    ActorSpawnRecord record = MakeUnitActorRecord(*args.record, ReadUnitTuning(*args.record));
    return CreateRegistered<SlgUnit_1021>(world, &record, args);
}

SlgUnit_2000* SlgUnit_2000::Create(SlgWorld* world, const UnitSpawnArgs& args) {
    ActorSpawnRecord record = MakeUnitActorRecord(*args.record, ReadUnitTuning(*args.record));
    return CreateRegistered<SlgUnit_2000>(world, &record, args);
}

SlgUnit_3000* SlgUnit_3000::Create(SlgWorld* world, const UnitSpawnArgs& args) {
    ActorSpawnRecord record = MakeUnitActorRecord(*args.record, ReadUnitTuning(*args.record));
    return CreateRegistered<SlgUnit_3000>(world, &record, args);
}

SlgUnit_3500* SlgUnit_3500::Create(SlgWorld* world, const UnitSpawnArgs& args) {
    ActorSpawnRecord record = MakeUnitActorRecord(*args.record, ReadUnitTuning(*args.record));
    return CreateRegistered<SlgUnit_3500>(world, &record, args);
}

SlgUnit_8000* SlgUnit_8000::Create(SlgWorld* world, const UnitSpawnArgs& args) {
    ActorSpawnRecord record = MakeUnitActorRecord(*args.record, ReadUnitTuning(*args.record));
    return CreateRegistered<SlgUnit_8000>(world, &record, args);
}

}  // namespace kivo::game
