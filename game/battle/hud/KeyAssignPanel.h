// KeyAssignPanel: lets the player rebind the flight-control keys during the battle. It lists the
// actions with the key bound to each; a click on a row (code 1006) makes it wait for a key. A key
// bound elsewhere moves over (the two actions swap), a reserved key is refused and the warning
// shows for 1 s, code 1 clears the binding. A "defaults" button restores the default table, a
// second button closes the panel. While it shows, the battle stands still.
//
// The player's ship owns it (SlgShip::SetKeyAssignOpen creates it on first use) and feeds it the
// keys pressed while it is open (PushKey): keyboard codes 1 .. 254 as they are, codes of the
// second device plus 1000. Only codes 1 .. 254 and 1006 .. 1010 can be bound - what the host
// keeps of a key table - and only the last code pushed in a frame counts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

class SpecialParams;

constexpr uint32_t kKeyClickCode = 1006;

// What the panel reads of the stage's parameter block, copied when the panel is made.
struct KeyAssignLayout {
    std::vector<std::string> keyNames;     // by keyboard code (nameListA)
    std::vector<std::string> deviceNames;  // entry k for code 1006 + k (nameListB)
    std::vector<std::string> actionNames;  // one per row (nameListC)
    std::vector<int32_t> reserved;         // codes that are never bound (valueListD)
    std::string warning, defaultsLabel, closeLabel;  // texts 6101 .. 6103
    uint32_t backgroundColour = 0, basePriority = 0;
    float background[4] = {};  // x, y, w, h
    float nameX = 0, nameY = 0, nameStep = 0;
    float keyX = 0, keyY = 0, keyStep = 0;
    float barX = 0, barY = 0, barW = 0, barH = 0, barStep = 0;
    uint32_t barColour = 0, hoverColour = 0, waitColour = 0, textColour = 0;
    float warningX = 0, warningY = 0;
    uint32_t warningColour = 0;
    float defaultsButton[4] = {}, closeButton[4] = {};

    [[nodiscard]] static KeyAssignLayout From(const SpecialParams* params);
};

// 1 for the codes a row can take: 1 .. 254 and 1006 .. 1010.
[[nodiscard]] bool KeyAssignAccepts(uint32_t code);
// The key table slot that row i edits: rows 0 .. 11 slots 0 .. 11, later rows skip 12 .. 15.
[[nodiscard]] uint32_t KeyAssignSlot(uint32_t row);

class KeyAssignPanel : public SlgActor {
  public:
    static constexpr uint8_t kKind = 9;

    static KeyAssignPanel* Create(SlgWorld* world);
    static KeyAssignPanel* Create(SlgWorld* world, const KeyAssignLayout& layout);
    ~KeyAssignPanel() override;

    void PushKey(uint32_t code) { keyQueue.push_back(code); }
    void Update(float dt) override;
    void Render() override {}
    void OnCancel() override {}

    // The text shown for a key code: "" for 0 and for codes beyond the name lists.
    [[nodiscard]] std::string KeyName(uint32_t code) const;

    KeyAssignLayout layout;
    uint32_t open = 0;
    std::vector<void*> nameTexts;
    std::vector<void*> keyTexts;
    std::vector<std::string> keyShown;  // what each key text says
    std::vector<void*> bars;
    void* background = nullptr;
    void* warning = nullptr;
    void* labelA = nullptr;
    void* outlineA = nullptr;
    void* fillA = nullptr;
    void* labelB = nullptr;
    void* outlineB = nullptr;
    void* fillB = nullptr;
    float level = 0.0f;
    std::vector<uint32_t> rowStates;  // 0 normal, 1 under the pointer, 2 waiting for a key
    std::vector<uint32_t> keyQueue;
    float warningTimer = 0.0f;
    uint32_t charWidth = 6;
    uint32_t waiting = 0;

  protected:
    KeyAssignPanel(SlgWorld* owner, ActorSpawnRecord* record, const KeyAssignLayout& layout);
    friend class SlgActor;

  private:
    // The background keeps plain blending and the base priority; the rest draw additively above it.
    void* Rectangle(const float* rect, uint32_t colour, bool outline, bool isBackground = false);
    void SetColour(void* object, uint32_t colour);
    void Show(void* object, bool show);
    bool TakeClick();
    void Assign(uint32_t row);
};

}  // namespace kivo::game
