// The batch-level steps of the macroblock analysis: coded order, f_codes and the reference
// refresh pass.
#include <algorithm>

#include "Library/video/FrameInfo.h"
#include "Library/video/FrameInfoList.h"
#include "Library/video/MacroblockAnalysis.h"
#include "Library/video/MacroblockMeasuresLocal.h"

namespace mb_analysis {

// Turns the largest components plus 1 into f_codes. MPEG-2 keeps one per component, so each
// direction fills two different entries; MPEG-1 fills both entries of a direction with the same
// value.
void AssignFCodes(TMPEGVideoFrameInfo& picture, const int32_t (&h)[2], const int32_t (&v)[2],
                  bool mpeg2, bool fixedMaximum) {
    int32_t* fc = picture.FCodes;
    if (mpeg2) {
        for (int d = 0; d < 2; ++d) {
            fc[2 * d] = FCodeForRange(h[d], true);
            fc[2 * d + 1] = FCodeForRange(v[d], true);
        }
        // Unused directions carry the "not used" value 15.
        if (picture.PictType == MPEGVideoEncoder_PictType_I) std::fill(fc, fc + 4, 15);
        // This must follow the loop above, which computes a backward f_code even for pictures
        // without that direction.
        if (picture.PictType == MPEGVideoEncoder_PictType_P) fc[2] = fc[3] = 15;
        return;
    }
    for (int d = 0; d < 2; ++d) {
        // MPEG-1 has one f_code per direction for both components.
        const int32_t f = fixedMaximum ? 7 : FCodeForRange(std::max(h[d], v[d]), false);
        fc[2 * d] = fc[2 * d + 1] = f;
    }
}

}  // namespace mb_analysis

std::vector<TMPEGVideoFrameInfo*> CodedOrder(const TMPEGVideoFrameInfoList& batch) {
    std::vector<TMPEGVideoFrameInfo*> order;
    std::vector<TMPEGVideoFrameInfo*> waiting;  // B pictures whose backward reference is due
    auto inBatch = [&](const TMPEGVideoFrameInfo* f) {
        for (int32_t i = 0; i < batch.Count(); ++i) {
            if (batch.Items(i) == f) return true;
        }
        return false;
    };
    for (int32_t i = 0; i < batch.Count(); ++i) {
        TMPEGVideoFrameInfo* f = batch.Items(i);
        // A picture whose backward reference lies outside the batch has nothing to wait for and
        // keeps its display position.
        if (f->BackwardRef != nullptr && inBatch(f->BackwardRef)) {
            waiting.push_back(f);
            continue;
        }
        order.push_back(f);
        // Moves the pictures that waited for f to the back, keeping display order in both groups.
        // For I B1 B2 P, both B pictures wait until P is placed, giving I P B1 B2.
        auto due = std::stable_partition(
            waiting.begin(), waiting.end(),
            [f](const TMPEGVideoFrameInfo* b) { return b->BackwardRef != f; });
        order.insert(order.end(), due, waiting.end());
        waiting.erase(due, waiting.end());
    }
    // Pictures still waiting, such as those whose reference was placed before they were reached,
    // are appended so that none is lost.
    order.insert(order.end(), waiting.begin(), waiting.end());
    return order;
}

void TMacroblockAnalyser::RefreshReferences(TMPEGVideoFrameInfoList& batch) {
    if (batch.Count() < 2) return;
    std::vector<TMPEGVideoFrameInfo*> order = CodedOrder(batch);
    // Users come after their references in coded order: walking backwards sees every user of a
    // picture before the picture itself.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        TMPEGVideoFrameInfo& picture = **it;
        if (picture.PictType == MPEGVideoEncoder_PictType_I) continue;
        for (int32_t m = 0; m < picture.MBCount(); ++m) {
            TMPEGVideoMBInfo& mb = picture.MBInfo[m];
            // A badly predicted macroblock whose users predict it well is worth an intra
            // refresh: its errors would otherwise spread into every user.
            if (!config_.InterlacedCoding && (mb.Flags & mb_flag::kReferenced) != 0 &&
                (mb.Flags & (mb_flag::kIntra | mb_flag::kNoResidual)) == 0 &&
                mb.ErrorTotal > 16384) {
                // Zero means that no user has recorded an error above 0, so there is no case for a
                // refresh. With ErrorTotal 20000, a largest user error of 9000 passes (18000 <
                // 20000) and one of 12000 does not.
                const int32_t d = mb.LargestUserError;
                if (d > 0 && d < 16384 && 2 * static_cast<int64_t>(d) < mb.ErrorTotal) {
                    // The assignment also drops the prediction directions, and the intra test
                    // below then keeps this macroblock from counting as a user of its own
                    // references.
                    mb.Flags = mb_flag::kIntra | mb_flag::kReferenced;
                    // The picture sums take the difference between source and error measures, so
                    // they must be updated before the error fields are overwritten.
                    picture.ErrorMaxSum += mb.SourceMax - mb.ErrorMax;
                    picture.ErrorMinSum += mb.SourceMin - mb.ErrorMin;
                    picture.ErrorMeanSum += mb.SourceMean - mb.ErrorMean;
                    mb.ErrorMax = mb.SourceMax;
                    mb.ErrorMin = mb.SourceMin;
                    mb.ErrorMean = mb.SourceMean;
                }
            }
            if ((mb.Flags & mb_flag::kIntra) != 0) continue;

            TMPEGVideoFrameInfo* ref = nullptr;
            int direction = 0;
            // One direction is charged per macroblock: forward if that reference is in the batch,
            // otherwise backward. A bidirectional macroblock therefore normally marks its forward
            // reference alone.
            if ((mb.Flags & mb_flag::kForward) != 0 && picture.ForwardRefInBatch != 0) {
                ref = picture.ForwardRef;
            } else if ((mb.Flags & mb_flag::kBackward) != 0) {
                ref = picture.BackwardRef;
                direction = 1;
            }
            if (ref == nullptr || ref->MBInfo == nullptr) continue;
            const int32_t columns = std::max(ref->Image().Format().LumaWidth / 16, 1);
            const int32_t rows = ref->MBCount() / columns;
            for (int k = 0; k < 2; ++k) {
                const TMotionSearchResult* r = mb.ChosenVectors[2 * direction + k];
                if (r == nullptr) continue;
                // Finds the macroblocks that the 16-pixel block touches. PosX = 20 covers columns
                // 1 to 35 / 16 = 2, while an aligned PosX = 16 covers column 1 alone. The limits
                // keep the indices inside the reference's records.
                const int32_t c0 = std::max(r->PosX, 0) / 16;
                const int32_t c1 = std::min((std::max(r->PosX, 0) + 15) / 16, columns - 1);
                const int32_t r0 = std::max(r->PosY, 0) / 16;
                const int32_t r1 = std::min((std::max(r->PosY, 0) + 15) / 16, rows - 1);
                for (int32_t row = r0; row <= r1; ++row) {
                    for (int32_t col = c0; col <= c1; ++col) {
                        TMPEGVideoMBInfo& used = ref->MBInfo[row * columns + col];
                        used.Flags |= mb_flag::kReferenced;
                        // The largest error counts, so a single badly predicted user is enough to
                        // prevent the refresh when the walk reaches the reference picture.
                        used.LargestUserError = std::max(used.LargestUserError, mb.ErrorTotal);
                    }
                }
            }
        }
    }
}
