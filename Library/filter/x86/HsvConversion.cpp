#include "Library/filter/x86/HsvConversion.h"

#include <algorithm>
#include <array>

namespace filter::x86 {
namespace {

// M[d] = ceil(2^42 / d) overshoots 2^42 / d by e / d with e < d, so N x M[d] / 2^42 exceeds
// N / d by N e / (d 2^42) < 1 / d whenever N e < 2^42; with N < 2^14 d and e < d <= 2^14 that
// holds, and a quotient's fraction is at most (d - 1) / d, so the floor is the same.
constexpr int kShift = 42;

struct TReciprocals {
    std::array<uint64_t, 16384> m{};
    TReciprocals() {
        for (uint64_t d = 1; d < m.size(); ++d) m[d] = ((uint64_t(1) << kShift) + d - 1) / d;
    }
};

const TReciprocals kReciprocals;

inline uint32_t Quotient(uint32_t n, uint32_t d) {
    return uint32_t((unsigned __int128)n * kReciprocals.m[d] >> kShift);
}

// The same quotient as a / d truncated toward zero, for |a| <= 5462 d.
inline int32_t SignedQuotient(int32_t a, uint32_t d) {
    const uint32_t q = Quotient(uint32_t(a < 0 ? -a : a), d);
    return a < 0 ? -int32_t(q) : int32_t(q);
}

inline int32_t HueValue(int32_t a, int32_t b, int32_t h) {
    if (h <= 5461) return a + (b - a) * h / 5462;
    if (h < 16386) return b;
    if (h > 21847) return a;
    return a + (b - a) * (21848 - h) / 5462;
}

}  // namespace

uint32_t HsvQuotient(uint32_t n, uint32_t d) { return Quotient(n, d); }

void RGBToHSVFast(int32_t& r, int32_t& g, int32_t& b) {
    const int32_t R = std::clamp(r, 0, 16383), G = std::clamp(g, 0, 16383),
                  B = std::clamp(b, 0, 16383);
    const int32_t mx = std::max({R, G, B}), mn = std::min({R, G, B});
    const int32_t l = (mx + mn) / 2;
    int32_t h = 0, s = 0;
    if (mx != mn) {
        const int32_t d = mx - mn;
        // d <= mx + mn <= 16383 in the lower half, d <= 32766 - mx - mn <= 16382 in the upper.
        s = int32_t(Quotient(uint32_t(d * 16383), uint32_t(l < 8192 ? mx + mn : 32766 - mx - mn)));
        if (R == mx)
            h = SignedQuotient((G - B) * 5462, uint32_t(d));
        else if (G == mx)
            h = SignedQuotient((B - R) * 5462, uint32_t(d)) + 10924;
        else
            h = SignedQuotient((R - G) * 5462, uint32_t(d)) + 21848;
        if (h < 0) h += 32772;
        if (h >= 32772) h -= 32772;
    }
    r = h;
    g = s;
    b = l;
}

void HSVToRGBFast(int32_t& h, int32_t& s, int32_t& l) {
    const int32_t S = std::clamp(s, 0, 16383), L = std::clamp(l, 0, 16383);
    if (S == 0) {
        h = s = l = L;
        return;
    }
    // The remainder of a sum is the sum of the remainders, wrapped once.
    int32_t base = h % 32772;
    if (base < 0) base += 32772;
    int32_t up = base + 10924;
    if (up >= 32772) up -= 32772;
    int32_t down = base - 10924;
    if (down < 0) down += 32772;
    const int32_t m2 = L < 8192 ? L * (S + 16383) / 16383 : L + S - L * S / 16383;
    const int32_t m1 = 2 * L - m2;
    h = HueValue(m1, m2, up);
    s = HueValue(m1, m2, base);
    l = HueValue(m1, m2, down);
}

}  // namespace filter::x86
