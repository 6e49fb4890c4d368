/*
 * Picks the cast by the Type tag; a null pointer reads as 0, and a variable holding 0xFFFFFFFF
 * reads as -1.
 */
#include "game/script/ScriptValue.h"

namespace kivo::game {

int32_t ValueToInt(const ScriptValue* value) {
    if (!value) return 0;
    switch (value->Type()) {
        case scripttag::kInt:
            return static_cast<const ScriptIntValue*>(value)->value;
        case scripttag::kVarRef:
            return static_cast<int32_t>(static_cast<const ScriptVarRefValue*>(value)->Get());
        default:
            return 0;
    }
}

}  // namespace kivo::game
