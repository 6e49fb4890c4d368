// The battle's view of one input device: a table of numbered input events, each with the value
// of the last poll, the value of the frame before and a "held" counter, and the list of events
// that were pressed in the last step.
//
// A device code (keyboard scan code 0-255, mouse code 0-13) reaches an event through the code
// map; 255 in the map means the code has no event. Polling writes values; the per-frame step
// (PollMouseAxes) turns them into held counters and fresh presses and clears them again, so a
// value lasts exactly one step. The battle's bindings address both devices with one number:
// below 1000 keyboard codes, from 1000 on mouse codes plus 1000.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kivo::game {

class TextBoxItem;

struct InputEvent {
    int32_t value = 0;     // key: 128 pressed, 0 released; axis: size of the movement
    int32_t previous = 0;  // the value of the step before
    uint32_t held = 0;     // consecutive steps with value >= 1, saturating at 2
};

class InputState {
  public:
    static constexpr uint8_t kNoEvent = 255;
    static constexpr uint32_t kMaxCodes = 256;

    InputState() { InitBuffers(); }
    ~InputState() { FreeBuffers(); }
    InputState(const InputState&) = delete;
    InputState& operator=(const InputState&) = delete;

    // Both vectors empty.
    void InitBuffers();
    // count (at most 256) events; code i maps to event i below count, to none from there on. The
    // pressed list is given room for 128 entries. Returns 1.
    int Init(uint32_t count);
    // Stores value in the event that code maps to; codes without an event are ignored.
    void SetValue(uint32_t code, int32_t value);
    // Value, previous and held of every event to 0: the step of a frame whose poll failed.
    void ClearEvents();
    // The per-frame step over every event in event order: a value >= 1 raises held (at most 2)
    // and an event whose held just became 1 is appended to the pressed list; a value < 1 ends
    // the hold. Then previous = value and value = 0.
    void PollMouseAxes();
    // Frees the pressed list, then the events.
    void ReleaseBuffers();
    // Frees the events, then the pressed list.
    void FreeBuffers();

    // A text box item's checked state: 1 when value is nonzero and the item is a toggle item.
    static void SetEnabled(TextBoxItem& item, int value);

    const std::array<uint8_t, kMaxCodes>& CodeMap() const { return codeMap_; }
    std::vector<InputEvent>& Events() { return events_; }
    const std::vector<InputEvent>& Events() const { return events_; }
    // Event numbers pressed in the last step in event order; consumers take them from the back.
    std::vector<uint32_t>& Pressed() { return pressed_; }

  private:
    std::array<uint8_t, kMaxCodes> codeMap_{};
    std::vector<InputEvent> events_;
    std::vector<uint32_t> pressed_;
};

}  // namespace kivo::game
