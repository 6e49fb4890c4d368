// The Video page's arithmetic, apart from any window or device: the list of battle resolutions
// the adapter offers, stepping through it, the placing of a number's digit pictures and the
// position a scroll by wheel or page key leads to.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/base/table/IdxRead.h"

namespace kivo::game::zu_config {

using Resolution = std::pair<int32_t, int32_t>;  // width, height

// The resolutions the battle screen may take: ascending by width then height, no duplicates, none
// below 640 x 480 (the width decides; the height only for a width of exactly 640).
class ModeList {
  public:
    // Takes the mode when it is at least 640 x 480; a mode already listed is kept once.
    void Insert(int32_t width, int32_t height);
    // The entry before current, or the last one when current is the first or not listed; current
    // unchanged when the list is empty.
    Resolution Previous(Resolution current) const;
    // The entry after current, or the first one when current is the last or not listed.
    Resolution Next(Resolution current) const;
    const std::vector<Resolution>& Modes() const { return modes_; }

  private:
    std::vector<Resolution> modes_;
};

// How a number's digits sit in its places.
enum class DigitAlign { kLeft = 0, kCentre = 1, kRight = 2, kZeroPadded = 3 };

struct DigitPlace {
    int digit;
    int32_t x, y;
};

// The digits of value drawn in `places` places from (x, y), step apart, most significant first.
// A value too large for the places shows all nines; a negative one shows 0.
std::vector<DigitPlace> LayoutNumber(int64_t value, int places, int32_t x, int32_t y, int32_t step,
                                     DigitAlign align);

// Three decimal numbers separated by commas from the current section's key; a missing key or a
// malformed number reads as 0, so a broken table places things at the origin instead of at
// undefined positions.
std::array<int32_t, 3> ReadTriple(const CIdxRead& table, const char* key);

// The scroll position after the wheel moved by delta (120 a notch): a third of the visible height
// per notch, never above the top.
uint32_t WheelScrollPosition(int32_t viewBegin, int16_t delta, uint32_t view);
// The position one page up (VK_PRIOR) or down (VK_NEXT), never above the top.
uint32_t PageScrollPosition(int32_t viewBegin, bool down, uint32_t view);

}  // namespace kivo::game::zu_config
