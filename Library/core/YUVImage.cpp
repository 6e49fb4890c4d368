#include "Library/core/YUVImage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "Library/base/CPUFeatures.h"
#include "Library/base/Exceptions.h"
#include "Library/core/EncoderLock.h"
#include "Library/core/YUVImageErrors.h"

using yuv_image::RaiseIllegalPicture;

namespace {

constexpr TYUVChromaSubsampling k420Subsampling{2, 2, 1, 1};
constexpr TYUVChromaSubsampling k422Subsampling{2, 1, 1, 0};
// SIMD primitives may read and write this far past the last plane.
constexpr int32_t kSpareBytes = 128;
// Plane bytes one block may hold: the request plus spare bytes plus GetAlignedMem's own slack
// must stay within Int32.
constexpr int64_t kMaxPlaneBytes = std::numeric_limits<int32_t>::max() - 4096;

[[noreturn]] void RaiseOutOfMemory() { throw EOutOfMemory("Out of memory"); }

int32_t RoundUp16(int32_t v) { return (v + 15) & ~15; }

// A new buffer record with its block, not attached to any image. On failure nothing is left.
TMPEGVideo_YUVBuffer* NewBuffer(const TMPEGVideo_YUVFormat& normalised,
                                TMPEGVideo_YUVImagePool* pool) {
    const int32_t size = normalised.LumaWidth * normalised.LumaHeight +
                         2 * normalised.ChromaWidth * normalised.ChromaHeight;
    TMPEGVideo_YUVBuffer* buffer = new (std::nothrow) TMPEGVideo_YUVBuffer{};
    if (!buffer) RaiseOutOfMemory();
    void* memory = nullptr;
    try {
        GetAlignedMem(memory, size + kSpareBytes);
    } catch (...) {
        delete buffer;
        throw;
    }
    // Defined contents, so that nothing read before the first picture (or past the planes by a
    // SIMD primitive) depends on what the allocator left there.
    std::memset(memory, 0, static_cast<size_t>(size) + kSpareBytes);
    buffer->Pool = pool;
    buffer->RefCount = 0;
    buffer->Format = normalised;
    buffer->Memory = static_cast<uint8_t*>(memory);
    buffer->Size = size;
    return buffer;
}

void FreeBuffer(TMPEGVideo_YUVBuffer* buffer) {
    FreeAlignedMem(buffer->Memory);
    delete buffer;
}

}  // namespace

const TYUVChromaSubsampling& GetChromaSubsampling(int32_t yuvFormat) {
    switch (yuvFormat) {
        case yuv_format::k420:
            return k420Subsampling;
        case yuv_format::k422:
            return k422Subsampling;
        default:
            RaiseIllegalPicture();
    }
}

TMPEGVideo_YUVFormat NormalizeYUVFormat(const TMPEGVideo_YUVFormat& format) {
    const TYUVChromaSubsampling& sub = GetChromaSubsampling(format.YUVFormat);
    if (format.LumaWidth <= 0 || format.LumaHeight <= 0 ||
        format.LumaWidth > std::numeric_limits<int32_t>::max() - 15 ||
        format.LumaHeight > std::numeric_limits<int32_t>::max() - 15) {
        RaiseIllegalPicture();
    }
    TMPEGVideo_YUVFormat result = format;
    result.LumaWidth = RoundUp16(format.LumaWidth);
    result.LumaHeight = RoundUp16(format.LumaHeight);
    result.ChromaWidth = result.LumaWidth / sub.HorizontalDivisor;
    result.ChromaHeight = result.LumaHeight / sub.VerticalDivisor;
    const int64_t bytes = int64_t{result.LumaWidth} * result.LumaHeight +
                          2 * int64_t{result.ChromaWidth} * result.ChromaHeight;
    if (bytes > kMaxPlaneBytes) RaiseIllegalPicture();
    return result;
}

// ---- TMPEGVideo_YUVImagePool

TMPEGVideo_YUVImagePool::TMPEGVideo_YUVImagePool(int32_t limit) : limit_(limit) {}

TMPEGVideo_YUVImagePool::~TMPEGVideo_YUVImagePool() {
    TMPEGEncoderLockGuard lock;
    for (TMPEGVideo_YUVBuffer* buffer : buffers_) {
        if (buffer->RefCount == 0) {
            FreeBuffer(buffer);
        } else {
            buffer->Pool = nullptr;  // its last image frees it
        }
    }
}

TMPEGVideo_YUVBuffer* TMPEGVideo_YUVImagePool::TakeBuffer(const TMPEGVideo_YUVFormat& format) {
    // Normalising here as well costs nothing and keeps a caller's unnormalised format from
    // defeating reuse.
    const TMPEGVideo_YUVFormat normalised = NormalizeYUVFormat(format);
    TMPEGEncoderLockGuard lock;
    for (TMPEGVideo_YUVBuffer* buffer : buffers_) {
        if (buffer->RefCount == 0 && buffer->Format == normalised) return buffer;
    }
    // Room in the list first, so that appending cannot fail once the buffer exists.
    try {
        buffers_.reserve(buffers_.size() + 1);
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory();
    }
    TMPEGVideo_YUVBuffer* buffer = NewBuffer(normalised, this);
    buffers_.push_back(buffer);
    return buffer;
}

void TMPEGVideo_YUVImagePool::ReleaseBuffer(TMPEGVideo_YUVBuffer* buffer) {
    TMPEGEncoderLockGuard lock;
    if (buffer->RefCount != 0) return;  // still attached: freeing it would pull it from its images
    if (limit_ > 0 && static_cast<int64_t>(buffers_.size()) > limit_) {
        auto it = std::find(buffers_.begin(), buffers_.end(), buffer);
        if (it != buffers_.end()) {
            buffers_.erase(it);
            FreeBuffer(buffer);
        }
    }
}

int32_t TMPEGVideo_YUVImagePool::BufferCount() const {
    TMPEGEncoderLockGuard lock;
    return static_cast<int32_t>(buffers_.size());
}

int32_t TMPEGVideo_YUVImagePool::FreeBufferCount() const {
    TMPEGEncoderLockGuard lock;
    return static_cast<int32_t>(std::count_if(buffers_.begin(), buffers_.end(),
                                              [](const auto* b) { return b->RefCount == 0; }));
}

// ---- TMPEGVideo_YUVImage

TMPEGVideo_YUVImage::TMPEGVideo_YUVImage(const TMPEGVideo_YUVFormat& format) {
    TMPEGVideo_YUVBuffer* buffer = NewBuffer(NormalizeYUVFormat(format), nullptr);
    TMPEGEncoderLockGuard lock;
    Attach(buffer);
}

TMPEGVideo_YUVImage::TMPEGVideo_YUVImage(TMPEGVideo_YUVBuffer* buffer) { Attach(buffer); }

std::unique_ptr<TMPEGVideo_YUVImage> TMPEGVideo_YUVImage::CreateFromPool(
    TMPEGVideo_YUVImagePool& pool, const TMPEGVideo_YUVFormat& format) {
    // Taking and attaching under one hold of the lock: no other thread can take the same free
    // buffer in between.
    TMPEGEncoderLockGuard lock;
    TMPEGVideo_YUVBuffer* buffer = pool.TakeBuffer(format);
    // If this allocation fails the buffer stays free in the pool.
    auto* image = new (std::nothrow) TMPEGVideo_YUVImage(buffer);
    if (!image) RaiseOutOfMemory();
    return std::unique_ptr<TMPEGVideo_YUVImage>(image);
}

std::unique_ptr<TMPEGVideo_YUVImage> TMPEGVideo_YUVImage::CreateShared(
    const TMPEGVideo_YUVImage& other) {
    TMPEGEncoderLockGuard lock;
    auto* image = new (std::nothrow) TMPEGVideo_YUVImage(other.buffer_);
    if (!image) RaiseOutOfMemory();
    return std::unique_ptr<TMPEGVideo_YUVImage>(image);
}

TMPEGVideo_YUVImage::~TMPEGVideo_YUVImage() {
    TMPEGEncoderLockGuard lock;
    if (--buffer_->RefCount > 0) return;
    if (buffer_->Pool) {
        buffer_->Pool->ReleaseBuffer(buffer_);
    } else {
        FreeBuffer(buffer_);
    }
}

void TMPEGVideo_YUVImage::Attach(TMPEGVideo_YUVBuffer* buffer) {
    // The caller holds the encoder lock.
    ++buffer->RefCount;
    buffer_ = buffer;
    format_ = buffer->Format;
    lumaPitch_ = format_.LumaWidth;
    lumaHeight_ = format_.LumaHeight;
    chromaPitch_ = format_.ChromaWidth;
    chromaHeight_ = format_.ChromaHeight;
    memory_ = buffer->Memory;
    size_ = buffer->Size;
    y_ = memory_;
    u_ = y_ + static_cast<size_t>(lumaPitch_) * lumaHeight_;
    v_ = u_ + static_cast<size_t>(chromaPitch_) * chromaHeight_;
}

int32_t TMPEGVideo_YUVImage::RefCount() const {
    TMPEGEncoderLockGuard lock;
    return buffer_->RefCount;
}

void TMPEGVideo_YUVImage::FillBlack() {
    const int32_t lumaBytes = lumaPitch_ * lumaHeight_;
    FastFillChar(y_, lumaBytes, 0);
    FastFillChar(u_, size_ - lumaBytes, 128);  // U and V lie together after Y
}
