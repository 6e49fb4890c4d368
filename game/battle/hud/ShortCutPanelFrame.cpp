// The shortcut panel's per-frame work: row states, hover and clicks, tabs, showing and hiding
// with the battle hold, the scroll bar and its drawing.
#include <cmath>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/HudPorts.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/hud/ShortCutPanel.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {
namespace {

// Runs the panel from frame to frame. Update refreshes row states, hover, clicks and tabs, carries
// out a pending rebuild, and fades the panel out or in as the battle hold begins or ends. Refresh
// is also the last step of a completed Rebuild, so it can run twice in one Update. The bar
// handlers turn pointer positions into first and raise rebuildRequest; until Rebuild runs, first
// and current may not fit visibleRows, and the row loops check their bounds for that. Render
// computes the thumb edges that OnBarDown later tests against.
constexpr uint32_t kBarColour = 0x80c0ff;

// Ready: a 0x1000 unit of icon kind 3 with its charge gauge at 100 or more, or a fighter type
// (high byte 0x10, low six bits 1 .. 32) with its charge at 10000 or more.
uint32_t IsReady(const SlgUnit& u) {
    if (u.typeCode == 0x1000 && u.iconKind == 3 && u.specialGauge >= 100) return 1;
    // Only the low six bits are tested: 0x1020 gives 32 and passes, 0x1021 gives 33 and fails, and
    // 0x1000 gives 0, so it can be ready only through the gauge test above.
    const uint32_t low = u.typeCode & 63;
    if ((u.typeCode >> 8) == 0x10 && low >= 1 && low <= 32 && u.chargeValue >= 10000) return 1;
    return 0;
}

// A quarter counts as low: 25 of 100 does, 26 does not. A maximum of 0 is never low and is tested
// first to avoid dividing by it.
uint32_t IsLow(const SlgUnit& u) {
    return u.maxHitPoints != 0 &&
                   static_cast<float>(u.hitPoints) / static_cast<float>(u.maxHitPoints) <= 0.25f
               ? 1
               : 0;
}

}  // namespace

// The bar is measured up from the bottom of the HUD's 640 x 480 layout, which the 2D manager
// stretches with the back buffer as it does the rows beside it: pointer positions come in client
// pixels and are taken into the layout, and the drawing is taken back out by the screen scale.
float ShortCutPanel::LayoutHeight() const { return screenBaseHeight; }

namespace {

struct LayoutPoint {
    float x, y;
};

// Inverse of the scaling in Render: with scaleX 2, a client x of 160 becomes 80, which lies on the
// bar.
LayoutPoint ToLayout(const InputPoint& p) {
    return LayoutPoint{static_cast<float>(p.x) / scaleX, static_cast<float>(p.y) / scaleY};
}

}  // namespace

void ShortCutPanel::RefreshRows() {
    CGMan* man = world->cgman;
    const bool held = world->battleHeld != 0;
    void* under = HudObjectUnderPointer(*world);
    const auto& list = lists[current];
    for (uint32_t r = 0; r < kRows; ++r) {
        const uint32_t i = first + r;
        // first or current may have changed since the last Rebuild, so the index can pass the
        // list's end or reach an entry whose pictures are not open. Such rows lose their markers
        // until the rebuild.
        if (r >= visibleRows || i >= list.size() || list[i]->opened == 0) {
            Show(readyMarker[r], false);
            Show(lowWarning[r], false);
            Show(readyAnim[r], false);
            continue;
        }
        ShortCutEntry& e = *list[i];
        SlgUnit* unit = UnitOf(e);
        if (unit != nullptr && lockSeen == 0) {
            const uint32_t ready = IsReady(*unit), low = IsLow(*unit);
            // The fade-in plays on the change from not ready to ready, judged against the entry's
            // stored value. Entries of the current tab outside the view are not updated, so one
            // that became ready there plays it on scrolling in.
            if (ready == 1 && e.ready == 0 && !held && man != nullptr && Present(readyAnim[r])) {
                man->SetEffect(readyAnim[r], GOBJ_EFFECT_FADEIN, 0, 0, 0);
            }
            const bool animating =
                man != nullptr && Present(readyAnim[r]) && man->GetState(readyAnim[r], kEffectRunning) != 0;
            // The still marker waits until the animated object's effect has ended, so the two do
            // not show together during the fade.
            Show(readyMarker[r], ready != 0 && !held && !animating);
            Show(lowWarning[r], low != 0 && !held);
            Show(readyAnim[r], ready != 0 && !held);
            e.ready = ready;
            e.low = low;
        }
        if (unit != nullptr) {
            void* frame = e.objects[ShortCutEntry::kFrameObj];
            void* hover = e.objects[ShortCutEntry::kHoverObj];
            // Both pictures are tested because hovering swaps them: once the hover picture
            // replaces the frame, it is the one under the pointer, and testing the frame alone
            // would switch back on the next pass.
            if (under != nullptr && (under == frame || under == hover) && !held) {
                Show(hover, true);
                Show(frame, false);
                unit->hudHighlight = 1;
                // Stores the index into the list, not the visible row; RefreshClicks uses it that
                // way.
                hoveredRow = static_cast<int32_t>(i);
            } else {
                Show(hover, false);
                // Goes by lockSeen, not held: on the first frame of a hold lockSeen is still 0, so
                // the frame stays on and ShowAll(0), later in the same Update, can record it as
                // shown.
                Show(frame, lockSeen == 0);
                unit->hudHighlight = 0;
            }
            uint32_t status = 0;
            if (unit->iconKind != 0) {
                const float ratio = unit->secondGaugeMax != 0
                                        ? static_cast<float>(unit->secondGauge) /
                                              static_cast<float>(unit->secondGaugeMax)
                                        : 0.0f;
                // 20 of 100 gives 0.2 and status 1; an empty gauge gives status 2, as does a
                // maximum of 0. Units of icon kind 0 get neither warning.
                status = ratio < 0.0001f ? 2 : ratio < 0.25f ? 1 : 0;
            }
            Show(e.objects[ShortCutEntry::kStatus1], status == 1 && !held);
            Show(e.objects[ShortCutEntry::kStatus2], status == 2 && !held);
        } else {
            // The unit is gone but its entry is kept: the destroyed frame, icon and, outside
            // category 0, name plate stay up, hidden only during a hold.
            if (e.keep != 0 && e.destroyedLook != 0) {
                Show(e.objects[ShortCutEntry::kFrameObj], !held);
                Show(e.objects[ShortCutEntry::kRowIcon], !held);
                if (current != 0) Show(e.objects[ShortCutEntry::kNamePlateObj], !held);
                for (int k : {ShortCutEntry::kHoverObj, ShortCutEntry::kStatus1,
                              ShortCutEntry::kStatus2, ShortCutEntry::kGauge}) {
                    Show(e.objects[k], false);
                }
            }
            Show(readyMarker[r], false);
            Show(readyAnim[r], false);
        }
        if (e.low == 0) Show(lowWarning[r], false);
    }
    // The two cursors follow their unit's row and hide without one.
    for (auto [cursor, unitHandle, corner, dy] :
         {std::tuple{commandCursor, world->commandUnit, commandCorner, -3L},
          std::tuple{selectedMarker, world->selectedUnit, selectedCorner, -1L}}) {
        bool placed = false;
        for (uint32_t r = 0; r < visibleRows && first + r < list.size(); ++r) {
            const ShortCutEntry& e = *list[first + r];
            if (!SameObject(e.unit, unitHandle) || world->GetObject(unitHandle) == nullptr) continue;
            if (man != nullptr && Present(cursor)) {
                // The cursors sit slightly above their row's corner: on row 2, whose y is 291, the
                // command cursor goes to 288 and the selected marker to 290.
                man->Move(cursor, cursor == commandCursor ? 2 : 1,
                          RowCorner(r).y + dy, kMoveFlags);
            }
            Show(cursor, lockSeen == 0 && e.opened != 0 && e.destroyedLook == 0);
            placed = true;
        }
        if (!placed) Show(cursor, false);
        (void)corner;
    }
}

// Handles at most one action per call, in the order left, double, right click; only without a
// click is a target offered. Each branch clears the flag it acted on, because Refresh can run
// again in the same Update and RefreshTabs reads leftClick right after.
void ShortCutPanel::RefreshClicks() {
    if (hoveredRow == -1) return;
    const auto& list = lists[current];
    if (static_cast<size_t>(hoveredRow) >= list.size()) return;
    SlgUnit* unit = UnitOf(*list[static_cast<size_t>(hoveredRow)]);
    if (unit == nullptr) return;
    const SlgHandle h = unit->handle;
    if (world->leftClick != 0) {
        // A left click first makes the unit the command unit; a further one on the same unit
        // selects it. Were leftClick left set, a second Refresh would turn one click into both.
        if (SameObject(h, world->commandUnit)) {
            world->SelectUnit(h.index, h.serial, 1, 0);
        } else {
            world->SetCommandUnit(h.index, h.serial);
            HudPlayEffect(*world, 2);
        }
        world->leftClick = 0;
    } else if (world->doubleClick != 0) {
        world->SelectUnit(h.index, h.serial, 1, 0);
        world->doubleClick = 0;
    } else if (world->rightClick != 0) {
        world->SetCommandUnit(h.index, h.serial);
        world->leftClick = world->rightClick = 0;
        unit->menuRequest = 1;
    } else if (auto* command = dynamic_cast<SlgUnit*>(world->GetObject(world->commandUnit));
               command != nullptr) {
        const uint32_t state = command->GetOrderState();
        bool take = false;
        // The command unit's order state decides which side fits: hostile units for 2, 3 and 13,
        // friendly ones for 4 and 14, wingmates for 6. In other states hovering offers nothing.
        // While the pointer stays, the point is set again on each refresh and so follows the unit.
        if (state == 2 || state == 3 || state == 13) take = unit->IsHostileTo(command->sideCode) != 0;
        if (state == 4 || state == 14) take = unit->IsFriendlyTo(command->sideCode) != 0;
        if (state == 6) take = unit->IsWingmateOf(command->sideCode) != 0;
        if (take) {
            world->SetPendingPoint(D3DXVECTOR3{unit->position.x, unit->position.y,
                                               unit->position.z});
        }
    }
}

void ShortCutPanel::RefreshTabs() {
    const bool held = world->battleHeld != 0;
    void* under = HudObjectUnderPointer(*world);
    hoveredTab = -1;
    for (uint32_t c = 0; c < 4; ++c) {
        auto& t = tabs[c];
        // Uses the counts of the last Rebuild. A tab without counted entries cannot be hovered,
        // and its empty picture appears only if a unit was ever listed there.
        if (liveCount[c] == 0) {
            Show(t[0], false);
            Show(t[1], false);
            Show(t[2], false);
            Show(t[3], !held && everListed[c] != 0);
            continue;
        }
        Show(t[3], false);
        // The current picture t[2] is not tested, so pointing at it starts no hover. At most one
        // of the four pictures is shown per tab.
        const bool hovering = under != nullptr && (under == t[0] || under == t[1]) && !held;
        if (hovering) hoveredTab = static_cast<int32_t>(c);
        Show(t[1], hovering && !held);
        Show(t[2], !hovering && c == current && !held);
        Show(t[0], !hovering && c != current && !held);
    }
    if (world->leftClick != 0 && hoveredTab != -1) {
        current = static_cast<uint32_t>(hoveredTab);
        step = delta = 0;
        rebuildRequest = 1;
        follow = 1;
        world->leftClick = 0;
    }
}

void ShortCutPanel::Refresh() {
    if (!SameObject(world->commandUnit, commandHandle)) {
        commandHandle = world->commandUnit;
    } else if (world->GetObject(commandHandle) == nullptr) {
        Show(commandCursor, false);
    }
    if (!SameObject(world->selectedUnit, selectedHandle)) {
        selectedHandle = world->selectedUnit;
    } else if (world->GetObject(selectedHandle) == nullptr) {
        Show(selectedMarker, false);
    }
    // Other tabs keep their ready state up to date without playing anything, so switching to one
    // does not run the fade-in for units that were ready already.
    for (uint32_t c = 0; c < 4; ++c) {
        if (c == current) continue;
        for (ShortCutEntry* e : lists[c]) {
            const SlgUnit* unit = UnitOf(*e);
            e->ready = unit != nullptr ? IsReady(*unit) : 0;
            e->low = unit != nullptr ? IsLow(*unit) : 0;
        }
    }
    hoveredRow = -1;
    RefreshRows();
    RefreshClicks();
    RefreshTabs();
}

// Hiding records which objects were visible and fades those out; showing fades in just the
// recorded ones, so a picture hidden before the hold does not reappear. The records of all tabs
// are cleared first, which drops marks left from an earlier hide.
void ShortCutPanel::ShowAll(uint32_t show) {
    CGMan* man = world->cgman;
    if (show == 0) {
        for (auto& list : lists) {
            for (ShortCutEntry* e : list) e->wasShown = {};
        }
    }
    const auto& list = lists[current];
    for (uint32_t r = 0; r < visibleRows && first + r < list.size(); ++r) {
        ShortCutEntry& e = *list[first + r];
        if (e.opened == 0 || man == nullptr) continue;
        for (size_t k = 0; k < e.objects.size(); ++k) {
            void* object = e.objects[k];
            if (!Present(object)) continue;
            if (show == 0) e.wasShown[k] = man->IsShow(object) != 0 ? 1 : 0;
            if (e.wasShown[k] == 0) continue;
            if (show != 0) man->Show(object, 1);
            man->SetEffect(object, show != 0 ? GOBJ_EFFECT_FADEIN : GOBJ_EFFECT_FADEOUT, 100, 0, 0);
            // Starts the bar's own fade from the matching end; Update then moves level between 0
            // and 0.1 by dt.
            level = show != 0 ? 0.0f : 0.1f;
        }
        Show(readyMarker[r], show != 0 && e.ready != 0);
        Show(readyAnim[r], show != 0 && e.ready != 0);
        Show(lowWarning[r], show != 0 && e.low != 0);
    }
    shown = show;
}

void ShortCutPanel::Update(float dt) {
    Refresh();
    level += shown != 0 ? dt : -dt;
    level = level < 0.0f ? 0.0f : level > 0.1f ? 0.1f : level;
    if (rebuildRequest != 0) {
        // Cleared before the call because Rebuild ends in Refresh, where a tab click can raise it
        // again for the next Update. follow is cleared afterwards, since Rebuild reads it.
        rebuildRequest = 0;
        Rebuild(step, delta);
        follow = 0;
    }
    // lockSeen makes the start of a hold act once instead of on every held frame. As shown starts
    // at 0, the first Update outside a hold also brings the panel in through ShowAll(1).
    if (world->battleHeld != 0 && lockSeen == 0) {
        lockSeen = 1;
        if (shown != 0) ShowAll(0);
    } else if (world->battleHeld == 0 && (lockSeen != 0 || shown == 0)) {
        lockSeen = 0;
        if (shown == 0) ShowAll(1);
    }
    SlgActor::Update(dt);
}

uint32_t ShortCutPanel::OnBarDown(const InputPoint& p) {
    if (HudObjectUnderPointer(*world) != nullptr || world->battleHeld != 0) return 0;
    const LayoutPoint q = ToLayout(p);
    if (q.x < kBarLeft || q.x > kBarRight) return 0;
    const float h = LayoutHeight(), y = q.y;
    // The bar members count upward from the bottom while y grows downward: with a layout height of
    // 480, barTop 248 becomes 232 and barBottom 16 becomes 464.
    const float a = h - barTop, b = h - barBottom, t1 = h - thumbTop, t2 = h - thumbBottom;
    if (y < a || y > b) return 0;
    if (t1 <= y && y <= t2) {
        dragging = barPressed = 1;
        // Remembers where on the thumb it was gripped, so that dragging does not make it jump to
        // the pointer.
        dragOffset = y - t1;
        return 1;
    }
    if (count != 0) {
        // Outside the thumb the list jumps to the pointed entry: for 16 entries each has 232 / 16
        // = 14.5 units, so 145 below the top gives 10, cut to 16 - 8 = 8. With fewer than eight
        // entries, Rebuild resets first to 0.
        first = static_cast<uint32_t>((y - a) / ((b - a) / static_cast<float>(count)));
        if (count >= kRows && first > count - kRows) first = count - kRows;
    }
    rebuildRequest = barPressed = 1;
    return 1;
}

uint32_t ShortCutPanel::OnBarUp(const InputPoint&) {
    if (world->battleHeld == 0) {
        dragging = barPressed = 0;
        smooth = 0.0f;
    }
    return 0;
}

uint32_t ShortCutPanel::OnBarDrag(const InputPoint& p) {
    if (world->battleHeld != 0 || dragging == 0) return 0;
    barPressed = 1;
    if (count <= kRows) return 1;
    const float h = LayoutHeight(), a = h - barTop, b = h - barBottom;
    const float y = ToLayout(p).y;
    const float row = (b - a) / static_cast<float>(count);
    const float e = y - a - dragOffset;
    // The whole rows go into first and the rest into smooth, which Render adds so the thumb glides
    // between rows. For 16 entries and e = 100, first is 6 and smooth 13. At either end smooth is
    // dropped so the thumb stays on the bar.
    smooth = std::fmod(e, row);
    first = e > 0.0f ? static_cast<uint32_t>(e / row) : 0;
    if (first >= count - kRows) {
        first = count - kRows;
        smooth = 0.0f;
    }
    if (y - dragOffset < a) {
        first = 0;
        smooth = 0.0f;
    }
    rebuildRequest = userScrolled = 1;
    return 1;
}

uint32_t ShortCutPanel::HitTest(const InputPoint& p) const {
    if (HudObjectUnderPointer(*world) != nullptr) return 0;
    const LayoutPoint q = ToLayout(p);
    const float h = LayoutHeight(), y = q.y;
    if (q.x >= kBarLeft && q.x <= kBarRight && h - barTop <= y && y <= h - barBottom) return 1;
    return hoveredTab != -1 ? 1 : 0;
}

void ShortCutPanel::Render() {
    // Leaving on a count of 0 also guards the division below.
    if (world->shortcutBarSwitch == 0 || count == 0) return;
    // Negative, because positions count up from the bottom: 16 entries give -14.5. With first 4
    // and eight rows, thumbTop is 190 and thumbBottom 74.
    const float span = (barBottom - barTop) / static_cast<float>(count);
    thumbTop = barTop + static_cast<float>(first) * span;
    thumbBottom = thumbTop + static_cast<float>(visibleRows) * span;
    const float h = LayoutHeight();
    auto vertex = [](float x, float y, uint32_t argb) {
        ScreenVertex v;
        v.x = x * scaleX;
        v.y = y * scaleY;
        v.rhw = 1.0f;
        v.colour = argb;
        return v;
    };
    const auto alpha = [this](float scale) {
        // level peaks at 0.1, so times 10 it runs from 0 to 1 and the scale is the highest alpha,
        // 192 for the outline. A scale above 255 would overflow the top byte.
        return static_cast<uint32_t>(level * 10.0f * scale) << 24 | kBarColour;
    };
    const uint32_t thumb = alpha(barPressed != 0 ? 128.0f : 96.0f);
    const float top = h - thumbTop + smooth, bottom = h - thumbBottom + smooth;
    const ScreenVertex q[4] = {vertex(76, top, thumb), vertex(84, top, thumb),
                               vertex(76, bottom, thumb), vertex(84, bottom, thumb)};
    world->QueueScreenTriangle(q[0], q[1], q[2]);
    // Shares the edge q[1] to q[2] with the first triangle and keeps the same turning direction.
    world->QueueScreenTriangle(q[1], q[3], q[2]);
    const uint32_t outline = alpha(192.0f);
    const float a = h - barTop, b = h - barBottom;
    const ScreenVertex o[4] = {vertex(75, a - 1, outline), vertex(75, b, outline),
                               vertex(84, b, outline), vertex(84, a - 1, outline)};
    for (int k = 0; k < 4; ++k) world->QueueScreenLine(o[k], o[(k + 1) & 3]);
}

}  // namespace kivo::game
