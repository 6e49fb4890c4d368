// Step lists for the colour-correction tests: user steps in machine units, at random or at the
// ends of their ranges.
#pragma once

#include <algorithm>
#include <cstring>
#include <random>

#include "Library/filter/ColorCorrection.h"

namespace filtertest {

inline TVideoFilter_ColorCorrection Step(TVideoFilter_ColorCorrection_ColorSpace space,
                                         TVideoFilter_ColorCorrection_Method method,
                                         long double a = 0, long double b = 0, long double c = 0,
                                         long double d = 0, long double e = 0) {
    TVideoFilter_ColorCorrection s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.Enabled = true;
    s.ColorSpace = space;
    s.Method = method;
    const long double v[5] = {a, b, c, d, e};
    std::copy(v, v + 5, s.Values);
    return s;
}

// User ranges of the colour methods (0 to 13), per value.
inline void UserRange(TVideoFilter_ColorCorrection_Method m, int i, int& lo, int& hi) {
    lo = -255, hi = 255;
    switch (m) {
        case VideoFilter_ColorCorrection_Method_Gamma: hi = 511; break;
        case VideoFilter_ColorCorrection_Method_DarkDown:
        case VideoFilter_ColorCorrection_Method_DescaleCCIR601:
        case VideoFilter_ColorCorrection_Method_Low_Clip:
        case VideoFilter_ColorCorrection_Method_High_Clip:
        case VideoFilter_ColorCorrection_Method_LowHigh_Clip: lo = 0; break;
        case VideoFilter_ColorCorrection_Method_0_255_Map:
            if (i < 2) lo = 0, hi = 63;
            break;
        case VideoFilter_ColorCorrection_Method_Easy:
            if (i == 2) hi = 511;
            break;
        default: break;
    }
}

// A user step of a random colour method and space (Easy with Easy), its values random or at
// the ends of their ranges (Extreme), converted to machine units.
inline TVideoFilter_ColorCorrection RandomColorStep(std::mt19937& rng, bool extreme) {
    std::uniform_int_distribution<int> methodDist(0, 13), spaceDist(0, 3), coin(0, 3);
    const auto method = TVideoFilter_ColorCorrection_Method(methodDist(rng));
    const auto space = method == VideoFilter_ColorCorrection_Method_Easy
                           ? VideoFilter_ColorCorrection_ColorSpace_Easy
                           : TVideoFilter_ColorCorrection_ColorSpace(spaceDist(rng));
    TVideoFilter_ColorCorrection s = Step(space, method);
    for (int i = 0; i < 5; ++i) {
        int lo, hi;
        UserRange(method, i, lo, hi);
        int v;
        if (extreme) {
            const int pick = coin(rng);
            v = pick == 0 ? lo : pick == 1 ? hi : pick == 2 ? 0 : std::uniform_int_distribution<int>(lo, hi)(rng);
        } else {
            v = std::uniform_int_distribution<int>(lo, hi)(rng);
        }
        // Clip limits of -1 switch a channel off.
        if ((method == VideoFilter_ColorCorrection_Method_Low_Clip ||
             method == VideoFilter_ColorCorrection_Method_High_Clip) && coin(rng) == 0)
            v = -255;
        const bool gamma = method == VideoFilter_ColorCorrection_Method_Gamma ||
                           (method == VideoFilter_ColorCorrection_Method_Easy && i == 2);
        s.Values[i] = v / 255.0L + (gamma ? 1 : 0);
    }
    return s;
}

}  // namespace filtertest
