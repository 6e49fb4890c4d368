// Reference-counted planar YUV pictures and their pool.
//
// A TMPEGVideo_YUVBuffer is one aligned block holding the Y, U and V planes one after the other
// (each row exactly its plane's width long: pitch equals width). TMPEGVideo_YUVImage is the handle
// the video encoder's pipeline stages pass around; several images may share one buffer
// (CreateShared) and then see the same pixels. A buffer is freed, or handed back to its pool,
// when its last image goes. All reference-count changes and pool list changes happen under the
// encoder unit's lock (EncoderLock.h), so images may be created and freed on any thread; the
// pixels themselves are not locked: a stage owns an image's pixels while it holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Library/core/ColorTables.h"
#include "Library/core/VideoImage.h"
#include "Library/dsp/PixelPrimitives.h"

class TMPEGVideo_YUVImagePool;

// YUV format codes.
namespace yuv_format {
constexpr int32_t k420 = 1;
constexpr int32_t k422 = 2;
constexpr int32_t k444 = 3;  // a conversion target only; no buffer has it
}  // namespace yuv_format

struct TMPEGVideo_YUVFormat {
    int32_t YUVFormat;   // yuv_format::k420 or k422
    int32_t LumaWidth;   // coded size, a multiple of 16
    int32_t LumaHeight;  // coded size, a multiple of 16
    int32_t ChromaWidth;
    int32_t ChromaHeight;
    int32_t PictureWidth;  // source size
    int32_t PictureHeight;
    bool Interlaced;  // interlaced coding: 4:2:0 chroma is subsampled per field
    bool MPEG2;
    bool ChromaLowPass;

    bool operator==(const TMPEGVideo_YUVFormat&) const = default;
};

// Chroma subsampling of a YUV format: divisors and their base-2 logarithms.
struct TYUVChromaSubsampling {
    int32_t HorizontalDivisor, VerticalDivisor;
    int32_t HorizontalShift, VerticalShift;
};
// 4:2:0 -> 2, 2 (1, 1); 4:2:2 -> 2, 1 (1, 0). Raises EMPEGVideoEncoderYUVError ($D0613029) for
// any other format.
const TYUVChromaSubsampling& GetChromaSubsampling(int32_t yuvFormat);

// Luma size rounded up to multiples of 16 and the chroma size derived from it; the other fields
// are kept. Raises EMPEGVideoEncoderYUVError ($D0613029) for a YUV format without buffers, a
// size that is not positive, or a picture too large for one block (2 GB).
TMPEGVideo_YUVFormat NormalizeYUVFormat(const TMPEGVideo_YUVFormat& format);

// One block of planes shared by images. Plain record; owned by its pool or by its images.
struct TMPEGVideo_YUVBuffer {
    TMPEGVideo_YUVImagePool* Pool;  // nil when unpooled or when the pool is gone
    int32_t RefCount;               // images attached
    TMPEGVideo_YUVFormat Format;    // normalised
    uint8_t* Memory;                // GetAlignedMem block: 32-byte aligned, Size + 128 bytes
    int32_t Size;                   // LumaWidth x LumaHeight + 2 x ChromaWidth x ChromaHeight
};

// Keeps the buffers it made for reuse. A buffer that falls free is freed at once when the pool
// holds more than Limit buffers (Limit > 0); with Limit <= 0 every buffer is kept.
class TMPEGVideo_YUVImagePool {
  public:
    explicit TMPEGVideo_YUVImagePool(int32_t limit);
    // Free buffers are freed; buffers still attached to images lose their pool and are freed by
    // their last image.
    ~TMPEGVideo_YUVImagePool();
    TMPEGVideo_YUVImagePool(const TMPEGVideo_YUVImagePool&) = delete;
    TMPEGVideo_YUVImagePool& operator=(const TMPEGVideo_YUVImagePool&) = delete;

    // The first free buffer (count 0) of the normalised Format, or a new one appended to the
    // list. The caller attaches it under the encoder lock before releasing the lock (images do).
    // Raises EOutOfMemory (nothing is added) or EMPEGVideoEncoderYUVError for a bad format.
    TMPEGVideo_YUVBuffer* TakeBuffer(const TMPEGVideo_YUVFormat& format);
    // Called by the last image of a pooled buffer: keeps it for reuse or frees it (see above).
    void ReleaseBuffer(TMPEGVideo_YUVBuffer* buffer);

    int32_t Limit() const { return limit_; }
    // Buffers made and not freed, in use or free; and the free ones. Taken under the lock.
    int32_t BufferCount() const;
    int32_t FreeBufferCount() const;

  private:
    int32_t limit_;
    std::vector<TMPEGVideo_YUVBuffer*> buffers_;
};

class TMPEGVideo_YUVImage {
  public:
    // A new buffer of its own (no pool). Raises EOutOfMemory or EMPEGVideoEncoderYUVError.
    explicit TMPEGVideo_YUVImage(const TMPEGVideo_YUVFormat& format);
    // The pool's buffer for Format.
    static std::unique_ptr<TMPEGVideo_YUVImage> CreateFromPool(TMPEGVideo_YUVImagePool& pool,
                                                               const TMPEGVideo_YUVFormat& format);
    // Shares Other's buffer: both see the same pixels.
    static std::unique_ptr<TMPEGVideo_YUVImage> CreateShared(const TMPEGVideo_YUVImage& other);
    // The buffer's count falls by one; its last image hands it back to its pool or frees it.
    ~TMPEGVideo_YUVImage();
    TMPEGVideo_YUVImage(const TMPEGVideo_YUVImage&) = delete;
    TMPEGVideo_YUVImage& operator=(const TMPEGVideo_YUVImage&) = delete;

    const TMPEGVideo_YUVFormat& Format() const { return format_; }
    int32_t LumaPitch() const { return lumaPitch_; }
    int32_t LumaHeight() const { return lumaHeight_; }
    int32_t ChromaPitch() const { return chromaPitch_; }
    int32_t ChromaHeight() const { return chromaHeight_; }
    uint8_t* Y() const { return y_; }
    uint8_t* U() const { return u_; }
    uint8_t* V() const { return v_; }
    uint8_t* Memory() const { return memory_; }
    int32_t Size() const { return size_; }
    // Row starts; no bounds check.
    uint8_t* YLine(int32_t row) const { return y_ + static_cast<intptr_t>(row) * lumaPitch_; }
    uint8_t* ULine(int32_t row) const { return u_ + static_cast<intptr_t>(row) * chromaPitch_; }
    uint8_t* VLine(int32_t row) const { return v_ + static_cast<intptr_t>(row) * chromaPitch_; }

    // The shared buffer record, and its reference count read under the lock.
    const TMPEGVideo_YUVBuffer* Buffer() const { return buffer_; }
    int32_t RefCount() const;

    // Y := 0, U and V := 128 over the whole planes.
    void FillBlack();

    // Fills the planes from a picture. Format 0 gives black. Otherwise the picture's width must be
    // the picture width or the luma width of the image, its height likewise, and its data set;
    // planar pictures must match the YUV format (3 for 4:2:0, 4 for 4:2:2). A smaller picture
    // leaves black padding. RGB and packed pictures go through the conversion entries of
    // Primitives with ColorTables (a TYUVColorConvertTables). Mismatches raise
    // EMPEGVideoEncoderYUVError ($D0613029) before anything is written.
    void LoadFromImage(const TMPEGVideoEncoder_Image& image,
                       const TYUVColorConvertTables* colorTables,
                       const TPixelPrimitives& primitives);
    // Writes the planes into a picture, the mirror of LoadFromImage; format 0 does nothing.
    void SaveToImage(TMPEGVideoEncoder_Image& image, const TYUVColorConvertTables* colorTables,
                     const TPixelPrimitives& primitives) const;

    // The conversion entry of Primitives between a picture format (1 RGB24, 2 RGB32, 6 YUY2,
    // 7 UYVY) and a YUV format. To YUV: YUV format 1, 2, 3 give the entries to 4:2:0, 4:2:2,
    // 4:4:4; from YUV: 1 and 2 give the entries from 4:2:0 and 4:2:2. Any other YUV format gives
    // nil. Any other picture format raises EMPEGVideoEncoderYUVError ($D0613029).
    static dsp::TColorConvertFunc GetImageConvertFunc(int32_t imageFormat, int32_t yuvFormat,
                                                      bool toYUV,
                                                      const TPixelPrimitives& primitives);

  private:
    explicit TMPEGVideo_YUVImage(TMPEGVideo_YUVBuffer* buffer);  // attaches; lock held by caller
    void Attach(TMPEGVideo_YUVBuffer* buffer);
    void CheckPictureSize(const TMPEGVideoEncoder_Image& image) const;

    TMPEGVideo_YUVBuffer* buffer_ = nullptr;
    TMPEGVideo_YUVFormat format_{};
    int32_t lumaPitch_ = 0;
    int32_t lumaHeight_ = 0;
    int32_t chromaPitch_ = 0;
    int32_t chromaHeight_ = 0;
    uint8_t* y_ = nullptr;
    uint8_t* u_ = nullptr;
    uint8_t* v_ = nullptr;
    uint8_t* memory_ = nullptr;
    int32_t size_ = 0;
};
