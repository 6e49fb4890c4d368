/*
 * Holds the Video page's calculations as plain functions and a sorted mode list, with no drawing
 * of its own. The display fills and steps the list and places digits with LayoutNumber, while the
 * page turns wheel and key input into scroll positions. Input out of range is clamped or replaced
 * by a default, so callers need no checks of their own for it.
 */
#include "game/screens/config/VideoLayout.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace kivo::game::zu_config {

void ModeList::Insert(int32_t width, int32_t height) {
    // Pairs compare by width first: 640 x 400 is dropped, but 800 x 400 is kept.
    if (Resolution{width, height} < Resolution{640, 480}) return;
    const Resolution mode{width, height};
    // The binary search relies on the list being sorted and inserts where it stays so. A size
    // reported again, for instance at another refresh rate, is found here and skipped.
    const auto it = std::lower_bound(modes_.begin(), modes_.end(), mode);
    if (it == modes_.end() || *it != mode) modes_.insert(it, mode);
}

Resolution ModeList::Previous(Resolution current) const {
    if (modes_.empty()) return current;
    const auto it = std::find(modes_.begin(), modes_.end(), current);
    // An unlisted size, such as one from an older setup, starts at the largest mode.
    if (it == modes_.end() || it == modes_.begin()) return modes_.back();
    return *(it - 1);
}

Resolution ModeList::Next(Resolution current) const {
    if (modes_.empty()) return current;
    const auto it = std::find(modes_.begin(), modes_.end(), current);
    if (it == modes_.end() || it + 1 == modes_.end()) return modes_.front();
    return *(it + 1);
}

std::vector<DigitPlace> LayoutNumber(int64_t value, int places, int32_t x, int32_t y, int32_t step,
                                     DigitAlign align) {
    std::vector<DigitPlace> out;
    if (places <= 0) return out;
    int64_t limit = 1;
    // The limit is 10 to the power of places; the guard stops before the multiplication could
    // overflow. With 4 places it is 10000, so 12345 becomes 9999.
    for (int i = 0; i < places && limit <= INT64_MAX / 10; ++i) limit *= 10;
    if (value >= limit) value = limit - 1;
    if (value < 0) value = 0;
    std::vector<int> digits;  // least significant first
    // Runs at least once, so 0 still gives one digit.
    do {
        digits.push_back(int(value % 10));
        value /= 10;
    } while (value > 0);
    if (align == DigitAlign::kZeroPadded)
        while (int(digits.size()) < places) digits.push_back(0);
    const int32_t k = int32_t(digits.size());
    int32_t cx = x;
    if (align == DigitAlign::kCentre) cx = x + (places - k) * step / 2;
    // Moves the start past the empty places: 800 in 4 places from x 100 with step 10 starts at 110
    // and ends with a digit at 130.
    if (align == DigitAlign::kRight) cx = x + (places - k) * step;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        out.push_back({*it, cx, y});
        cx += step;
    }
    return out;
}

// Reads from the section the caller has opened. One bad number discards all three: "5, 6, 7" gives
// 5, 6, 7, but "5, 6" gives zeros. Text after the third number is ignored.
std::array<int32_t, 3> ReadTriple(const CIdxRead& table, const char* key) {
    std::array<int32_t, 3> out{0, 0, 0};
    const char* text = table.GetStrFromKey(key);
    if (!text) return out;
    for (int32_t& v : out) {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(text, &end, 10);
        // ERANGE catches overflow where long has 32 bits, the comparisons where it has 64.
        if (end == text || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return {0, 0, 0};
        v = int32_t(n);
        text = end;
        while (*text == ' ' || *text == '\t') ++text;
        if (&v != &out.back()) {
            if (*text != ',') return {0, 0, 0};
            ++text;
        }
    }
    return out;
}

namespace {
// Takes a signed 64-bit position so that a step above the top is seen as negative instead of
// wrapping to a huge value.
uint32_t ClampTop(int64_t pos) { return pos < 1 ? 0 : uint32_t(std::min<int64_t>(pos, UINT32_MAX)); }
}  // namespace

uint32_t WheelScrollPosition(int32_t viewBegin, int16_t delta, uint32_t view) {
    // From 250 with a view of 300, one notch up (120) gives 150 and two down (-240) give 450. The
    // division drops part notches, so a delta of 60 does not move.
    return ClampTop(int64_t(viewBegin) - int64_t(delta / 120) * int64_t(view / 3));
}

uint32_t PageScrollPosition(int32_t viewBegin, bool down, uint32_t view) {
    return ClampTop(int64_t(viewBegin) + (down ? int64_t(view) : -int64_t(view)));
}

}  // namespace kivo::game::zu_config
