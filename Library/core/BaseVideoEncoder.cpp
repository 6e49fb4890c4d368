/*
 * Keeps the settings shared between the driver and the encoder threads, and the picture pool,
 * behind the encoder lock. The event calls take no lock here, so handlers run on the calling
 * thread with whatever it already holds. Each accessor locks only for itself: raising the
 * violation count with a get and a set is one step only if the caller holds the recursive lock
 * around both.
 */
#include "Library/core/BaseVideoEncoder.h"

#include <new>

#include "Library/core/EncoderLock.h"

TMPEGBaseVideoEncoder::~TMPEGBaseVideoEncoder() {
    TMPEGEncoderLockGuard lock;
    // Reset here rather than left to member destruction, which would run after the guard has
    // released the lock.
    imagePool_.reset();
}

void TMPEGBaseVideoEncoder::DoPreview(TMPEGVideo_YUVImage* image, int64_t frameNumber) {
    if (OnPreview) OnPreview(this, image, frameNumber);
}

void TMPEGBaseVideoEncoder::DoPictureEncoded(const void* info) {
    if (OnPictureEncoded) OnPictureEncoded(this, info);
}

int32_t TMPEGBaseVideoEncoder::GetPreviewFrequency() const {
    TMPEGEncoderLockGuard lock;
    return previewFrequency_;
}

void TMPEGBaseVideoEncoder::SetPreviewFrequency(int32_t value) {
    TMPEGEncoderLockGuard lock;
    previewFrequency_ = value;
}

int32_t TMPEGBaseVideoEncoder::GetPreviewLimit() const {
    TMPEGEncoderLockGuard lock;
    return previewLimit_;
}

void TMPEGBaseVideoEncoder::SetPreviewLimit(int32_t value) {
    TMPEGEncoderLockGuard lock;
    previewLimit_ = value;
}

int32_t TMPEGBaseVideoEncoder::GetVBVErrorCount() const {
    TMPEGEncoderLockGuard lock;
    return vbvErrorCount_;
}

void TMPEGBaseVideoEncoder::SetVBVErrorCount(int32_t value) {
    TMPEGEncoderLockGuard lock;
    vbvErrorCount_ = value;
}

WideString TMPEGBaseVideoEncoder::GetTempDirectory() const {
    TMPEGEncoderLockGuard lock;
    return tempDirectory_;
}

void TMPEGBaseVideoEncoder::SetTempDirectory(const WideString& value) {
    TMPEGEncoderLockGuard lock;
    tempDirectory_ = value;
}

std::unique_ptr<TMPEGVideo_YUVImage> TMPEGBaseVideoEncoder::NewYUVImage() {
    // Format and pool size are fixed for the encoder's life; asking for them before taking the
    // lock keeps a derived encoder's own locking out of the unit lock's scope.
    const int32_t poolSize = GetImagePoolSize();
    TMPEGVideo_YUVFormat format{};
    GetImageFormat(format);
    TMPEGEncoderLockGuard lock;
    if (!imagePool_) {
        // The nothrow form yields null when the pool object cannot be allocated, so the failure
        // surfaces as EOutOfMemory.
        imagePool_.reset(new (std::nothrow) TMPEGVideo_YUVImagePool(poolSize));
        if (!imagePool_) throw EOutOfMemory("Out of memory");
    }
    return TMPEGVideo_YUVImage::CreateFromPool(*imagePool_, format);
}
