// The field-order measurement of an interlaced source: both fields of up to 100 frames, in ten
// runs of up to ten consecutive frames spread over the source, are compared in the two possible
// orders; the order with clearly less motion between successive fields wins. Top field first is
// chosen only when the bottom-first motion exceeds the top-first motion by more than 5 %.
#pragma once

#include <cstdint>
#include <functional>

#include "Library/dsp/PixelPrimitives.h"

class TDIB;
class TVideoReader;

// What the measurement reads: a frame count and the full-size picture of each field position
// (2w from frame w's top field, 2w + 1 from its bottom field). A failed read returns false and
// leaves dest as it was.
class TFieldPictureSource {
  public:
    virtual ~TFieldPictureSource() = default;
    virtual int64_t FrameCount() const = 0;
    virtual bool ReadField(int64_t fieldPos, TDIB& dest) = 0;
};

// A video reader's fields rebuilt to full height by the top/bottom field deinterlace. The reader's
// field-order flag is on while the adapter lives and restored afterwards.
class TReaderFieldSource final : public TFieldPictureSource {
  public:
    explicit TReaderFieldSource(TVideoReader& reader);
    ~TReaderFieldSource() override;
    int64_t FrameCount() const override;
    bool ReadField(int64_t fieldPos, TDIB& dest) override;

  private:
    TVideoReader& reader_;
    bool savedTopFieldFirst_;
};

// Sum over A's rows of max(0, |a - b| - 16)^2 over the row's 3 x width bytes, divided by 128 and
// taken as a 32-bit signed value. A and B have the same size (24-bit pictures).
int32_t FieldDifference(const TDIB& a, const TDIB& b, const TPixelPrimitives& primitives);

struct TFieldOrderResult {
    int64_t SumTopFirst = 1;
    int64_t SumBottomFirst = 1;
    bool TopFieldFirst = false;
};

// Runs the measurement. progress(position) is called after every frame read: position is the
// gauge's new value (0..99) on the first frame and afterwards at most every 100 ms, else -1. When
// it returns false the measurement stops and this returns false (an abort). Exceptions of the
// source pass through.
bool DetectFieldOrder(TFieldPictureSource& source, const std::function<bool(int)>& progress,
                      TFieldOrderResult& result);
