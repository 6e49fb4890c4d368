// The mixer behind DSound.h: the device, its secondary buffers and their 3D parts.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <condition_variable>
#include <thread>
#include <vector>

#include "platform/dsound/DSound.h"
#include "platform/dsound/SoundOutput.h"

namespace kivo::dsound {

class Device;
class Buffer;

// The write cursor's lead over the play cursor while a buffer plays.
constexpr uint32_t kWriteLeadMs = 10;

// Position, orientation and the rest of the 3D state, as set and as applied.
struct Spatial {
    DS3DBUFFER params{};
    bool pending = false;
    DS3DBUFFER deferred{};
};

// Gains of the two output sides and the pitch factor (Doppler) of one buffer for one mix.
struct MixGains {
    float left = 1.0f;
    float right = 1.0f;
    double pitch = 1.0;
};

// The 3D law (Spatial.cpp): gains and pitch of a 3D buffer for a listener.
MixGains Place(const DS3DBUFFER& buffer, const DS3DLISTENER& listener, bool muteAtMax);
DS3DBUFFER DefaultBuffer3D();
DS3DLISTENER DefaultListener();

class Buffer3D final : public IDirectSound3DBuffer {
  public:
    explicit Buffer3D(Buffer* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetAllParameters(DS3DBUFFER* parameters) override;
    HRESULT SetAllParameters(const DS3DBUFFER* parameters, DWORD apply) override;
    HRESULT SetPosition(float x, float y, float z, DWORD apply) override;

  private:
    Buffer* owner_;
};

class Listener final : public IDirectSound3DListener {
  public:
    explicit Listener(Device* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetAllParameters(DS3DLISTENER* parameters) override;
    HRESULT SetAllParameters(const DS3DLISTENER* parameters, DWORD apply) override;
    HRESULT CommitDeferredSettings() override;

  private:
    Device* owner_;
};

class Buffer final : public IDirectSoundBuffer8 {
  public:
    Buffer(Device* device, const DSBUFFERDESC& description);
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override;
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override;
    HRESULT GetVolume(LONG* volume) override;
    HRESULT GetFrequency(DWORD* frequency) override;
    HRESULT GetStatus(DWORD* status) override;
    HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2,
                 DWORD* bytes2, DWORD flags) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD playCursor) override;
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT SetVolume(LONG volume) override;
    HRESULT SetFrequency(DWORD frequency) override;
    HRESULT Stop() override;
    HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) override;
    HRESULT Restore() override;

    // Adds this buffer's next `frames` output frames into mix (stereo, float) and moves its play
    // position; the device's lock is held.
    void MixInto(float* mix, uint32_t frames, uint32_t mixRate, const DS3DLISTENER& listener);
    void MarkLost() { lost_ = true; }
    bool Is3D() const { return (flags_ & DSBCAPS_CTRL3D) != 0; }
    bool IsPrimary() const { return (flags_ & DSBCAPS_PRIMARYBUFFER) != 0; }
    Spatial& spatial() { return spatial_; }
    Device* device() const { return device_; }

  private:
    ~Buffer();
    DWORD PlayCursorBytes() const;
    DWORD WriteCursorBytes() const;

    Device* device_;
    std::atomic<ULONG> refs_{1};
    DWORD flags_;
    WAVEFORMATEX format_{};
    std::vector<uint8_t> ring_;
    uint64_t position_ = 0;  // play position in frames, 32.32 fixed point
    bool playing_ = false;
    bool looping_ = false;
    bool lost_ = false;
    LONG volume_ = 0;
    DWORD frequency_ = 0;  // 0: the format's rate
    Spatial spatial_;
    Buffer3D buffer3D_{this};
};

class Device final : public IDirectSound8 {
  public:
    explicit Device(SoundOutputKind output);
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                              IUnknown* outer) override;
    HRESULT GetCaps(DSCAPS* caps) override;
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override;
    HRESULT GetSpeakerConfig(DWORD* config) override;

    bool OpenOutput();
    // Mixes `frames` stereo frames into out; takes the lock.
    void Render(int16_t* out, uint32_t frames);
    void Attach(Buffer* buffer);
    void Detach(Buffer* buffer);
    void LoseAll();
    HRESULT SetMixRate(DWORD rate);
    DWORD mixRate() const { return mixRate_; }
    std::recursive_mutex& lock() { return lock_; }
    Listener& listener() { return listener_; }
    DS3DLISTENER& listenerParams() { return listenerParams_; }
    // Deferred listener settings, applied with the buffers' at CommitDeferredSettings.
    bool listenerPending = false;
    DS3DLISTENER listenerDeferred{};
    void CommitDeferred();

  private:
    ~Device();
    void CloseOutput();
    bool OpenSdlOutput();
    // Without a sound device the mixer still runs in real time, into nothing, so that sounds
    // play to their end and the program's waits for them end.
    void StartSilentOutput();
    void SilentLoop();

    std::recursive_mutex lock_;
    std::atomic<ULONG> refs_{1};
    SoundOutputKind output_;
    uint32_t sdlDevice_ = 0;
    bool sdlAudioInitialised_ = false;
    bool silent_ = false;  // no SDL device could be opened: the silent clock mixes
    std::thread silentThread_;
    std::mutex silentLock_;
    std::condition_variable silentWake_;
    bool silentStop_ = false;
    DWORD mixRate_ = 44100;
    DWORD level_ = 0;
    std::vector<Buffer*> buffers_;
    std::vector<float> mix_;
    Listener listener_{this};
    DS3DLISTENER listenerParams_;
};

}  // namespace kivo::dsound
