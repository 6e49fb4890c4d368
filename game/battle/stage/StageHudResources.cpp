// Stage loading, unit phases 12 and 13: the HUD's two fonts, its six counter displays and the
// four lock brackets.
#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/SpriteGroup.h"
#include "game/battle/stage/HudLayout.h"
#include "game/battle/stage/StageLoader.h"
#include "game/battle/world/SlgWorld.h"
#include "platform/gdi/WinGdi.h"

namespace kivo::game {
namespace {

// The HUD's face, "ＭＳ ゴシック", as the Shift-JIS bytes the font layer expects.
constexpr char kHudFace[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

HFONT MakeHudFont(int height, int weight) {
    return CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, SHIFTJIS_CHARSET, 2, 1, 2, 1, kHudFace);
}

}  // namespace

void StageLoader::MakeStageFonts() {
    SlgWorld& w = *world;
    CGMan* cgman = w.cgman;
    // The fonts exist to be selected into the 2D manager, which also gives them back at stage
    // release; without a manager there is nothing to draw text with.
    if (cgman == nullptr) return;
    w.stageFonts[0] = MakeHudFont(20, 1000);
    if (w.stageFonts[0] != nullptr) {
        // The font it replaces is the battle's to delete.
        if (HFONT replaced = cgman->SetFont(w.stageFonts[0]); replaced != nullptr) {
            DeleteObject(replaced);
        }
    }
    w.stageFonts[1] = MakeHudFont(12, 0);
    if (w.stageFonts[1] != nullptr) w.savedFont = cgman->SetFont(w.stageFonts[1]);
    cgman->SetFontSmooth(0);
}

void StageLoader::MakeCountersAndBrackets() {
    SlgWorld& w = *world;
    for (SpriteGroup*& display : w.counterDisplays) {
        delete display;
        display = new SpriteGroup(&w, 0, 6, 0, 1);
    }
    CGMan* cgman = w.cgman;
    for (int i = 0; i < 4; ++i) {
        const char* path =
            w.hudLayout != nullptr ? w.hudLayout->Path(HudSection::BossMarker, 10 + i) : "";
        w.lockBrackets[size_t(i)] = cgman != nullptr ? cgman->OpenGObj(path, 0) : nullptr;
    }
}

}  // namespace kivo::game
