// BattleSoundManager: the battle's sounds through the sound library. Positional effects are chosen
// by element number from the stage's sound element table; a few voice channels play one voice
// each; one music channel plays streams with fades and cross-fades. Callers never hold library
// wave handles: they get a manager handle (slot index in the low 16 bits, serial in the high 16
// bits, see SoundHandles.h) and move, re-pitch or stop their sound with it.
//
// Effect requests do not start at once. BattleSoundUpdate, called once a frame, sorts each
// element's requests by distance to the listener, starts the nearest up to the element's voice
// limit, silences the rest once they have sounded for the element's hold time and drops those
// out of range; a looping request outlives silence and starts again when it is back among the
// nearest. The world owns one manager per stage. Single thread (the game's window thread).
//
// Operations on a handle that does not name a request return kSoundBadHandle and change
// nothing. After Shutdown the manager holds nothing and refuses every new request (handle 0),
// so that objects torn down during a stage release leave no sound behind.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/battle/sound/BattleSoundOutput.h"
#include "game/battle/sound/SoundHandles.h"
#include "platform/d3d9/d3dx9.h"

class CDS;
class CIdxRead;

namespace kivo::game {

constexpr uint32_t kSoundNotPlaying = 0x80004005;  // BattleSoundIsPlaying of a silent wave
constexpr uint32_t kSoundEndedMessage = 18515;     // the library's end-of-play notification
constexpr uint32_t kSoundModePositional = 6;
constexpr uint32_t kSoundModeNo3D = 7;  // what requests open with while the manager has no 3D
constexpr uint32_t kSoundModePlain = 8;

// One row of the sound element table.
struct SoundElement {
    char path[261] = {};
    uint32_t voiceLimit = 0;
    float holdTime = 0.4f;  // seconds a started request sounds before it may be silenced
    uint32_t insideCone = 0;
    uint32_t outsideCone = 0;
    int32_t coneOutsideVolume = 0;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
    float maxDistanceSquared = 0.0f;
};

// One playing or waiting sound.
struct SoundRequest {
    uint32_t openMode = kSoundModePositional;
    uint32_t loop = 0;
    float age = 0.0f;  // seconds; grows by the frame time at every update
    void* wave = nullptr;
    uint32_t started = 0;
    uint32_t dirty = 1;  // position, direction or pitch changed since the last update
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 velocity{0, 0, 0};
    D3DXVECTOR3 coneDirection{0, 0, 1};
    float distanceSquared = 0.0f;
    int32_t pitch = 0;
    uint32_t baseFrequency = 0;
};

struct SoundChannelEntry {
    SoundRequest* request = nullptr;
    uint32_t handle = 0;
};

class BattleSoundManager {
  public:
    // The client stays the caller's. With no3D 1 the listener is never set, requests open with
    // mode 7 and no deferred 3D settings are committed.
    BattleSoundManager(CDS* sound, uint32_t no3D);
    // The same over any output (tests record the calls); the output stays the caller's.
    BattleSoundManager(BattleSoundOutput* output, uint32_t no3D);
    ~BattleSoundManager();
    BattleSoundManager(const BattleSoundManager&) = delete;
    BattleSoundManager& operator=(const BattleSoundManager&) = delete;

    // Reads section "SoundElements" of the table file (keys "Num", "Path", "Distance",
    // "Rolloff", "Doppler", "VOICE"; ten values per element). Every request is released first
    // and the channels are rebuilt. 1 when the table was read, 0 when it cannot be opened or
    // has no such section (the manager then has no elements and no voice channels).
    uint32_t LoadSoundElements(const char* dataDirectory, const char* tableFile);
    // The same from an open table.
    uint32_t LoadSoundElementTable(const CIdxRead& table, const char* dataDirectory);

    // A request of the element, started at the next update; handle 0 when the element is beyond
    // the table. openMode 6 for positional effects, 8 for plain ones.
    void BattleSoundPlay(uint32_t* handle, uint32_t element, uint32_t openMode, uint32_t loop,
                         const D3DXVECTOR3& position, const D3DXVECTOR3& velocity,
                         const D3DXVECTOR3& direction);
    // Starts a voice file at once on voice channel `voice`, replacing what the channel held;
    // handle 0 when the channel does not exist or the file does not open. The volume is
    // `volume` when useVolume is 1, else the voice volume.
    void BattleSoundPlayVoice(uint32_t* handle, const char* file, uint32_t voice, uint32_t openMode,
                              const D3DXVECTOR3& position, const D3DXVECTOR3& velocity,
                              const D3DXVECTOR3& direction, uint32_t useVolume, int32_t volume);
    // Opens a music stream (not yet playing, on no channel); handle 0 when it does not open.
    void BattleSoundOpenStream(uint32_t* handle, const char* file);
    // Plays an opened stream on the music channel. mode 0 replaces the current stream, 1
    // replaces it and fades in over `time` ms, any other mode cross-fades over `time` ms.
    uint32_t BattleSoundPlayStream(uint32_t handle, uint32_t loop, uint32_t mode, uint32_t time);
    // fade 0 stops and frees at once; fade 1 fades out over `time` ms and ends by itself.
    uint32_t BattleSoundStop(uint32_t handle, uint32_t fade, uint32_t time);
    // 0 while the wave plays, kSoundNotPlaying when not, kSoundBadHandle for a bad handle.
    [[nodiscard]] int32_t BattleSoundIsPlaying(uint32_t handle);
    // Frequency offset in 1/44100 of the wave's own frequency, applied at the next update.
    uint32_t BattleSoundSetPitch(uint32_t handle, int32_t pitch);
    uint32_t BattleSoundSet3DParams(uint32_t handle, const D3DXVECTOR3& position,
                                    const D3DXVECTOR3& velocity, const D3DXVECTOR3& direction);
    // Deferred: committed by the next update.
    void BattleSoundSetListener(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity,
                                const D3DXVECTOR3& front, const D3DXVECTOR3& top);
    void BattleSoundSetMusicVolume(int32_t volume);
    void BattleSoundSetVoiceVolume(int32_t volume) { voiceVolume_ = volume; }
    void BattleSoundSetEffectVolume(int32_t volume) { effectVolume_ = volume; }
    void BattleSoundSetUpdateInterval(float seconds) { updateInterval_ = seconds; }
    [[nodiscard]] uint32_t BattleSoundGetVoiceCount() const { return voiceCount_; }
    // on 1 fades out every looping effect over `time` ms and keeps them from starting; on 0
    // lets them start again.
    void BattleSoundPauseLoops(uint32_t on, uint32_t time);
    // The library's end-of-play notification (only message 18515 is handled).
    void BattleSoundOnNotify(uint32_t message, void* wave, uintptr_t param);
    // Closes every wave and frees every request and handle.
    void BattleSoundReleaseAll();
    // Once a frame; returns 0.
    uint32_t BattleSoundUpdate(float dt);

    // Releases everything and refuses new requests from then on.
    void Shutdown();
    [[nodiscard]] bool IsShutDown() const { return shutDown_; }

    // What tests and the statistics look at.
    [[nodiscard]] const std::vector<SoundElement>& Elements() const { return elements_; }
    [[nodiscard]] const SoundRequest* Request(uint32_t handle) const {
        return handles_.Resolve(handle);
    }
    [[nodiscard]] const std::vector<SoundChannelEntry>& Channel(uint32_t index) const {
        return channels_[index];
    }
    [[nodiscard]] uint32_t ChannelCount() const { return static_cast<uint32_t>(channels_.size()); }
    [[nodiscard]] const DS3DLISTENER& Listener() const { return listener_; }
    [[nodiscard]] uint32_t PeakRequests() const { return peakRequests_; }
    [[nodiscard]] uint32_t PeakPlaying() const { return peakPlaying_; }
    [[nodiscard]] uint32_t LoopsPaused() const { return loopsPaused_; }
    [[nodiscard]] int32_t VoiceVolume() const { return voiceVolume_; }
    [[nodiscard]] int32_t EffectVolume() const { return effectVolume_; }
    [[nodiscard]] int32_t MusicVolume() const { return musicVolume_; }

  private:
    [[nodiscard]] bool Plays(const SoundRequest& r) const;
    // Closes the wave, releases the handle and frees the request (the entry is the caller's).
    void Drop(const SoundChannelEntry& entry);
    void CloseWave(SoundRequest* r);
    [[nodiscard]] uint32_t Frequency(const SoundRequest& r) const;
    [[nodiscard]] DS3DBUFFER ElementBuffer(const SoundRequest& r, const SoundElement& e) const;
    void UpdateElementChannel(uint32_t element);
    void ResetListener(float distance, float rolloff, float doppler);

    std::unique_ptr<BattleSoundOutput> ownOutput_;
    BattleSoundOutput* out_ = nullptr;
    uint32_t no3D_ = 0;
    std::vector<SoundElement> elements_;
    // 0 music, 1 .. V voices, V + 1 + i element i.
    std::vector<std::vector<SoundChannelEntry>> channels_;
    SoundHandleTable handles_;
    DS3DLISTENER listener_{};
    float updateInterval_ = 0.05f;
    float updateClock_ = 0.0f;
    int32_t musicVolume_ = 0;
    int32_t voiceVolume_ = 0;
    int32_t effectVolume_ = 0;
    uint32_t voiceCount_ = 0;
    uint32_t peakRequests_ = 0;
    uint32_t peakPlaying_ = 0;
    uint32_t loopsPaused_ = 0;
    bool shutDown_ = false;
};

}  // namespace kivo::game
