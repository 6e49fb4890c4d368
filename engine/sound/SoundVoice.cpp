// Voices behind the handles: opening and copying, playing, pausing, stopping, fading and volume.
// Every function runs under the engine's lock.
#include <algorithm>
#include <memory>

#include "engine/sound/SoundCodes.h"
#include "engine/sound/SoundEngine.h"

namespace sonavel {

namespace {

// Each voice is made with these, 3D or not. CTRLVOLUME is what lets fades and ChangeVolume call
// SetVolume, and GLOBALFOCUS keeps a sound audible while another window has the focus.
constexpr DWORD kVoiceCaps = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS |
                             DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME;
constexpr DWORD k3DCaps = DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY;
// MakeCopy takes just these bits of the source's dwFlags as the copy's location; GiveBuffer then
// ORs in the remaining caps again.
constexpr DWORD kLocationBits = 0x4000C;
constexpr DWORD kStopFadeMs = 50;

// During a fade v.volume already holds the target, so the volume heard at this moment has to come
// from the buffer.
LONG CurrentVolume(const SoundVoice& v) {
    LONG volume = v.volume;
    if (v.buffer) v.buffer->GetVolume(&volume);
    return volume;
}

// Handles count up from 1 and are not reused, which leaves 0 free to mean no handle. From here on
// the table holds the voice, and RunCycle destroys it once it is marked kReleased.
int NextHandle(SoundEngine& e, SoundVoice* v) {
    v->handle = ++e.lastHandle;
    v->engine = &e;
    e.table.emplace_back(v->handle, v);  // the largest handle yet: the table stays sorted
    return v->handle;
}

}  // namespace

// Opens the decoder, sizes the buffer from its format and keeps the IDirectSoundBuffer8 interface.
// On failure the decoder may already hang on the voice, so the caller must pass the voice to
// DestroyVoice.
int GiveBuffer(SoundVoice& v, IDirectSound8* device, const char* file, DWORD location, bool for3D,
               const GUID& algorithm) {
    int error = 0;
    v.decoder = OpenWaveDecoder(file, for3D, &error);
    if (!v.decoder) return error;
    v.format = *v.decoder->GetFormat();
    const DWORD twoSeconds = 2 * v.format.nAvgBytesPerSec;
    const DWORD size = v.decoder->GetDataSize();
    DWORD bytes = size;
    // A sound of up to two seconds gets a buffer of exactly its own size; a longer one gets a ring
    // of about two seconds that is refilled by quarters.
    if (size <= twoSeconds) {
        v.flags |= kWhole;
    } else {
        // Four equal quarters of whole sample frames.
        const DWORD quarterUnit = 4u * v.format.nBlockAlign;
        // At 11025 bytes a second and one byte a frame, 22050 is cut to 22048, giving quarters of
        // 5512 bytes.
        bytes = twoSeconds / quarterUnit * quarterUnit;
    }
    v.description = DSBUFFERDESC{};
    v.description.dwSize = sizeof(DSBUFFERDESC);
    v.description.dwFlags = location | kVoiceCaps | (for3D ? k3DCaps : 0);
    v.description.dwBufferBytes = bytes;
    // This points into the voice itself, so a voice must stay at its address: RestoreBuffer may
    // create a new buffer from the same description.
    v.description.lpwfxFormat = &v.format;
    v.description.guid3DAlgorithm = for3D ? algorithm : DS3DALG_DEFAULT;
    IDirectSoundBuffer* made = nullptr;
    if (FAILED(device->CreateSoundBuffer(&v.description, &made, nullptr)) || !made)
        return kErrCreateBuffer;
    void* eight = nullptr;
    const HRESULT asked = made->QueryInterface(IID_IDirectSoundBuffer8, &eight);
    // QueryInterface took a reference of its own, so the first one is given back whether or not it
    // succeeded.
    made->Release();
    if (FAILED(asked)) return kErrCreateBuffer;
    v.buffer = static_cast<IDirectSoundBuffer8*>(eight);
    v.buffer->SetVolume(0);
    v.flags |= kHasBuffer;
    // Kept so that MakeCopy can open the same file again.
    v.fileName = file;
    return kOk;
}

int OpenVoice(SoundEngine& e, const char* file, DWORD flags, int* handle) {
    *handle = 0;
    // Voices that are still fading out count as well. With 32 voices given to Init the limit is 64
    // entries.
    if (e.table.size() >= e.handleLimit) return kErrNoHandles;
    // Without Init there is no device to make a buffer with.
    if (!e.device) return kErrNotInitialised;
    auto v = std::make_unique<SoundVoice>();
    v->engine = &e;
    const int code =
        GiveBuffer(*v, e.device, file ? file : "", e.location, flags == 6, e.algorithm3D);
    if (code != kOk) {
        // The unique_ptr alone would free just the struct; DestroyVoice also deletes a decoder
        // that GiveBuffer had opened.
        DestroyVoice(v.release());
        return code;
    }
    *handle = NextHandle(e, v.release());
    return kOk;
}

// A fresh voice of the same file; null when that fails.
static SoundVoice* MakeCopy(SoundEngine& e, SoundVoice& source) {
    auto v = std::make_unique<SoundVoice>();
    v->engine = &e;
    if (source.buffer) {
        void* device = nullptr;
        // The device is reached through the source's buffer and comes with a reference, which is
        // released once GiveBuffer is done.
        if (FAILED(source.buffer->QueryInterface(IID_IDirectSound8, &device))) return nullptr;
        auto* ds = static_cast<IDirectSound8*>(device);
        const int code = GiveBuffer(
            *v, ds, source.fileName.c_str(), source.description.dwFlags & kLocationBits,
            source.decoder && source.decoder->Is3D(), source.description.guid3DAlgorithm);
        ds->Release();
        if (code != kOk) {
            DestroyVoice(v.release());
            return nullptr;
        }
    }
    return v.release();
}

int CopyVoice(SoundEngine& e, int source, int* handle) {
    *handle = 0;
    SoundVoice* from = e.Find(source);
    SoundVoice* copy = from ? MakeCopy(e, *from) : nullptr;
    if (!copy) return kErrNoHandles;
    *handle = NextHandle(e, copy);
    return kOk;
}

// Called with the handle a client passes in. A voice without a requested stop is returned as it
// is; one that is stopping keeps fading while a copy takes over its handle.
int FindRestarting(SoundEngine& e, int handle, SoundVoice** voice) {
    SoundVoice* v = e.Find(handle);
    *voice = v;
    if (!v) return kErrUnknownHandle;
    if (!(v->flags & kStopRequested)) return kOk;
    // After the swap the client no longer knows the old voice's handle, so that voice has to
    // release itself when its fade ends.
    v->flags |= kCloseWhenStopped;
    SoundVoice* copy = MakeCopy(e, *v);
    if (!copy) return kOk;  // the call goes to the fading voice
    const int other = NextHandle(e, copy);
    // The caller's handle now names the copy; the old voice fades out under the new one.
    auto caller = std::lower_bound(e.table.begin(), e.table.end(), handle,
                                   [](const auto& entry, int h) { return entry.first < h; });
    // With entries 3 (old), 5 and the new 6 (copy), the swap leaves 3 (copy), 5 and 6 (old). Just
    // the pointers change places, so the table stays sorted; the handles inside the voices must
    // follow, because the end message is posted with v.handle.
    std::swap(caller->second, e.table.back().second);
    caller->second->handle = handle;
    e.table.back().second->handle = other;
    *voice = copy;
    return kOk;
}

// Starts an idle voice from the beginning, resumes a paused one and leaves a playing one running.
// A sound whose data is not in its buffer yet is only marked here; the streaming thread fills and
// starts it.
int PlayVoice(SoundEngine& e, SoundVoice& v, DWORD flags, DWORD ms) {
    if (!v.buffer) return kErrPlayNoBuffer;
    if (flags & 0x01)
        v.flags |= kLoop;
    else
        v.flags &= ~(kLoop | kNotifyLoop);
    if (flags & 0x20)
        v.flags |= kNotifyLoop;
    else
        v.flags &= ~kNotifyLoop;
    // A whole sound loops in its buffer; a streamed one in its decoder.
    const bool streams = !(v.flags & kWhole);
    v.decoder->SetLoop((v.flags & kLoop) && streams ? 1 : 0);
    DWORD status = 0;
    if (FAILED(v.buffer->GetStatus(&status))) return kErrGetStatus;
    if (status & DSBSTATUS_BUFFERLOST) {
        const int code = RestoreBuffer(v);
        if (code != kOk) return code;
    }
    // A paused voice goes on from where its cursor stands, so nothing is rewound.
    if (v.flags & kPaused) {
        v.flags &= ~kPaused;
    } else if (v.Active()) {
        return kOk;
    } else {
        v.decoder->Rewind();
        v.buffer->SetCurrentPosition(0);
        // With both at zero the first Fill writes at offset 0, and nextService at zero makes the
        // voice due at once.
        v.writePosition = v.writeLength = 0;
        v.nextService = 0.0f;
        v.flags &= ~kStateMask;
        // A whole sound that has been filled before needs no decoding: it goes straight to its
        // final state and is started below.
        v.flags |= (v.flags & kWholeFilled) ? kFinalBlock : (kStreaming | kFirstFillPending);
        if (flags & 0x10) v.flags |= kCloseWhenStopped;
        if (flags & 0x04) {
            v.flags = (v.flags & ~kFading) | kFadeUp;
            v.fadeStartVolume = DSBVOLUME_MIN;
            v.fadeTargetVolume = v.volume;
            v.fadeStartTime = e.now = e.clock->GetTime();
            v.fadeEndTime = e.now + static_cast<float>(ms) / 1000.0f;
            // Silenced at once, or the sound would be heard at its old volume until the first
            // FadeStep.
            v.buffer->SetVolume(DSBVOLUME_MIN);
        }
        if (flags & 0x02) return kOk;
    }
    // FirstFill starts the buffer after writing to it; playing now would sound whatever the memory
    // holds.
    if (v.flags & kFirstFillPending) return kOk;
    const DWORD looping = streams || (v.flags & kLoop) ? DSBPLAY_LOOPING : 0;
    if (FAILED(v.buffer->Play(0, 0, looping))) return kErrPlay;
    return kOk;
}

int PauseVoice(SoundVoice& v) {
    // An idle voice stays idle: marked paused, the next play would resume a stream that was never
    // started (stale audio looping, no end reported) instead of starting from the beginning.
    if (!v.Active()) return kOk;
    // Nothing to stop without a buffer; the voice is still marked paused.
    if (v.buffer && FAILED(v.buffer->Stop())) return kErrPause;
    v.flags |= kPaused;
    return kOk;
}

// Sets up a fade that FadeStep carries out cycle by cycle. It starts from the volume heard now, so
// a fade that interrupts another does not jump.
void StartFade(SoundEngine& e, SoundVoice& v, LONG target, DWORD ms) {
    if (!v.buffer) {
        v.volume = target;
        return;
    }
    const LONG from = CurrentVolume(v);
    e.now = e.clock->GetTime();
    if (from == target) {
        // Already silent: a fade-out that is to stop the voice still has to run its last steps.
        if (target <= DSBVOLUME_MIN && (v.flags & kStopWhenSilent)) {
            v.flags = (v.flags & ~kFading) | kFadeDown;
            v.fadeStartVolume = v.fadeTargetVolume = target;
            v.fadeStartTime = v.fadeEndTime = e.now;
        }
        return;
    }
    v.flags = (v.flags & ~kFading) | (from < target ? kFadeUp : kFadeDown);
    v.fadeStartVolume = from;
    v.fadeTargetVolume = target;
    v.fadeStartTime = e.now;
    v.fadeEndTime = e.now + static_cast<float>(ms) * 0.001f;
    // The target counts as the voice's volume from the start, while the buffer gets there step by
    // step.
    v.volume = target;
}

int StopVoice(SoundEngine& e, SoundVoice& v) {
    if (!v.Active()) {
        StopNow(v);
        return kOk;
    }
    if (!(v.flags & kStopRequested)) {
        // Set before StartFade, which looks at kStopWhenSilent when the voice is already silent. A
        // second stop finds kStopRequested and does not start the fade over.
        v.flags |= kStopRequested | kStopWhenSilent;
        StartFade(e, v, DSBVOLUME_MIN, kStopFadeMs);
    }
    return kOk;
}

int CloseVoice(SoundEngine& e, SoundVoice& v) {
    v.flags |= kCloseWhenStopped;
    if (v.Active()) return StopVoice(e, v);
    ReleaseVoice(v);
    return kOk;
}

// Unlike StopVoice this leaves kStopRequested unset, so FindRestarting does not replace the voice
// during the fade. A stop already under way keeps its own short fade.
int FadeOutVoice(SoundEngine& e, SoundVoice& v, DWORD ms) {
    if (!(v.flags & kStopRequested)) {
        v.flags |= kStopWhenSilent;
        StartFade(e, v, DSBVOLUME_MIN, ms);
    }
    return kOk;
}

// Volumes are hundredths of a decibel from -10000 to 0. Mode 0 takes an attenuation (600 gives
// -600), mode 1 a change to the present volume (-600 and 200 give -400), mode -10000 a height
// above silence (9400 gives -600).
int ChangeVolume(SoundEngine& e, SoundVoice& v, LONG value, int mode, DWORD ms) {
    int64_t target;
    if (mode == 0)
        target = -int64_t{value};
    else if (mode == 1)
        target = int64_t{CurrentVolume(v)} + value;
    else if (mode == -10000)
        target = int64_t{value} - 10000;
    else
        return kErrUnknownHandle;
    // The sum is made in 64 bits so that extreme values cannot overflow before they are limited;
    // 12000 in mode 0 ends as -10000.
    const LONG limited = static_cast<LONG>(std::clamp<int64_t>(target, DSBVOLUME_MIN, 0));
    if (ms != 0) {
        StartFade(e, v, limited, ms);
        return kOk;
    }
    if (!v.buffer) return kErrNoBuffer;
    v.volume = limited;
    if (v.flags & kStopWhenSilent) return kOk;  // the running fade-out keeps the buffer
    // A fade left running would overwrite the new volume at the next cycle.
    v.flags &= ~kFading;
    if (FAILED(v.buffer->SetVolume(limited))) return kErrSetVolume;
    return kOk;
}

void StopNow(SoundVoice& v) {
    if (v.buffer) {
        v.buffer->Stop();
        v.buffer->SetCurrentPosition(0);
        if (v.flags & kRestoreVolume) {
            // The next play starts at the volume from before the fade-out.
            v.volume = v.fadeStartVolume;
            v.buffer->SetVolume(v.volume);
        }
    }
    v.flags &= ~(kPaused | kRestoreVolume | kStopWhenSilent | kStopRequested | kStateMask);
    // Comes last, because ReleaseVoice drops the buffer and replaces the flags.
    if (v.flags & kCloseWhenStopped) ReleaseVoice(v);
}

void ReleaseVoice(SoundVoice& v) {
    if (v.buffer) {
        v.buffer->Stop();
        v.buffer->Release();
        v.buffer = nullptr;
    }
    if (v.decoder) v.decoder->Close();
    // The voice itself stays in the table, since RunCycle may be walking over it; kReleased lets
    // it be removed at the end of the cycle.
    v.flags = (v.flags & kCloseWhenStopped) ? kReleased : 0;
}

void DestroyVoice(SoundVoice* v) {
    if (!v) return;
    if (v->buffer) {
        // The voice is deleted right here, so it must not be marked for RunCycle to collect.
        v->flags &= ~kCloseWhenStopped;
        ReleaseVoice(*v);
    }
    delete v->decoder;
    delete v;
}

}  // namespace sonavel
