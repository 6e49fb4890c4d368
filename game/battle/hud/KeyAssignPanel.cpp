/*
 * Runs the panel on which the player reassigns the flight keys, and the ship's side that opens it
 * and feeds it. Key codes pushed by the ship gather in a queue; the panel's Update fades the
 * panel, tests the pointer against rows and buttons, and gives a queued code to the row that waits
 * for one. The assignments themselves live in the world's flightKeys, so a change takes effect
 * there at once. While open, the panel holds the battle through the world's pause words, and both
 * Update and the ship's destructor release that hold. Codes must be pushed before the Update that
 * is to use them, since each Update ends by emptying the queue.
 */
#include "game/battle/hud/KeyAssignPanel.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics2d/pages/TexturePages.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/SlgShip.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"
#include "platform/win32/WinUser.h"

namespace kivo::game {
namespace {

constexpr float kFadePerSecond = 4.0f;   // 0.25 s to open or close
constexpr float kWarningSeconds = 1.0f;
// Pressed for a waiting row, this code empties the row's slot instead of being assigned to it.
constexpr uint32_t kClearCode = 1;

// Clamps before the cast, so the result fits the top byte of a colour: level 0.5 with full 255
// gives 127.
uint32_t AlphaOf(float level, float full) {
    const float v = level * full;
    return v <= 0.0f ? 0u : v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

std::string TextOrEmpty(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

}  // namespace

// Copies the stage's parameters into plain values and strings. Without parameters the layout keeps
// its defaults and has whatever rows those give.
KeyAssignLayout KeyAssignLayout::From(const SpecialParams* p) {
    KeyAssignLayout l;
    if (p == nullptr) return l;
    for (uint32_t i = 0; i < p->nameCountA; ++i) l.keyNames.push_back(p->NameA(i));
    for (uint32_t i = 0; i < p->nameCountB; ++i) l.deviceNames.push_back(p->NameB(i));
    for (uint32_t i = 0; i < p->nameCountC; ++i) l.actionNames.push_back(p->NameC(i));
    // The list may be null, so the count alone does not allow the read.
    for (uint32_t i = 0; i < p->valueCountD && p->valueListD != nullptr; ++i) {
        l.reserved.push_back(p->valueListD[i]);
    }
    l.warning = TextOrEmpty(p->texts6101[0]);
    l.defaultsLabel = TextOrEmpty(p->texts6101[1]);
    l.closeLabel = TextOrEmpty(p->texts6101[2]);
    l.backgroundColour = static_cast<uint32_t>(p->values7000[0]);
    l.basePriority = static_cast<uint32_t>(p->values7000[1]);
    const auto& v = p->values7002;  // rows 7002 .. 7016
    std::copy(v.begin(), v.begin() + 4, l.background);
    // An index here is the row number less 7002: v[10], the bars' x, is row 7012.
    l.nameX = v[4], l.nameY = v[5], l.nameStep = v[6];
    l.keyX = v[7], l.keyY = v[8], l.keyStep = v[9];
    l.barX = v[10], l.barY = v[11], l.barW = v[12], l.barH = v[13], l.barStep = v[14];
    l.barColour = static_cast<uint32_t>(p->values7017[0]);
    l.hoverColour = static_cast<uint32_t>(p->values7017[1]);
    l.waitColour = static_cast<uint32_t>(p->values7017[2]);
    l.textColour = static_cast<uint32_t>(p->values7017[3]);
    l.warningX = p->values7021[0];
    l.warningY = p->values7021[1];
    l.warningColour = static_cast<uint32_t>(p->param7023);
    // The first four values are the defaults button's x, y, width and height; the rest are the
    // close button's.
    std::copy(p->values7024.begin(), p->values7024.begin() + 4, l.defaultsButton);
    std::copy(p->values7024.begin() + 4, p->values7024.end(), l.closeButton);
    return l;
}

// Code 0 marks an empty slot and is refused, as is 255. KeyName splits the codes at the same
// bounds, so keep the two in step.
bool KeyAssignAccepts(uint32_t code) {
    return (code >= 1 && code < 255) || (code >= kKeyClickCode && code <= 1010);
}

// Slots 12 to 15 have no row of their own: row 11 maps to slot 11, row 12 to slot 16 and row 27 to
// slot 31. The remainder keeps the index inside the 32 slots, so row 28 comes round to slot 0.
uint32_t KeyAssignSlot(uint32_t row) { return (row < 12 ? row : row + 4) % 32; }

KeyAssignPanel* KeyAssignPanel::Create(SlgWorld* world) {
    return Create(world, KeyAssignLayout::From(world->specialParams));
}

KeyAssignPanel* KeyAssignPanel::Create(SlgWorld* world, const KeyAssignLayout& layout) {
    ActorSpawnRecord record;
    return CreateRegistered<KeyAssignPanel>(world, &record, layout);
}

KeyAssignPanel::KeyAssignPanel(SlgWorld* owner, ActorSpawnRecord* record,
                               const KeyAssignLayout& source)
    : SlgActor(owner, kKind, record, 1, 0), layout(source) {
    // The row arrays get their size before the manager is checked, because Update indexes them by
    // row even when no 2D object was made.
    const size_t n = layout.actionNames.size();
    nameTexts.assign(n, nullptr);
    keyTexts.assign(n, nullptr);
    keyShown.assign(n, std::string());
    bars.assign(n, nullptr);
    rowStates.assign(n, 0);
    CGMan* man = world->cgman;
    if (man == nullptr) return;
    // Update multiplies this width by a label's length to find how far a button reaches; 6 stands
    // in when the font gives no usable average.
    TEXTMETRICA metrics{};
    charWidth = man->GetTextMetricsA(&metrics) != 0 && metrics.tmAveCharWidth > 0
                    ? static_cast<uint32_t>(metrics.tmAveCharWidth)
                    : 6u;
    // Texts start hidden, and the manager's "none" values are turned into a plain null.
    auto text = [&](const std::string& s, float x, float y) -> void* {
        void* o = man->CreateTextObj(s.c_str(), static_cast<int>(x), static_cast<int>(y), 0);
        if (!Present(o)) return nullptr;
        man->Show(o, 0);
        return o;
    };
    for (size_t i = 0; i < n; ++i) {
        const float fi = static_cast<float>(i);
        nameTexts[i] = text(layout.actionNames[i], layout.nameX, layout.nameY + fi * layout.nameStep);
        keyTexts[i] = text("", layout.keyX, layout.keyY + fi * layout.keyStep);
    }
    // As the background it skips the priority that Rectangle gives the other shapes, base plus
    // one, and takes the base itself, which keeps it beneath them.
    background = Rectangle(layout.background, layout.backgroundColour, false, true);
    if (Present(background)) {
        man->SetPriority(background, layout.basePriority);
        man->Show(background, 0);
    }
    for (size_t i = 0; i < n; ++i) {
        const float rect[4] = {layout.barX, layout.barY + static_cast<float>(i) * layout.barStep,
                               layout.barW, layout.barH};
        bars[i] = Rectangle(rect, layout.barColour, false);
    }
    warning = text(layout.warning, layout.warningX, layout.warningY);
    if (warning != nullptr) man->SetDiffuseColor(warning, layout.warningColour);
    // The label sits 3 units inside the button's corner on both axes.
    labelA = text(layout.defaultsLabel, layout.defaultsButton[0] + 3, layout.defaultsButton[1] + 3);
    fillA = Rectangle(layout.defaultsButton, layout.barColour, false);
    outlineA = Rectangle(layout.defaultsButton, layout.barColour, true);
    labelB = text(layout.closeLabel, layout.closeButton[0] + 3, layout.closeButton[1] + 3);
    fillB = Rectangle(layout.closeButton, layout.barColour, false);
    outlineB = Rectangle(layout.closeButton, layout.barColour, true);
}

KeyAssignPanel::~KeyAssignPanel() {
    CGMan* man = world->cgman;
    if (man == nullptr) return;
    auto close = [&](void* o) {
        if (Present(o)) man->CloseGObj(o);
    };
    for (void* o : nameTexts) close(o);
    for (void* o : keyTexts) close(o);
    for (void* o : bars) close(o);
    for (void* o : {background, warning, labelA, outlineA, fillA, labelB, outlineB, fillB}) close(o);
}

// Takes x, y, width and height. A filled shape is a strip of 4 vertices, an outline 4 separate
// lines of 2 vertices each. Returns null when the object cannot be made.
void* KeyAssignPanel::Rectangle(const float* r, uint32_t tint, bool outline, bool isBackground) {
    CGMan* man = world->cgman;
    void* o = man->CreatePrimeObj(outline ? 8 : 4, outline ? D3DPT_LINELIST : D3DPT_TRIANGLESTRIP,
                                  tint);
    if (!Present(o)) return nullptr;
    if (tagVSprite* v = man->LockPrimeVertex(o, 1, 0); v != nullptr) {
        const float x0 = r[0], y0 = r[1], x1 = r[0] + r[2], y1 = r[1] + r[3];
        // A strip's corners; an outline's sides left, bottom, right, top.
        const float strip[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
        const float lines[8][2] = {{x0, y0}, {x0, y1}, {x0, y1}, {x1, y1},
                                   {x1, y1}, {x1, y0}, {x1, y0}, {x0, y0}};
        const int count = outline ? 8 : 4;
        for (int i = 0; i < count; ++i) {
            const float* p = outline ? lines[i] : strip[i];
            // Base coordinates: the manager stretches primitives with the back buffer.
            v[i].x = p[0];
            v[i].y = p[1];
            v[i].z = 0.0f;
            v[i].rhw = 1.0f;
            v[i].diffuse = tint;
        }
        // Ends the lock taken above; it is called only when that lock gave vertices.
        man->LockPrimeVertex(o, 0, 0);
    }
    if (!isBackground) {
        man->SetSaturation(o, 1);
        man->SetPriority(o, layout.basePriority + 1);
    }
    return o;
}

void KeyAssignPanel::SetColour(void* object, uint32_t tint) {
    if (Present(object) && world->cgman != nullptr) world->cgman->SetDiffuseColor(object, tint);
}

void KeyAssignPanel::Show(void* object, bool show) {
    if (Present(object) && world->cgman != nullptr) world->cgman->Show(object, show ? 1 : 0);
}

// Codes below 255 index the key names directly, while those from kKeyClickCode on index the device
// names counted from that code. A code beyond its table gives an empty name.
std::string KeyAssignPanel::KeyName(uint32_t code) const {
    if (code == 0) return std::string();
    if (code < 255) return code < layout.keyNames.size() ? layout.keyNames[code] : std::string();
    if (code >= kKeyClickCode) {
        const uint32_t k = code - kKeyClickCode;
        return k < layout.deviceNames.size() ? layout.deviceNames[k] : std::string();
    }
    return std::string();
}

// Spends one click. Were it left in the queue, the click that selects a row would still be there
// for Assign in the same Update and would be assigned to that row.
bool KeyAssignPanel::TakeClick() {
    auto it = std::find(keyQueue.begin(), keyQueue.end(), kKeyClickCode);
    if (it == keyQueue.end()) return false;
    keyQueue.erase(it);
    return true;
}

// Needs a non-empty queue and uses the latest code in it. A cleared, reserved or assigned code
// ends the row's wait; an unacceptable one leaves it waiting for the next Update.
void KeyAssignPanel::Assign(uint32_t row) {
    const uint32_t c = keyQueue.back();
    std::array<uint32_t, 32>& keys = world->flightKeys;
    const uint32_t slot = KeyAssignSlot(row);
    if (!KeyAssignAccepts(c)) return;  // the row keeps waiting
    if (c == kClearCode) {
        keys[slot] = 0;
        warningTimer = 0.0f;
    } else if (std::find(layout.reserved.begin(), layout.reserved.end(),
                         static_cast<int32_t>(c)) != layout.reserved.end()) {
        // A reserved key changes no slot; it only starts the warning.
        warningTimer = kWarningSeconds;
    } else {
        // The action that had the key takes this row's old one.
        for (uint32_t& k : keys) {
            // If this row's slot holds 30 and another holds 44, pressing 44 puts 30 in the other
            // slot before 44 goes in here. This must come before the assignment below, which
            // overwrites the old key. An empty old slot leaves the other action without a key.
            if (k == c) k = keys[slot];
        }
        keys[slot] = c;
        warningTimer = 0.0f;
    }
    rowStates[row] = 0;
    keyQueue.pop_back();
}

// The fade and the warning run on the world's smoothed frame time; dt goes only to the base class.
void KeyAssignPanel::Update(float dt) {
    const float t = world->smoothedFrameTime;
    level += open != 0 ? kFadePerSecond * t : -kFadePerSecond * t;
    level = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
    const uint32_t full = AlphaOf(level, 255.0f) << 24, half = AlphaOf(level, 128.0f) << 24;
    const size_t n = rowStates.size();
    for (size_t i = 0; i < n; ++i) {
        for (void* o : {nameTexts[i], keyTexts[i]}) {
            SetColour(o, full | (layout.textColour & 0xFFFFFFu));
            Show(o, level > 0.0f);
        }
    }
    // The hold is renewed in each Update while open. It ends with the first Update that finds the
    // panel closing, before the fade is over.
    if (level > 0.0f && open != 0) {
        world->eventPause = 1;
        world->timeRunning = 0;
        world->keyAssignActive = 1;
    } else {
        // The pause was the panel's own: closing hands the battle back.
        if (world->keyAssignActive != 0) world->eventPause = 0;
        world->keyAssignActive = 0;
    }
    if (level <= 0.0f) {
        for (size_t i = 0; i < n; ++i) {
            Show(bars[i], false);
            // Overwriting the states cancels a row that was still waiting, so the panel does not
            // reopen in the middle of a wait.
            rowStates[i] = 1;
        }
        for (void* o : {background, labelA, fillA, outlineA, labelB, fillB, outlineB}) Show(o, false);
    } else {
        // The stored pointer serves only when there is no window to ask for the current position.
        POINT p = world->mousePos;
        if (world->hostRecord.window != nullptr) {
            GetCursorPos(&p);
            ScreenToClient(world->hostRecord.window, &p);
        }
        // The layout is in base coordinates, so the pointer is scaled back to them: at a scale of
        // 2, pixel 400 becomes 200.
        const float px = static_cast<float>(p.x) / scaleX, py = static_cast<float>(p.y) / scaleY;
        // While one row waits, the others neither light up nor take clicks, which leaves a click
        // free to be assigned to the waiting row.
        const bool anyWaiting = std::find(rowStates.begin(), rowStates.end(), 2u) != rowStates.end();
        for (size_t i = 0; i < n; ++i) {
            if (open != 0) {
                const uint32_t code = world->flightKeys[KeyAssignSlot(static_cast<uint32_t>(i))];
                // A code between the two ranges has no name, and the row keeps its earlier text.
                if (code == 0 || code < 255 || code >= kKeyClickCode) {
                    const std::string name = KeyName(code);
                    // The text object is reset only when the name differs from the one last shown.
                    if (name != keyShown[i] && world->cgman != nullptr && Present(keyTexts[i])) {
                        world->cgman->ResetText(keyTexts[i], name.c_str(), 0);
                    }
                    keyShown[i] = name;
                }
                if (!anyWaiting) {
                    rowStates[i] = 0;
                    const float y = layout.barY + static_cast<float>(i) * layout.barStep;
                    if (layout.barX < px && px < layout.barX + layout.barW && y < py &&
                        py < y + layout.barH) {
                        rowStates[i] = 1;
                    }
                    // Row states: 0 idle, 1 under the pointer, 2 waiting for a key. They also pick
                    // the bar's colour below.
                    if (rowStates[i] == 1 && TakeClick()) rowStates[i] = 2;
                }
            }
            const uint32_t colours[3] = {layout.barColour, layout.hoverColour, layout.waitColour};
            SetColour(bars[i], full | (colours[rowStates[i] > 2 ? 0 : rowStates[i]] & 0xFFFFFFu));
            Show(bars[i], true);
        }
        SetColour(background, half | (layout.backgroundColour & 0xFFFFFFu));
        for (void* o : {labelA, outlineA, labelB, outlineB}) {
            SetColour(o, half | (layout.textColour & 0xFFFFFFu));
        }
        for (void* o : {background, labelA, outlineA, labelB, outlineB}) Show(o, true);
        struct ButtonRef {
            const float* rect;
            const std::string* label;
            void* text;
            void* fill;
            bool defaults;
        };
        for (const ButtonRef& b : {ButtonRef{layout.defaultsButton, &layout.defaultsLabel, labelA,
                                             fillA, true},
                                   ButtonRef{layout.closeButton, &layout.closeLabel, labelB, fillB,
                                             false}}) {
            const float x = b.rect[0], y = b.rect[1];
            // The area that answers the pointer follows the label, not the drawn rectangle: 8
            // characters at width 6 reach 48 units, and the height is that of a row's bar.
            const float w = static_cast<float>(b.label->size() * charWidth);
            const bool over = x < px && px < x + w && y < py && py < y + layout.barH;
            if (over) {
                SetColour(b.text, full | (layout.textColour & 0xFFFFFFu));
                SetColour(b.fill, full | (layout.hoverColour & 0xFFFFFFu));
                Show(b.fill, true);
                // Buttons look for a click after the rows and before Assign, so a click on a
                // button is not assigned to a waiting row.
                if (TakeClick()) {
                    if (b.defaults) {
                        world->flightKeys = world->defaultFlightKeys;
                    } else {
                        // Only the flag falls here; the fade and the release of the battle start
                        // with the next Update.
                        open = 0;
                    }
                }
            } else {
                SetColour(b.fill, full | (layout.barColour & 0xFFFFFFu));
            }
        }
    }
    // Worked out afresh after rows and buttons have had their clicks. Only the first waiting row
    // is served.
    waiting = 0;
    for (size_t i = 0; i < n; ++i) {
        if (rowStates[i] != 2) continue;
        waiting = 1;
        if (!keyQueue.empty()) Assign(static_cast<uint32_t>(i));
        break;
    }
    // Shown before the timer is lowered, so a warning raised by Assign just above appears in this
    // same Update.
    Show(warning, warningTimer > 0.0f && open != 0);
    warningTimer -= t;
    if (warningTimer < 0.0f || (open == 0 && level <= 0.0f)) warningTimer = 0.0f;
    // Codes nobody used are dropped, so a key pressed before a row was selected cannot be assigned
    // to it later.
    keyQueue.clear();
    keyQueue.shrink_to_fit();
    SlgActor::Update(dt);
}

// The player ship's side: the panel is made on first use and named by handle.
SlgShip::~SlgShip() {
    // The panel lives as long as its ship; an open one also held the battle still.
    if (world == nullptr) return;
    auto* panel = dynamic_cast<KeyAssignPanel*>(world->GetObject(keyAssignPanel));
    if (panel == nullptr) return;
    // The hold is released here directly and does not depend on another Update of the panel.
    if (world->keyAssignActive != 0) {
        world->keyAssignActive = 0;
        world->eventPause = 0;
    }
    world->pressedKeyCodes.clear();
    world->keyAssignToggle = 0;
    // The panel is only marked here, not deleted.
    panel->open = 0;
    panel->finished = 1;
}

// Closing a panel that does not exist creates none. A stored handle that no longer names a panel
// leads to a new one, which reads the layout again.
void SlgShip::SetKeyAssignOpen(uint32_t wanted) {
    auto* panel = dynamic_cast<KeyAssignPanel*>(world->GetObject(keyAssignPanel));
    if (panel == nullptr) {
        if (wanted == 0) return;
        panel = KeyAssignPanel::Create(world);
        if (panel == nullptr) return;
        keyAssignPanel = panel->handle;
    }
    panel->open = wanted != 0 ? 1 : 0;
}

// Reports the requested state, so it is already 0 while the panel fades out.
uint32_t SlgShip::IsKeyAssignOpen() const {
    auto* panel = dynamic_cast<KeyAssignPanel*>(world->GetObject(keyAssignPanel));
    return panel != nullptr ? panel->open : 0;
}

// Codes that arrive while the panel is closed or absent are dropped, so none are queued up for its
// next opening.
void SlgShip::PushKey(uint32_t code) {
    if (auto* panel = dynamic_cast<KeyAssignPanel*>(world->GetObject(keyAssignPanel));
        panel != nullptr && panel->open != 0) {
        panel->PushKey(code);
    }
}

}  // namespace kivo::game
