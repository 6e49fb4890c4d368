// The streaming thread's work on one voice: first fills, quarter refills ahead of the write
// cursor, silence after the data, the end of each sound, fades, and lost buffers made good.
#include <cmath>
#include <cstring>

#include "engine/sound/SoundCodes.h"
#include "engine/sound/SoundEngine.h"

namespace sonavel {

namespace {

// 8-bit PCM is unsigned with its middle at 0x80; wider samples are signed and rest at zero.
uint8_t SilenceByte(const SoundVoice& v) { return v.format.wBitsPerSample == 8 ? 0x80 : 0; }

// Seconds for the cursor to go from a to b in the ring.
float Distance(const SoundVoice& v, DWORD a, DWORD b) {
    const DWORD n = v.description.dwBufferBytes;
    // In a ring of 352800 bytes, going from 300000 to 20000 is 72800 bytes, about 0.41 s at 176400
    // bytes a second. Equal positions count as no distance, not as a full round.
    const DWORD bytes = b >= a ? b - a : b + n - a;
    return static_cast<float>(bytes) / static_cast<float>(v.format.nAvgBytesPerSec);
}

DWORD Quarter(const SoundVoice& v) { return v.description.dwBufferBytes / 4; }

// Writes the quarter that follows the last one written, taking data from the decoder and silence
// once that has run out. The outcome is left in the flags for ServiceVoice: kDataEnded at the end
// of the data, kWrapped when the decoder reports 2.
int Fill(SoundVoice& v) {
    if (!v.buffer) return kErrNotInitialised;
    const DWORD n = v.description.dwBufferBytes;
    // In a ring of 352800 bytes the positions run 0, 88200, 176400, 264600 and back to 0.
    v.writePosition = (v.writePosition + v.writeLength) % n;
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    HRESULT hr = v.buffer->Lock(v.writePosition, Quarter(v), &part1, &bytes1, &part2, &bytes2, 0);
    if (hr == DSERR_BUFFERLOST) return RestoreBuffer(v);
    if (FAILED(hr)) {
        // The second try locks from the write cursor, where the offset argument is ignored, so the
        // position really written has to be asked for afterwards.
        hr = v.buffer->Lock(0, Quarter(v), &part1, &bytes1, &part2, &bytes2,
                            DSBLOCK_FROMWRITECURSOR);
        if (FAILED(hr)) return kErrStreamLock;
        DWORD play = 0, write = 0;
        v.buffer->GetCurrentPosition(&play, &write);
        v.writePosition = write;
    }
    // One quarter, in one or two parts of the ring.
    void* parts[2] = {part1, part2};
    const DWORD sizes[2] = {bytes1, part2 ? bytes2 : 0};
    for (int i = 0; i < 2; ++i) {
        if (!sizes[i]) continue;
        auto* out = static_cast<uint8_t*>(parts[i]);
        DWORD got = 0;
        // Once the data has ended the decoder is not read again; result 1 with no bytes got turns
        // the whole part into silence.
        const int r = (v.flags & kDataEnded) ? 1 : v.decoder->Read(out, sizes[i], &got);
        if (r == -1) {
            // The buffer must be unlocked on this path too, before the error is returned.
            v.buffer->Unlock(part1, bytes1, part2, bytes2);
            return kErrStreamDecode;
        }
        if (r == 1) {
            // If the data ends inside the first part, its rest is silenced here and the second
            // part, finding kDataEnded, is silenced in full.
            std::memset(out + got, SilenceByte(v), sizes[i] - got);
            if (v.flags & kStreaming) v.flags = (v.flags & ~kStreaming) | kDataEnded;
        } else if (r == 2) {
            v.flags |= kWrapped;
        }
    }
    v.buffer->Unlock(part1, bytes1, part2, bytes2);
    v.writeLength = Quarter(v);
    return kOk;
}

// Decodes a short sound into its buffer in one go. kWholeFilled outlives a stop, so later plays
// skip this step.
int FillWhole(SoundVoice& v) {
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    const HRESULT hr = v.buffer->Lock(0, 0, &part1, &bytes1, &part2, &bytes2, DSBLOCK_ENTIREBUFFER);
    if (hr == DSERR_BUFFERLOST) return RestoreBuffer(v);
    if (FAILED(hr)) return kErrStreamLock;
    DWORD got = 0;
    if (v.decoder->Read(part1, bytes1, &got) < 0) {
        v.buffer->Unlock(part1, bytes1, part2, bytes2);
        return kErrWholeDecode;
    }
    std::memset(static_cast<uint8_t*>(part1) + got, SilenceByte(v), bytes1 - got);
    v.buffer->Unlock(part1, bytes1, part2, bytes2);
    // A looping sound keeps kStreaming, which holds it active. Its writeLength is still 0, so the
    // refill test in ServiceVoice does not hold and the decoder is left alone.
    if (!(v.flags & kLoop) && (v.flags & kStreaming))
        v.flags = (v.flags & ~kStreaming) | kFinalBlock;
    v.flags |= kWholeFilled;
    return kOk;
}

// The ring goes on looping after the last data, so the next quarter must be cleared or old sound
// would be heard again.
int WriteSilence(SoundVoice& v) {
    const DWORD n = v.description.dwBufferBytes;
    v.writePosition = (v.writePosition + v.writeLength) % n;
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    const HRESULT hr =
        v.buffer->Lock(v.writePosition, Quarter(v), &part1, &bytes1, &part2, &bytes2, 0);
    if (hr == DSERR_BUFFERLOST) return RestoreBuffer(v);
    if (FAILED(hr)) return kErrSilenceLock;
    std::memset(part1, SilenceByte(v), bytes1);
    if (part2) std::memset(part2, SilenceByte(v), bytes2);
    v.buffer->Unlock(part1, bytes1, part2, bytes2);
    v.writeLength = bytes1 + (part2 ? bytes2 : 0);
    return kOk;
}

int FirstFill(SoundEngine& e, SoundVoice& v) {
    // Cleared before the fill, so a failure is not tried again at each cycle.
    v.flags &= ~kFirstFillPending;
    const bool whole = (v.flags & kWhole) != 0;
    const int code = whole ? FillWhole(v) : Fill(v);
    if (code != kOk) {
        v.flags &= ~kStreaming;
        return code;
    }
    if (!whole) {
        DWORD play = 0, write = 0;
        v.buffer->GetCurrentPosition(&play, &write);
        v.nextService = e.now + Distance(v, write, v.writePosition);
    }
    v.buffer->SetCurrentPosition(0);
    // A streamed buffer has to loop whatever the client asked for, because it is a ring; a whole
    // one loops only on request.
    const DWORD looping = !whole || (v.flags & kLoop) ? DSBPLAY_LOOPING : 0;
    if (FAILED(v.buffer->Play(0, 0, looping))) {
        v.flags &= ~kStreaming;
        return kErrFirstPlay;
    }
    return kOk;
}

void Ended(SoundEngine& e, SoundVoice& v) {
    e.Post(kMsgSoundEnded, static_cast<WPARAM>(v.handle));
    StopNow(v);
}

}  // namespace

int RestoreBuffer(SoundVoice& v) {
    // Stays cleared until there is a usable buffer again, either restored or newly made from the
    // description.
    v.flags &= ~kHasBuffer;
    if (FAILED(v.buffer->Restore())) {
        void* device = nullptr;
        // The device is reached through the buffer, so it must be fetched before the buffer is
        // released.
        const bool haveDevice = SUCCEEDED(v.buffer->QueryInterface(IID_IDirectSound8, &device));
        v.buffer->Release();
        v.buffer = nullptr;
        if (!haveDevice) return kErrRestore;
        auto* ds = static_cast<IDirectSound8*>(device);
        IDirectSoundBuffer* made = nullptr;
        void* eight = nullptr;
        const bool ok = SUCCEEDED(ds->CreateSoundBuffer(&v.description, &made, nullptr)) &&
                        SUCCEEDED(made->QueryInterface(IID_IDirectSoundBuffer8, &eight));
        if (made) made->Release();
        ds->Release();
        if (!ok) return kErrRestore;
        v.buffer = static_cast<IDirectSoundBuffer8*>(eight);
    }
    v.flags |= kHasBuffer;
    return kOk;
}

// Moves a streamed voice along from kStreaming to kDataEnded to kFinalBlock and then to its end,
// at most one state per call.
int ServiceVoice(SoundEngine& e, SoundVoice& v) {
    if (!v.buffer) return kOk;
    if (v.flags & kFirstFillPending) return FirstFill(e, v);
    if ((v.flags & kWhole) && (v.flags & kStateMask) == kFinalBlock) {
        // A looping whole sound plays on by itself, unless a fade-out has stopped it.
        if ((v.flags & kLoop) && !(v.flags & kRestoreVolume)) return kOk;
        DWORD status = 0;
        // A whole sound that does not loop stops by itself at the end of its buffer, so a buffer
        // no longer playing means the sound is over.
        if (SUCCEEDED(v.buffer->GetStatus(&status)) && !(status & DSBSTATUS_PLAYING)) Ended(e, v);
        return kOk;
    }
    if (!(e.now > v.nextService)) return kOk;
    DWORD play = 0, write = 0;
    v.buffer->GetCurrentPosition(&play, &write);
    if (v.flags & kDataEnded) {
        v.flags = (v.flags & ~kStateMask) | kFinalBlock;
        const int code = WriteSilence(v);
        // The play cursor counts here, not the write cursor: the sound is over when the silence is
        // reached by what is being heard.
        v.nextService = e.now + Distance(v, play, v.writePosition);
        return code;
    }
    if ((v.flags & (kStreaming | kWrapped)) == (kStreaming | kWrapped)) {
        v.flags &= ~kWrapped;
        if (v.flags & kNotifyLoop) e.Post(kMsgSoundLooped, static_cast<WPARAM>(v.handle));
    }
    if ((v.flags & kStateMask) == kStreaming) {
        // The write cursor has entered the newest quarter, so the one after it is due. With that
        // quarter at 0 and the cursor at 1000, Fill writes from 88200 and the next service comes
        // 87200 bytes later, about 0.49 s at 176400 bytes a second.
        if (v.writePosition < write && write <= v.writePosition + v.writeLength) {
            const int code = Fill(v);
            v.nextService = e.now + Distance(v, write, v.writePosition);
            return code;
        }
        return kOk;
    }
    if ((v.flags & kStateMask) == kFinalBlock) {
        // The play cursor is inside the silent quarter, so the data before it has been played.
        if (v.writePosition <= play && play < v.writePosition + v.writeLength) Ended(e, v);
    }
    return kOk;
}

void FadeStep(SoundEngine& e, SoundVoice& v) {
    LONG volume = v.fadeTargetVolume;
    if (e.now < v.fadeEndTime) {
        // Linear in amplitude between the two volumes.
        const double a0 = std::pow(10.0, v.fadeStartVolume * 0.0005);
        const double a1 = std::pow(10.0, v.fadeTargetVolume * 0.0005);
        const double a =
            a0 + (a1 - a0) * (e.now - v.fadeStartTime) / (v.fadeEndTime - v.fadeStartTime);
        // Halfway from 0 to -10000 the amplitude is about 0.5, which gives -602: much of the drop
        // in decibels comes near the end of the fade.
        volume = static_cast<LONG>(2000.0 * std::log10(a));
    }
    if (volume == v.fadeTargetVolume && !(v.fadeEndTime > e.now)) v.flags &= ~kFading;
    if (!v.buffer) return;
    if (volume > DSBVOLUME_MIN) {
        v.buffer->SetVolume(volume);
        return;
    }
    if (!(v.flags & kSilentOnce)) {
        // The first silent step only mutes the buffer. kFadeDown is set again so that RunCycle
        // calls once more, and the stop follows a cycle later.
        v.flags |= kSilentOnce | kFadeDown;
        v.buffer->SetVolume(DSBVOLUME_MIN);
        return;
    }
    v.flags &= ~(kSilentOnce | kFadeDown);
    if (v.flags & kStopWhenSilent) {
        // The sound ends as if its last block had played: the service posts and stops it.
        v.flags = (v.flags & ~(kStateMask | kStopWhenSilent | kStopRequested)) | kFinalBlock |
                  kRestoreVolume;
        v.buffer->Stop();
        v.buffer->SetCurrentPosition(0);
        v.writePosition = 0;
        // ServiceVoice ends the voice when the play cursor lies within writeLength of
        // writePosition. With the cursor back at 0, a length of 0 would never match.
        if (v.writeLength == 0) v.writeLength = v.format.nBlockAlign;
        v.nextService = 0.0f;  // seen at the next cycle, not when the next refill was due
    }
}

}  // namespace sonavel
