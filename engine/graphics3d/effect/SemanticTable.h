// The semantic names that effect parameters carry, and what group of values feeds each.
#pragma once

#include "engine/graphics3d/TessarineApi.h"

namespace Farhollow {

// Binding groups of the semantic kinds.
enum SemanticCategory : int {
    SemanticCategory_Transform = 0,  // kinds 1 to 17
    SemanticCategory_Material = 1,   // 18 to 55
    SemanticCategory_Light = 2,      // 56 to 64
    SemanticCategory_Object = 3,     // 65 to 73
};

// The kind (1 to 73) of a semantic name, compared without regard to case; 0 when the name is not
// in the table (also for null).
TESSARINE_API int FindSemantic(const char* name);
// The group of a kind; -1 outside 1 to 73 and for the unused kind 51.
TESSARINE_API int GetSemanticCategory(int semanticId);

}  // namespace Farhollow
