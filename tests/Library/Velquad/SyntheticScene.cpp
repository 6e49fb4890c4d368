/*
 * Draws test pictures from a repeatable procedural texture with a known motion, and packs them
 * into the parameter records of the searches. MakePicture samples the texture at displaced
 * coordinates into RGB; luma is derived from RGB and the quarter sums from luma, so these steps
 * must run in that order. The parameter builders and BuildChain copy no samples but store raw
 * pointers, so a picture must be finished first and stay in place while a search uses it.
 */
#include "SyntheticScene.h"

#include <algorithm>
#include <cmath>

namespace mstest {
namespace {

uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^
                 seed * 0xCB1AB31Fu;
    // Folds the high bits into the low ones, because ValueNoise uses only the lowest 8 bits of the
    // hash.
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

// Bilinear value noise with lattice spacing `period`, in 0 ... 255.
double ValueNoise(double u, double v, double period, uint32_t seed) {
    const double fu = u / period;
    const double fv = v / period;
    // Rounding down, not towards zero, keeps the fractions between 0 and 1 for the negative
    // coordinates that a positive dx produces at the left edge: u = -1 with period 5 gives cell -1
    // and fraction 0.8.
    const double iu = std::floor(fu);
    const double iv = std::floor(fv);
    const double tu = fu - iu;
    const double tv = fv - iv;
    const auto at = [&](int dx, int dy) {
        return static_cast<double>(
            Hash(static_cast<int32_t>(iu) + dx, static_cast<int32_t>(iv) + dy, seed) & 0xFF);
    };
    const double top = at(0, 0) * (1 - tu) + at(1, 0) * tu;
    const double bottom = at(0, 1) * (1 - tu) + at(1, 1) * tu;
    return top * (1 - tv) + bottom * tv;
}

uint8_t Texture(double u, double v, uint32_t seed, int channel) {
    // Gives the three channels of one seed different noise. The two weights below add up to 1, so
    // the mix stays within 0 to 255.
    const uint32_t s = seed * 3 + static_cast<uint32_t>(channel);
    const double value = 0.65 * ValueNoise(u, v, 5.0, s) + 0.35 * ValueNoise(u, v, 19.0, s + 101);
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

int RoundUp16(int v) { return (v + 15) & ~15; }

// Neighbouring pictures are adjacent elements of infos, and Buffer leads back to the chain that
// counts the call. There is no end marker, so the caller must stop at the reference picture and
// not step past the last record.
TMotionSearchBufferInfo* NextOf(TMotionSearchBufferInfo* info) {
    auto* chain = static_cast<PictureChain*>(info->Buffer);
    ++chain->nextCalls;
    return info + 1;
}

TMotionSearchBufferInfo* PrevOf(TMotionSearchBufferInfo* info) {
    auto* chain = static_cast<PictureChain*>(info->Buffer);
    ++chain->prevCalls;
    return info - 1;
}

}  // namespace

Picture MakePicture(int width, int height, const Motion& motion, uint32_t textureSeed) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgbPitch = RoundUp16(3 * width);
    p.rgb.assign(static_cast<size_t>(p.rgbPitch) * height, 0);
    // One generator runs through the whole picture, so a noise value depends on the order of rows,
    // columns and channels. Reordering the loops would change the noisy scenes.
    uint32_t noiseState = motion.noiseSeed * 2654435761u + 1;
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    for (int y = 0; y < height; ++y) {
        const bool bottom = motion.interlaced && (y & 1) != 0;
        const double dx = bottom ? motion.dxBottom : motion.dx;
        const double dy = bottom ? motion.dyBottom : motion.dy;
        for (int x = 0; x < width; ++x) {
            // Maps a picture position back to the texture, hence the division and the minus sign.
            // With zoom 1 and dx = 3, column 10 shows texture column 7, so the pattern appears 3
            // samples further right.
            const double u = cx + (x - cx) / motion.zoom - dx;
            const double v = cy + (y - cy) / motion.zoom - dy;
            for (int c = 0; c < 3; ++c) {
                int value = motion.flat ? 128 : Texture(u, v, textureSeed, c);
                if (motion.noise > 0) {
                    noiseState = noiseState * 1664525u + 1013904223u;
                    // Uses the upper bits, since the low bits of such a generator repeat after
                    // short periods. With noise 12 the remainder is 0 to 24 and the offset -12 to
                    // 12; the cast to int comes before the subtraction so that the offset can be
                    // negative.
                    value += static_cast<int>((noiseState >> 16) % (2 * motion.noise + 1)) -
                             motion.noise;
                }
                p.rgb[static_cast<size_t>(y) * p.rgbPitch + 3 * x + c] =
                    static_cast<uint8_t>(std::clamp(value, 0, 255));
            }
        }
    }
    DeriveFromRgb(p);
    return p;
}

void DeriveFromRgb(Picture& p) {
    p.luma.assign(static_cast<size_t>(p.width) * p.height, 0);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* px = &p.rgb[static_cast<size_t>(y) * p.rgbPitch + 3 * x];
            // The weights add up to 256 and the 128 rounds, so equal channels keep their value:
            // 255 gives 65408 >> 8 = 255. Luma rows are packed without padding, which is why width
            // serves as their stride.
            p.luma[static_cast<size_t>(y) * p.width + x] =
                static_cast<uint8_t>((77 * px[0] + 150 * px[1] + 29 * px[2] + 128) >> 8);
        }
    }
    const int qw = p.width / 4;
    const int qh = p.height / 4;
    // The pitch is in bytes, with three 2-byte sums for each quarter position, so indexing the
    // uint16_t elements takes half of it.
    p.rgbQuarterPitch = RoundUp16(6 * qw);
    p.rgbQuarter.assign(static_cast<size_t>(p.rgbQuarterPitch / 2) * qh, 0);
    for (int j = 0; j < qh; ++j) {
        for (int i = 0; i < qw; ++i) {
            for (int c = 0; c < 3; ++c) {
                // Kept as a sum, not a mean, so no precision is lost: 16 samples of 255 give 4080,
                // which fits in 16 bits.
                int sum = 0;
                for (int r = 0; r < 4; ++r) {
                    for (int k = 0; k < 4; ++k) {
                        sum += p.rgb[static_cast<size_t>(4 * j + r) * p.rgbPitch + 3 * (4 * i + k) +
                                     c];
                    }
                }
                p.rgbQuarter[static_cast<size_t>(j) * (p.rgbQuarterPitch / 2) + 3 * i + c] =
                    static_cast<uint16_t>(sum);
            }
        }
    }
    DeriveQuarters(p);
}

void DeriveQuarters(Picture& p) {
    const int qw = p.width / 4;
    const int qh = p.height / 4;
    // A width of 48 gives 12 sums or 24 bytes, rounded up to 32; the four spare elements in each
    // row stay zero.
    p.quarterPitch = RoundUp16(2 * qw);
    const size_t size = static_cast<size_t>(p.quarterPitch / 2) * qh;
    p.quarter.assign(size, 0);
    p.quarterTop.assign(size, 0);
    p.quarterBottom.assign(size, 0);
    const auto luma = [&](int x, int y) { return p.luma[static_cast<size_t>(y) * p.width + x]; };
    for (int j = 0; j < qh; ++j) {
        for (int i = 0; i < qw; ++i) {
            int all = 0;
            int top = 0;
            int bottom = 0;
            for (int k = 0; k < 4; ++k) {
                for (int r = 0; r < 4; ++r) all += luma(4 * i + k, 4 * j + r);
                // Even rows count for the top field and odd rows for the bottom one, 8 samples
                // each, so top + bottom equals all. The field arrays therefore have the same size
                // and pitch as the frame array.
                top += luma(4 * i + k, 4 * j) + luma(4 * i + k, 4 * j + 2);
                bottom += luma(4 * i + k, 4 * j + 1) + luma(4 * i + k, 4 * j + 3);
            }
            const size_t at = static_cast<size_t>(j) * (p.quarterPitch / 2) + i;
            p.quarter[at] = static_cast<uint16_t>(all);
            p.quarterTop[at] = static_cast<uint16_t>(top);
            p.quarterBottom[at] = static_cast<uint16_t>(bottom);
        }
    }
}

TFastSearchParams FastParams(const Picture& cur, const Picture& ref, int32_t frameRange,
                             int32_t fieldRange, HalfPelFlags flags) {
    // Positions end at the last whole macroblock, given in samples and again in half samples: 80
    // and 160 for a width of 96. Sizes and stride come from cur alone, so ref must have the same
    // dimensions.
    return TFastSearchParams{cur.luma.data(),     ref.luma.data(),     cur.width - 16,
                             2 * cur.width - 32,  cur.height - 16,     2 * cur.height - 32,
                             cur.width,           frameRange,          fieldRange,
                             flags.alwaysHalfPel, flags.halfPelEnabled};
}

TFastZoomSearchParams FastZoomParams(const Picture& cur, const Picture& ref, int32_t range,
                                     HalfPelFlags flags) {
    // The quarter limits leave room for the 4 sums that a macroblock spans: 96 / 4 - 4 = 20, which
    // is the full-pel limit of 80 divided by 4.
    return TFastZoomSearchParams{cur.luma.data(),
                                 cur.quarter.data(),
                                 ref.luma.data(),
                                 ref.quarter.data(),
                                 ref.quarterTop.data(),
                                 ref.quarterBottom.data(),
                                 cur.width - 16,
                                 2 * cur.width - 32,
                                 cur.height - 16,
                                 2 * cur.height - 32,
                                 cur.width,
                                 cur.width / 4 - 4,
                                 cur.height / 4 - 4,
                                 cur.quarterPitch,
                                 range,
                                 range,
                                 range,
                                 range,
                                 flags.alwaysHalfPel,
                                 flags.halfPelEnabled};
}

TZoomSearchParams ZoomParams(const Picture& cur, const Picture& ref, const ZoomCounts& counts,
                             HalfPelFlags flags) {
    // Values are matched by position, and frame and field counts are interleaved, so a member
    // added to or moved in the record needs the same change here.
    return TZoomSearchParams{cur.luma.data(),
                             cur.quarter.data(),
                             ref.luma.data(),
                             ref.quarter.data(),
                             ref.quarterTop.data(),
                             ref.quarterBottom.data(),
                             cur.width - 16,
                             2 * cur.width - 32,
                             cur.height - 16,
                             2 * cur.height - 32,
                             cur.width,
                             cur.width / 4 - 4,
                             cur.height / 4 - 4,
                             cur.quarterPitch,
                             counts.coarse,
                             counts.fieldCoarse,
                             counts.fine,
                             counts.refine,
                             counts.fieldRefine,
                             counts.fieldFine,
                             flags.alwaysHalfPel,
                             flags.halfPelEnabled};
}

TRGBZoomSearchParams RgbZoomParams(const Picture& cur, const Picture& ref, int32_t coarseCount,
                                   int32_t fineCount, HalfPelFlags flags) {
    return TRGBZoomSearchParams{cur.luma.data(),     cur.rgb.data(),     cur.rgbQuarter.data(),
                                ref.luma.data(),     ref.rgb.data(),     ref.rgbQuarter.data(),
                                cur.width - 16,      2 * cur.width - 32, cur.height - 16,
                                2 * cur.height - 32, cur.width,          cur.rgbPitch,
                                cur.width / 4 - 4,   cur.height / 4 - 4, cur.rgbQuarterPitch,
                                coarseCount,         fineCount,          flags.alwaysHalfPel,
                                flags.halfPelEnabled};
}

void BuildChain(PictureChain& chain, std::vector<Picture> pictures, int32_t firstNumber) {
    // Takes over the pictures before the loop, so that the data pointers stored in the records
    // refer to the vectors the chain keeps. Replacing the pictures later requires building the
    // chain again.
    chain.pictures = std::move(pictures);
    chain.infos.clear();
    chain.nextCalls = 0;
    chain.prevCalls = 0;
    for (size_t i = 0; i < chain.pictures.size(); ++i) {
        const Picture& p = chain.pictures[i];
        chain.infos.push_back(TMotionSearchBufferInfo{
            &chain, firstNumber + static_cast<int32_t>(i), &PrevOf, &NextOf, p.luma.data(),
            p.quarter.data(), p.quarterTop.data(), p.quarterBottom.data()});
    }
}

TMotionEstimateParams MotionEstimateParams(PictureChain& chain, int current, int reference,
                                           int32_t walkRange, HalfPelFlags flags) {
    // BuildChain keeps pictures and infos in step, so one index selects both the samples and the
    // record from which a walk starts or at which it ends. Both indexes must lie within the chain.
    const Picture& cur = chain.pictures[static_cast<size_t>(current)];
    const Picture& ref = chain.pictures[static_cast<size_t>(reference)];
    return TMotionEstimateParams{&chain.infos[static_cast<size_t>(current)],
                                 &chain.infos[static_cast<size_t>(reference)],
                                 cur.luma.data(),
                                 cur.quarter.data(),
                                 ref.luma.data(),
                                 ref.quarter.data(),
                                 ref.quarterTop.data(),
                                 ref.quarterBottom.data(),
                                 cur.width - 16,
                                 2 * cur.width - 32,
                                 cur.height - 16,
                                 2 * cur.height - 32,
                                 cur.width,
                                 cur.width / 4 - 4,
                                 cur.height / 4 - 4,
                                 cur.quarterPitch,
                                 walkRange,
                                 flags.alwaysHalfPel,
                                 flags.halfPelEnabled};
}

}  // namespace mstest
