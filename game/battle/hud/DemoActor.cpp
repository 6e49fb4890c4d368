/*
 * Builds the battle HUD during the actor's first update, not in its constructor. Each piece is
 * created and its handle stored in a world slot, then the screen resources are loaded, and the
 * battle demo comes last. The finished flag makes this a one-time step.
 */
#include "game/battle/hud/DemoActor.h"

#include "game/battle/actors/FieldGrid.h"
#include "game/battle/hud/BattleDemo.h"
#include "game/battle/hud/CameraPanel.h"
#include "game/battle/hud/ConsoleMessage.h"
#include "game/battle/hud/MachineInfoWindow.h"
#include "game/battle/hud/MapWindow.h"
#include "game/battle/hud/MessageWindow.h"
#include "game/battle/hud/Radar.h"
#include "game/battle/hud/RMenu.h"
#include "game/battle/hud/ShortCutPanel.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// Turns a failed creation into a default handle, so Update can store the result without testing
// each piece.
template <class T>
SlgHandle HandleOf(T* piece) {
    return piece != nullptr ? piece->handle : SlgHandle{};
}

}  // namespace

DemoActor* DemoActor::Create(SlgWorld* world) {
    ActorSpawnRecord record;
    return CreateRegistered<DemoActor>(world, &record);
}

void DemoActor::Update(float dt) {
    if (finished == 0) {
        SlgWorld& w = *world;
        w.console = HandleOf(ConsoleMessage::Create(world));
        w.orderMenu = HandleOf(RMenu::Create(world));
        w.shortcutPanel = HandleOf(ShortCutPanel::Create(world));
        w.messageWindow = HandleOf(MessageWindow::Create(world));
        w.radar = HandleOf(Radar::Create(world));
        w.cameraPanel = HandleOf(CameraPanel::Create(world));
        w.machineInfoWindow = HandleOf(MachineInfoWindow::Create(world));
        w.mapWindow = HandleOf(MapWindow::Create(world));
        ActorSpawnRecord gridRecord;
        w.fieldGrid = HandleOf(FieldGrid::Create(world, &gridRecord));
        w.LoadScreenResources();
        BattleDemo* demo = BattleDemo::Create(world);
        w.demoHandle = HandleOf(demo);
        if (demo != nullptr) {
            // The end conditions start the scene of the event that decided the battle.
            w.beginDemo = [](SlgObject* object, uint32_t event) {
                // The hook gets a plain SlgObject, so a null or an object of another type is
                // ignored here.
                if (auto* d = dynamic_cast<BattleDemo*>(object); d != nullptr) {
                    d->Begin(static_cast<int32_t>(event));
                }
            };
            // The tables go in before Begin, since event 0 is started from their records.
            demo->LoadTables(w.stage.demoPathA, w.stage.demoPathB);
            demo->Begin(0);
        }
        // Set before the base update, which therefore already sees a finished actor in this same
        // call.
        finished = 1;
    }
    SlgActor::Update(dt);
}

}  // namespace kivo::game
