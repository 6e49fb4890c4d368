// Button lists: the buttons of one button set or scroll bar, sorted by ID, and the list's place
// in the process-wide input router (registered, exclusive, input-locked).
//
// The list owns its buttons; its owner object's handle is the lParam of the click message.
// Constructing the first list creates the router, destroying the last one destroys it. Used on
// the thread that drives the managers, under their lock.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/graphics2d/PlaniscaApi.h"
#include "engine/graphics2d/input/CGButton.h"

// The loading context of a button's images: turns a file name into a graphic object or null.
class PLANISCA_API GObjImageSource {
  public:
    virtual ~GObjImageSource() = default;
    virtual CGTexObj* Open(const char* name) = 0;
};

namespace button_list {
constexpr uint32_t kRegistered = 0x01, kExclusive = 0x02, kInputLocked = 0x10;
constexpr uint32_t kUnknown = 0xF1FFFFFF;
}  // namespace button_list

class PLANISCA_API CGButtonList {
  public:
    using Entry = std::pair<int32_t, CGButton*>;

    explicit CGButtonList(CGObj* owner);
    virtual ~CGButtonList();
    CGButtonList(const CGButtonList&) = delete;
    CGButtonList& operator=(const CGButtonList&) = delete;

    // Takes the handler in every case. ID -1 takes the next automatic ID (-2, -3, ...). Null when
    // the normal image cannot be had or the ID is taken.
    CGButton* CreateButton(CGInputHandler* handler, int32_t id, uint32_t flags, const char* name,
                           GObjImageSource* source);
    uint32_t Register(bool on);
    void LockInput(bool on);
    void SetExclusive(bool on);
    uint32_t BringToFront();
    const Entry* Find(int32_t id) const;
    int32_t EnumID(unsigned i) const;
    size_t Count() const { return buttons_.size(); }
    int32_t GetFocusID() const;
    int Enable(int32_t id, bool on);
    int Lock(int32_t id, bool on);
    uint32_t EnableSound(int32_t id, bool on);
    uint32_t SetFocusState(int32_t id, uint32_t bits);
    int SetButtonFocus(int32_t id, bool sound, bool moveCursor);
    void ShowButtons(bool show);
    void ResetButtons();

    uint32_t Flags() const { return flags_; }
    CGObj* Owner() const { return owner_; }
    const std::vector<Entry>& Buttons() const { return buttons_; }

  private:
    std::vector<Entry> buttons_;  // by ID
    uint32_t flags_ = 0;
    CGObj* owner_;
};

// The file name with a letter put in before its last '.'; false for names without a '.'.
bool DerivedStateName(const char* name, char letter, char* out, size_t capacity);
