// The pending battle resolution on the Video page: the adapter's modes of at least 640 x 480,
// stepping through them with wrap-around, and the width and height drawn as copies of the page's
// digit pictures around a separator. Window thread only.
#pragma once

#include <array>
#include <cstdint>

#include "game/screens/config/CfgPage.h"
#include "game/screens/config/VideoLayout.h"

class CGMan;

namespace kivo::game::zu_config {

using DigitPictures = std::array<void*, 10>;

// Draws value as copies of digits[0..9] (visible) into out[0..places-1] (unused places null) at
// {x, y, step}; answers the number of copies made.
int DrawNumber(void** out, int places, const CGMan& objects, const DigitPictures& digits,
               int64_t value, const std::array<int32_t, 3>& position, DigitAlign align);

class ResolutionDisplay {
  public:
    // Takes the adapter's modes from the frame; the pictures stay the page's.
    ResolutionDisplay(CfgManagerHolder* holder, const DigitPictures* digits,
                      void* const* separator);
    ~ResolutionDisplay();
    ResolutionDisplay(const ResolutionDisplay&) = delete;
    ResolutionDisplay& operator=(const ResolutionDisplay&) = delete;

    void Show(bool show, bool immediate);
    // With no mode listed, the pending mode stays as it is.
    void Previous();
    void Next();
    void Redraw();

    const ModeList& Modes() const { return modes_; }
    // For tests: the copies last drawn (null where a place is empty).
    const std::array<void*, 4>& WidthDigits() const { return width_; }
    const std::array<void*, 4>& HeightDigits() const { return height_; }

  private:
    void Close();
    void Select(Resolution mode);

    ModeList modes_;
    std::array<void*, 4> width_{};
    std::array<void*, 4> height_{};
    void* separatorCopy_ = nullptr;
    CfgManagerHolder* holder_;
    const DigitPictures* digits_;
    void* const* separator_;
    bool shown_ = true;
};

}  // namespace kivo::game::zu_config
