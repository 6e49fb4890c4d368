// Names of the render and sampler states an effect may set, and of their values.
#pragma once

#include <cstdint>
#include <string>

namespace kivo::d3d::fx {

struct StateName {
    bool sampler = false;  // a sampler state (else a render state)
    uint32_t type = 0;
    // Which value names the state takes (see StateValue).
    enum Values { kNumber, kBool, kBlend, kCompare, kCull, kFill, kShade, kBlendOp, kFilter,
                  kAddress } values = kNumber;
};

// Case-insensitive; false for an unknown name.
bool FindState(const std::string& name, StateName* state);
// The value of a value name for the state ("SrcAlpha", "Less", "True" ...); false when unknown.
bool StateValue(StateName::Values values, const std::string& name, uint32_t* value);

// Case-insensitive comparison.
bool SameName(const std::string& a, const std::string& b);

}  // namespace kivo::d3d::fx
