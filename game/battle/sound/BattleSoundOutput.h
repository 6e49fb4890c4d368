// What the battle sound manager asks of the sound library: the CDS operations it uses, behind an
// interface so that a test can record the calls in order. CdsSoundOutput forwards each call to a
// CDS client unchanged; the client stays the caller's. Results are the library's: nonzero for
// success, except OpenWave (a wave handle or null) and IsPlaying (nonzero while the wave plays).
#pragma once

#include <cstdint>

#include "platform/dsound/DSound.h"

class CDS;

namespace kivo::game {

class BattleSoundOutput {
  public:
    virtual ~BattleSoundOutput() = default;
    virtual void* OpenWave(const char* file, uint32_t mode) = 0;
    virtual int PlayWave(void* wave, uint32_t flags, uint32_t ms) = 0;
    virtual int CloseWave(void* wave) = 0;
    virtual int IsPlaying(void* wave) = 0;
    virtual int SetFadeOut(void* wave, uint32_t ms) = 0;
    // volume in hundredths of a decibel of attenuation (the library's mode 0: 0 is full).
    virtual int SetVolume(void* wave, int32_t volume, int mode, uint32_t ms) = 0;
    virtual int GetFrequency(void* wave, uint32_t* hz) = 0;
    virtual int SetFrequency(void* wave, uint32_t hz) = 0;
    virtual int SetBufferParams(void* wave, const DS3DBUFFER& params, uint32_t apply) = 0;
    virtual int SetListenerParams(const DS3DLISTENER& params, uint32_t apply) = 0;
    virtual int CommitDeferredSettings() = 0;
};

class CdsSoundOutput final : public BattleSoundOutput {
  public:
    explicit CdsSoundOutput(CDS* sound) : sound_(sound) {}
    void* OpenWave(const char* file, uint32_t mode) override;
    int PlayWave(void* wave, uint32_t flags, uint32_t ms) override;
    int CloseWave(void* wave) override;
    int IsPlaying(void* wave) override;
    int SetFadeOut(void* wave, uint32_t ms) override;
    int SetVolume(void* wave, int32_t volume, int mode, uint32_t ms) override;
    int GetFrequency(void* wave, uint32_t* hz) override;
    int SetFrequency(void* wave, uint32_t hz) override;
    int SetBufferParams(void* wave, const DS3DBUFFER& params, uint32_t apply) override;
    int SetListenerParams(const DS3DLISTENER& params, uint32_t apply) override;
    int CommitDeferredSettings() override;

  private:
    CDS* sound_;
};

}  // namespace kivo::game
