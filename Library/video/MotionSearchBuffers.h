// Motion-search buffers: what a motion search reads of one picture. Each buffer points at the
// picture's luma plane and, by kind, holds reduced copies built once at construction:
//
//   kind 0 TMotionSearchBuffer                        luma plane only
//   kind 1 TMotionSearchBuffer_FrameMode_ZoomSearch   ZoomPlane: Sum4x4 of every 4x4 luma block
//   kind 3 TMotionSearchBuffer_FieldMode_ZoomSearch   ZoomPlane, TopZoomPlane, BottomZoomPlane:
//                                                     Sum4x2 of 4 columns x 2 lines of one field
//   kind 2 TMotionSearchBuffer_FrameMode_RGBZoomSearch RGBPicture (24-bit) and RGBZoomPlane
//                                                     (three 16-bit channel sums per 4x4 block)
//
// Zoom geometry for a luma plane of Width (= pitch) x Height: ZoomWidth = Width / 4 samples,
// ZoomHeight = Height / 4 rows, ZoomPitch = 2 x ZoomWidth bytes rounded up to 16. RGBPitch =
// 3 x Width rounded up to 16; the RGB zoom pitch is 6 x ZoomWidth rounded up to 16.
//
// Buffers are never made directly: TMPEGVideoFrameInfo::GetSearchBuffer makes one per picture and
// kind, under the picture's lock, and frees it with the picture. Plane memory comes from and goes
// back to a TMotionSearchBufferPool; a failed allocation raises EOutOfMemory and whatever was
// taken goes back. After construction a buffer is read-only and any number of threads may read it.
//
// The descriptor Info is what the motion-search libraries read (MotionSearchLib.h); its neighbour
// routines make the buffer of the same class for the picture shown just before or after.
#pragma once

#include <cstdint>
#include <memory>

#include "Library/Velquad/MotionSearchLib.h"
#include "Library/dsp/PixelPrimitives.h"

class TMPEGVideoFrameInfo;
class TMPEGVideo_YUVImage;
class TMotionSearchBuffer;
class TMotionSearchBufferPool;

// A buffer class: its slot in the picture record and its constructor.
struct TMotionSearchBufferClass {
    const char* Name;
    int32_t Kind;
    std::unique_ptr<TMotionSearchBuffer> (*Create)(TMPEGVideoFrameInfo& frameInfo,
                                                   const TPixelPrimitives& table,
                                                   TMotionSearchBufferPool& pool);
};

// Rounds a row length in bytes up to a multiple of 16.
constexpr int32_t RoundUpTo16(int32_t bytes) { return (bytes + 15) & ~15; }

class TMotionSearchBuffer {
  public:
    TMotionSearchBuffer(TMPEGVideoFrameInfo& frameInfo, const TPixelPrimitives& table,
                        TMotionSearchBufferPool& pool);
    virtual ~TMotionSearchBuffer();
    TMotionSearchBuffer(const TMotionSearchBuffer&) = delete;
    TMotionSearchBuffer& operator=(const TMotionSearchBuffer&) = delete;

    static const TMotionSearchBufferClass& StaticClass();
    virtual const TMotionSearchBufferClass& Class() const { return StaticClass(); }
    int32_t BufferKind() const { return Class().Kind; }

    TMPEGVideoFrameInfo& FrameInfo() const { return *frameInfo_; }
    TMPEGVideo_YUVImage& Image() const { return *image_; }
    const TPixelPrimitives& Table() const { return table_; }
    TMotionSearchBufferPool& Pool() const { return *pool_; }
    int32_t Width() const { return width_; }    // luma pitch
    int32_t Height() const { return height_; }  // luma rows
    const uint8_t* LumaPlane() const { return Info.LumaPlane; }

    // The descriptor the libraries read; filled at construction.
    TMotionSearchBufferInfo Info{};

    // The buffer owning Descriptor, and the descriptors of its neighbours' buffers of the same
    // class (made on first request). A missing neighbour gives nil.
    static TMotionSearchBuffer* FromDescriptor(const TMotionSearchBufferInfo* descriptor);
    static TMotionSearchBufferInfo* GetPrevBuffer(TMotionSearchBufferInfo* descriptor);
    static TMotionSearchBufferInfo* GetNextBuffer(TMotionSearchBufferInfo* descriptor);

  protected:
    // One block of plane memory from the pool, handed back when the holder goes (also when a
    // constructor fails half-way).
    class TPlane {
      public:
        TPlane() = default;
        ~TPlane();
        TPlane(const TPlane&) = delete;
        TPlane& operator=(const TPlane&) = delete;
        void* Take(TMotionSearchBufferPool& pool, int32_t size);
        void* Data() const { return block_; }
        int32_t Size() const { return size_; }

      private:
        TMotionSearchBufferPool* pool_ = nullptr;
        void* block_ = nullptr;
        int32_t size_ = 0;
    };

  private:
    TMotionSearchBufferPool* pool_;
    TPixelPrimitives table_;
    TMPEGVideoFrameInfo* frameInfo_;
    TMPEGVideo_YUVImage* image_;
    int32_t width_;
    int32_t height_;
};

class TMotionSearchBuffer_FrameMode_ZoomSearch : public TMotionSearchBuffer {
  public:
    TMotionSearchBuffer_FrameMode_ZoomSearch(TMPEGVideoFrameInfo& frameInfo,
                                             const TPixelPrimitives& table,
                                             TMotionSearchBufferPool& pool);
    static const TMotionSearchBufferClass& StaticClass();
    const TMotionSearchBufferClass& Class() const override { return StaticClass(); }

    int32_t ZoomWidth() const { return zoomWidth_; }
    int32_t ZoomHeight() const { return zoomHeight_; }
    int32_t ZoomPitch() const { return zoomPitch_; }  // bytes
    const uint16_t* ZoomPlane() const { return Info.ZoomPlane; }

  private:
    int32_t zoomWidth_;
    int32_t zoomHeight_;
    int32_t zoomPitch_;
    TPlane zoomPlane_;
};

class TMotionSearchBuffer_FieldMode_ZoomSearch : public TMotionSearchBuffer_FrameMode_ZoomSearch {
  public:
    TMotionSearchBuffer_FieldMode_ZoomSearch(TMPEGVideoFrameInfo& frameInfo,
                                             const TPixelPrimitives& table,
                                             TMotionSearchBufferPool& pool);
    static const TMotionSearchBufferClass& StaticClass();
    const TMotionSearchBufferClass& Class() const override { return StaticClass(); }

    const uint16_t* TopZoomPlane() const { return Info.TopZoomPlane; }
    const uint16_t* BottomZoomPlane() const { return Info.BottomZoomPlane; }
    const uint16_t* FieldZoomPlane(int32_t parity) const {
        return parity == 0 ? Info.TopZoomPlane : Info.BottomZoomPlane;
    }

  private:
    TPlane topZoomPlane_;
    TPlane bottomZoomPlane_;
};

class TMotionSearchBuffer_FrameMode_RGBZoomSearch : public TMotionSearchBuffer {
  public:
    TMotionSearchBuffer_FrameMode_RGBZoomSearch(TMPEGVideoFrameInfo& frameInfo,
                                                const TPixelPrimitives& table,
                                                TMotionSearchBufferPool& pool);
    static const TMotionSearchBufferClass& StaticClass();
    const TMotionSearchBufferClass& Class() const override { return StaticClass(); }

    const uint8_t* RGBPicture() const { return static_cast<const uint8_t*>(rgbPicture_.Data()); }
    int32_t RGBPitch() const { return rgbPitch_; }
    const uint16_t* RGBZoomPlane() const {
        return static_cast<const uint16_t*>(rgbZoomPlane_.Data());
    }
    int32_t RGBZoomWidth() const { return rgbZoomWidth_; }
    int32_t RGBZoomHeight() const { return rgbZoomHeight_; }
    int32_t RGBZoomPitch() const { return rgbZoomPitch_; }  // bytes

  private:
    int32_t rgbPitch_;
    int32_t rgbZoomWidth_;
    int32_t rgbZoomHeight_;
    int32_t rgbZoomPitch_;
    TPlane rgbPicture_;
    TPlane rgbZoomPlane_;
};
