/*
 * Decides which field of an interlaced source comes first by adding up the motion between
 * successive fields in both possible orders. DetectFieldOrder reads short runs of frames through a
 * TFieldPictureSource, keeps the fields of the previous and the current frame, and passes pairs of
 * them to FieldDifference. TReaderFieldSource is the adapter that lets a video reader serve as
 * that source.
 */
#include "encoder/wizard/FieldOrderCheck.h"

#include <algorithm>
#include <utility>

#include "Library/dsp/PixelDispatch.h"
#include "Library/filter/Deinterlace.h"
#include "Library/source/MediaReaders.h"
#include "platform/dxpack/DIB.h"
#include "platform/win32/Windows.h"

namespace {

constexpr uint8_t kDifferenceThreshold = 16;
constexpr int kSamples = 10;
constexpr int64_t kFramesPerSample = 10;
constexpr uint32_t kProgressIntervalMs = 100;

}  // namespace

TReaderFieldSource::TReaderFieldSource(TVideoReader& reader)
    : reader_(reader), savedTopFieldFirst_(reader.TopFieldFirst) {
    // With the flag on, position 2w means the top field whatever order the reader was set to
    // before, as the measurement expects.
    reader_.TopFieldFirst = true;
}

TReaderFieldSource::~TReaderFieldSource() { reader_.TopFieldFirst = savedTopFieldFirst_; }

int64_t TReaderFieldSource::FrameCount() const { return reader_.TotalFrames(); }

bool TReaderFieldSource::ReadField(int64_t fieldPos, TDIB& dest) {
    return reader_.ReadFieldFrame(VideoFilter_Deinterlace_Field_TopBottomField, dest, false, fieldPos);
}

int32_t FieldDifference(const TDIB& a, const TDIB& b, const TPixelPrimitives& primitives) {
    int64_t sum = 0;
    const int32_t bytes = a.Width() * 3;
    for (int32_t y = 0; y < a.Height(); ++y)
        sum += primitives.SquaredExcess(a.ScanLine(y), b.ScanLine(y), bytes, kDifferenceThreshold);
    primitives.EndSIMD();
    // A single byte that differs by 48 adds (48 - 16)^2 = 1024, which becomes 8 here.
    return static_cast<int32_t>(sum / 128);
}

bool DetectFieldOrder(TFieldPictureSource& source, const std::function<bool(int)>& progress,
                      TFieldOrderResult& result) {
    TPixelPrimitives primitives;
    SelectPixelPrimitives(primitives);
    // Two pictures per frame: the previous frame's fields and the current frame's.
    TDIB pictures[4];
    TDIB* p0 = &pictures[0];
    TDIB* p1 = &pictures[1];
    TDIB* c0 = &pictures[2];
    TDIB* c1 = &pictures[3];
    result = TFieldOrderResult{};
    int64_t previous = -1;
    uint32_t lastUpdate = GetTickCount();
    bool first = true;
    const int64_t frames = source.FrameCount();
    for (int i = 0; i < kSamples; ++i) {
        // The runs start at tenths of the source: with 1000 frames, run 5 starts at frame 500.
        const int64_t start = static_cast<int64_t>(static_cast<long double>(i) / kSamples *
                                                   static_cast<long double>(frames));
        // The source's last frame is left out. With 10 frames, run 5 starts at 5 and reads min(4,
        // 10) = 4 frames; a count of zero or less skips the run.
        const int64_t n = std::min(frames - start - 1, kFramesPerSample);
        for (int64_t j = 0; j < n; ++j) {
            const int64_t w = start + j;
            // Swapping pointers turns the current fields into the previous ones without copying;
            // the reads then reuse the older pair.
            std::swap(p0, c0);
            std::swap(p1, c1);
            source.ReadField(2 * w, *c0);
            source.ReadField(2 * w + 1, *c1);
            const bool comparable = !p0->Empty() && !p1->Empty() && !c0->Empty() && !c1->Empty() &&
                                    p0->Width() == c0->Width() && p0->Height() == c0->Height() &&
                                    p1->Width() == c1->Width() && p1->Height() == c1->Height() &&
                                    p0->Width() == p1->Width() && p0->Height() == p1->Height();
            // The first frame of a run usually follows a jump, and a comparison across it would
            // measure the jump instead of motion. Where one run ends just before the next begins,
            // the comparison carries on.
            if (previous >= 0 && previous == w - 1 && comparable) {
                // Top first shows p0, p1, c0 and bottom first shows p1, p0, c1. The step between
                // p0 and p1 is in both orders, so it is computed once.
                const int64_t d = FieldDifference(*p0, *p1, primitives);
                result.SumTopFirst += d + FieldDifference(*p1, *c0, primitives);
                result.SumBottomFirst += d + FieldDifference(*p0, *c1, primitives);
            }
            int position = -1;
            const uint32_t now = GetTickCount();
            // When the tick counter wraps, the absolute difference becomes large and counts as an
            // elapsed interval.
            if (first || (now > lastUpdate ? now - lastUpdate : lastUpdate - now) > kProgressIntervalMs) {
                first = false;
                lastUpdate = now;
                position = i * 10 + static_cast<int>(j);
            }
            if (progress && !progress(position)) return false;
            previous = w;
        }
    }
    // Sums of 1060 for bottom first and 1000 for top first choose top first, while 1040 and 1000
    // do not. With nothing comparable both sums stay 1 and the result is false.
    result.TopFieldFirst = static_cast<long double>(result.SumBottomFirst) >
                           1.05L * static_cast<long double>(result.SumTopFirst);
    return true;
}
