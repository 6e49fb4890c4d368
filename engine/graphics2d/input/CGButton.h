// Buttons: a record of up to four state images (normal, focus, locked, disabled) owned by the
// button, its flags and its input handler; and the standard click handler CGButtonHandler.
//
// A button lives in a CGButtonList, which owns it. Clicks and sound requests reach the game as
// posted messages to the focus window of the graphic objects: 0x484A (0, 0) the focus sound,
// 0x484A (1, 1) / (1, 0) the click sound of kind 1 / 0, 0x48AB (ID, list owner) the click.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/graphics2d/PlaniscaApi.h"
#include "engine/graphics2d/input/CGInputHandler.h"
#include "engine/graphics2d/object/GObj.h"

class CGButtonList;

namespace button {
constexpr uint32_t kResting = 0x1, kFocused = 0x2, kLocked = 0x4, kDisabled = 0x8;
constexpr uint32_t kAccepting = 0x10, kNoKeyFocus = 0x20, kHidden = 0x40;
constexpr uint32_t kFocusSound = 0x1000, kClickSound1 = 0x2000, kClickSound0 = 0x4000;
constexpr uint32_t kSoundOff = 0x8000;
constexpr uint32_t kKeepUnder0 = 0x10000, kKeepUnder2 = 0x20000, kKeepUnder3 = 0x40000;
// What a creator may set; (flags AND kCreatorMask) OR kResting OR kAccepting is stored.
constexpr uint32_t kCreatorMask = 0x77020;

constexpr UINT kSoundMessage = 0x484A;
constexpr UINT kClickMessage = 0x48AB;
}  // namespace button

class PLANISCA_API CGButton {
  public:
    CGButton(int32_t id, uint32_t flags, CGInputHandler* handler, CGButtonList* list);
    ~CGButton();
    CGButton(const CGButton&) = delete;
    CGButton& operator=(const CGButton&) = delete;

    void SetState(int index);
    int DisabledState();
    void Enable(bool on);
    bool Lock(bool on);
    void SetFocus(bool on, bool sound);
    void Reset();
    void Show(bool on);
    // Device resources of the present images (scroll bars forward their device resets).
    void InvalidateImages();
    void ValidateImages(IDirect3DDevice9* device);

    // Posts the focus sound request when FocusSound is set and SoundOff clear.
    void PostFocusSound() const;
    // Posts the click sound request by the flags, then the click message.
    void PostClick() const;

    int32_t Id() const { return id_; }
    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t mask) { flags_ |= mask; }
    void ClearFlags(uint32_t mask) { flags_ &= ~mask; }
    int StateIndex() const { return state_; }
    CGInputHandler* Handler() const { return handler_.get(); }
    CGButtonList* List() const { return list_; }
    CGTexObj* Image(int i) const { return images_[i]; }
    // The image of the current state (images[0] when that state has none yet).
    CGTexObj* Current() const { return images_[state_] ? images_[state_] : images_[0]; }
    // Takes ownership of the image for the state.
    void SetImage(int i, CGTexObj* image) { images_[i] = image; }

  private:
    int32_t id_;
    uint32_t flags_;
    int state_ = 0;
    std::unique_ptr<CGInputHandler> handler_;
    CGButtonList* list_;
    CGTexObj* images_[4] = {};
};

// The standard click behaviour: focus on hover, capture on press, click on release over the
// button, Enter clicks the focused button.
class PLANISCA_API CGButtonHandler : public CGInputHandler {
  public:
    CGButtonHandler() = default;
    ~CGButtonHandler() override;

    bool IsBusy() override;
    void Cancel() override;
    bool OnKeyDown(int key, int extra) override;
    bool OnLButtonDown(unsigned keys, int x, int y) override;
    bool OnLButtonUp(unsigned keys, int x, int y) override;
    bool OnMouseMove(unsigned keys, int x, int y) override;
    bool OnRButtonDown(unsigned keys, int x, int y) override;

  private:
    bool Hits(int x, int y) const;
    void LeaveFocus();

    bool captured_ = false;
};

// Hit test of an image at a client point: true for code 3.
bool ImageHits(CGTexObj* image, int x, int y);
