// The unit's order operations: taking a player order, the order state and target the selection
// and weapons read, the stage's initial order, and suspending for the battle demo.
#include "game/battle/actors/FieldGrid.h"
#include "game/battle/hud/MachineInfoWindow.h"
#include "game/battle/units/SlgOrder.h"
#include "game/battle/units/SlgShip.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

constexpr uint32_t kSuspendedMode = 512;
constexpr uint32_t kDemoClearedFlags = 0x2 | 0x4;
constexpr uint32_t kInfoOrder = 9;  // the I key
constexpr float kGridFade = 0.3f;   // seconds

}  // namespace

uint32_t SlgUnit::AcceptOrder(uint32_t order) {
    if (order == 0) {
        // The order being given is dropped (the battle demo's end scenes start this way).
        if (commandedOrder != nullptr) EndCommandedOrder(false);
        return 1;
    }
    if (order <= 10 && tuning.orderMask != 0 && (tuning.orderMask & (1u << order)) == 0) return 0;
    if (order == kInfoOrder) {
        // The info order opens the data sheet of this unit; the unit's own orders stay.
        if (auto* info = dynamic_cast<MachineInfoWindow*>(world->GetObject(world->machineInfoWindow));
            info != nullptr) {
            (void)info->Show(handle, 0);
        }
        lastOrder = order;
        return 1;
    }
    const PlayerOrderRow* row = FindPlayerOrder(order);
    if (row == nullptr) return 0;
    SlgOrder* given = SlgOrder::CreatePlayer(this, *row);
    if (given == nullptr) return 0;
    lastOrder = order;
    const bool wasWaiting = commandedOrder != nullptr;
    delete commandedOrder;
    commandedOrder = nullptr;
    if (given->IsWaiting()) {
        commandedOrder = given;
        SetHighlight(1);
    } else {
        delete overrideOrder;
        overrideOrder = given;
        world->RestoreSelection();
        if (wasWaiting) SetHighlight(0);
    }
    return 1;
}

void SlgUnit::SetHighlight(uint32_t on) {
    // The overview camera shows the grid for as long as it is active.
    if (on == 0 && world->overviewActive != 0) return;
    if (auto* grid = dynamic_cast<FieldGrid*>(world->GetObject(world->fieldGrid)); grid != nullptr)
        grid->StartAutoFade(1.0f, 0.0f, kGridFade, on != 0 ? 1 : 0);
}

void SlgUnit::EndCommandedOrder(bool given) {
    if (given) {
        delete overrideOrder;
        overrideOrder = commandedOrder;
    } else {
        delete commandedOrder;
    }
    commandedOrder = nullptr;
    world->RestoreSelection();
    SetHighlight(0);
}

uint32_t SlgUnit::GetOrderState() const {
    return commandedOrder != nullptr ? commandedOrder->GetState() : kNoOrderState;
}

SlgHandle SlgUnit::GetTargetHandle() const {
    // The player's fighter aims its charged attack at the locked target.
    if (IsFighterClass() && specialActive != 0 && world->playerUnitId != -1 &&
        unitId == static_cast<uint16_t>(world->playerUnitId)) {
        if (const auto* ship = dynamic_cast<const SlgShip*>(this);
            ship != nullptr && !ship->lockTarget.IsEmpty()) {
            return ship->lockTarget;
        }
    }
    if (overrideOrder != nullptr && !overrideOrder->target.IsEmpty()) return overrideOrder->target;
    if (primaryOrder != nullptr && !primaryOrder->target.IsEmpty()) return primaryOrder->target;
    return SlgHandle{};
}

uint32_t SlgUnit::GetOrderTarget(Vec3* out) const {
    if (overrideOrder != nullptr) return overrideOrder->GetTargetPosition(out);
    if (primaryOrder != nullptr) return primaryOrder->GetTargetPosition(out);
    return 0;
}

void SlgUnit::SetPrimaryOrder(SlgOrder* order) {
    delete primaryOrder;
    primaryOrder = order;
}

void SlgUnit::StartInitialOrder() {
    auto orderKind = static_cast<OrderKind>(stageOrder <= 8 ? stageOrder : 0);
    SlgHandle target;
    if (stageTargetId != 0xFFFF) {
        if (const SlgUnit* t = world->FindUnitById(stageTargetId, true); t != nullptr) {
            target = t->handle;
        }
    }
    switch (orderKind) {
        case OrderKind::kEscort:
        case OrderKind::kSupply:
        case OrderKind::kRepair:
        case OrderKind::kBeRepaired:
            // A kind that serves another unit waits at its station until that unit exists.
            if (target.IsEmpty() && stageTargetId == 0xFFFF) orderKind = OrderKind::kStandby;
            break;
        case OrderKind::kFollowLeader: {
            const SlgObject* leader = world->GetObject(world->memberHandles[0]);
            if (leader == nullptr || leader == this) orderKind = OrderKind::kStandby;
            else target = leader->handle;
            break;
        }
        default:
            break;
    }
    SlgOrder* order = SlgOrder::Create(this, orderKind);
    if (order != nullptr && !target.IsEmpty()) order->SetTarget(target);
    SetPrimaryOrder(order);
}

void SlgUnit::Suspend(uint32_t dropOrders) {
    savedMode = modeWord;
    savedFlags = stateFlags;
    modeWord = kSuspendedMode;
    stateFlags &= ~kDemoClearedFlags;
    if (dropOrders != 1) return;
    if (commandedOrder != nullptr) SetHighlight(0);
    delete commandedOrder;
    delete overrideOrder;
    commandedOrder = overrideOrder = nullptr;
    if (IsFighterClass()) {
        specialActive = 0;
        specialRequested = 0;
        specialTimer = 0.0f;
    }
    SetPrimaryOrder(SlgOrder::Create(this, OrderKind::kHold));
}

void SlgUnit::Resume() {
    modeWord = savedMode;
    stateFlags = savedFlags;
}

}  // namespace kivo::game
