/*
 * Reads a scene command's parameters by position from a list the caller owns. A missing or
 * differently typed value turns into a default instead of reaching a wrong cast.
 */
#include "game/adv/AdvCommandArgs.h"

#include "game/adv/AdvCommandMath.h"

namespace kivo::game {

// Here a null value alone gives 0; how a present value becomes an integer is left to ValueToInt.
int32_t AdvCommandArgs::Int(size_t i) const {
    const ScriptValue* v = At(i);
    return v != nullptr ? ValueToInt(v) : 0;
}

float AdvCommandArgs::Seconds(size_t i) const {
    const ScriptValue* v = At(i);
    // static_cast checks nothing, so the tag is tested first; an int value reads as 0.0 here and
    // is not converted.
    if (v == nullptr || v->Type() != scripttag::kFloat) return 0.0f;
    return static_cast<const ScriptFloatValue*>(v)->value;
}

uint32_t AdvCommandArgs::SecondsMs(size_t i) const { return SecondsToMs(Seconds(i)); }

std::string AdvCommandArgs::Str(size_t i) const {
    const ScriptValue* v = At(i);
    if (v == nullptr || v->Type() != scripttag::kString) return {};
    return static_cast<const ScriptStringValue*>(v)->text;
}

bool AdvCommandArgs::Out(size_t i, uint32_t value) const {
    const ScriptValue* v = At(i);
    if (v == nullptr || v->Type() != scripttag::kVarRef) return false;
    static_cast<const ScriptVarRefValue*>(v)->Set(value);
    return true;
}

std::vector<std::string> AdvCommandArgs::Strings(size_t first, size_t count) const {
    std::vector<std::string> out;
    // A value that is not a string still takes its place as an empty string, so later lines keep
    // their positions.
    for (size_t i = first; i < values_.size() && out.size() < count; ++i) out.push_back(Str(i));
    return out;
}

}  // namespace kivo::game
