// The DirectSound 8 calls that the sound library makes, on Linux, over our own mixer.
//
// DirectSoundCreate8 gives a device that mixes every playing secondary buffer into the primary
// format (16-bit stereo at the primary buffer's rate) and hands the mix to the output chosen with
// kivo::SelectSoundOutput (SoundOutput.h): SDL2 audio, or the loopback output that a test or a
// benchmark pulls. Objects are reference counted; a buffer keeps its device alive. All calls may
// come from any thread; each takes the device's lock.
//
// Secondary buffers are rings: the play cursor moves as the output pulls the mix (a frame at a
// time, resampled linearly when the buffer's frequency differs from the mix rate) and the write
// cursor runs kWriteLeadMs ahead of it while playing. Lock hands out one or two parts of the ring;
// a lost buffer (kivo::LoseSoundBuffers) is not heard, its cursors run on, and Lock and Play fail
// with DSERR_BUFFERLOST until Restore.
// Volume is in hundredths of a decibel: gain 10^(volume / 2000), DSBVOLUME_MIN is silence, and a
// mono buffer is heard at that gain on both sides. The primary buffer answers QueryInterface for
// the 3D listener; a buffer made with DSBCAPS_CTRL3D (mono only) for its 3D buffer; every buffer
// for its device under IID_IDirectSound8.
#pragma once

#include <cstdint>

#include "platform/acm/MmReg.h"
#include "platform/d3d9/d3d9.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using REFIID = const GUID&;
using REFGUID = const GUID&;
constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// The device, as its buffers answer it.
inline constexpr GUID IID_IDirectSound8 = {
    0x3901CC3F, 0x84B5, 0x4FA4, {0xBA, 0x35, 0xAA, 0x81, 0x72, 0xB8, 0xA0, 0x9B}};
// Our own identifiers for the other interfaces and for the 3D algorithms (which sound alike here).
inline constexpr GUID IID_IUnknown = {0x4B0F7E10, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_IDirectSoundBuffer = {0x4B0F7E11, 0, 0, {0x8B, 0x6A, 0, 0, 0, 0, 0, 1}};
inline constexpr GUID IID_IDirectSoundBuffer8 = {0x4B0F7E12, 0, 0, {0x8B, 0x6A, 0, 0, 0, 0, 0, 2}};
inline constexpr GUID IID_IDirectSound3DBuffer = {0x4B0F7E13, 0, 0, {0x8B, 0x6A, 0, 0, 0, 0, 0, 3}};
inline constexpr GUID IID_IDirectSound3DListener = {
    0x4B0F7E14, 0, 0, {0x8B, 0x6A, 0, 0, 0, 0, 0, 4}};
inline constexpr GUID DS3DALG_DEFAULT = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID DS3DALG_NO_VIRTUALIZATION = {0x4B0F7E20, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
inline constexpr GUID DS3DALG_HRTF_FULL = {0x4B0F7E20, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
inline constexpr GUID DS3DALG_HRTF_LIGHT = {0x4B0F7E20, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);

constexpr DWORD DSSCL_NORMAL = 1, DSSCL_PRIORITY = 2, DSSCL_EXCLUSIVE = 3, DSSCL_WRITEPRIMARY = 4;
constexpr DWORD DSSPEAKER_HEADPHONE = 1, DSSPEAKER_MONO = 2, DSSPEAKER_QUAD = 3,
                DSSPEAKER_STEREO = 4, DSSPEAKER_SURROUND = 5, DSSPEAKER_5POINT1 = 6,
                DSSPEAKER_7POINT1 = 7;
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1, DSBCAPS_STATIC = 0x2, DSBCAPS_LOCHARDWARE = 0x4,
                DSBCAPS_LOCSOFTWARE = 0x8, DSBCAPS_CTRL3D = 0x10, DSBCAPS_CTRLFREQUENCY = 0x20,
                DSBCAPS_CTRLPAN = 0x40, DSBCAPS_CTRLVOLUME = 0x80,
                DSBCAPS_CTRLPOSITIONNOTIFY = 0x100, DSBCAPS_GLOBALFOCUS = 0x8000,
                DSBCAPS_GETCURRENTPOSITION2 = 0x10000, DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000,
                DSBCAPS_LOCDEFER = 0x40000;
constexpr DWORD DSBPLAY_LOOPING = 0x1;
constexpr DWORD DSBSTATUS_PLAYING = 0x1, DSBSTATUS_BUFFERLOST = 0x2, DSBSTATUS_LOOPING = 0x4;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x1, DSBLOCK_ENTIREBUFFER = 0x2;
constexpr LONG DSBVOLUME_MIN = -10000, DSBVOLUME_MAX = 0;
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0, DSBFREQUENCY_MIN = 100, DSBFREQUENCY_MAX = 200000;
constexpr DWORD DSBSIZE_MIN = 4, DSBSIZE_MAX = 0x0FFFFFFF;
constexpr DWORD DS3D_IMMEDIATE = 0, DS3D_DEFERRED = 1;
constexpr DWORD DS3DMODE_NORMAL = 0, DS3DMODE_HEADRELATIVE = 1, DS3DMODE_DISABLE = 2;

struct DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;  // 0: every buffer is mixed in software here
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwFreeHw3DAllBuffers;
};

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;  // 0 for the primary buffer
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;  // null for the primary buffer
    GUID guid3DAlgorithm;
};

// Angles in degrees; cone outside volume in hundredths of a decibel; distances in the listener's
// units (flDistanceFactor metres each).
struct DS3DBUFFER {
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    DWORD dwInsideConeAngle;
    DWORD dwOutsideConeAngle;
    D3DVECTOR vConeOrientation;
    LONG lConeOutsideVolume;
    float flMinDistance;
    float flMaxDistance;
    DWORD dwMode;
};

struct DS3DLISTENER {
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vOrientFront;
    D3DVECTOR vOrientTop;
    float flDistanceFactor;
    float flRolloffFactor;
    float flDopplerFactor;
};

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;
};

struct IDirectSoundBuffer : IUnknown {
    virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    virtual HRESULT GetFrequency(DWORD* frequency) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    // Offsets and sizes in bytes of the ring; DSBLOCK_ENTIREBUFFER ignores both, and
    // DSBLOCK_FROMWRITECURSOR starts at the write cursor. The second part is null when the region
    // does not wrap.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2,
                         DWORD* bytes2, DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD playCursor) = 0;
    // Primary buffer only: sets the mix rate (16-bit stereo is the only mix format).
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;
    virtual HRESULT Restore() = 0;

  protected:
    ~IDirectSoundBuffer() = default;
};

struct IDirectSoundBuffer8 : IDirectSoundBuffer {
  protected:
    ~IDirectSoundBuffer8() = default;
};

struct IDirectSound3DBuffer : IUnknown {
    virtual HRESULT GetAllParameters(DS3DBUFFER* parameters) = 0;
    virtual HRESULT SetAllParameters(const DS3DBUFFER* parameters, DWORD apply) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;

  protected:
    ~IDirectSound3DBuffer() = default;
};

struct IDirectSound3DListener : IUnknown {
    virtual HRESULT GetAllParameters(DS3DLISTENER* parameters) = 0;
    virtual HRESULT SetAllParameters(const DS3DLISTENER* parameters, DWORD apply) = 0;
    // Applies every deferred listener and buffer setting of the device at once.
    virtual HRESULT CommitDeferredSettings() = 0;

  protected:
    ~IDirectSound3DListener() = default;
};

struct IDirectSound8 : IUnknown {
    // Secondary buffers need a PCM format (8 or 16 bits, 1 or 2 channels) and a size between
    // DSBSIZE_MIN and DSBSIZE_MAX; DSBCAPS_CTRL3D needs one channel (DSERR_INVALIDPARAM).
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                                      IUnknown* outer) = 0;
    virtual HRESULT GetCaps(DSCAPS* caps) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT GetSpeakerConfig(DWORD* config) = 0;

  protected:
    ~IDirectSound8() = default;
};

// The default device (device must be null). DSERR_NODRIVER when the SDL2 output cannot be opened.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** out, IUnknown* outer);
