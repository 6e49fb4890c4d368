/*
 * Chooses for each 16x16 macroblock of a batch how it is predicted (intra, forward, backward or
 * both, by frame or by field) and records its errors, vectors and flags. AnalyseBatch prepares the
 * search buffers, walks the pictures in coded order, then refreshes references and lets the rate
 * controller allocate weights last. AnalysePicture sets up one set of search objects per thread,
 * runs the same lambda over all macroblocks and reduces the results to picture sums and f_codes.
 * Workers share the picture planes for reading; scratch blocks and vector ranges are their own,
 * and each macroblock writes only its own record.
 */
#include "Library/video/MacroblockAnalysis.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include "Library/video/AnalysisRowPool.h"
#include "Library/video/FrameInfo.h"
#include "Library/video/FrameInfoList.h"
#include "Library/video/MacroblockMeasuresLocal.h"
#include "Library/video/MotionSearch.h"
#include "Library/video/MotionSearchBuffers.h"
#include "Library/video/RateControl.h"

using namespace mb_analysis;

namespace {

// Real costs are zero or more, so a negative cost marks a result that no search filled in.
constexpr int32_t kNotSearched = -1;
// Start value for the running minimum; it also stays in place when no candidate was valid, so that
// the first valid one wins.
constexpr int32_t kNoCost = std::numeric_limits<int32_t>::max();

void ClearResult(TMotionSearchResult& r) { r = TMotionSearchResult{0, 0, 0, 0, 0, kNotSearched}; }
bool Valid(const TMotionSearchResult& r) { return r.Cost >= 0; }
// Sum of two field costs, or -1 when either is missing.
int32_t FieldCost(const TMotionSearchResult& top, const TMotionSearchResult& bottom) {
    return Valid(top) && Valid(bottom) ? top.Cost + bottom.Cost : kNotSearched;
}

// What a macroblock predicts from.
enum class TChoice { kIntra, kForward, kBackward, kBoth };

// One reference of a picture: its search object and luma plane.
struct TReference {
    std::unique_ptr<TMotionSearch> search;
    const uint8_t* luma = nullptr;
};

// The largest vector components seen per direction (forward, backward), + 1.
struct TMotionRange {
    int32_t h[2] = {0, 0};
    int32_t v[2] = {0, 0};
};

}  // namespace

// Flattens the encoder settings into what the analysis needs. The profile's f_code limits apply
// only to MPEG-2 with a known profile and level; otherwise both limits are 4.
TMacroblockAnalysisConfig MakeMacroblockAnalysisConfig(
    const TMPEGVideoEncoder_DerivedConfig& derived) {
    const TMPEGVideoEncoder_EncodeConfig& c = derived.Config;
    TMacroblockAnalysisConfig a;
    a.MPEG2 = derived.MPEG2;
    a.InterlacedCoding = derived.InterlacedCoding;
    a.CodedFrameRate = static_cast<double>(derived.CodedFrameRate);
    a.LumaWidth = derived.LumaWidth;
    a.LumaHeight = derived.LumaHeight;
    a.EnableHalfPel = !c.DisableHalfPel;
    a.AlwaysHalfPel = c.MotionSearch_AlwaysHalfPel;
    a.FixedMaximumFCode = c.FixedMaximumFCode;
    a.SkipTinyResiduals = c.SkipTinyResiduals;
    if (derived.MPEG2 && derived.HasProfileLevel) {
        a.MaxHorizontalFCode = derived.Limits.MaxHorizontalFCode;
        a.MaxVerticalFCode = derived.Limits.MaxVerticalFCode;
    } else {
        a.MaxHorizontalFCode = a.MaxVerticalFCode = 4;
    }
    a.RateControlScale = c.RateControlScale;
    return a;
}

// Gives one more than the bit length of maxPlusOne / 16, capped at 15 for MPEG-2 and 7 otherwise.
// For example 15 gives 1, 16 gives 2, and 100 gives 6 after the division, three bits, so 4. Zero
// and negative input give 1.
int32_t FCodeForRange(int32_t maxPlusOne, bool mpeg2) {
    int32_t bits = 0;
    for (uint32_t v = static_cast<uint32_t>(std::max(maxPlusOne, 0)) / 16; v != 0; v >>= 1) ++bits;
    return std::min(bits + 1, mpeg2 ? 15 : 7);
}

TIntraFactors GetIntraFactors(const TMacroblockAnalysisConfig& config, uint8_t rateMode,
                              int32_t averageBitRate, uint8_t pictType) {
    TIntraFactors f;
    if (!config.InterlacedCoding) return f;
    double k = 1.0;
    // Few bits per sample make intra coding dearer: demand a larger error before choosing it.
    // A batch without an average rate gives no such information and keeps k = 1.
    if (IsBitRateMode(rateMode) && averageBitRate > 0) {
        const double area = static_cast<double>(config.LumaWidth) * config.LumaHeight;
        // At 25 pictures of 720x576 and 2,000,000 bits per second this is 5.184 * 0.3, about 1.56,
        // so A becomes about 2.33 in a P picture. At 4,000,000 it would be about 0.78 and is held
        // at 1.
        k = std::max(1.0, config.CodedFrameRate * area / averageBitRate * 0.3);
    }
    if (pictType == MPEGVideoEncoder_PictType_P) {
        f.A = f.B = 1.5 * k;
    } else if (pictType == MPEGVideoEncoder_PictType_B) {
        f.A = 2.5 * k;
        f.B = 2.0 * k;
    }
    return f;
}

TMacroblockAnalyser::TMacroblockAnalyser(const TMacroblockAnalysisConfig& config,
                                         const TPixelPrimitives& table,
                                         TMPEGVideoEncoder_RateController* rateController)
    : config_(config), table_(table), rateController_(rateController) {}

// The search buffers must be ready before the first picture is analysed, and weights are allocated
// only once all pictures have their measures. An empty doProgress and a null rate controller are
// both accepted.
void TMacroblockAnalyser::AnalyseBatch(TMPEGVideoFrameInfoList& batch,
                                       const std::function<void()>& doProgress) {
    batch.PrepareSearchBuffers(config_.InterlacedCoding, table_);
    for (TMPEGVideoFrameInfo* picture : CodedOrder(batch)) {
        AnalysePicture(*picture, batch);
        if (doProgress) doProgress();
    }
    if (batch.Count() >= 2) RefreshReferences(batch);
    if (rateController_ != nullptr) {
        rateController_->AllocateWeights(batch, config_.RateControlScale);
    }
}

// Fills every MBInfo record of the picture, then its error sums and f_codes. Copy pictures skip
// all search setup, so current and both refBuffers stay null for them and the lambda must return
// before it touches a plane.
void TMacroblockAnalyser::AnalysePicture(TMPEGVideoFrameInfo& picture,
                                         const TMPEGVideoFrameInfoList& batch) {
    const bool interlaced = config_.InterlacedCoding;
    const bool copy = picture.CopyPicture != 0;
    const TIntraFactors factors = GetIntraFactors(config_, batch.RateParams.Mode,
                                                  batch.RateParams.TargetRate, picture.PictType);

    // Search objects, one per existing reference and worker, made once for the picture.
    TMotionSearchBuffer* current = nullptr;
    TMotionSearchBuffer* refBuffers[2] = {nullptr, nullptr};  // forward, backward
    const TMotionSearchClass* searchClass = nullptr;
    TMotionSearchConfig sc;
    if (!copy) {
        const TMotionSearchClass& cls = picture.GetSearchClass(interlaced);
        searchClass = &cls;
        sc.IsMPEG2 = config_.MPEG2 ? 1 : 0;
        sc.FrameRate = config_.CodedFrameRate;
        sc.EnableHalfPel = config_.EnableHalfPel ? 1 : 0;
        sc.AlwaysHalfPel = config_.AlwaysHalfPel ? 1 : 0;
        const int32_t ch = config_.MPEG2 ? config_.MaxHorizontalFCode : 4;
        const int32_t cv = config_.MPEG2 ? config_.MaxVerticalFCode : 4;
        // An f_code limit of 4 gives 4 * 16 - 20 = 44, while 1 would give -12 and is raised to 8.
        // The clamp keeps the shift count within 0 to 15.
        sc.RangeX = std::max(4 * (1 << std::clamp(ch, 0, 15)) - 20, 8);
        sc.RangeY = std::max(4 * (1 << std::clamp(cv, 0, 15)) - 20, 8);
        current = &picture.GetSearchBuffer(cls.GetBufferClass(), table_);
        TMPEGVideoFrameInfo* refPictures[2] = {picture.ForwardRef, picture.BackwardRef};
        for (int d = 0; d < 2; ++d) {
            // A missing reference leaves its buffer null, so makeWorker creates no search object
            // and hasFwd or hasBwd turns false.
            if (refPictures[d] == nullptr) continue;
            refBuffers[d] = &refPictures[d]->GetSearchBuffer(cls.GetBufferClass(), table_);
        }
    }
    const TMotionSearchBuffer* geometry = current;
    // This pitch serves the reference planes too, so the buffers of the current picture and its
    // references must have equal width.
    const int32_t pitch = geometry != nullptr ? geometry->Width() : 0;
    const uint8_t* curLuma = geometry != nullptr ? geometry->LumaPlane() : nullptr;
    // The picture's own geometry, so that a configuration of another size cannot send the
    // measures outside its planes.
    const int32_t columns = std::max(picture.Image().Format().LumaWidth / 16, 1);

    // What one thread needs to analyse macroblocks: its own search objects (a search object
    // serves one thread), measures, prediction blocks and vector range.
    struct TWorker {
        explicit TWorker(const TPixelPrimitives& table) : kit(table) {}
        TReference refs[2];
        TMeasureKit kit;
        TMotionRange range;
        alignas(16) uint8_t pred[256];
        // Scratch for the second reference, overwritten by each two-way prediction and by the
        // still-area test; nothing may be kept here across those steps.
        alignas(16) uint8_t predB[256];
        alignas(16) uint8_t zero[256];
    };
    const auto makeWorker = [&] {
        auto w = std::make_unique<TWorker>(table_);
        for (int d = 0; d < 2; ++d) {
            if (refBuffers[d] == nullptr) continue;
            w->refs[d].search = searchClass->Create(table_, sc, *current, *refBuffers[d]);
            w->refs[d].luma = refBuffers[d]->LumaPlane();
        }
        return w;
    };

    const auto analyseMacroblock = [&](TWorker& worker, int32_t m) {
        TReference* refs = worker.refs;
        const TMeasureKit& kit = worker.kit;
        TMotionRange& range = worker.range;
        uint8_t* pred = worker.pred;
        uint8_t* predB = worker.predB;
        uint8_t* zero = worker.zero;
        TMPEGVideoMBInfo& mb = picture.MBInfo[m];
        // With 45 columns, macroblock 50 lies in column 5 of row 1, so x = 80 and y = 16.
        const int32_t x = (m % columns) * 16;
        const int32_t y = (m / columns) * 16;
        mb.LargestUserError = 0;
        mb.ComplexityWeight = 0;
        // All six results are reset because later tests tell a skipped search from a finished one
        // by its cost; a value left from an earlier pass would count as a candidate.
        for (TMotionSearchResult* r :
             {&mb.FwdFrame, &mb.BwdFrame, &mb.FwdTop, &mb.FwdBottom, &mb.BwdTop, &mb.BwdBottom}) {
            ClearResult(*r);
        }
        for (auto& v : mb.ChosenVectors) v = nullptr;

        if (copy) {
            // An exact copy of the reference: forward, frame, zero vector, nothing coded.
            mb.FwdFrame = TMotionSearchResult{0, 0, 0, x, y, 0};
            mb.Flags = mb_flag::kForward | mb_flag::kNoResidual;
            mb.MotionType = 2;
            mb.ChosenVectors[0] = &mb.FwdFrame;
            mb.ErrorTotal = 0;
            // These are the values the normal path gives for zero measures, which it stores with 1
            // added.
            mb.SourceMax = mb.SourceMin = mb.SourceMean = 1;
            mb.ErrorMax = mb.ErrorMin = mb.ErrorMean = 1;
            // Ranges hold the largest component plus one, so a zero vector counts as 1 and 0 means
            // the direction was not used.
            range.h[0] = std::max(range.h[0], 1);
            range.v[0] = std::max(range.v[0], 1);
            return;
        }

        const uint8_t* src = curLuma + static_cast<intptr_t>(y) * pitch + x;
        const TMeasure af = kit.FrameActivity(src, pitch);
        const TMeasure ad = interlaced ? kit.FieldActivity(src, pitch) : TMeasure{};
        // Interlaced coding describes the source by its field activity, but af is still needed
        // below for the search mode, the intra test and the DCT type.
        const TMeasure& sourceMeasure = interlaced ? ad : af;

        TChoice choice = TChoice::kIntra;
        bool field = false;
        const bool hasFwd = refs[0].search != nullptr;
        const bool hasBwd = refs[1].search != nullptr;

        // Builds the packed prediction of Choice (frame or field) into Dst.
        auto predict = [&](TChoice c, bool asField, uint8_t* dst) {
            // Writes one direction's block, 16 bytes per row. In field mode the bottom field
            // starts one row further down, at out + 16, so the two fields interleave.
            auto one = [&](int d, uint8_t* out) {
                if (asField) {
                    kit.FetchField(refs[d].luma, pitch, x, y, d == 0 ? mb.FwdTop : mb.BwdTop, out);
                    kit.FetchField(refs[d].luma, pitch, x, y, d == 0 ? mb.FwdBottom : mb.BwdBottom,
                                   out + 16);
                } else {
                    kit.FetchFrame(refs[d].luma, pitch, x, y, d == 0 ? mb.FwdFrame : mb.BwdFrame,
                                   out);
                }
            };
            if (c == TChoice::kForward) one(0, dst);
            if (c == TChoice::kBackward) one(1, dst);
            if (c == TChoice::kBoth) {
                one(0, dst);
                one(1, predB);
                table_.AverageBlocks16x16(dst, dst, predB);
            }
        };
        auto biCost = [&](bool asField) {
            // Leaves its candidate in pred, so the chosen prediction has to be built again after
            // the decision.
            predict(TChoice::kBoth, asField, pred);
            return static_cast<int32_t>(table_.SAD16x16_Block(src, pred, pitch));
        };

        if (interlaced) {
            // Field searches only where the fields differ, frame only where they agree.
            const uint8_t mode = 3 * af.Sum < ad.Sum   ? field_search_mode::kFrameOnly
                                 : af.Sum > 3 * ad.Sum ? field_search_mode::kFieldsOnly
                                                       : field_search_mode::kAuto;
            // The mode depends on a ratio of three between the activities: af 100 and ad 400
            // search frames only, af 400 and ad 100 fields only, and anything between, equal
            // values included, gets kAuto.
            if (hasFwd)
                refs[0].search->FieldSearch(x, y, mb.FwdFrame, mb.FwdTop, mb.FwdBottom, mode);
            if (hasBwd)
                refs[1].search->FieldSearch(x, y, mb.BwdFrame, mb.BwdTop, mb.BwdBottom, mode);
            const int32_t v = mb.FwdFrame.Cost, xc = mb.BwdFrame.Cost;
            const int32_t w = FieldCost(mb.FwdTop, mb.FwdBottom);
            const int32_t yc = FieldCost(mb.BwdTop, mb.BwdBottom);
            if (hasFwd && hasBwd) {
                // A two-way cost exists only when both directions were found in the same mode;
                // otherwise the pair is left out.
                const int32_t biFrame = v >= 0 && xc >= 0 ? biCost(false) : kNotSearched;
                const int32_t biField = w >= 0 && yc >= 0 ? biCost(true) : kNotSearched;
                int32_t best = kNoCost;
                if (v >= 0 && v <= best) {
                    best = v;
                    choice = TChoice::kForward;
                }
                // The strict test keeps forward on a tie with backward, while the two-way test
                // below uses <= and so wins ties.
                if (xc >= 0 && xc < best) {
                    best = xc;
                    choice = TChoice::kBackward;
                }
                if (biFrame >= 0 && biFrame <= best) {
                    best = biFrame;
                    choice = TChoice::kBoth;
                }
                // Field prediction costs a second vector: it must win by 128.
                if (choice != TChoice::kIntra) best -= 128;
                // With a frame cost of 1000 a field candidate must be below 872; once one has won,
                // the next only has to beat that one. A frame cost under 128 makes best negative
                // and shuts field prediction out. Without any valid frame result best is still
                // kNoCost and any valid field cost is taken.
                if (w >= 0 && w < best) {
                    best = w;
                    choice = TChoice::kForward;
                    field = true;
                }
                if (yc >= 0 && yc < best) {
                    best = yc;
                    choice = TChoice::kBackward;
                    field = true;
                }
                if (biField >= 0 && biField < best) {
                    choice = TChoice::kBoth;
                    field = true;
                }
            } else if (hasFwd || hasBwd) {
                const int32_t frameCost = hasFwd ? v : xc;
                const int32_t fieldCost = hasFwd ? w : yc;
                const TChoice dir = hasFwd ? TChoice::kForward : TChoice::kBackward;
                // One reference follows the same 128 rule. If the frame search gave nothing, the
                // field result is used alone; if both are missing, choice stays kIntra.
                if (frameCost < 0 || (fieldCost >= 0 && fieldCost < frameCost - 128)) {
                    if (fieldCost >= 0) {
                        choice = dir;
                        field = true;
                    }
                } else {
                    choice = dir;
                }
            }
        } else {
            int32_t best = kNoCost;
            if (hasFwd) {
                refs[0].search->FrameSearch(x, y, mb.FwdFrame);
                if (Valid(mb.FwdFrame) && mb.FwdFrame.Cost <= best) {
                    best = mb.FwdFrame.Cost;
                    choice = TChoice::kForward;
                }
            }
            // A forward cost of 0 cannot be beaten, so the backward search is skipped. BwdFrame
            // then keeps its negative cost, and best > 0 also rules out the two-way test.
            if (hasBwd && best > 0) {
                refs[1].search->FrameSearch(x, y, mb.BwdFrame);
                if (Valid(mb.BwdFrame) && mb.BwdFrame.Cost < best) {
                    best = mb.BwdFrame.Cost;
                    choice = TChoice::kBackward;
                }
            }
            if (best > 0 && Valid(mb.FwdFrame) && Valid(mb.BwdFrame)) {
                const int32_t c = biCost(false);
                if (c <= best) choice = TChoice::kBoth;
            }
        }
        table_.EndSIMD();

        TMeasure error{};
        bool zeroTaken = false;
        if (choice != TChoice::kIntra) {
            // pred may still hold a two-way candidate that lost, so the winner is rebuilt here
            // before its error is measured.
            predict(choice, field, pred);
            error =
                interlaced ? kit.FieldError(src, pitch, pred) : kit.FrameError(src, pitch, pred);
            // Still areas: the co-located block (averaged over both references when there are
            // two) replaces a searched prediction that is clearly worse.
            if (hasFwd && error.Total != 0) {
                // Reached only with a forward reference and a non-zero error, since an exact
                // prediction cannot be improved. The block is taken at the macroblock's own
                // position, with no vector.
                const uint8_t* fwdArea = refs[0].luma + static_cast<intptr_t>(y) * pitch + x;
                table_.Fetch16x16(zero, fwdArea, pitch);
                if (hasBwd) {
                    const uint8_t* bwdArea = refs[1].luma + static_cast<intptr_t>(y) * pitch + x;
                    table_.Fetch16x16(predB, bwdArea, pitch);
                    table_.AverageBlocks16x16(zero, zero, predB);
                }
                const TMeasure z = interlaced ? kit.FieldError(src, pitch, zero)
                                              : kit.FrameError(src, pitch, zero);
                // Two ways to win: sums of 10 against 16 pass the first test (15 < 16); sums of 6
                // against 7 fail it (9) but pass the second, which is for very small errors only
                // (6.3 < 7).
                if (1.5 * z.Sum < error.Sum || (z.Sum < 8 && 1.05 * z.Sum < error.Sum)) {
                    zeroTaken = true;
                    field = false;
                    choice = hasBwd ? TChoice::kBoth : TChoice::kForward;
                    const int32_t zeroCost =
                        static_cast<int32_t>(table_.SAD16x16_Block(src, zero, pitch));
                    // Vectors, pred and error must all change together, because the flags,
                    // statistics and DCT test below read them. With two references both results
                    // carry the cost of the averaged block.
                    mb.FwdFrame = TMotionSearchResult{0, 0, 0, x, y, zeroCost};
                    if (hasBwd) mb.BwdFrame = TMotionSearchResult{0, 0, 0, x, y, zeroCost};
                    std::copy(zero, zero + 256, pred);
                    error = z;
                }
            }
            table_.EndSIMD();
            // Intra when the prediction error is large against the block's own activity.
            if (picture.PictType != MPEGVideoEncoder_PictType_I) {
                const double n = static_cast<double>(error.Total);
                if (interlaced) {
                    // The lower of the two activities is used, so a block that is calm in either
                    // line order counts as calm.
                    const double g = std::min(af.Sum, ad.Sum);
                    // With g = 40 and A = 1.5 the limit is 64 * 40 * 1.5 = 3840, so n = 4000 goes
                    // intra and n = 3000 does not. The fixed floor of 1536 protects flat blocks,
                    // where g is near 0 and the product would let tiny errors through. A
                    // still-area prediction must also have an error sum above B * g.
                    if (n > 1536 && n > 64 * g * factors.A &&
                        (!zeroTaken || factors.B * g < error.Sum)) {
                        choice = TChoice::kIntra;
                    }
                } else if (n > 1024 && n > 64 * af.Sum * factors.A &&
                           (!zeroTaken || 1.1 * error.Sum > factors.B * af.Sum)) {
                    // Progressive coding uses the frame activity alone, with the lower floor of
                    // 1024.
                    choice = TChoice::kIntra;
                }
            }
        }

        int16_t flags = 0;
        if (choice == TChoice::kIntra) {
            flags = mb_flag::kIntra;
            mb.MotionType = 2;
            // Field DCT needs a clear gain: ad 90 against af 100 passes (99 < 100), ad 95 does not
            // (104.5).
            if (interlaced && 1.1 * ad.Sum < af.Sum) flags |= mb_flag::kFieldDCT;
            mb.ErrorTotal = 0;
            // An intra block has no prediction error, so the source measures stand in its place.
            // The added 1 keeps the stored values above zero for a flat block.
            mb.ErrorMax = static_cast<float>(sourceMeasure.Max + 1);
            mb.ErrorMin = static_cast<float>(sourceMeasure.Min + 1);
            mb.ErrorMean = static_cast<float>(sourceMeasure.Sum / 4 + 1);
        } else {
            const bool usesFwd = choice == TChoice::kForward || choice == TChoice::kBoth;
            const bool usesBwd = choice == TChoice::kBackward || choice == TChoice::kBoth;
            mb.MotionType = field ? 1 : 2;
            if (usesFwd) {
                flags |= mb_flag::kForward;
                // The pointers aim at results inside this same record, so copying a record
                // elsewhere leaves them pointing at the original. Slots 0 and 1 are forward, 2 and
                // 3 backward; a null second slot with a set first one means frame prediction.
                mb.ChosenVectors[0] = field ? &mb.FwdTop : &mb.FwdFrame;
                mb.ChosenVectors[1] = field ? &mb.FwdBottom : nullptr;
            }
            if (usesBwd) {
                flags |= mb_flag::kBackward;
                mb.ChosenVectors[2] = field ? &mb.BwdTop : &mb.BwdFrame;
                mb.ChosenVectors[3] = field ? &mb.BwdBottom : nullptr;
            }
            if (interlaced) {
                // error already holds the field measure of the same pred, so only the frame
                // measure is missing for the comparison.
                const TMeasure ef = kit.FrameError(src, pitch, pred);
                if (1.1 * error.Sum < ef.Sum) flags |= mb_flag::kFieldDCT;
            }
            // The total is clamped before narrowing, so a large value cannot wrap to a negative
            // one.
            mb.ErrorTotal = static_cast<int32_t>(std::min<int64_t>(error.Total, INT32_MAX));
            mb.ErrorMax = static_cast<float>(error.Max + 1);
            mb.ErrorMin = static_cast<float>(error.Min + 1);
            mb.ErrorMean = static_cast<float>(error.Sum / 4 + 1);
            if (config_.SkipTinyResiduals && mb.ErrorTotal < 8) flags |= mb_flag::kNoResidual;

            // Motion statistics per direction in use; field vectors count their larger field
            // and twice their vertical component.
            for (int d = 0; d < 2; ++d) {
                // Only directions the final choice uses are counted; vectors from searches that
                // lost would widen the f_codes for nothing.
                if (!(d == 0 ? usesFwd : usesBwd)) continue;
                const TMotionSearchResult* a = mb.ChosenVectors[2 * d];
                const TMotionSearchResult* b = mb.ChosenVectors[2 * d + 1];
                int32_t h = std::abs(a->VectorX);
                int32_t vv = std::abs(a->VectorY);
                if (b != nullptr) {
                    h = std::max(h, std::abs(b->VectorX));
                    // Field vectors (3, -4) and (5, 2) give h = 5 and vv = 8, which enter the
                    // range as 6 and 9. The doubling also means a vertical field component of 2
                    // already counts as large motion.
                    vv = 2 * std::max(vv, std::abs(b->VectorY));
                }
                range.h[d] = std::max(range.h[d], h + 1);
                range.v[d] = std::max(range.v[d], vv + 1);
                if (h > 2 || vv > 2) flags |= mb_flag::kLargeMotion;
            }
        }
        table_.EndSIMD();
        mb.Flags = flags;
        mb.SourceMax = static_cast<float>(sourceMeasure.Max + 1);
        mb.SourceMin = static_cast<float>(sourceMeasure.Min + 1);
        mb.SourceMean = static_cast<float>(sourceMeasure.Sum / 4 + 1);
    };

    // Rows of macroblocks go to the row pool's workers when there is one; each macroblock only
    // reads the pictures and writes its own record.
    const int32_t count = picture.MBCount();
    // Rounds up, so 46 macroblocks in 45 columns make two rows; the end of the short last row is
    // limited by count.
    const int32_t rows = (count + columns - 1) / columns;
    std::vector<std::unique_ptr<TWorker>> workers;
    if (pool_ != nullptr && pool_->Helpers() > 0 && rows > 1) {
        // One worker more than there are helpers, since the index passed by Run selects from this
        // list and a worker must not be shared between threads.
        for (int32_t i = 0; i <= pool_->Helpers(); ++i) workers.push_back(makeWorker());
        // The row function captures locals by reference and the ranges are read right afterwards,
        // so all rows must be done when Run returns.
        pool_->Run(rows, [&](int32_t worker, int32_t row) {
            const int32_t end = std::min(count, (row + 1) * columns);
            for (int32_t m = row * columns; m < end; ++m) analyseMacroblock(*workers[worker], m);
        });
    } else {
        workers.push_back(makeWorker());
        for (int32_t m = 0; m < count; ++m) analyseMacroblock(*workers[0], m);
    }

    // Order-dependent totals in macroblock order, whoever analysed the rows.
    TMotionRange range;
    // Maxima come out the same in whatever order the workers are merged, so it does not matter
    // which of them took which rows.
    for (const auto& w : workers) {
        for (int d = 0; d < 2; ++d) {
            range.h[d] = std::max(range.h[d], w->range.h[d]);
            range.v[d] = std::max(range.v[d], w->range.v[d]);
        }
    }
    // Float additions round, so their result depends on the order. Summing here on one thread, and
    // not in the workers, gives the same totals for any number of helpers.
    float errorMaxSum = 0, errorMinSum = 0, errorMeanSum = 0;
    for (int32_t m = 0; m < count; ++m) {
        errorMaxSum += picture.MBInfo[m].ErrorMax;
        errorMinSum += picture.MBInfo[m].ErrorMin;
        errorMeanSum += picture.MBInfo[m].ErrorMean;
    }

    picture.ErrorMaxSum = errorMaxSum;
    picture.ErrorMinSum = errorMinSum;
    picture.ErrorMeanSum = errorMeanSum;
    // A direction that no macroblock used arrives with range 0 in both components.
    AssignFCodes(picture, range.h, range.v, config_.MPEG2, config_.FixedMaximumFCode);
}
