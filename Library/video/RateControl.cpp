/*
 * Divides the bits of a batch among its pictures and macroblocks and steers the quantiser while
 * they are coded. AllocateWeights fills in the macroblock weights and their picture sums, which
 * EstimateRate turns into a bit rate; PictureTargets derives a picture's bit targets from the
 * make-up of its group. Coding a picture then runs BeginPicture, MacroblockQuant for the
 * macroblocks in coding order, and EndPicture. These three share running sums, and EndPicture
 * leaves a complexity from which the next BeginPicture predicts its scale.
 */
#include "Library/video/RateControl.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Library/video/FrameInfo.h"
#include "Library/video/FrameInfoList.h"
#include "Library/video/QuantiserScale.h"

namespace {

constexpr double kNoFloor = 1000000.0;  // Q2 when the picture has no bit floor

// trunc toward zero, saturated to the Int32 range (NaN gives 0).
int32_t TruncToInt32(double x) {
    // Only NaN differs from itself. Converting NaN or an out-of-range double to an integer is
    // undefined, so these cases must return before the cast.
    if (!(x == x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

int64_t TruncToInt64(double x) {
    if (!(x == x)) return 0;
    if (x >= 9.2233720368547748e18) return std::numeric_limits<int64_t>::max();
    if (x <= -9.2233720368547748e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

// sqrt(26 / (rate / seconds / width / height)) clamped to 0.7 .. 2.0: pictures with few bits per
// pixel give intra macroblocks a larger share. A zero rate is the "fewest bits" end (2.0) and a
// zero duration the "most bits" end (0.7), so no division by zero occurs.
double BitsPerPixelFactor(double rate, double seconds, int32_t width, int32_t height) {
    if (seconds <= 0) return 0.7;
    const double density = rate / seconds / std::max(width, 1) / std::max(height, 1);
    if (!(density > 0)) return 2.0;
    // A density of 26 is neutral and gives 1. The upper clamp takes over below 6.5, where the root
    // reaches 2, and the lower one above about 53.
    return std::clamp(std::sqrt(26.0 / density), 0.7, 2.0);
}

// The macroblock's weight before the picture-level balancing; every step is rounded to single
// precision, as RateWeight is stored.
float MacroblockWeight(const TMPEGVideoMBInfo& mb, uint8_t pictType, double base,
                       double avgActivity, double qualityWeight) {
    const bool intra = (mb.Flags & mb_flag::kIntra) != 0;
    const bool isP = pictType == MPEGVideoEncoder_PictType_P;
    float w;
    if (intra) {
        if (pictType == MPEGVideoEncoder_PictType_I) {
            w = static_cast<float>(base);
        } else {
            // Only intra weights follow base; inter weights start from constants, so a higher
            // quality moves bits towards intra macroblocks. A base of 8 gives 7 in P pictures and
            // 6.4 in B pictures.
            w = static_cast<float>(base * (isP ? 0.875 : 0.8));
        }
        if (mb.ErrorMax < 3.0f) w = static_cast<float>(w * 0.2);
        // Busier than the batch's average activity: up to a few percent more.
        if (avgActivity > 0) {
            // Four times the average activity gives 3 / 30 + 1 = 1.1. Calmer macroblocks come out
            // below 1 and are left alone, not reduced.
            const double f = (mb.ErrorMax / avgActivity - 1.0) / 30.0 + 1.0;
            if (f >= 1.0) w = static_cast<float>(w * f);
        }
    } else {
        w = isP ? 2.75f : 0.85f;
    }
    // Well-predicted inter macroblocks need little: in a P picture 2.75 drops to 1.1.
    if ((mb.Flags & (mb_flag::kIntra | mb_flag::kLargeMotion)) == 0 && mb.ErrorTotal < 64) {
        w = static_cast<float>(w * 0.4);
    }
    if (!intra) {
        // Poor prediction raises the weight in proportion, at most threefold: an ErrorTotal of
        // 28672 in a P picture gives a factor of 2 and a weight of 5.5.
        const double f = std::min(mb.ErrorTotal / (isP ? 14336.0 : 16384.0), 3.0);
        if (f > 1.0) w = static_cast<float>(w * f);
    }
    // A macroblock without residual keeps a hundredth of its weight, and the picture's quality
    // weight is not applied to it.
    if ((mb.Flags & mb_flag::kNoResidual) != 0) {
        w = static_cast<float>(w * 0.01);
    } else if (qualityWeight > 0) {
        w = static_cast<float>(w * qualityWeight);
    }
    return w;
}

}  // namespace

// Scales the distance of c from 1 by b, treating c and 1/c as mirror images: with b = 0.15, c = 3
// gives 1.3 and c = 1/3 gives 1/1.3. Zero and negative values are returned unchanged.
double RateControlStretch(double b, double c) {
    if (c >= 1.0) return b * (c - 1.0) + 1.0;
    if (c > 0.0) return 1.0 / (b * (1.0 / c - 1.0) + 1.0);
    return c;
}

TMPEGVideoEncoder_RateController::TMPEGVideoEncoder_RateController(const TRateControlInit& init)
    : init_(init) {}

// Keeps a pointer to the frame, not a copy, so the frame must stay alive until EndPicture clears
// it.
void TMPEGVideoEncoder_RateController::BeginPicture(TMPEGVideoFrameInfo& frame,
                                                    const TRateControlPictureParams& p) {
    currentFrame_ = &frame;
    pictureParams_ = p;
}

void TMPEGVideoEncoder_RateController::EndPicture(int64_t /*bits*/) { currentFrame_ = nullptr; }

TMPEGVideoEncoder_RateController_type1::TMPEGVideoEncoder_RateController_type1(
    const TRateControlInit& init)
    : TMPEGVideoEncoder_RateController(init) {}

// Works in three passes: gather batch averages, weigh each macroblock, then rescale pictures that
// lie too far from the mean. EstimateRate and MacroblockQuant read the results, so this has to run
// before them.
void TMPEGVideoEncoder_RateController_type1::AllocateWeights(TMPEGVideoFrameInfoList& list,
                                                             double quality) {
    const int32_t n = list.Count();
    if (n == 0) return;

    double errorMaxSum = 0;
    int32_t numP = 0;
    int64_t mbTotal = 0;
    for (int32_t i = 0; i < n; ++i) {
        const TMPEGVideoFrameInfo& frame = *list.Items(i);
        errorMaxSum += frame.ErrorMaxSum;
        mbTotal += frame.MBCount();
        if (frame.PictType == MPEGVideoEncoder_PictType_P) ++numP;
    }
    const double avgActivity = mbTotal > 0 ? errorMaxSum / static_cast<double>(mbTotal) : 0.0;

    double base = 8.0 * quality;
    const TMPEGVideoBatchRateParams& rate = list.RateParams;
    if (IsBitRateMode(rate.Mode)) {
        const double seconds =
            init_.FrameRate > 0 ? static_cast<double>(list.Duration()) / init_.FrameRate : 0.0;
        base *= BitsPerPixelFactor(rate.TargetRate, seconds, init_.Width, init_.Height);
    }
    if (numP > 0 && n > 1) {
        // The quotient is roughly the distance between P pictures. With 15 pictures and 4 P it is
        // 3.5 and the factor about 0.96; with 7 pictures and 6 P it is 1 and the factor about
        // 1.79. A single picture would make it zero, hence the test on n.
        base *= std::min(std::sqrt(3.2 / (static_cast<double>(n - 1) / numP)), 2.0);
    }

    double total = 0;
    for (int32_t i = 0; i < n; ++i) {
        TMPEGVideoFrameInfo& frame = *list.Items(i);
        double sum = 0;
        for (int32_t m = 0; m < frame.MBCount(); ++m) {
            TMPEGVideoMBInfo& mb = frame.MBInfo[m];
            mb.RateWeight =
                MacroblockWeight(mb, frame.PictType, base, avgActivity, frame.QualityWeight);
            sum += mb.RateWeight;
        }
        frame.WeightSum = sum;
        total += sum;
    }

    // Keep every picture within 0.25 .. 6 times the batch mean, so that no picture starves or
    // swallows the batch. A picture with no weight at all cannot be scaled and stays as it is.
    const double mean = total / n;
    // With a mean of 1000, a picture of 100 is scaled by 2.5 to 250 and one of 9000 comes down to
    // 6000. The mean is not recomputed afterwards, so these limits refer to the weights before
    // balancing.
    for (int32_t i = 0; i < n; ++i) {
        TMPEGVideoFrameInfo& frame = *list.Items(i);
        if (!(frame.WeightSum > 0)) continue;
        double b = 1.0;
        if (frame.WeightSum < 0.25 * mean) {
            b = 0.25 * mean / frame.WeightSum;
        } else if (frame.WeightSum > 6.0 * mean) {
            b = 6.0 * mean / frame.WeightSum;
        }
        if (b == 1.0) continue;
        double sum = 0;
        for (int32_t m = 0; m < frame.MBCount(); ++m) {
            TMPEGVideoMBInfo& mb = frame.MBInfo[m];
            mb.RateWeight = static_cast<float>(mb.RateWeight * b);
            sum += mb.RateWeight;
        }
        // Summed again from the rounded floats, so that the running total in MacroblockQuant is
        // measured against the weights actually stored.
        frame.WeightSum = sum;
    }
}

int64_t TMPEGVideoEncoder_RateController_type1::EstimateRate(TMPEGVideoFrameInfoList& list,
                                                             double quality) {
    if (init_.FrameRate <= 0) return 0;
    const double seconds = static_cast<double>(list.Duration()) / init_.FrameRate;
    if (seconds <= 0) return 0;
    double sum = 0;
    for (int32_t i = 0; i < list.Count(); ++i) sum += list.Items(i)->WeightSum;
    // One unit of weight counts as 2 * quality bits: at quality 1 a total weight of 1,000,000 over
    // half a second gives 4,000,000 bits per second.
    return TruncToInt64(2.0 * quality * sum / seconds);
}

// The group's bits are split in proportion to fixed weights per picture type. In bit rate modes
// both results are the same target; otherwise bits1 comes from the maximum rate and bits2 from the
// minimum rate.
void TMPEGVideoEncoder_RateController_type1::PictureTargets(const TMPEGVideoFrameInfo& frame,
                                                            const TRateControlGOPParams& g,
                                                            int32_t& bits1, int32_t& bits2) {
    double wI = 8.0;
    const double wP = 2.75;
    const double wB = 0.85;
    const bool bitRateMode = IsBitRateMode(g.RateParams.Mode);
    const double frameRate = init_.FrameRate;
    const double gopSeconds = frameRate > 0 ? g.GOPFrames / frameRate : 0.0;

    if (bitRateMode) {
        wI *= BitsPerPixelFactor(g.RateParams.TargetRate, gopSeconds, init_.Width, init_.Height);
    }
    // The factor is about 1.41 at a BCount of 0 and already back to 1 at a BCount of 1.
    if (g.BCount < 2) {
        // Few B pictures: I pictures are referenced by more anchors and deserve more.
        wI *= std::clamp(std::sqrt(2.0 - g.BCount), 1.0, 2.0);
    }
    double w;
    switch (frame.PictType) {
        case MPEGVideoEncoder_PictType_I:
            w = wI;
            break;
        case MPEGVideoEncoder_PictType_P:
            w = wP;
            break;
        default:
            w = wB;
            break;
    }
    // With wI at 8, a group of 1 I, 4 P and 10 B adds up to 8 + 11 + 8.5 = 27.5, so a P picture
    // gets a tenth of the group's bits.
    const double all = g.NumI * wI + g.NumP * wP + g.NumB * wB;
    // A group that counts no pictures: this picture is all of it.
    const double share = all > 0 ? w / all : 1.0;

    int32_t b1, b2;
    if (!bitRateMode) {
        b1 = TruncToInt32(gopSeconds * g.MaxRate);
        // Zero means there is no lower target; MacroblockQuant then leaves its second scale at
        // kNoFloor.
        b2 = g.MinRate > 0 ? TruncToInt32(gopSeconds * g.MinRate) : 0;
    } else {
        b1 = b2 = TruncToInt32(gopSeconds * g.RateParams.TargetRate);
    }
    b1 = TruncToInt32(b1 * share);
    if (b2 > 0) b2 = TruncToInt32(b2 * share);

    // The repeated field lengthens this picture's display by half a frame, and the bits for that
    // time go to it alone, after the split. At 25 frames per second and a target of 4,000,000 that
    // is 0.02 s, or 80,000 bits.
    if (frame.RepeatFirstField == 1 && frameRate > 0) {
        const double halfFrame = 0.5 / frameRate;
        if (!bitRateMode) {
            // Added as doubles and then saturated, because the sum of two Int32 values could
            // overflow.
            b1 = TruncToInt32(static_cast<double>(b1) + TruncToInt32(halfFrame * g.MaxRate));
            if (g.MinRate > 0) {
                b2 = TruncToInt32(static_cast<double>(b2) + TruncToInt32(halfFrame * g.MinRate));
            }
        } else {
            b1 = TruncToInt32(static_cast<double>(b1) +
                              TruncToInt32(halfFrame * g.RateParams.TargetRate));
            b2 = b1;
        }
    }
    bits1 = b1;
    bits2 = b2;
}

void TMPEGVideoEncoder_RateController_type1::BeginPicture(TMPEGVideoFrameInfo& frame,
                                                          const TRateControlPictureParams& p) {
    TMPEGVideoEncoder_RateController::BeginPicture(frame, p);
    const double m = std::max(frame.MBCount(), 1);
    // ErrorMean is a variance + 1, so V >= 1 for every analysed picture; the floor keeps the
    // square root real for a picture that was never analysed.
    const double v = std::max(frame.ErrorMeanSum / m, 1.0);
    // Grows slowly with the picture's variance: 1 for a flat picture, 2 at a mean of 151.
    varianceFactor_ = std::sqrt((v - 1.0) / 50.0 + 1.0);
    // Predicts the scale that meets a bit target from the complexity left by the last EndPicture.
    // Scale falls with the square root of the bits, so four times the bits halves it, within 0.1
    // to 10.
    auto scale = [this](int32_t bits) {
        if (bits <= 0) return 0.0;
        return std::clamp(varianceFactor_ * complexity_ / std::sqrt(static_cast<double>(bits)), 0.1,
                          10.0);
    };
    scale1_ = scale(p.Bits1);
    scale2_ = scale(p.Bits2);
    avgErrorMin_ = frame.ErrorMinSum / m;
    avgWeight_ = frame.WeightSum / m;
    weightDone_ = scaleSum_ = fraction_ = 0;
    // Both corrections start a little on the fine side and move from there as macroblocks are
    // coded.
    feedback1_ = feedback2_ = 0.8;
}

// Must run once per macroblock in coding order, since each call advances the feedback, the
// finished weight and the carried fraction. The scale is a picture-level part (q1, q2) times a
// part for this macroblock (s).
int32_t TMPEGVideoEncoder_RateController_type1::MacroblockQuant(int32_t mbIndex,
                                                                const TMPEGVideoMBInfo& mb,
                                                                int64_t bitsSoFar) {
    const TRateControlPictureParams& p = pictureParams_;
    const bool intra = (mb.Flags & mb_flag::kIntra) != 0;
    const int32_t mbCount = currentFrame_ != nullptr ? std::max(currentFrame_->MBCount(), 1)
                                                     : std::max(init_.MBCount, 1);
    const double weightSum = currentFrame_ != nullptr ? currentFrame_->WeightSum : 0.0;
    const double w = mb.RateWeight;

    // Lighter than the picture's average weight: coarser. A weightless macroblock takes the
    // coarsest end (the final mapping clamps it).
    double a = w > 0 ? (avgWeight_ / w - 1.0) / 10.0 + 1.0 : kNoFloor;
    if (mb.ErrorMin < avgErrorMin_) {
        // Flatter than the picture's average: finer, since flat areas show quantisation.
        const double k = intra ? 1.5 : 1.4;
        const double denom = avgErrorMin_ * k + mb.ErrorMin;
        // The ratio is 1 when ErrorMin equals the average and falls to 1 / k as it nears zero,
        // about 0.67 for intra.
        if (denom > 0) a *= (mb.ErrorMin * k + avgErrorMin_) / denom;
    }
    const double s = 6.2 * a;

    // Fraction of the picture's bits this far: by weight, or by count of macroblocks when the
    // picture carries no weight.
    const double doneShare =
        weightSum > 0 ? weightDone_ / weightSum : static_cast<double>(mbIndex) / mbCount;
    // Compares the bits spent with the share due by now and smooths the result into fb, a tenth
    // per macroblock. The first macroblock has nothing to compare and keeps the starting value.
    auto feedback = [&](int32_t bits, double& fb) {
        if (mbIndex <= 0) return;
        const double e = static_cast<double>(bitsSoFar) - doneShare * bits;
        // The error is measured in units of 16 average macroblocks, but at least 5120 bits, so
        // small targets do not overreact. With 1,600,000 bits and 1600 macroblocks the unit is
        // 16,000; an overspend of 8,000 gives f = 1.5 and moves fb from 0.8 to 0.87. The 64-bit
        // product avoids overflow.
        const double d =
            static_cast<double>(std::max<int64_t>(5120, static_cast<int64_t>(bits) * 16 / mbCount));
        const double f = std::max(e / d + 1.0, 0.3);
        fb = 0.9 * fb + 0.1 * f;
    };

    feedback(p.Bits1, feedback1_);
    const double q1 = scale1_ * feedback1_;
    const double bigQ1 = q1 * s;
    double q2 = kNoFloor, bigQ2 = kNoFloor;
    if (p.Bits2 > 0) {
        feedback(p.Bits2, feedback2_);
        q2 = scale2_ * feedback2_;
        bigQ2 = q2 * s;
    }

    double r;
    double stat;
    if (p.IsCQ == 0) {
        r = std::trunc(bigQ1);
        stat = q1;
    } else {
        double base = intra ? p.CQIntra : p.CQInter;
        if (p.AdaptiveCQ != 0) {
            // SourceMin is a variance + 1 (>= 1); the floor keeps a never-analysed record finite.
            const double x =
                std::pow(std::max(20.0 / std::max<double>(mb.SourceMin, 1e-3), 1.0), 2);
            const double z = RateControlStretch(0.15, RateControlStretch(0.03, x));
            if (z > 0) base /= z;
        }
        // The constant-quality scale holds only between the two bit targets: a coarser one is
        // forced when the upper target would be overrun, a finer one when the lower target would
        // not be used up.
        if (bigQ1 > base) {
            r = std::trunc(bigQ1);
            stat = q1;
        } else if (bigQ2 < base) {
            r = std::trunc(bigQ2);
            stat = q2;
        } else {
            r = std::trunc(base);
            // Dividing by s takes out the macroblock's own part, so that scaleSum_ adds up
            // picture-level scales in every branch.
            stat = base / std::max(0.001, s);
            if (r >= 1) {
                // Carries the truncated part to later macroblocks so that the average matches
                // base: a steady 2.25 yields 2, 2, 2, 3.
                fraction_ += base - r;
                const double carry = std::trunc(fraction_);
                r += carry;
                fraction_ -= carry;
            }
        }
    }
    scaleSum_ += stat;
    weightDone_ += w;

    // The negated test also sends NaN to 1, and the limits apply before the cast. The code is
    // rounded down, so the scale used is the nearest available one not above this, except that
    // linear scale 1 takes code 1, which is 2.
    const int32_t scale = !(r >= 1.0) ? 1 : (r >= 112.0 ? 112 : static_cast<int32_t>(r));
    return QuantiserCodeFloor(scale, p.NonLinear != 0);
}

void TMPEGVideoEncoder_RateController_type1::EndPicture(int64_t bits) {
    const double m = currentFrame_ != nullptr ? std::max(currentFrame_->MBCount(), 1)
                                              : std::max(init_.MBCount, 1);
    if (currentFrame_ != nullptr) {
        // Inverts the prediction in BeginPicture: 90,000 bits at an average scale of 2 and a
        // variance factor of 1 leave 300 * 2 = 600, and the same target next time predicts 600 /
        // 300 = 2 again.
        complexity_ = std::sqrt(static_cast<double>(std::max<int64_t>(bits, 0))) * (scaleSum_ / m) /
                      varianceFactor_;
    }
    // Comes last because it clears currentFrame_, which the lines above still need.
    TMPEGVideoEncoder_RateController::EndPicture(bits);
}
