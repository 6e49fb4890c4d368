// Reference counting, media samples and the memory allocator.
#include "Library/dshow/DirectShowBase.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace dshowlib {

// The object's own private ID is tried first, then the concrete class's FindInterface. A miss
// stores null in *object along with E_NOINTERFACE.
HRESULT TInterfacedObject2::QueryInterfaceImpl(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_TInterfacedObject2) {
        *object = this;
        return S_OK;
    }
    IUnknown* found = FindInterface(iid);
    *object = found;
    if (!found) return E_NOINTERFACE;
    // The caller owes one Release for this reference. The private ID above takes none, so a
    // pointer obtained through it must not be released.
    AddRefImpl();
    return S_OK;
}

// The new count is kept in a local because the object may be gone after Recycle or delete, so no
// member may be touched after that test. A pooled object answers true from Recycle and stays
// allocated with its count at zero.
ULONG TInterfacedObject2::ReleaseImpl() {
    const ULONG r = --refs_;
    if (r == 0 && !Recycle()) delete this;
    return r;
}

// --- media sample ---

TMediaSample::TMediaSample(TMemAllocator* allocator, int32_t size, int32_t align, int32_t prefix)
    : allocator_(allocator), raw_(size_t(size) + prefix + align), size_(size) {
    // Rounds the start up to a multiple of align and puts the prefix before the data: with base
    // 1003, align 16 and prefix 8 the aligned start is 1008, so data_ lies 13 bytes into raw_.
    // Rounding skips at most align - 1 bytes, which the extra align bytes of raw_ cover.
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw_.data());
    const uintptr_t aligned = (base + uintptr_t(align) - 1) / uintptr_t(align) * uintptr_t(align);
    data_ = raw_.data() + (aligned - base) + prefix;
}

TMediaSample::~TMediaSample() { DeleteMediaType(type_); }

IUnknown* TMediaSample::FindInterface(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IMediaSample || iid == IID_IMediaSample2) {
        return static_cast<IMediaSample2*>(this);
    }
    return nullptr;
}

bool TMediaSample::Recycle() {
    // On a decommitted allocator this call may delete the sample itself, so nothing but a constant
    // may follow it.
    allocator_->ReleaseBuffer(this);
    return true;
}

// The payload bytes stay as the last user left them; only their description is cleared.
void TMediaSample::Reset() {
    std::lock_guard guard(lock_);
    flags_ = typeFlags_ = streamId_ = 0;
    start_ = stop_ = 0;
    mediaStart_ = mediaStop_ = 0;
    actual_ = 0;
    DeleteMediaType(type_);
    type_ = nullptr;
}

// S_FALSE is also a success code, so callers must compare with S_OK instead of testing for
// failure.
HRESULT TMediaSample::Bit(uint32_t bit) {
    std::lock_guard guard(lock_);
    return (flags_ & bit) ? S_OK : S_FALSE;
}

HRESULT TMediaSample::SetBit(uint32_t bit, BOOL v) {
    std::lock_guard guard(lock_);
    flags_ = v ? (flags_ | bit) : (flags_ & ~bit);
    return S_OK;
}

HRESULT TMediaSample::GetPointer(uint8_t** buffer) {
    if (!buffer) return E_POINTER;
    *buffer = data_;
    return S_OK;
}

LONG TMediaSample::GetSize() { return size_; }

HRESULT TMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    std::lock_guard guard(lock_);
    // Without the flag the outputs are left untouched.
    if (!(flags_ & kTimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
    if (start) *start = start_;
    if (stop) *stop = stop_;
    return S_OK;
}

HRESULT TMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    std::lock_guard guard(lock_);
    if (start) start_ = *start;
    if (stop) stop_ = *stop;
    flags_ |= kTimeValid;
    return S_OK;
}

LONG TMediaSample::GetActualDataLength() {
    std::lock_guard guard(lock_);
    return actual_;
}

HRESULT TMediaSample::SetActualDataLength(LONG length) {
    std::lock_guard guard(lock_);
    if (length > size_) return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

HRESULT TMediaSample::GetMediaType(AM_MEDIA_TYPE** mt) {
    if (!mt) return E_POINTER;
    std::lock_guard guard(lock_);
    if (!(flags_ & kTypeChanged) || !type_) {
        *mt = nullptr;
        return S_FALSE;
    }
    *mt = CreateMediaType(type_);
    // The caller owns this copy and has to delete it; the sample keeps its own.
    return *mt ? S_OK : E_OUTOFMEMORY;
}

HRESULT TMediaSample::SetMediaType(AM_MEDIA_TYPE* mt) {
    std::lock_guard guard(lock_);
    DeleteMediaType(type_);
    type_ = mt ? CreateMediaType(mt) : nullptr;
    flags_ |= kTypeChanged;
    return S_OK;
}

HRESULT TMediaSample::GetMediaTime(int64_t* start, int64_t* stop) {
    std::lock_guard guard(lock_);
    if (!(flags_ & kMediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
    if (start) *start = mediaStart_;
    if (stop) *stop = mediaStop_;
    return S_OK;
}

HRESULT TMediaSample::SetMediaTime(int64_t* start, int64_t* stop) {
    std::lock_guard guard(lock_);
    if (start) mediaStart_ = *start;
    if (stop) mediaStop_ = *stop;
    flags_ |= kMediaTimeValid;
    return S_OK;
}

namespace {

// AM_SAMPLE2_PROPERTIES holds addresses, so it keeps its field order with native widths: the
// record is sizeof bytes, not the 48 of the 32-bit system, and a size "covers" a field when it
// reaches the field's last byte.
constexpr uint32_t kPropertiesSize = sizeof(AM_SAMPLE2_PROPERTIES);
#define VR_PROPERTY_END(field) \
    uint32_t(offsetof(AM_SAMPLE2_PROPERTIES, field) + sizeof(AM_SAMPLE2_PROPERTIES::field))

}  // namespace

HRESULT TMediaSample::GetProperties(uint32_t size, uint8_t* properties) {
    if (!properties) return E_POINTER;
    std::lock_guard guard(lock_);
    AM_SAMPLE2_PROPERTIES p{};
    // cbData tells the caller how many bytes were filled in; a shorter buffer gets only the
    // leading part of the record.
    p.cbData = std::min(size, kPropertiesSize);
    p.dwTypeSpecificFlags = typeFlags_;
    // The mask drops kMediaTimeValid (0x20), because the record has no fields for media times.
    p.dwSampleFlags = flags_ & 0x1DF;
    p.lActual = actual_;
    p.tStart = start_;
    p.tStop = stop_;
    p.dwStreamId = streamId_;
    // This pointer is lent, not copied: it still belongs to the sample and must not be freed by
    // the caller.
    p.pMediaType = (flags_ & kTypeChanged) ? type_ : nullptr;
    p.pbBuffer = data_;
    p.cbBuffer = size_;
    std::memcpy(properties, &p, p.cbData);
    return S_OK;
}

HRESULT TMediaSample::SetProperties(uint32_t size, const uint8_t* properties) {
    // A size that cannot even hold cbData changes nothing and succeeds, also with a null pointer.
    if (size < sizeof(uint32_t)) return S_OK;
    if (!properties) return E_POINTER;
    std::lock_guard guard(lock_);
    // Only the covered prefix is read; the caller's record may be shorter than ours.
    AM_SAMPLE2_PROPERTIES p{};
    std::memcpy(&p, properties, std::min(size, kPropertiesSize));
    // The smaller of the two sizes decides which fields count: size 16 with cbData 12 gives n =
    // 12, which covers dwSampleFlags but leaves lActual out.
    const uint32_t n = std::min(size, p.cbData);
    if (n > kPropertiesSize || p.cbData > kPropertiesSize) return E_INVALIDARG;
    const bool flagsCovered = n >= VR_PROPERTY_END(dwSampleFlags);
    if (flagsCovered) {
        if (p.dwSampleFlags & ~0x1DFu) return E_INVALIDARG;
        // A sample that had no times may only be marked as timed when the record also brings both
        // of them.
        if ((p.dwSampleFlags & kTimeValid) && !(flags_ & kTimeValid) &&
            n < VR_PROPERTY_END(tStop))
            return E_INVALIDARG;
    }
    // The length that will hold after the call, needed to check cbBuffer below.
    const int32_t actual = n >= VR_PROPERTY_END(lActual) ? p.lActual : actual_;
    // The buffer cannot be swapped; only null or the sample's own address passes.
    if (n >= VR_PROPERTY_END(pbBuffer) && p.pbBuffer && p.pbBuffer != data_) return E_INVALIDARG;
    if (n >= VR_PROPERTY_END(cbBuffer) &&
        ((p.cbBuffer != 0 && p.cbBuffer != size_) || p.cbBuffer < actual))
        return E_INVALIDARG;
    // Every refusal lies above this line, so a rejected record leaves the sample unchanged.
    if (n >= VR_PROPERTY_END(dwStreamId)) streamId_ = p.dwStreamId;
    if (flagsCovered) {
        flags_ = p.dwSampleFlags;
        typeFlags_ = p.dwTypeSpecificFlags;
    } else if (n >= VR_PROPERTY_END(dwTypeSpecificFlags)) {
        typeFlags_ = p.dwTypeSpecificFlags;
    }
    if (n >= VR_PROPERTY_END(lActual)) actual_ = actual;
    if (n >= VR_PROPERTY_END(tStop)) stop_ = p.tStop;
    if (n >= VR_PROPERTY_END(tStart)) start_ = p.tStart;
    // flags_ already holds the new value here. Comparing the pointers keeps a record filled by
    // GetProperties from deleting the very type it names.
    if (n >= VR_PROPERTY_END(pMediaType) && (flags_ & kTypeChanged) &&
        p.pMediaType != type_) {
        // The record names the caller's type: the sample keeps a copy of its own.
        DeleteMediaType(type_);
        type_ = p.pMediaType ? CreateMediaType(p.pMediaType) : nullptr;
    }
    return S_OK;
}

#undef VR_PROPERTY_END

// --- allocator ---

TMemAllocator::~TMemAllocator() {
    // No sample can be in use here, since each outstanding one holds a reference to the allocator.
    for (TMediaSample* s : all_) delete s;
}

IUnknown* TMemAllocator::FindInterface(REFIID iid) {
    if (iid == IID_IUnknown || iid == IID_IMemAllocator) return static_cast<IMemAllocator*>(this);
    return nullptr;
}

HRESULT TMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request || !actual) return E_POINTER;
    std::lock_guard guard(lock_);
    if (request->cbAlign <= 0) return VFW_E_BADALIGN;
    if (committed_) return VFW_E_ALREADY_COMMITTED;
    // After a Decommit, samples of the old size may still be out; the layout stays fixed until the
    // last one is back.
    if (!all_.empty()) return VFW_E_BUFFERS_OUTSTANDING;
    count_ = request->cBuffers;
    size_ = request->cbBuffer;
    align_ = request->cbAlign;
    prefix_ = request->cbPrefix;
    *actual = {count_, size_, align_, prefix_};
    return S_OK;
}

HRESULT TMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
    if (!props) return E_POINTER;
    std::lock_guard guard(lock_);
    *props = {count_, size_, align_, prefix_};
    return S_OK;
}

HRESULT TMemAllocator::Commit() {
    std::lock_guard guard(lock_);
    if (count_ <= 0 || size_ <= 0 || align_ <= 0) return VFW_E_SIZENOTSET;
    committed_ = true;
    // A new Commit while old samples are still out reuses the existing pool, whose layout
    // SetProperties could not have changed meanwhile.
    if (all_.empty()) {
        try {
            for (int32_t i = 0; i < count_; ++i) {
                all_.push_back(new TMediaSample(this, size_, align_, prefix_));
                free_.push_back(all_.back());
            }
        } catch (...) {
            committed_ = false;
            FreeAll();
            return E_FAIL;
        }
        std::lock_guard sem(semLock_);
        semCount_ = 0;
    }
    return S_OK;
}

HRESULT TMemAllocator::Decommit() {
    std::lock_guard guard(lock_);
    committed_ = false;
    // With 3 samples and one still out, 2 != 3 and the pool stays; ReleaseBuffer then frees it
    // when the third returns.
    if (free_.size() == all_.size()) FreeAll();
    return S_OK;
}

void TMemAllocator::FreeAll() {
    for (TMediaSample* s : all_) delete s;
    all_.clear();
    free_.clear();
}

size_t TMemAllocator::SampleCount() {
    std::lock_guard guard(lock_);
    return all_.size();
}

HRESULT TMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*,
                                 uint32_t flags) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (!committed_) return VFW_E_NOT_COMMITTED;
            if (!free_.empty()) {
                TMediaSample* s = free_.front();
                free_.erase(free_.begin());
                s->Reset();
                // Lifts the pooled sample's count from 0 to 1, so the holder's last Release
                // triggers Recycle.
                s->AddRefImpl();
                AddRefImpl();  // an outstanding sample keeps its allocator
                *sample = s;
                return S_OK;
            }
            if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
        }
        // lock_ is free again at this point, otherwise ReleaseBuffer could not return a sample
        // while a thread waits here.
        std::unique_lock sem(semLock_);
        // The count is only a hint: every return to the pool raises it, but a sample taken
        // straight from free_ does not lower it. A woken thread may therefore find the list empty,
        // and the loop checks again.
        semSignal_.wait(sem, [&] { return semCount_ > 0; });
        --semCount_;
    }
}

HRESULT TMemAllocator::ReleaseBuffer(IMediaSample* sample) {
    void* self = nullptr;
    // The private ID adds no reference. A counted one would drop back to zero on release and
    // recycle the sample a second time.
    if (!sample || sample->QueryInterface(IID_TInterfacedObject2, &self) != S_OK || !self) {
        return E_FAIL;
    }
    auto* s = dynamic_cast<TMediaSample*>(static_cast<TInterfacedObject2*>(self));
    if (!s) return E_FAIL;
    {
        std::lock_guard guard(lock_);
        free_.push_back(s);
        // The last sample to come back after a Decommit frees the whole pool, including itself.
        if (!committed_ && free_.size() == all_.size()) {
            FreeAll();
        } else {
            std::lock_guard sem(semLock_);
            ++semCount_;
            semSignal_.notify_one();
        }
    }
    // Must stay outside the locked block: this may delete the allocator, and the guard would then
    // unlock a destroyed mutex.
    ReleaseImpl();  // the reference the outstanding sample held
    return S_OK;
}

}  // namespace dshowlib
