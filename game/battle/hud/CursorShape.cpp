// The battle cursor: its image follows the shape the units ask for (loaded only on a change) and
// up to six numbers sit beside it, coloured by the shape.
#include <limits>

#include "game/battle/hud/SpriteGroup.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/SlgWorld.h"
#include "game/core/GameFrame.h"
#include "game/screens/SlgScreenScale.h"
#include "platform/win32/WinUser.h"

namespace kivo::game {
namespace {

constexpr float kHiddenFrom = 890000.0f;  // callers pass 999999.0 for a number not shown

uint32_t ShapeColour(uint32_t shape) {
    switch (shape >> 1) {
        case 2: return 0xFFFF8080u;
        case 3: return 0xFF80C0FFu;
        case 4: return 0xFF20FF80u;
        default: return 0xFFFFFFFFu;
    }
}

}  // namespace

void SlgWorld::SetCursorShape(uint32_t shape, const float* values) {
    if (shape != cursorShape) {
        cursorShape = shape;
        cursorLoads += 1;
        // An empty or unreadable image is the frame's to handle; the shape is taken regardless.
        if (frame != nullptr && shape < cursorImagePaths.size()) {
            (void)frame->LoadCursorA(cursorImagePaths[shape].c_str());
        }
    }
    for (uint32_t i = 0; i < counterDisplays.size(); ++i) {
        SpriteGroup* display = counterDisplays[i];
        if (!(values[i] < kHiddenFrom) || display == nullptr) continue;
        display->value = TruncToU32(values[i]);
        display->Rebuild();
        display->Show(1);
        POINT cursor{};
        if (GetCursorPos(&cursor) && ScreenToClient(hostRecord.window, &cursor)) {
            display->SetColor(ShapeColour(shape));
            // The digits are 2D manager objects in the HUD's base coordinates; the pointer's
            // client pixels are taken into them first.
            display->Move(static_cast<float>(cursor.x) / scaleX + 16.0f,
                          static_cast<float>(cursor.y) / scaleY + 26.0f +
                              10.0f * static_cast<float>(i));
        }
    }
}

}  // namespace kivo::game
