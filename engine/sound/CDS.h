// The sound client. Every CDS of a process shares one engine (made with the first client, gone
// with the last): a DirectSound device, the table of wave handles, one lock and the streaming
// thread. Call Init once with the window that is to receive the notifications, then open sounds
// ("name.wav" or "name.ogg", loose or "archive.pak+member") and control them by handle.
//
// Members returning int answer 1 on success and 0 on failure, keeping the engine's code as this
// client's last error (0 on success): 0x410A01xx sound files, 0x51xxxxxx DirectSound failures,
// 0x31FFFFFE out of handles, 0xF1FFFFFF unknown handle or bad argument, 0xF1FFFFFA no buffer,
// 0xF1FFFFFB not a 3D voice, 0xF1FFFFFC not initialised. Handles are 1, 2, 3 ... as void
// pointers, never reused.
//
// Posted to the Init window: 0x4853 (wParam the handle) when a sound has ended, 0x4854 when a
// streamed sound played with flag 0x20 wrapped to its loop start, 0x4855 (wParam the code) when
// the streaming thread stopped on an error.
#pragma once

#include <cstdint>

#include "engine/sound/SonavelApi.h"
#include "platform/dsound/DSound.h"
#include "platform/win32/WinUser.h"

class SONAVEL_API CDS {
  public:
    CDS();
    CDS(const CDS& other);
    ~CDS();
    // Copies the last error only.
    CDS& operator=(const CDS& other);

    // Makes the device, the primary buffer at `rate` (16-bit stereo) and the streaming thread;
    // allows 2 x `voices` open handles. A second call changes nothing and succeeds.
    int Init(HWND window, DWORD rate, DWORD voices);
    // flags 6: a 3D voice (mono; a stereo Ogg Vorbis file is refused with 0x510A0201). Sounds of
    // at most two seconds are held whole, longer ones stream. Null on failure.
    void* OpenWave(const char* file, DWORD flags);
    // A second voice of the same file under a new handle; null (0x31FFFFFE) on failure.
    void* CopyWave(void* handle);
    // flags: 0x01 loop, 0x02 arm without starting, 0x04 fade in over `ms`, 0x10 close when it
    // ends, 0x20 notify at each loop. On a sound that is fading out after StopWave, the handle is
    // given a fresh copy that plays while the old one fades.
    int PlayWave(void* handle, DWORD flags, DWORD ms);
    int PauseWave(void* handle);
    // Fades out over 50 ms and stops.
    int StopWave(void* handle);
    // Stops (with the fade when playing) and then removes the handle.
    int CloseWave(void* handle);
    // Nonzero while the sound plays; leaves the last error alone.
    int IsPlaying(void* handle);
    int IsInEffect(void* handle);
    int SetFadeOut(void* handle, DWORD ms);
    int GetVolume(void* handle, LONG* volume);
    // mode 0: volume -value; 1: the current volume + value; -10000: value - 10000. Limited to
    // -10000..0 (hundredths of a decibel); ms other than 0 fades there.
    int SetVolume(void* handle, LONG value, int mode, DWORD ms);
    int GetFrequency(void* handle, DWORD* frequency);
    int SetFrequency(void* handle, DWORD frequency);
    int GetBufferParams(void* handle, DS3DBUFFER* parameters);
    int SetBufferParams(void* handle, const DS3DBUFFER* parameters, DWORD apply);
    int GetListenerParams(DS3DLISTENER* parameters);
    int SetListenerParams(const DS3DLISTENER* parameters, DWORD apply);
    int CommitDeferredSettings();
    // The mix rate in Hz; 0 before Init.
    DWORD GetDefaultFrequency();
    DWORD GetLastError() const { return lastError_; }
    void SetLastError(int code) const { lastError_ = static_cast<DWORD>(code); }

  private:
    int Keep(int code) const;

    mutable DWORD lastError_ = 0;
};
