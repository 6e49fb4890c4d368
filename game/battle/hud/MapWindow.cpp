/*
 * Draws the field from above in a fixed square of the screen and marks the units on it. The
 * ground, wall and goal shapes are built once, in the constructor, then shown and hidden; the
 * frame, markers and texts are made anew by each Open and closed by CloseContents. Markers are
 * placed when the map opens and do not follow the units afterwards. Update handles the fade, the
 * cursor move and the close button, and after a close request waits for the fades before it
 * removes the contents.
 */
#include "game/battle/hud/MapWindow.h"

#include <cmath>
#include <cstdlib>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics2d/pages/TexturePages.h"
#include "game/battle/hud/HudPorts.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/hud/MachineInfoWindow.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"
#include "platform/win32/WinUser.h"

namespace kivo::game {
namespace {

constexpr unsigned long kMapAppearMs = 500;
// Longer than the slowest fade-out below, 300 ms, so nothing vanishes while still visible.
constexpr float kMapCloseSeconds = 0.6f;
constexpr uint32_t kFocusAll = 511;
constexpr uint32_t kGreyed = 0xff909090u;
// Half the side of the map square, which runs from 29 to 319 across and from 104 to 394 down.
constexpr float kMapHalf = 145.0f;
// The 2D manager's anchor bits: the middle of the object's rectangle across and down.
constexpr unsigned kRotateAboutCentre = 0x02 | 0x20;

}  // namespace

// Scales a field position, measured from the field's centre, to whole pixels, cut towards zero. On
// a field 400 wide and deep, (100, 100) gives 72.5, cut to 72, and so (242, 173). The origin is 4
// pixels left and above that of MapGeometryAt, to bring the marker's middle onto the place. A
// field size of 0 yields the origin instead of a division by zero.
MapMarkerPoint MapMarkerAt(float x, float z, uint32_t w, uint32_t d) {
    const float hw = static_cast<float>(w >> 1), hd = static_cast<float>(d >> 1);
    const int32_t dx = hw > 0.0f ? static_cast<int32_t>(x / hw * kMapHalf) : 0;
    const int32_t dz = hd > 0.0f ? static_cast<int32_t>(z / hd * kMapHalf) : 0;
    return MapMarkerPoint{170 + dx, 245 - dz};
}

// The same scaling without rounding, for mesh vertices. Screen y grows downwards, so z is
// subtracted: the corner at the lowest x and highest z lands on (29, 104), the top left of the
// fill.
MapPoint MapGeometryAt(float x, float z, uint32_t w, uint32_t d) {
    const float hw = static_cast<float>(w) * 0.5f, hd = static_cast<float>(d) * 0.5f;
    return MapPoint{174.0f + (hw > 0.0f ? x / hw * kMapHalf : 0.0f),
                    249.0f - (hd > 0.0f ? z / hd * kMapHalf : 0.0f)};
}

float MapMarkerTurn(float forwardX, float forwardZ) {
    // The marker picture's reference direction is (0, 1) in screen space (y grows downwards);
    // the turn takes it onto the heading as the screen shows it, (x, -z). A heading with no
    // rotation onto it - straight along (0, -1), a unit facing +z - takes a half turn.
    if (forwardX == 0.0f && forwardZ == 0.0f) return 0.0f;
    D3DXMATRIX m;
    if (MatrixRotateFromTo(&m, Vec3(0.0f, 1.0f, 0.0f), Vec3(forwardX, -forwardZ, 0.0f), false) == 0) {
        return 3.14159265f;
    }
    // D3DX matrices act on row vectors, so row 0 is where the x axis ends up, and its angle is the
    // turn in radians.
    return std::atan2(m(0, 1), m(0, 0));
}

// The map is asked first. A flag whose handle no longer finds a window of the right type is passed
// over, and with neither window found the result is 0, no dimming.
float OpenWindowFade(const SlgWorld& world) {
    if (world.mapWindowOpen != 0) {
        if (auto* m = dynamic_cast<MapWindow*>(world.GetObject(world.mapWindow)); m != nullptr) {
            return m->fade;
        }
    }
    if (world.machineInfoOpen != 0) {
        if (auto* m = dynamic_cast<MachineInfoWindow*>(world.GetObject(world.machineInfoWindow));
            m != nullptr) {
            return m->fade;
        }
    }
    return 0.0f;
}

MapWindow* MapWindow::Create(SlgWorld* world) {
    ActorSpawnRecord record;
    return CreateRegistered<MapWindow>(world, &record);
}

MapWindow::MapWindow(SlgWorld* owner, ActorSpawnRecord* record)
    : SlgActor(owner, kKind, record, 1, 0) {
    fadingIn = 1;
    // Reads the field size, the footprint, the walls and the goal area now, so these must be
    // filled before the window is created; the map does not pick up later changes to them.
    BuildGeometry();
    // Image i is row 2 + i: the frame, the close button and its hover picture, then five marker
    // pictures at 3 .. 7, which Open chooses from.
    for (int i = 0; i < 8; ++i) {
        if (const char* p = HudPath(*world, "MapInfo", 2 + i); p[0] != '\0') {
            (void)LoadToCMem(p, &images[i]);
        }
    }
}

void MapWindow::BuildGeometry() {
    CGMan* man = world->cgman;
    if (man == nullptr) return;
    const uint32_t w = world->fieldWidth, d = world->fieldDepth;
    // One primitive object of n vertices; `place` writes vertex i's base-coordinate point and
    // returns false when the point cannot be placed (the object is then dropped).
    auto build = [&](unsigned n, D3DPRIMITIVETYPE type, uint32_t argb, unsigned long priority,
                     int saturation, const auto& place) -> void* {
        // An empty mesh gets no object at all; the rest of the class accepts a null there.
        if (n == 0) return nullptr;
        void* o = man->CreatePrimeObj(n, type, argb);
        if (!Present(o)) return nullptr;
        tagVSprite* v = man->LockPrimeVertex(o, 1, 0);
        // A failed lock clears ok, which keeps the loop from writing through a null pointer and
        // drops the object below.
        bool ok = v != nullptr;
        for (unsigned i = 0; ok && i < n; ++i) {
            MapPoint p{};
            ok = place(i, &p);
            // Base coordinates, as the frame and markers have: the manager stretches them all
            // with the back buffer.
            v[i] = tagVSprite{p.x, p.y, 0.0f, 1.0f, argb, 0, 0.0f, 0.0f};
        }
        // Unlocked on the failure path too, before the object is closed.
        if (v != nullptr) man->LockPrimeVertex(o, 0, 0);
        if (!ok) {
            man->CloseGObj(o);
            return nullptr;
        }
        man->SetPriority(o, priority);
        if (saturation != 0) man->SetSaturation(o, 1);
        // Stays hidden until Open shows it.
        man->Show(o, 0);
        return o;
    };
    mapFill = build(4, D3DPT_TRIANGLESTRIP, 0xff001040u, kFillPriority, 0,
                    [](unsigned i, MapPoint* p) {
                        *p = MapPoint{i % 2 == 0 ? 29.0f : 319.0f, i < 2 ? 104.0f : 394.0f};
                        return true;
                    });
    const FootprintMesh& floor = world->footprint;
    mapMesh = build(static_cast<unsigned>(floor.triangles.size() * 3), D3DPT_TRIANGLELIST,
                    0x600030a0u, kMeshPriority, 1, [&](unsigned i, MapPoint* p) {
                        // Three vertices per triangle: vertex 7 is corner 1 of triangle 2.
                        const uint16_t k = floor.triangles[i / 3][i % 3];
                        // One index out of range drops the whole mesh, so a damaged shape is left
                        // out and not drawn in part.
                        if (k >= floor.vertices.size()) return false;
                        *p = MapGeometryAt(floor.vertices[k].x, floor.vertices[k].z, w, d);
                        return true;
                    });
    // A wall quad stands on its first and third corners' ground line.
    auto outline = [&](const QuadMesh& mesh, uint32_t argb, unsigned long priority) {
        return build(static_cast<unsigned>(mesh.quads.size() * 2), D3DPT_LINELIST, argb,
                     priority, 1, [&](unsigned i, MapPoint* p) {
                         // Two line ends per quad: vertex 5 is the third corner of quad 2.
                         const uint16_t k = mesh.quads[i / 2][i % 2 == 0 ? 0 : 2];
                         if (k >= mesh.vertices.size()) return false;
                         *p = MapGeometryAt(mesh.vertices[k].x, mesh.vertices[k].z, w, d);
                         return true;
                     });
    };
    mapLines = outline(world->walls, 0x480060ffu, kLinesPriority);
    mapLines2 = outline(world->goalArea, 0x6000ffa0u, kLines2Priority);
}

MapWindow::~MapWindow() {
    CloseContents();
    // CloseContents merely hides the geometry, so it has to be closed separately here.
    for (void** g : Geometry()) CloseObject(*g);
}

void MapWindow::CloseObject(void*& object) {
    if (Present(object) && world->cgman != nullptr) world->cgman->CloseGObj(object);
    object = nullptr;
}

// Closes what Open creates but keeps the geometry objects, hidden, for the next time. Resetting
// the count lets the next Open fill the markers from the start.
void MapWindow::CloseContents() {
    CloseObject(frame);
    CloseObject(closeButton);
    CloseObject(closeHover);
    for (void*& t : texts) CloseObject(t);
    for (void*& m : markers) CloseObject(m);
    markerCount = 0;
    if (world->cgman == nullptr) return;
    for (void** g : Geometry()) {
        if (Present(*g)) world->cgman->Show(*g, 0);
    }
}

uint32_t MapWindow::Open() {
    if (world->ending != 0 || world->releasing != 0) return 0;
    // Clears what an earlier opening left, since the members are about to be overwritten; this
    // also makes opening an open map a plain rebuild.
    CloseContents();
    CGMan* man = world->cgman;
    auto openImage = [&](int i, int show) -> void* {
        if (man == nullptr || images[i].GetSize() == 0) return nullptr;
        void* o = man->OpenGObjFromCMem("mapinfo", images[i], show);
        if (!Present(o)) return nullptr;
        if (show != 0) man->SetEffect(o, GOBJ_EFFECT_FADEIN, kMapAppearMs, 0, 0);
        return o;
    };
    frame = openImage(0, 1);
    closeButton = openImage(1, 1);
    closeHover = openImage(2, 0);
    if (man != nullptr) {
        RaiseAbove(*man, closeButton, frame);
        RaiseAbove(*man, closeHover, frame);
    }
    if (man != nullptr) {
        for (void** g : Geometry()) {
            if (!Present(*g)) continue;
            man->Show(*g, 1);
            man->SetEffect(*g, GOBJ_EFFECT_FADEIN, kMapAppearMs, 0, 0);
        }
    }
    // Runs up to kind 0x8F, further than the data sheet's search, to reach the 0x8x units that may
    // get a marker.
    for (SlgObject* walk = world->GetObject(world->FindFirstObject(4));
         walk != nullptr && walk != ChainEnd() && walk->kind < 0x90; walk = walk->next) {
        SlgUnit* unit = AsUnit(walk);
        if (unit == nullptr || unit->hitPoints == 0 || unit->lifeValue < 0.0f) continue;
        int image = -1;
        // The high half of the kind picks the picture. Kind 0x4x splits by type code, 0x1005
        // taking image 3 and 0x1100 image 6, and kind 0x8x is marked only while state bit 0x100 is
        // set. The rest stay off the map.
        switch (unit->kind >> 4) {
            case 0x4: image = unit->typeCode < 0x1100 ? 3 : 6; break;
            case 0x5: image = 4; break;
            case 0x6: image = 5; break;
            case 0x7: image = 6; break;
            case 0x8: image = (unit->stateFlags & 0x100u) != 0 ? 7 : -1; break;
            default: break;
        }
        if (image < 0) continue;
        // The marker arrays are full; units further along the chain go unmarked.
        if (markerCount >= kMarkers) break;
        const MapMarkerPoint p =
            MapMarkerAt(unit->position.x, unit->position.z, world->fieldWidth, world->fieldDepth);
        markerPoints[markerCount] = p;
        void* marker = openImage(image, 1);
        if (marker != nullptr) {
            man->Move(marker, p.x, p.y, 0);
            man->SetPriority(marker, kMarkerPriority);
            if (!IsMissionUnit(*world, unit->handle)) man->SetDiffuseColor(marker, kGreyed);
            const Vec3 forward = Row(unit->orientation, 2);
            const float turn = MapMarkerTurn(forward.x, forward.z);
            // A rotation about the z axis holds the sine and cosine of half the angle: a half turn
            // becomes (0, 0, 1, 0).
            const D3DXQUATERNION q{0.0f, 0.0f, std::sin(turn * 0.5f), std::cos(turn * 0.5f)};
            // Turned about its own centre, which sits on the unit's place.
            man->SetRotate(marker, &q, kRotateAboutCentre, nullptr);
            man->SetSaturation(marker, 1);
        }
        // A marker that failed to open still takes its place as null, which keeps markers and
        // markerPoints in step.
        markers[markerCount++] = marker;
    }
    if (man != nullptr) {
        CreateTexts(*man);
        for (int i = 0; i < 9; ++i) {
            if (texts[i] == nullptr) continue;
            man->Move(texts[i], kTextX, i < 5 ? 99 + 24 * i : 160 + 24 * i, 0);
            man->Show(texts[i], 1);
            man->SetEffect(texts[i], GOBJ_EFFECT_FADEIN, kMapAppearMs, 0, 0);
        }
    }
    hoverClose = clicked = 0;
    // Stops a close still in progress, which would otherwise remove the new contents.
    closeTimer = 0.0f;
    fade = 0.0f;
    closeRequest = 0;
    warpPending = 0;
    open = 1;
    world->mapWindowOpen = 1;
    focusRequest = 1;
    fadingIn = 1;
    HudFadeLoopsForWindows(*world);
    return 1;
}

void MapWindow::CreateTexts(CGMan& man) {
    // The lines are set in the stage's small face, smoothed. The font selected before is given
    // back afterwards: the radio and console lines, reset later in whatever font is selected,
    // are laid out for it.
    const HFONT small = world->stageFonts[1];
    const HFONT before = small != nullptr ? man.SetFont(small) : nullptr;
    man.SetFontSmooth(1);
    for (int i = 0; i < 9; ++i) {
        void* t = man.CreateTextObj(world->stage.mapTexts[i].data(), 0, 0, 0);
        // Stored as a plain null when absent, which is what the test here and the one in Open rely
        // on.
        texts[i] = Present(t) ? t : nullptr;
        if (texts[i] == nullptr) continue;
        man.SetPriority(texts[i], kTextPriority);
        man.Show(texts[i], 0);
    }
    man.SetFontSmooth(0);
    // Null: the small face was already the one selected.
    if (before != nullptr) man.SetFont(before);
}

// Does nothing when the pointer is already on the button. Otherwise it aims 65% across and down
// it, in window coordinates, and Update carries the cursor there.
void MapWindow::PointButton() {
    if (hoverClose != 0 || !Present(closeButton) || world->cgman == nullptr) return;
    RECT r{};
    if (world->cgman->GetRect(closeButton, &r, 0) == 0) return;
    const float w = static_cast<float>(r.right - r.left), h = static_cast<float>(r.bottom - r.top);
    warpX = static_cast<int32_t>((static_cast<float>(r.left) + 0.65f * w) * scaleX);
    warpY = static_cast<int32_t>((static_cast<float>(r.top) + 0.65f * h) * scaleY);
    warpPending = 1;
}

// The return value tells the caller whether the press landed on the close button.
uint32_t MapWindow::Confirm() {
    if (hoverClose != 0) closeRequest = 1;
    return hoverClose;
}

void MapWindow::Update(float dt) {
    if (open == 0) {
        SlgActor::Update(dt);
        return;
    }
    if (world->playerUnitId != -1) {
        world->ShowCursor(1);
        world->menuDriven = 0;
        world->inputLocked = 0;
    }
    // Faster than the data sheet's fade: 0.2 s up and 0.25 s down, held within 0 .. 1.
    if (fadingIn != 0) {
        fade = fade + 5.0f * dt > 1.0f ? 1.0f : fade + 5.0f * dt;
    } else {
        fade = fade - 4.0f * dt < 0.0f ? 0.0f : fade - 4.0f * dt;
    }
    if (focusRequest != 0) {
        // Asked for once per opening, on the first Update after it, and given back when the close
        // completes.
        world->SetHudFocus(handle.index, handle.serial, kFocusAll);
        focusRequest = 0;
    }
    if (warpPending != 0 && world->hostRecord.window != nullptr) {
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(world->hostRecord.window, &p);
        // A quarter of the way each frame, so 40 pixels off moves 10. It ends within 5 pixels,
        // before the integer quarter becomes 0 and the cursor stalls.
        p.x += (warpX - p.x) / 4;
        p.y += (warpY - p.y) / 4;
        if (std::abs(warpX - p.x) < 5 && std::abs(warpY - p.y) < 5) warpPending = 0;
        ClientToScreen(world->hostRecord.window, &p);
        SetCursorPos(p.x, p.y);
    }
    CGMan* man = world->cgman;
    // While the timer runs the map takes no hover or click; it waits for the fade-outs, then
    // releases the contents, the focus and the open flags together.
    if (closeTimer >= 0.001f) {
        closeTimer += dt;
        if (closeTimer > kMapCloseSeconds) {
            CloseContents();
            world->ReleaseHudFocus(handle.index, handle.serial);
            hoverClose = open = clicked = 0;
            world->mapWindowOpen = 0;
            closeTimer = 0.0f;
            HudFadeLoopsForWindows(*world);
        }
        SlgActor::Update(dt);
        return;
    }
    void* under = HudObjectUnderPointer(*world);
    // The hover picture counts as well, since it replaces the normal one under the pointer and the
    // state would otherwise flip each frame.
    const uint32_t now = under != nullptr && (under == closeButton || under == closeHover) ? 1 : 0;
    if (now != hoverClose) {
        hoverClose = now;
        if (man != nullptr) {
            if (Present(closeHover)) man->Show(closeHover, static_cast<int>(now));
            if (Present(closeButton)) man->Show(closeButton, now == 0 ? 1 : 0);
        }
        // A click made elsewhere must not press the button when the pointer later moves onto it.
        clicked = 0;
        if (now != 0) HudPlayEffect(*world, 0);
    }
    if ((hoverClose != 0 && clicked != 0) || closeRequest != 0) {
        // Any value above 0.001 marks the map as closing; the contents stay until the timer passes
        // kMapCloseSeconds.
        closeTimer = 0.01f;
        closeRequest = 0;
        clicked = 0;
        if (man != nullptr) {
            auto fadeOut = [&](void* o, unsigned long ms) {
                if (Present(o) && man->IsShow(o) != 0) man->SetEffect(o, GOBJ_EFFECT_FADEOUT, ms, 0, 0);
            };
            fadeOut(frame, 200);
            fadeOut(closeButton, 200);
            fadeOut(closeHover, 200);
            for (void* t : texts) fadeOut(t, 300);
            for (void* m : markers) fadeOut(m, 300);
            // The shapes fade with the rest but are not closed: CloseContents hides them, and the
            // next Open shows them and fades them in again.
            for (void** g : Geometry()) fadeOut(*g, 200);
        }
        fadingIn = 0;
        HudPlayEffect(*world, 2);
    }
    SlgActor::Update(dt);
}

}  // namespace kivo::game
