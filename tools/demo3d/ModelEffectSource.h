// The source of the engine's model effects: a technique group for every technique name that
// materials build automatically (with and without "_RGBE"), plus "Billboard" and
// "Billboard_Additive", each standing for shared techniques per profile level that carry the
// Z-fill, hemisphere-lit, unlit and point-light passes.
#pragma once

#include <string>
#include <vector>

namespace demo3d {

// 2: pixel shader 2.0 (members for levels 2, 1 and 0), 1: pixel shader 1.1 (levels 1 and 0),
// 0: no pixel shader level (level 0 only).
std::string ModelEffectSource(int profileLevel);

// Every name Material's automatic rule can build, in a fixed order.
std::vector<std::string> AutomaticTechniqueNames();

}  // namespace demo3d
