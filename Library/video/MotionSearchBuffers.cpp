/*
 * Prepares the reduced pictures that motion searches read: 4x4 luma sums for the frame, matching
 * sums for each field, or an RGB copy with its own sums. Each constructor fills its planes
 * completely, so a finished buffer needs no further build step. Plane memory comes from a pool and
 * returns to it when the owning TPlane is destroyed. The Info descriptor exposes the luma and luma
 * zoom planes, plus two callbacks that step to the neighbouring pictures' buffers of the same
 * class.
 */
#include "Library/video/MotionSearchBuffers.h"

#include "Library/core/ColorTables.h"
#include "Library/core/VideoImage.h"
#include "Library/core/YUVImage.h"
#include "Library/video/FrameInfo.h"
#include "Library/video/FrameInfoPools.h"

namespace {

template <class Buffer>
std::unique_ptr<TMotionSearchBuffer> CreateBuffer(TMPEGVideoFrameInfo& frameInfo,
                                                  const TPixelPrimitives& table,
                                                  TMotionSearchBufferPool& pool) {
    return std::make_unique<Buffer>(frameInfo, table, pool);
}

// The pitch is in bytes, so the offset is applied before the cast to words; adding it to a
// uint16_t pointer would double the stride.
uint16_t* WordRow(void* plane, int32_t pitchBytes, int32_t row) {
    return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(plane) +
                                       static_cast<intptr_t>(row) * pitchBytes);
}

}  // namespace

TMotionSearchBuffer::TPlane::~TPlane() {
    // A null pool_ means there is no block to give back. Otherwise the pool must still exist here,
    // so it has to outlive its buffers.
    if (pool_ != nullptr) pool_->ReleaseBlock(block_, size_);
}

// pool_ is set only after GetBlock returns, so a throwing GetBlock leaves nothing for the
// destructor to release. Call this once per plane, because a second call would overwrite block_
// without returning the first block.
void* TMotionSearchBuffer::TPlane::Take(TMotionSearchBufferPool& pool, int32_t size) {
    block_ = pool.GetBlock(size);
    pool_ = &pool;
    size_ = size;
    return block_;
}

TMotionSearchBuffer::TMotionSearchBuffer(TMPEGVideoFrameInfo& frameInfo,
                                         const TPixelPrimitives& table,
                                         TMotionSearchBufferPool& pool)
    : pool_(&pool),
      table_(table),
      frameInfo_(&frameInfo),
      image_(&frameInfo.Image()),
      width_(frameInfo.Image().LumaPitch()),
      height_(frameInfo.Image().LumaHeight()) {
    // Info carries this object's own address, so the object must stay where it was built.
    // FromDescriptor relies on the pointer being stored here as the base type, which makes its
    // cast back correct for derived buffers too.
    Info.Buffer = this;
    Info.FrameNumber = static_cast<int32_t>(static_cast<uint32_t>(frameInfo.DisplayNumber));
    Info.GetPrevBuffer = &TMotionSearchBuffer::GetPrevBuffer;
    Info.GetNextBuffer = &TMotionSearchBuffer::GetNextBuffer;
    Info.LumaPlane = image_->Y();
}

TMotionSearchBuffer::~TMotionSearchBuffer() = default;

const TMotionSearchBufferClass& TMotionSearchBuffer::StaticClass() {
    static const TMotionSearchBufferClass kClass{"TMotionSearchBuffer", 0,
                                                 &CreateBuffer<TMotionSearchBuffer>};
    return kClass;
}

TMotionSearchBuffer* TMotionSearchBuffer::FromDescriptor(const TMotionSearchBufferInfo* descriptor) {
    return static_cast<TMotionSearchBuffer*>(descriptor->Buffer);
}

// Class() is virtual, so the neighbour is asked for the same kind of buffer as this one, with the
// same primitives. A null return marks the end of the chain.
TMotionSearchBufferInfo* TMotionSearchBuffer::GetPrevBuffer(TMotionSearchBufferInfo* descriptor) {
    TMotionSearchBuffer* buffer = FromDescriptor(descriptor);
    TMPEGVideoFrameInfo* prev = buffer->FrameInfo().PrevFrame;
    if (prev == nullptr) return nullptr;
    return &prev->GetSearchBuffer(buffer->Class(), buffer->Table()).Info;
}

TMotionSearchBufferInfo* TMotionSearchBuffer::GetNextBuffer(TMotionSearchBufferInfo* descriptor) {
    TMotionSearchBuffer* buffer = FromDescriptor(descriptor);
    TMPEGVideoFrameInfo* next = buffer->FrameInfo().NextFrame;
    if (next == nullptr) return nullptr;
    return &next->GetSearchBuffer(buffer->Class(), buffer->Table()).Info;
}

// Shrinks luma by four each way, one 16-bit sum per 4x4 block; columns or rows beyond a multiple
// of four are left out. For 720 by 480 the plane is 180 by 120 samples, its pitch is 360 bytes
// rounded up to 368, and it takes 44160 bytes.
TMotionSearchBuffer_FrameMode_ZoomSearch::TMotionSearchBuffer_FrameMode_ZoomSearch(
    TMPEGVideoFrameInfo& frameInfo, const TPixelPrimitives& table, TMotionSearchBufferPool& pool)
    : TMotionSearchBuffer(frameInfo, table, pool),
      zoomWidth_(Width() / 4),
      zoomHeight_(Height() / 4),
      zoomPitch_(RoundUpTo16(2 * (Width() / 4))) {
    void* plane = zoomPlane_.Take(pool, zoomPitch_ * zoomHeight_);
    const TPixelPrimitives& t = Table();
    const uint8_t* luma = LumaPlane();
    const int32_t width = Width();
    for (int32_t j = 0; j < zoomHeight_; ++j) {
        uint16_t* row = WordRow(plane, zoomPitch_, j);
        const uint8_t* src = luma + static_cast<intptr_t>(4 * j) * width;
        for (int32_t i = 0; i < zoomWidth_; ++i) {
            // Sixteen 8-bit samples add up to at most 4080, so the narrowing loses nothing.
            row[i] = static_cast<uint16_t>(t.Sum4x4(src + 4 * i, width));
        }
    }
    t.EndSIMD();
    Info.ZoomPlane = static_cast<const uint16_t*>(plane);
}

const TMotionSearchBufferClass& TMotionSearchBuffer_FrameMode_ZoomSearch::StaticClass() {
    static const TMotionSearchBufferClass kClass{
        "TMotionSearchBuffer_FrameMode_ZoomSearch", 1,
        &CreateBuffer<TMotionSearchBuffer_FrameMode_ZoomSearch>};
    return kClass;
}

TMotionSearchBuffer_FieldMode_ZoomSearch::TMotionSearchBuffer_FieldMode_ZoomSearch(
    TMPEGVideoFrameInfo& frameInfo, const TPixelPrimitives& table, TMotionSearchBufferPool& pool)
    : TMotionSearchBuffer_FrameMode_ZoomSearch(frameInfo, table, pool) {
    const int32_t size = ZoomPitch() * ZoomHeight();
    void* top = topZoomPlane_.Take(pool, size);
    void* bottom = bottomZoomPlane_.Take(pool, size);
    const TPixelPrimitives& t = Table();
    const uint8_t* luma = LumaPlane();
    const int32_t width = Width();
    for (int32_t j = 0; j < ZoomHeight(); ++j) {
        uint16_t* topRow = WordRow(top, ZoomPitch(), j);
        uint16_t* bottomRow = WordRow(bottom, ZoomPitch(), j);
        const uint8_t* src = luma + static_cast<intptr_t>(4 * j) * width;
        for (int32_t i = 0; i < ZoomWidth(); ++i) {
            topRow[i] = static_cast<uint16_t>(t.Sum4x2(src + 4 * i, 2 * width));
            bottomRow[i] = static_cast<uint16_t>(t.Sum4x2(src + width + 4 * i, 2 * width));
        }
    }
    t.EndSIMD();
    Info.TopZoomPlane = static_cast<const uint16_t*>(top);
    Info.BottomZoomPlane = static_cast<const uint16_t*>(bottom);
}

const TMotionSearchBufferClass& TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass() {
    static const TMotionSearchBufferClass kClass{
        "TMotionSearchBuffer_FieldMode_ZoomSearch", 3,
        &CreateBuffer<TMotionSearchBuffer_FieldMode_ZoomSearch>};
    return kClass;
}

// Derives from the plain buffer, so no luma zoom plane is built. At width 720 the RGB pitch is
// 2160 bytes; a zoom row needs 180 samples of three 16-bit words, 1080 bytes, rounded up to 1088.
TMotionSearchBuffer_FrameMode_RGBZoomSearch::TMotionSearchBuffer_FrameMode_RGBZoomSearch(
    TMPEGVideoFrameInfo& frameInfo, const TPixelPrimitives& table, TMotionSearchBufferPool& pool)
    : TMotionSearchBuffer(frameInfo, table, pool),
      rgbPitch_(RoundUpTo16(3 * Width())),
      rgbZoomWidth_(Width() / 4),
      rgbZoomHeight_(Height() / 4),
      rgbZoomPitch_(RoundUpTo16(6 * (Width() / 4))) {
    void* rgb = rgbPicture_.Take(pool, Height() * rgbPitch_);
    TMPEGVideoEncoder_Image picture;
    picture.Format = image_format::kRGB24;
    picture.Width = Width();
    picture.Height = Height();
    picture.Data = rgb;
    picture.Pitch = rgbPitch_;
    // Writes through picture.Data into the pool block, so it must run before the loop below reads
    // rgb.
    Image().SaveToImage(picture, &ColorTables601, Table());

    void* zoom = rgbZoomPlane_.Take(pool, rgbZoomPitch_ * rgbZoomHeight_);
    const TPixelPrimitives& t = Table();
    const uint8_t* src = static_cast<const uint8_t*>(rgb);
    for (int32_t j = 0; j < rgbZoomHeight_; ++j) {
        auto* row = reinterpret_cast<int16_t*>(WordRow(zoom, rgbZoomPitch_, j));
        const uint8_t* line = src + static_cast<intptr_t>(4 * j) * rgbPitch_;
        // Four pixels of three bytes make a step of 12 bytes in, three words out: i = 2 reads from
        // byte 24 and writes words 6 to 8.
        for (int32_t i = 0; i < rgbZoomWidth_; ++i) t.SumRGB4x4(line + 12 * i, rgbPitch_, row + 3 * i);
    }
    t.EndSIMD();
}

const TMotionSearchBufferClass& TMotionSearchBuffer_FrameMode_RGBZoomSearch::StaticClass() {
    static const TMotionSearchBufferClass kClass{
        "TMotionSearchBuffer_FrameMode_RGBZoomSearch", 2,
        &CreateBuffer<TMotionSearchBuffer_FrameMode_RGBZoomSearch>};
    return kClass;
}
