/*
 * Implements one sound buffer: a ring of PCM bytes, a fixed-point play position and the controls
 * that steer how it is heard. The caller fills the ring through Lock and Unlock, Play only sets
 * flags, and MixInto then does the work, adding scaled samples to the device's mix and advancing
 * the position that the cursor calls report. Control calls and mixing share this state under the
 * device's recursive lock, which MixInto expects its caller to hold. A primary buffer goes through
 * the same class but is never set playing, and it answers format and frequency queries from the
 * device's mix rate.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/dsound/DSoundLocal.h"

namespace kivo::dsound {

namespace {

constexpr uint64_t kOne = uint64_t{1} << 32;  // one frame in 32.32 fixed point

// Turns hundredths of a decibel into a linear factor: -2000 gives 10^-1 = 0.1 and 0 gives 1. The
// minimum is cut to exact zero, since the formula would still leave 0.00001 at -10000.
float VolumeGain(LONG volume) {
    if (volume <= DSBVOLUME_MIN) return 0.0f;
    return static_cast<float>(std::pow(10.0, volume / 2000.0));
}

}  // namespace

// Takes a reference on the device first, so the device outlives the buffer. Without a format the
// ring stays empty, a case that the cursor helpers and MixInto test for before they divide by its
// size. Attach comes last, when the format, ring and 3D defaults are in place, because from then
// on the device knows this buffer.
Buffer::Buffer(Device* device, const DSBUFFERDESC& d) : device_(device), flags_(d.dwFlags) {
    device_->AddRef();
    if (d.lpwfxFormat) {
        format_ = *d.lpwfxFormat;
        // Only the fixed structure is copied, so no extra format bytes follow it.
        format_.cbSize = 0;
        // Silence of the format, so that a buffer never written plays nothing.
        ring_.assign(d.dwBufferBytes, format_.wBitsPerSample == 8 ? 0x80 : 0);
    }
    spatial_.params = DefaultBuffer3D();
    device_->Attach(this);
}

Buffer::~Buffer() {
    // Detach must come before Release: giving up the reference may end the device, and device_
    // must not be used after that.
    device_->Detach(this);
    device_->Release();
}

HRESULT Buffer::QueryInterface(REFIID iid, void** object) {
    if (!object) return DSERR_INVALIDPARAM;
    *object = nullptr;
    if (iid == IID_IDirectSoundBuffer || iid == IID_IDirectSoundBuffer8 || iid == IID_IUnknown) {
        AddRef();
        *object = static_cast<IDirectSoundBuffer8*>(this);
        return DS_OK;
    }
    if (iid == IID_IDirectSound8) return device_->QueryInterface(iid, object);
    // The 3D part is a member of this buffer, so the reference is counted on the buffer itself.
    if (iid == IID_IDirectSound3DBuffer && Is3D() && !IsPrimary()) {
        AddRef();
        *object = static_cast<IDirectSound3DBuffer*>(&buffer3D_);
        return DS_OK;
    }
    if (iid == IID_IDirectSound3DListener && IsPrimary() && (flags_ & DSBCAPS_CTRL3D)) {
        device_->AddRef();  // the listener belongs to the device
        *object = static_cast<IDirectSound3DListener*>(&device_->listener());
        return DS_OK;
    }
    return DSERR_NOINTERFACE;
}

ULONG Buffer::AddRef() { return ++refs_; }

ULONG Buffer::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

DWORD Buffer::PlayCursorBytes() const {
    if (ring_.empty()) return 0;
    // The upper 32 bits are whole frames; the fraction is dropped, so the cursor always falls on a
    // frame boundary.
    return static_cast<DWORD>((position_ >> 32) * format_.nBlockAlign % ring_.size());
}

DWORD Buffer::WriteCursorBytes() const {
    if (ring_.empty()) return 0;
    if (!playing_) return PlayCursorBytes();
    // At 44100 Hz the lead is 44100 * 10 / 1000 = 441 frames, or 1764 bytes in 16-bit stereo. It
    // is counted at the format's own rate, whatever SetFrequency chose, and the modulo wraps it
    // round the ring.
    const uint64_t lead = uint64_t{format_.nSamplesPerSec} * kWriteLeadMs / 1000;
    return static_cast<DWORD>(((position_ >> 32) + lead) * format_.nBlockAlign % ring_.size());
}

HRESULT Buffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) {
    std::lock_guard<std::recursive_mutex> guard(device_->lock());
    if (IsPrimary()) return DSERR_INVALIDCALL;
    if (playCursor) *playCursor = PlayCursorBytes();
    if (writeCursor) *writeCursor = WriteCursorBytes();
    return DS_OK;
}

HRESULT Buffer::GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) {
    std::lock_guard<std::recursive_mutex> guard(device_->lock());
    WAVEFORMATEX f = format_;
    if (IsPrimary()) {
        const DWORD rate = device_->mixRate();
        f = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
    }
    // The size is reported before the pointer is checked, so a caller can pass a null format just
    // to learn how much room is needed.
    if (written) *written = sizeof f;
    if (!format) return written ? DS_OK : DSERR_INVALIDPARAM;
    if (size < sizeof f) return DSERR_INVALIDPARAM;
    *format = f;
    return DS_OK;
}

HRESULT Buffer::GetVolume(LONG* volume) {
    if (!volume) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(device_->lock());
    if (!(flags_ & DSBCAPS_CTRLVOLUME) && !IsPrimary()) return DSERR_CONTROLUNAVAIL;
    *volume = volume_;
    return DS_OK;
}

HRESULT Buffer::GetFrequency(DWORD* frequency) {
    if (!frequency) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(device_->lock());
    if (IsPrimary()) {
        *frequency = device_->mixRate();
        return DS_OK;
    }
    if (!(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    *frequency = frequency_ ? frequency_ : format_.nSamplesPerSec;
    return DS_OK;
}

// looping_ keeps its value after a stop, so the looping bit is masked with playing_. A lost buffer
// can still report itself as playing.
HRESULT Buffer::GetStatus(DWORD* status) {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(device_->lock());
    *status = (playing_ ? DSBSTATUS_PLAYING : 0) | (playing_ && looping_ ? DSBSTATUS_LOOPING : 0) |
              (lost_ ? DSBSTATUS_BUFFERLOST : 0);
    return DS_OK;
}

HRESULT Buffer::Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2,
                     DWORD* bytes2, DWORD flags) {
    if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(device_->lock());
    if (IsPrimary()) return DSERR_INVALIDCALL;
    if (lost_) return DSERR_BUFFERLOST;
    const DWORD size = static_cast<DWORD>(ring_.size());
    // The entire-buffer flag wins when both flags are set. With the write-cursor flag only the
    // offset is replaced, and the caller's byte count still applies.
    if (flags & DSBLOCK_ENTIREBUFFER) {
        offset = 0;
        bytes = size;
    } else if (flags & DSBLOCK_FROMWRITECURSOR) {
        offset = WriteCursorBytes();
    }
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    // A region past the end is split in two: with a 1000-byte ring, offset 800 and 500 bytes, the
    // first part is 200 bytes at 800 and the second 300 bytes at the ring's start. The pointers
    // lead straight into the ring, which is not resized after construction, so they hold as long
    // as the buffer lives.
    const DWORD first = std::min(bytes, size - offset);
    *part1 = ring_.data() + offset;
    *bytes1 = first;
    if (first < bytes && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
    if (part2) *part2 = first < bytes ? ring_.data() : nullptr;
    if (bytes2) *bytes2 = bytes - first;
    return DS_OK;
}

// There is nothing to copy back, as the caller wrote into the ring itself; the parts are only
// checked to lie within it. A null part passes with a size of 0, which is what Lock returns for a
// region that does not wrap.
HRESULT Buffer::Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) {
    std::lock_guard<std::recursive_mutex> guard(device_->lock());
    auto inside = [this](void* p, DWORD n) {
        if (!p) return n == 0;
        const auto* b = static_cast<uint8_t*>(p);
        return b >= ring_.data() && b + n <= ring_.data() + ring_.size();
    };
    return inside(part1, bytes1) && inside(part2, bytes2) ? DS_OK : DSERR_INVALIDPARAM;
}

// The position is left alone, so playing resumes where Stop left it; a one-shot buffer that ran to
// its end starts again from 0. Calling it on a playing buffer only updates the looping choice.
HRESULT Buffer::Play(DWORD, DWORD, DWORD flags) {
    std::lock_guard<std::recursive_mutex> guard(device_->lock());
    if (lost_) return DSERR_BUFFERLOST;
    if (!IsPrimary()) {
        playing_ = true;
        looping_ = (flags & DSBPLAY_LOOPING) != 0;
    }
    return DS_OK;
}

HRESULT Buffer::Stop() {
    std::lock_guard<std::recursive_mutex> guard(device_->lock());
    playing_ = false;
    return DS_OK;
}

HRESULT Buffer::SetCurrentPosition(DWORD playCursor) {
    std::lock_guard<std::recursive_mutex> guard(device_->lock());
    if (IsPrimary()) return DSERR_INVALIDCALL;
    if (playCursor >= ring_.size()) return DSERR_INVALIDPARAM;
    // Rounds down to a whole frame: with 4-byte frames, byte 10 becomes frame 2, at byte 8. The
    // fraction is cleared as well.
    position_ = uint64_t{playCursor / format_.nBlockAlign} << 32;
    return DS_OK;
}

HRESULT Buffer::SetFormat(const WAVEFORMATEX* format) {
    if (!format) return DSERR_INVALIDPARAM;
    if (!IsPrimary()) return DSERR_INVALIDCALL;
    // The mix is 16-bit stereo; the primary format only chooses its rate.
    if (format->wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
    return device_->SetMixRate(format->nSamplesPerSec);
}

HRESULT Buffer::SetVolume(LONG volume) {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> guard(device_->lock());
    if (!(flags_ & DSBCAPS_CTRLVOLUME) && !IsPrimary()) return DSERR_CONTROLUNAVAIL;
    volume_ = volume;
    return DS_OK;
}

HRESULT Buffer::SetFrequency(DWORD frequency) {
    std::lock_guard<std::recursive_mutex> guard(device_->lock());
    if (IsPrimary() || !(flags_ & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    if (frequency != DSBFREQUENCY_ORIGINAL &&
        (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
        return DSERR_INVALIDPARAM;
    // Zero is stored as it is and means the format's own rate. MixInto works out its step on each
    // call, so a change is heard from the next mix.
    frequency_ = frequency;
    return DS_OK;
}

HRESULT Buffer::Restore() {
    std::lock_guard<std::recursive_mutex> guard(device_->lock());
    // Clears only the mark: ring contents, position and play state stay as they are.
    lost_ = false;
    return DS_OK;
}

void Buffer::MixInto(float* mix, uint32_t frames, uint32_t mixRate, const DS3DLISTENER& listener) {
    if (!playing_ || ring_.empty()) return;
    MixGains g;
    if (Is3D()) g = Place(spatial_.params, listener, (flags_ & DSBCAPS_MUTE3DATMAXDISTANCE) != 0);
    // A lost buffer is not heard, but its cursors run on as the device's clock does, so that
    // its owner's next lock finds the loss.
    const float gain = lost_ ? 0.0f : VolumeGain(volume_);
    const float left = gain * g.left, right = gain * g.right;
    const double rate = (frequency_ ? frequency_ : format_.nSamplesPerSec) * g.pitch;
    // Source frames to advance per output frame, in 32.32: 22050 Hz into a 44100 Hz mix gives half
    // of kOne, so each source frame spans two output frames.
    const uint64_t step = static_cast<uint64_t>(std::llround(rate / mixRate * double(kOne)));
    const uint64_t total = ring_.size() / format_.nBlockAlign;
    const int channels = format_.nChannels;
    const bool eight = format_.wBitsPerSample == 8;
    // Brings both sample sizes to the 16-bit range. Eight-bit data is unsigned around 128, so 128
    // gives 0 and 255 gives 32512; 16-bit data is put together from low byte, then high byte.
    auto sample = [&](uint64_t frame, int channel) -> float {
        const size_t at = frame * format_.nBlockAlign + size_t(channel) * (eight ? 1 : 2);
        if (eight) return float((ring_[at] - 128) * 256);
        return float(int16_t(ring_[at] | (ring_[at + 1] << 8)));
    };
    // The fraction must be zero too: a buffer that once played at another rate may stand between
    // two frames and still needs interpolation, even at a step of one.
    if (step == kOne && !eight && static_cast<uint32_t>(position_) == 0) {
        // At the mix rate: runs of whole frames up to the end of the ring, no interpolation.
        uint32_t i = 0;
        while (i < frames) {
            uint64_t frame = position_ >> 32;
            const uint32_t run =
                static_cast<uint32_t>(std::min<uint64_t>(frames - i, total - frame));
            const auto* src = reinterpret_cast<const int16_t*>(ring_.data()) + frame * channels;
            float* out = mix + 2 * size_t{i};
            if (channels == 2) {
                for (uint32_t k = 0; k < run; ++k) {
                    out[2 * k] += float(src[2 * k]) * left;
                    out[2 * k + 1] += float(src[2 * k + 1]) * right;
                }
            } else {
                for (uint32_t k = 0; k < run; ++k) {
                    const float v = float(src[k]);
                    out[2 * k] += v * left;
                    out[2 * k + 1] += v * right;
                }
            }
            i += run;
            frame += run;
            position_ = (frame << 32) | (position_ & 0xFFFFFFFFu);
            if (frame >= total) {
                if (!looping_) {
                    playing_ = false;
                    position_ = 0;
                    return;
                }
                // One subtraction is enough, since a run never goes beyond the end of the ring.
                position_ -= total << 32;
            }
        }
        return;
    }
    for (uint32_t i = 0; i < frames; ++i) {
        const uint64_t frame = position_ >> 32;
        const uint32_t frac = static_cast<uint32_t>(position_);
        // Linear interpolation between this frame and the next (the ring's start when it loops,
        // this one again at the end of a one-shot buffer); exact copies at the mix rate.
        const uint64_t next = frame + 1 < total ? frame + 1 : (looping_ ? 0 : frame);
        const float t = frac ? float(frac) / float(kOne) : 0.0f;
        float l = sample(frame, 0), r = channels == 2 ? sample(frame, 1) : l;
        if (frac) {
            l += (sample(next, 0) - l) * t;
            r += ((channels == 2 ? sample(next, 1) : sample(next, 0)) - r) * t;
        }
        mix[2 * i] += l * left;
        mix[2 * i + 1] += r * right;
        position_ += step;
        if ((position_ >> 32) >= total) {
            if (!looping_) {
                playing_ = false;
                position_ = 0;
                return;
            }
            // A modulo rather than a subtraction, because a large step over a very short ring can
            // pass its end more than once.
            position_ %= total << 32;
        }
    }
}

}  // namespace kivo::dsound
