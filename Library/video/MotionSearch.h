// Motion search: for one macroblock of the current picture, the best match in one reference
// picture. One search object serves one (current picture, reference picture) pair: the encoder
// picks the search class for the picture's MotionSearchSpeed (GetMotionSearchClass), gets both
// pictures' buffers of the class's buffer kind (TMPEGVideoFrameInfo::GetSearchBuffer), creates
// the object through the class, and calls FrameSearch (progressive coding) or FieldSearch
// (interlaced coding) for each macroblock.
//
// Every strategy works from the zero vector: a candidate replaces the best only when strictly
// cheaper (table order decides ties), candidates leaving the picture are skipped, never clipped,
// and a half-pel refinement around the best full-pel position finishes the result. Results use
// half-pel vectors relative to the macroblock, absolute full-pel positions and Cost -1 for a
// result that was not searched (TMotionSearchResult, MotionSearchLib.h).
//
// When the pixel-primitive table has the strategy's library entry (entries 119..131, bound by the
// dsp dispatch), a search hands the macroblock to it with the parameter record filled at
// construction; the library writes exactly what the built-in code would.
//
// Errors: a constructor given buffers of the wrong kind raises EInvalidCast; searches report
// nothing. Thread safety: a search object is used by one thread at a time and keeps no state
// between calls; buffers are read-only once built, so any number of objects may search at once.
#pragma once

#include <cstdint>
#include <memory>

#include "Library/Velquad/MotionSearchLib.h"
#include "Library/dsp/PixelPrimitives.h"
#include "platform/vcl/SysUtils.h"

class TMotionSearch;
class TMotionSearchBuffer;
struct TMotionSearchBufferClass;

// Built by the encoder for each picture.
struct TMotionSearchConfig {
    uint8_t IsMPEG2 = 0;
    double FrameRate = 25.0;
    uint8_t EnableHalfPel = 1;  // not DisableHalfPel
    uint8_t AlwaysHalfPel = 0;
    int32_t RangeX = 0;  // range hints; no strategy reads them
    int32_t RangeY = 0;
};

struct TSearchOffset {
    int32_t dx;
    int32_t dy;
};

// (0, 0), then the square rings of radius 1..31: each ring's top row left to right, the (-r, dy),
// (r, dy) pairs of its inner rows, its bottom row. The first (2r+1)^2 entries form the square of
// radius r.
constexpr int32_t kFrameSearchOrderSize = motionsearch::kSearchOrderSize;
const TSearchOffset* FrameSearchOrder();
// The position of (DX, DY) in FrameSearchOrder; kFrameSearchOrderSize when it is not there.
int32_t FrameSearchOrderIndex(int32_t dx, int32_t dy);

// A search class: its name, the buffer class both its buffers must be, and its constructor.
struct TMotionSearchClass {
    const char* Name;
    const TMotionSearchBufferClass* BufferClass;
    std::unique_ptr<TMotionSearch> (*Create)(const TPixelPrimitives& table,
                                             const TMotionSearchConfig& config,
                                             TMotionSearchBuffer& current,
                                             TMotionSearchBuffer& reference);
    const TMotionSearchBufferClass& GetBufferClass() const { return *BufferClass; }
};

// The class for a TMPEGVideoEncoder_MotionSearchSpeed (0..7; others fall back to Fast) in
// progressive (frame table) or interlaced (field table) coding.
const TMotionSearchClass& GetMotionSearchClass(uint8_t speed, bool fieldMode);

// FieldSearch modes.
namespace field_search_mode {
constexpr uint8_t kAuto = 0;        // frame search; fields too when the frame cost reaches the
                                    // class's field threshold
constexpr uint8_t kFrameOnly = 1;   // field costs := -1
constexpr uint8_t kFieldsOnly = 2;  // frame cost := -1
}  // namespace field_search_mode

class TMotionSearch {
  public:
    // Copies Table; takes the geometry from Current's picture. Subclasses check both buffers.
    TMotionSearch(const TPixelPrimitives& table, const TMotionSearchConfig& config,
                  TMotionSearchBuffer& current, TMotionSearchBuffer& reference);
    virtual ~TMotionSearch();
    TMotionSearch(const TMotionSearch&) = delete;
    TMotionSearch& operator=(const TMotionSearch&) = delete;

    static const TMotionSearchClass& StaticClass();
    virtual const TMotionSearchClass& Class() const { return StaticClass(); }

    // The 16x16 macroblock whose top-left luma sample is (X, Y); X, Y multiples of 16. Frame-mode
    // classes fill Result; the base does nothing.
    virtual void FrameSearch(int32_t x, int32_t y, TMotionSearchResult& result);
    // Frame and field searches by Mode (field_search_mode); field-mode classes only, the base
    // and the frame-mode classes do nothing.
    virtual void FieldSearch(int32_t x, int32_t y, TMotionSearchResult& frameResult,
                             TMotionSearchResult& topResult, TMotionSearchResult& bottomResult,
                             uint8_t mode);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t MaxX() const { return maxX_; }
    int32_t MaxY() const { return maxY_; }
    int32_t MBColumns() const { return mbColumns_; }
    int32_t MBRows() const { return mbRows_; }
    bool EnableHalfPel() const { return enableHalfPel_; }
    bool AlwaysHalfPel() const { return alwaysHalfPel_; }

  protected:
    // The field dispatch shared by the field-mode classes: the frame part through
    // SearchFramePart, each field through SearchField.
    void DispatchFieldSearch(int32_t x, int32_t y, TMotionSearchResult& frameResult,
                             TMotionSearchResult& topResult, TMotionSearchResult& bottomResult,
                             uint8_t mode, int32_t fieldThreshold);
    virtual void SearchFramePart(int32_t x, int32_t y, TMotionSearchResult& result);
    virtual void SearchField(int32_t x, int32_t y, int32_t parity, TMotionSearchResult& result);

    // Costs of the current block against the reference: 16x16 at (X, Y); 16x8 field block at
    // frame row Row (the reference field of Row's parity).
    int32_t FrameCost(const uint8_t* curBlock, int32_t x, int32_t y) const {
        return static_cast<int32_t>(table_.SAD16x16(curBlock, refLuma_ + y * pitch_ + x, pitch_));
    }
    int32_t FieldCost(const uint8_t* curFieldBlock, int32_t x, int32_t row) const {
        return static_cast<int32_t>(
            table_.SAD16x8(curFieldBlock, refLuma_ + row * pitch_ + x, fieldPitch_));
    }
    const uint8_t* CurFrameBlock(int32_t x, int32_t y) const { return curLuma_ + y * pitch_ + x; }
    const uint8_t* CurFieldBlock(int32_t x, int32_t y, int32_t parity) const {
        return curLuma_ + (y + parity) * pitch_ + x;
    }

    // The half-pel threshold the searches pass for frame and for field blocks.
    static constexpr int32_t kFrameHalfPelMargin = 256;
    static constexpr int32_t kFieldHalfPelMargin = 128;

    // Half-pel refinement (when Best > 0, half-pel is enabled and Best < ZeroCost - Threshold or
    // AlwaysHalfPel) and the output of a frame or a field search.
    void FinishFrame(const uint8_t* curBlock, int32_t x, int32_t y, int32_t posX, int32_t posY,
                     int32_t best, int32_t zeroCost, int32_t threshold,
                     TMotionSearchResult& result) const;
    void FinishField(const uint8_t* curFieldBlock, int32_t x, int32_t y, int32_t posX, int32_t posY,
                     int32_t best, int32_t zeroCost, int32_t threshold,
                     TMotionSearchResult& result) const;

    template <bool Field>
    void Finish(const uint8_t* curBlock, int32_t x, int32_t y, int32_t posX, int32_t posY,
                int32_t best, int32_t zeroCost, int32_t threshold,
                TMotionSearchResult& result) const;

    // Library records hold Booleans as -1 / 0.
    static int32_t LibraryFlag(bool value) { return value ? -1 : 0; }

    TPixelPrimitives table_;
    bool enableHalfPel_;
    bool alwaysHalfPel_;
    int32_t width_;
    int32_t maxX_;
    int32_t maxHalfX_;
    int32_t height_;
    int32_t maxY_;
    int32_t maxHalfY_;
    int32_t pitch_;
    int32_t fieldPitch_;
    int32_t mbColumns_;
    int32_t mbRows_;
    const uint8_t* curLuma_;
    const uint8_t* refLuma_;
    TMotionSearchBuffer* current_;
    TMotionSearchBuffer* reference_;
};

// Buffer kind check of the subclass constructors: Buffer as Kind, or EInvalidCast.
template <class Kind>
Kind& CheckSearchBuffer(TMotionSearchBuffer& buffer) {
    Kind* typed = dynamic_cast<Kind*>(&buffer);
    if (typed == nullptr) throw EInvalidCast("Invalid class typecast");
    return *typed;
}

// Creates Search for the class tables.
template <class Search>
std::unique_ptr<TMotionSearch> CreateMotionSearch(const TPixelPrimitives& table,
                                                  const TMotionSearchConfig& config,
                                                  TMotionSearchBuffer& current,
                                                  TMotionSearchBuffer& reference) {
    return std::make_unique<Search>(table, config, current, reference);
}
