// Synthetic pictures for the scene-change, inverse pull-down and picture-input tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "Library/core/YUVImage.h"
#include "Library/dsp/PixelDispatch.h"
#include "Library/video/SceneChange.h"

namespace analysis_test {

inline TMPEGVideo_YUVFormat Format(int32_t width, int32_t height, int32_t yuvFormat = 1) {
    TMPEGVideo_YUVFormat f{};
    f.YUVFormat = yuvFormat;
    f.LumaWidth = width;
    f.LumaHeight = height;
    f.PictureWidth = width;
    f.PictureHeight = height;
    f.MPEG2 = true;
    return NormalizeYUVFormat(f);
}

// The plain layer: results that tests pin do not depend on the processor.
inline const TPixelPrimitives& PlainTable() {
    static const TPixelPrimitives table = [] {
        TPixelPrimitives t{};
        dsp::FillLayerPrimitives(t, dsp::TPrimitiveLayer::kPlain);
        return t;
    }();
    return table;
}

using TPixelFunc = std::function<uint8_t(int32_t plane, int32_t x, int32_t y)>;

inline std::unique_ptr<TMPEGVideo_YUVImage> MakeImage(const TMPEGVideo_YUVFormat& format,
                                                      const TPixelFunc& pixel) {
    auto image = std::make_unique<TMPEGVideo_YUVImage>(format);
    for (int32_t y = 0; y < image->LumaHeight(); ++y)
        for (int32_t x = 0; x < image->LumaPitch(); ++x) image->YLine(y)[x] = pixel(0, x, y);
    for (int32_t y = 0; y < image->ChromaHeight(); ++y) {
        for (int32_t x = 0; x < image->ChromaPitch(); ++x) {
            image->ULine(y)[x] = pixel(1, x, y);
            image->VLine(y)[x] = pixel(2, x, y);
        }
    }
    return image;
}

inline std::unique_ptr<TMPEGVideo_YUVImage> Copy(const TMPEGVideo_YUVImage& src) {
    auto image = std::make_unique<TMPEGVideo_YUVImage>(src.Format());
    std::copy(src.Memory(), src.Memory() + src.Size(), image->Memory());
    return image;
}

// A smooth two-dimensional pattern that differs strongly between neighbouring rows only where a
// picture is woven from two moments: a moving diagonal ramp with a vertical structure.
inline uint8_t Scene(uint32_t seed, int32_t plane, int32_t x, int32_t y, double t) {
    const double fx = x * (plane ? 2.0 : 1.0), fy = y * (plane ? 2.0 : 1.0);
    const double s = static_cast<double>(seed % 7);
    const double v = 128 + 90 * std::sin((fx + 3.0 * t) * (0.11 + 0.01 * s)) *
                               std::cos((fy + 2.0 * t) * (0.07 + 0.01 * s) + s);
    return static_cast<uint8_t>(v);
}

using TImages = std::vector<std::unique_ptr<TMPEGVideo_YUVImage>>;

// Square film pictures of a pattern that moves enough between pictures to comb when woven.
inline TImages Film(int32_t size, int count, uint32_t seed = 1) {
    TImages film;
    for (int f = 0; f < count; ++f) {
        film.push_back(MakeImage(Format(size, size), [=](int32_t plane, int32_t x, int32_t y) {
            return Scene(seed, plane, x, y, 6.0 * f);
        }));
    }
    return film;
}

// Fields of film pictures by a cadence (fields per film picture, repeated), in time order from
// the first field's parity, woven two by two into video pictures.
inline TImages Telecine(const TImages& film, const std::vector<int>& cadence, bool topFieldFirst) {
    std::vector<size_t> source;
    for (size_t f = 0; f < film.size(); ++f) {
        for (int i = 0; i < cadence[f % cadence.size()]; ++i) source.push_back(f);
    }
    TImages video;
    const int32_t first = topFieldFirst ? 0 : 1;
    for (size_t i = 0; i + 1 < source.size(); i += 2) {
        auto picture = std::make_unique<TMPEGVideo_YUVImage>(film[0]->Format());
        picture_measure::CopyField(*picture, *film[source[i]], first);
        picture_measure::CopyField(*picture, *film[source[i + 1]], first ^ 1);
        video.push_back(std::move(picture));
    }
    return video;
}

}  // namespace analysis_test
