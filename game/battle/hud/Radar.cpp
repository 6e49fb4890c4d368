/*
 * Drives the radar panel as a state machine that Update steps each frame. RunIdle turns clicks and
 * requests into a transition; the timed states slide the tab and fade level (sphere) or mapLevel
 * (map); the End methods swap the images and enter the next state. Opening runs kOpening, then
 * kShowSphere or kShowMap, then kIdle; closing runs a fade, kClosing, then kIdle. Enter restarts
 * lifeClock, which times each state. AddTrack separately gathers lines around the camera target,
 * clipped to the radar's range.
 */
#include "game/battle/hud/Radar.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/hud/HudPorts.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/hud/SpriteGroup.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/CollisionPrimitives.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"
#include "platform/d3d9/D3DXTransforms.h"

namespace kivo::game {
namespace {

constexpr float kSlideRate = 7.853982f;   // 2.5 pi: a quarter sine wave in 0.2 s
constexpr float kStepSeconds = 0.2f;
constexpr float kRingStep = 0.19634955f;  // 2 pi / 32
constexpr float kRingRadius = 100.0f;
// The range readout sits on the radar's own images, which keep the manager's lowest priority:
// at one priority the manager orders objects by their addresses, and the readout would show or
// hide behind the box by where the heap put it.
constexpr uint32_t kReadoutPriority = 1;
// The large picture set is drawn at its own size, in client pixels.
constexpr unsigned long kClientPlacement = 0x11;

}  // namespace

// Keeps the range between 10000 and 40000: a camera distance of 5000 gives 7500 and is raised to
// 10000, 20000 gives 30000, and 30000 gives 45000 and is cut to 40000.
float RadarRangeFor(float cameraDistance) {
    const float r = cameraDistance * 1.5f;
    return r < 10000.0f ? 10000.0f : r > 40000.0f ? 40000.0f : r;
}

// Scales by the larger side: 8000 by 5000 gives 0.5, and 500 by 800 gives 1.25. Shrinking needs
// both sides above 4000, while one side below 1000 is enough for the second rule. The first test
// keeps a zero size out of the divisions.
float RadarBlipScale(float w, float d) {
    const float m = w > d ? w : d;
    if (!(m > 0.0f)) return 1.0f;
    if (w > 4000.0f && d > 4000.0f) return 4000.0f / m;
    if (w < 1000.0f || d < 1000.0f) return 1000.0f / m;
    return 1.0f;
}

// Only the upper four bits of kind choose the colour, and typeCode matters for 0x4 alone. An
// unlisted kind keeps the colour passed in as previous.
uint32_t RadarBlipColour(uint8_t kind, uint16_t typeCode, uint32_t previous) {
    switch (kind >> 4) {
        case 0x4: return typeCode < 0x1100 ? 0x00e0ffu : 0x00ff20u;
        case 0x5: return 0xff0000u;
        case 0x6: return 0xffc000u;
        case 0x7: return 0x00ff20u;
        default: return previous;
    }
}

float RadarBlink(float seconds) {
    const float u = std::fmod(seconds, 0.75f);
    return u < 0.2f ? u * 5.0f : 1.0f - (u - 0.2f) * 1.5f;
}

Radar* Radar::Create(SlgWorld* world) {
    ActorSpawnRecord record;
    return CreateRegistered<Radar>(world, &record);
}

Radar::Radar(SlgWorld* owner, ActorSpawnRecord* record) : SlgActor(owner, kKind, record, 1, 0) {
    largeScreen = scaleX >= 1.99f && scaleY >= 1.99f ? 1 : 0;
    // Images 0 to 6 come from entries 2 to 8, or 12 to 18 for the large set. OpenImage uses the
    // same indices: 0 is the tab, 1 and 2 the button while closed, 3 and 4 the button while open,
    // 5 and 6 the mode button, the hover picture second in each pair.
    const int first = largeScreen != 0 ? 12 : 2;
    for (int i = 0; i < 7; ++i) {
        if (const char* path = HudPath(*world, "Radar", first + i); path[0] != '\0') {
            (void)LoadToCMem(path, &images[i]);
        }
    }
    button = OpenImage(1, 1);
    buttonHover = OpenImage(2, 0);
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 32; ++k) {
            // Each step stores one separate line from the previous angle to this one, so the 32
            // lines close the circle. Ring 1 at k = 2 fills points 68 and 69.
            const float a0 = static_cast<float>(k - 1) * kRingStep;
            const float a1 = static_cast<float>(k) * kRingStep;
            const float c0 = std::cos(a0) * kRingRadius, s0 = std::sin(a0) * kRingRadius;
            const float c1 = std::cos(a1) * kRingRadius, s1 = std::sin(a1) * kRingRadius;
            auto& p = rings[(j * 32 + k) * 2];
            auto& q = rings[(j * 32 + k) * 2 + 1];
            if (j == 0) {  // XZ
                p = {c0, 0.0f, s0};
                q = {c1, 0.0f, s1};
            } else if (j == 1) {  // XY
                p = {c0, s0, 0.0f};
                q = {c1, s1, 0.0f};
            } else {  // YZ
                p = {0.0f, c0, s0};
                q = {0.0f, c1, s1};
            }
        }
    }
    disc[0] = {0.0f, 0.0f, 0.0f};
    // One point more than the 32 steps: the last lies at a full turn, on top of the first, and
    // closes the rim.
    for (int k = 0; k < 33; ++k) {
        const float a = static_cast<float>(k) * kRingStep;
        disc[k + 1] = {std::cos(a) * kRingRadius, 0.0f, std::sin(a) * kRingRadius};
    }
    if (world->cgman != nullptr) {
        rangeDigits = new SpriteGroup(world, 0, 5, 0, largeScreen);
        rangeDigits->SetColor(0x6000e0ffu);
        MoveRangeDigits();
        rangeDigits->Show(0);
    }
}

Radar::~Radar() {
    for (void** o : {&tab, &button, &buttonHover, &modeButton, &modeButtonHover}) Close(*o);
    delete rangeDigits;
}

void* Radar::OpenImage(int index, int show) {
    CGMan* man = world->cgman;
    // An image that did not load yields null, which the callers test with Present.
    if (man == nullptr || images[index].GetSize() == 0) return nullptr;
    void* object = man->OpenGObjFromCMem("radar", images[index], show);
    if (largeScreen != 0 && Present(object)) {
        // The picture's own place is in the right-anchored layout: keep its size and take it to
        // the same distance from the screen's right edge.
        man->SetPlacement(object, kClientPlacement);
        man->Move(object, static_cast<long>(ClientX(0.0f)), 0, 0x20000);
    }
    return object;
}

// The large layout keeps the distance to the right edge unscaled: at scaleX 2, x = 598 lies 42
// from the edge and gives 1280 - 42 = 1238, where stretching would give 1196.
float Radar::ClientX(float x) const {
    return largeScreen != 0 ? scaleX * 640.0f - (640.0f - x) : x * scaleX;
}

float Radar::ClientY(float y) const { return largeScreen != 0 ? y : y * scaleY; }

void Radar::MoveTab(float x, float y) {
    CGMan* man = world->cgman;
    if (man == nullptr || !Present(tab)) return;
    if (largeScreen != 0) {
        man->Move(tab, static_cast<long>(ClientX(x)), static_cast<long>(y), 0);
    } else {
        man->Move(tab, static_cast<long>(x), static_cast<long>(y), 0);
    }
}

void Radar::Close(void*& object) {
    if (Present(object) && world->cgman != nullptr) world->cgman->CloseGObj(object);
    // Nulls the caller's own member, so closing it a second time does nothing.
    object = nullptr;
}

uint32_t Radar::OnLButtonDown() {
    // Both fields get the same value, so a press alone makes no click edge. The release clears
    // only pressed, and the exclusive or in the next Update then gives 1 if the press began on a
    // button.
    pressed = pressedBefore = hover;
    return 0;
}

uint32_t Radar::OnLButtonUp() {
    pressed = 0;
    return hover != 0 ? 1 : 0;
}

void Radar::AddTrack(const float* from, const float* to, uint32_t trackColour) {
    // Tracks are dropped while the sphere is not showing, or once the arrays are full.
    if (trackCount >= kMaxTracks || level <= 0.0f) return;
    Vec3 target{0, 0, 0};
    if (world->activeCamera != nullptr) target = world->activeCamera->Target();
    // Taken relative to the camera target, so the range test and the clipping work on a sphere
    // about the origin.
    Vec3 a{from[0] - target.x, from[1] - target.y, from[2] - target.z};
    Vec3 b{to[0] - target.x, to[1] - target.y, to[2] - target.z};
    const auto inside = [this](const Vec3& p) {
        return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) <= range;
    };
    // An end inside the sphere stays and only the outer one moves: from the centre to a point
    // 20000 away, with a range of 10000, the line ends at 10000. With both ends outside, the line
    // is cut at both sides, or dropped if it misses the sphere.
    const bool aInside = inside(a), bInside = inside(b);
    if (!aInside || !bInside) {
        // Only the part within the sphere is shown.
        Vec3 nearPoint, farPoint;
        if (SegmentSphereContact(a, b, Vec3{0, 0, 0}, range, &nearPoint, &farPoint) == 0) return;
        if (aInside) {
            b = farPoint;
        } else if (bInside) {
            a = nearPoint;
        } else {
            a = nearPoint;
            b = farPoint;
        }
    }
    tracks[trackCount] = {a.x, a.y, a.z, b.x, b.y, b.z};
    trackColours[trackCount] = trackColour;
    ++trackCount;
}

// On the stretched layout the digits are stretched with the radar's box, so they keep their
// place in it in the box's own coordinates; on the large one they are client pixels at a fixed
// distance from the right edge, as the box is.
void Radar::MoveRangeDigits() {
    if (rangeDigits == nullptr) return;
    if (largeScreen != 0) {
        rangeDigits->Move(ClientX(598.0f) - 5.0f, 245.0f);
    } else {
        rangeDigits->Move(598.0f, 140.0f);
    }
}

void Radar::SetDigitAlpha() {
    if (rangeDigits == nullptr) return;
    // Full level gives an alpha of 96, the 0x60 of the constructor's colour.
    rangeDigits->SetColor(AlphaByte(level * 96.0f) << 24 | 0xe0ffu);
}

void Radar::Enter(State to) {
    state = to;
    lifeClock = 0.0f;
}

void Radar::Update(float dt) {
    lifeClock += dt;
    scanY += dt;
    // Sweeps from -1 to 1 in two seconds, then jumps back.
    if (scanY > 1.0f) scanY = -1.0f;
    clickEdge = pressedBefore ^ pressed;
    CGMan* man = world->cgman;
    // While the battle is held the radar is hidden at once, without its closing animation, and no
    // state is run.
    if (world->battleHeld != 0) {
        if (man != nullptr) {
            for (void* o : {button, buttonHover, modeButton, modeButtonHover, tab}) {
                if (Present(o)) man->Show(o, 0);
            }
        }
        open = 0;
        level = mapLevel = 0.0f;
        if (rangeDigits != nullptr) rangeDigits->Show(0);
        const float kept = lifeClock;
        SlgActor::Update(dt);
        lifeClock = kept;
        return;
    }
    pressedBefore = pressed;
    const float t = lifeClock;
    const float target = TargetX();
    switch (state) {
        case State::kIdle: RunIdle(); break;
        case State::kOpening:
            // The sine goes from 0 to 1 over the step, so the tab leaves 640 fast and slows down
            // at the target. For a target of 600 it stands at about 611.7 after 0.1 s.
            if (panelX > target) panelX = 640.0f - std::sin(t * kSlideRate) * (640.0f - target);
            MoveTab(panelX, Top());
            if (t >= kStepSeconds) EndOpening();
            break;
        case State::kShowSphere:
            level = t * 5.0f < 1.0f ? t * 5.0f : 1.0f;
            SetDigitAlpha();
            if (rangeDigits != nullptr) rangeDigits->Show(1);
            if (t >= kStepSeconds) {
                level = 1.0f;
                Enter(State::kIdle);
            }
            break;
        case State::kShowMap:
            mapLevel = t * 5.0f < 1.0f ? t * 5.0f : 1.0f;
            if (t >= kStepSeconds) {
                mapLevel = 1.0f;
                Enter(State::kIdle);
            }
            break;
        case State::kClosingFade:
        case State::kClosingMapFade: {
            // Falls from 1 to 0 over the step; the clamp catches a frame that overruns it.
            const float f = (kStepSeconds - t) * 5.0f;
            (state == State::kClosingFade ? level : mapLevel) = f > 0.0f ? f : 0.0f;
            SetDigitAlpha();
            if (t >= kStepSeconds) EndClosingFade();
            break;
        }
        case State::kClosing:
            // The cosine starts at 1, so the slide begins at the target without a jump and reaches
            // 640 at the end of the step.
            if (panelX < 640.0f) panelX = 640.0f - std::cos(t * kSlideRate) * (640.0f - target);
            MoveTab(panelX, Top());
            if (t >= kStepSeconds) EndClosing();
            break;
        case State::kModeSwitch: {
            const float out = (kStepSeconds - t) * 5.0f, in = t * 5.0f;
            // RunIdle has already flipped mapMode, so it names the picture coming in. After 0.05 s
            // the old one is at 0.75 and the new one at 0.25.
            if (mapMode != 0) {
                level = out > 0.0f ? out : 0.0f;
                mapLevel = in < 1.0f ? in : 1.0f;
            } else {
                level = in < 1.0f ? in : 1.0f;
                mapLevel = out > 0.0f ? out : 0.0f;
            }
            SetDigitAlpha();
            if (t >= kStepSeconds) {
                level = mapMode != 0 ? 0.0f : 1.0f;
                mapLevel = mapMode != 0 ? 1.0f : 0.0f;
                if (mapMode != 0 && rangeDigits != nullptr) rangeDigits->Show(0);
                Enter(State::kIdle);
            }
            break;
        }
    }
    if (rangeDigits != nullptr && open != 0 && mapMode == 0) {
        rangeDigits->value = static_cast<uint32_t>(range);
        MoveRangeDigits();
        rangeDigits->Rebuild();
        rangeDigits->SetPriority(kReadoutPriority);  // digits rebuilt are new objects
    }
    // Only RunIdle reads the requests, so one made while a timed state runs is dropped here, not
    // queued.
    toggleRequest = 0;
    modeRequest = 0;
    const float kept = lifeClock;
    SlgActor::Update(dt);
    lifeClock = kept;  // the state timer runs here, not twice
}

void Radar::RunIdle() {
    CGMan* man = world->cgman;
    void* under = HudObjectUnderPointer(*world);
    hover = under != nullptr && (under == button || under == buttonHover) ? 1 : 0;
    // A requested toggle lights the button as hovering does, but plays no click sound below.
    const bool lit = hover != 0 || toggleRequest != 0;
    if (man != nullptr) {
        if (Present(buttonHover)) man->Show(buttonHover, lit ? 1 : 0);
        if (Present(button)) man->Show(button, lit ? 0 : 1);
    }
    if ((hover != 0 && clickEdge != 0) || toggleRequest != 0) {
        if (toggleRequest == 0) HudPlayEffect(*world, 2);
        if (open == 0) {
            Close(tab);
            tab = OpenImage(0, 1);
            // The tab is opened anew at the right edge of the base layout, where the slide begins.
            MoveTab(640.0f, 41.0f);
            if (man != nullptr && Present(tab)) man->SetEffect(tab, GOBJ_EFFECT_FADEIN, 200, 0, 0);
            Enter(State::kOpening);
        } else {
            if (man != nullptr && Present(modeButton)) {
                man->SetEffect(modeButton, GOBJ_EFFECT_FADEOUT, 200, 0, 0);
            }
            if (man != nullptr && Present(modeButtonHover)) man->Show(modeButtonHover, 0);
            Enter(mapMode != 0 ? State::kClosingMapFade : State::kClosingFade);
        }
        // Flips when the transition starts, not when it ends, so open tells where the radar is
        // heading.
        open ^= 1u;
        return;
    }
    if (open == 0) return;
    const bool onMode = under != nullptr && (under == modeButton || under == modeButtonHover);
    // Set only after the main button's click test, so a click on the mode button cannot toggle the
    // radar, yet OnLButtonDown still records the press.
    if (onMode) hover = 1;
    if (man != nullptr) {
        if (Present(modeButtonHover)) man->Show(modeButtonHover, onMode ? 1 : 0);
        if (Present(modeButton)) man->Show(modeButton, onMode ? 0 : 1);
    }
    if ((onMode && clickEdge != 0) || modeRequest != 0) {
        if (modeRequest == 0) HudPlayEffect(*world, 2);
        Enter(State::kModeSwitch);
        mapMode ^= 1u;
    }
}

void Radar::EndOpening() {
    CGMan* man = world->cgman;
    Close(button);
    Close(buttonHover);
    button = OpenImage(3, 1);
    buttonHover = OpenImage(4, 0);
    // Snaps to the exact target, as the last timed frame may fall past the end of the sine.
    panelX = TargetX();
    MoveTab(panelX, Top());
    Close(modeButton);
    Close(modeButtonHover);
    modeButton = OpenImage(5, 1);
    modeButtonHover = OpenImage(6, 0);
    if (man != nullptr && Present(modeButton)) {
        man->SetEffect(modeButton, GOBJ_EFFECT_FADEIN, 100, 0, 0);
    }
    Enter(mapMode != 0 ? State::kShowMap : State::kShowSphere);
}

void Radar::EndClosingFade() {
    if (world->cgman != nullptr && Present(tab)) {
        world->cgman->SetEffect(tab, GOBJ_EFFECT_FADEOUT, 200, 0, 0);
    }
    // The fade-out that RunIdle gave the mode button lasts 200 ms, as long as the state that ends
    // here, so the button can be closed now.
    Close(modeButton);
    Close(modeButtonHover);
    if (rangeDigits != nullptr) rangeDigits->Show(0);
    level = mapLevel = 0.0f;
    Enter(State::kClosing);
}

void Radar::EndClosing() {
    level = mapLevel = 0.0f;
    Close(button);
    Close(buttonHover);
    Close(tab);
    // The next opening moves the tab only while panelX is right of the target, so it must be back
    // at 640.
    panelX = 640.0f;
    button = OpenImage(1, 1);
    buttonHover = OpenImage(2, 0);
    Enter(State::kIdle);
}

// Leaves a request for a later Update and answers with what it will do: 1 if the radar is closed
// and due to open, 0 if it is due to close. Without a radar it also returns 1.
uint32_t SlgWorld::ToggleRadar() {
    auto* r = dynamic_cast<Radar*>(GetObject(radar));
    if (r == nullptr) return 1;
    r->toggleRequest = 1;
    return r->open == 0 ? 1 : 0;
}

void SlgWorld::ToggleRadarMode() {
    // A closed radar gets no mode request, so its mode stays as it was for the next opening.
    if (auto* r = dynamic_cast<Radar*>(GetObject(radar)); r != nullptr && r->open != 0) {
        r->modeRequest = 1;
    }
}

}  // namespace kivo::game
