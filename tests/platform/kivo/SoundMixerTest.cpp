// The mixer behind the DirectSound calls, on the loopback output: rings and their locks, cursors,
// status, loss, volume, frequency, 3D parts and the device reached from a buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dsound/DSound.h"
#include "platform/dsound/SoundOutput.h"

namespace {

// The fixture mixes 16-bit stereo at 8000 Hz, so a buffer at that rate feeds one of its frames
// into each output frame and the expected samples can be read straight off the ramp. No clock is
// involved: the cursors move by as many frames as a test pulls.
class SoundMixer : public ::testing::Test {
  protected:
    void SetUp() override {
        kivo::SelectSoundOutput(kivo::SoundOutputKind::Loopback);
        ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
        // The primary buffer is described with no size and no format; SetFormat below supplies the
        // format. DSBCAPS_CTRL3D is what lets it hand out the 3D listener later.
        DSBUFFERDESC p{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr,
                       DS3DALG_DEFAULT};
        ASSERT_EQ(device->CreateSoundBuffer(&p, &primary, nullptr), DS_OK);
        WAVEFORMATEX mix{WAVE_FORMAT_PCM, 2, 8000, 32000, 4, 16, 0};
        ASSERT_EQ(primary->SetFormat(&mix), DS_OK);
        EXPECT_EQ(kivo::LoopbackRate(), 8000u);
    }
    void TearDown() override {
        primary->Release();
        // The count has to reach zero, so a test that obtains the device through QueryInterface
        // must release that reference itself.
        EXPECT_EQ(device->Release(), 0u);
        EXPECT_EQ(kivo::PullLoopback(nullptr, 1), 0u);  // the device is gone
    }
    // A secondary buffer of `frames` mono 16-bit frames at `rate`, holding 0, 100, 200 ...
    IDirectSoundBuffer* Ramp(DWORD frames, DWORD rate, DWORD flags = DSBCAPS_CTRLVOLUME,
                             WORD channels = 1) {
        // The buffer description points at this member. For 10 stereo frames nBlockAlign is 4 and
        // the ring has 40 bytes; in mono it is 2 and the ring has 20.
        format = WAVEFORMATEX{WAVE_FORMAT_PCM,
                              channels,
                              rate,
                              rate * 2u * channels,
                              static_cast<WORD>(2 * channels),
                              16,
                              0};
        DSBUFFERDESC d{sizeof(DSBUFFERDESC), flags, frames * format.nBlockAlign, 0, &format,
                       DS3DALG_DEFAULT};
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        if (!b) return nullptr;
        void *p1, *p2;
        DWORD n1, n2;
        // With DSBLOCK_ENTIREBUFFER the byte count is ignored, so zero is fine here, while the
        // lock test expects the same zero to be refused without the flag.
        EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
        auto* s = static_cast<int16_t*>(p1);
        // Integer division gives both samples of a stereo frame the same value: samples 4 and 5
        // are frame 2 and hold 200. Past 328 frames the value would no longer fit in int16_t.
        for (DWORD i = 0; i < n1 / 2; ++i) s[i] = static_cast<int16_t>((i / channels) * 100);
        EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
        return b;
    }
    // The output is interleaved stereo, so out[2 * n] is the left and out[2 * n + 1] the right
    // sample of frame n.
    std::vector<int16_t> Pull(uint32_t frames) {
        std::vector<int16_t> out(size_t{frames} * 2);
        EXPECT_EQ(kivo::PullLoopback(out.data(), frames), frames);
        return out;
    }

    IDirectSound8* device = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    WAVEFORMATEX format{};
};

TEST_F(SoundMixer, RingPlaysOnceOrLoopsWithMovingCursors) {
    IDirectSoundBuffer* b = Ramp(10, 8000);
    DWORD play = 1, write = 1, status = 9;
    EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    auto out = Pull(4);
    EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 100, 100, 200, 200, 300, 300}));
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 8u);
    // The ring has 20 bytes and 80 frames are 160 bytes, exactly eight turns, so the write cursor
    // comes out at 168 % 20 = 8, level with the play cursor.
    EXPECT_EQ(write, (4u + 80u) * 2 % 20);  // 10 ms ahead, round the ring
    out = Pull(8);
    EXPECT_EQ(out[2 * 5], 900);
    EXPECT_EQ(out[2 * 6], 0);  // played once: silence after the end
    b->GetStatus(&status);
    EXPECT_EQ(status, 0u);

    // Positions are in bytes: 16 is frame 8. The loop then gives frames 8, 9, 0 and 1, so the zero
    // checked in the third frame is the ramp's first value.
    ASSERT_EQ(b->SetCurrentPosition(16), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    b->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    out = Pull(4);
    EXPECT_EQ(out[0], 800);
    EXPECT_EQ(out[2 * 2], 0);  // wrapped
    ASSERT_EQ(b->Stop(), DS_OK);
    EXPECT_EQ(Pull(2), std::vector<int16_t>(4, 0));
    b->Release();
}

TEST_F(SoundMixer, LocksHandOutOneOrTwoPartsOfTheRing) {
    IDirectSoundBuffer* b = Ramp(10, 8000);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(b->Lock(4, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 8u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0u);
    b->Unlock(p1, n1, p2, n2);
    // 16 + 8 runs 4 bytes past the 20-byte ring. The first part is bytes 16 to 19 and the second
    // bytes 0 to 3, hence the pointers lie 16 apart.
    ASSERT_EQ(b->Lock(16, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 16);
    std::memset(p2, 0x7F, n2);  // frames 0 and 1
    b->Unlock(p1, n1, p2, n2);
    b->Play(0, 0, 0);
    EXPECT_EQ(Pull(1)[0], 0x7F7F);
    // Refused: beyond the ring, nothing to lock, or a wrap with nowhere to put its second part.
    EXPECT_EQ(b->Lock(20, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 21, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(16, 8, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Unlock(&n1, 4, nullptr, 0), DSERR_INVALIDPARAM);
    b->Release();
}

TEST_F(SoundMixer, LostBuffersRefuseUntilRestoredWhileTheirCursorsRunOn) {
    IDirectSoundBuffer* b = Ramp(100, 8000);
    b->Play(0, 0, DSBPLAY_LOOPING);
    kivo::LoseSoundBuffers();
    DWORD status = 0, play = 0;
    b->GetStatus(&status);
    EXPECT_EQ(status & DSBSTATUS_BUFFERLOST, DSBSTATUS_BUFFERLOST);
    void *p1, *p2;
    DWORD n1, n2;
    EXPECT_EQ(b->Lock(0, 2, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Play(0, 0, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(Pull(5), std::vector<int16_t>(10, 0));
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 10u);
    EXPECT_EQ(b->Restore(), DS_OK);
    // Five frames, 10 bytes, went by in silence, so playback resumes at frame 5. Restore is enough
    // here: the test neither refills the ring nor calls Play again.
    EXPECT_EQ(Pull(1)[0], 500);
    b->Release();
}

TEST_F(SoundMixer, VolumeInHundredthsOfADecibel) {
    IDirectSoundBuffer* b = Ramp(100, 8000);
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    for (const LONG volume : {0L, -600L, -2000L, -10000L}) {
        SCOPED_TRACE(volume);
        ASSERT_EQ(b->SetVolume(volume), DS_OK);
        LONG back = 1;
        b->GetVolume(&back);
        EXPECT_EQ(back, volume);
        // Byte 100 is frame 50, which holds 5000. The cursor is set on each pass because the
        // previous pull left it one frame further on.
        b->SetCurrentPosition(2 * 50);
        b->Play(0, 0, 0);
        const auto out = Pull(1);
        // Hundredths of a decibel on an amplitude divide by 2000: -600 gives a gain of about 0.501
        // and a sample of 2506, -2000 gives 0.1 and 500. The lowest volume counts as full silence.
        const double gain = volume == -10000 ? 0.0 : std::pow(10.0, volume / 2000.0);
        EXPECT_EQ(out[0], std::lround(5000 * gain));
        EXPECT_EQ(out[1], out[0]);
        b->Stop();
    }
    b->Release();
    IDirectSoundBuffer* fixed = Ramp(4, 8000, 0);
    EXPECT_EQ(fixed->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    fixed->Release();
}

TEST_F(SoundMixer, FrequencyResamplesLinearly) {
    IDirectSoundBuffer* b = Ramp(20, 4000, DSBCAPS_CTRLFREQUENCY);
    DWORD hz = 0;
    b->GetFrequency(&hz);
    EXPECT_EQ(hz, 4000u);
    b->Play(0, 0, 0);
    auto out = Pull(4);  // half the mix rate: every frame twice, the halves in between
    EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 50, 50, 100, 100, 150, 150}));
    // Four output frames at half speed have moved the cursor to frame 2. At 16000 Hz each output
    // frame steps two source frames, hence 200 and then 400.
    ASSERT_EQ(b->SetFrequency(16000), DS_OK);
    out = Pull(2);
    EXPECT_EQ(out[0], 200);
    EXPECT_EQ(out[2], 400);
    EXPECT_EQ(b->SetFrequency(50), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    b->GetFrequency(&hz);
    EXPECT_EQ(hz, 4000u);
    b->Release();
    IDirectSoundBuffer* fixed = Ramp(4, 8000);
    EXPECT_EQ(fixed->SetFrequency(4000), DSERR_CONTROLUNAVAIL);
    fixed->Release();
}

TEST_F(SoundMixer, StereoKeepsItsSidesAndMixesAdd) {
    IDirectSoundBuffer* a = Ramp(10, 8000, DSBCAPS_CTRLVOLUME, 2);
    IDirectSoundBuffer* b = Ramp(10, 8000);
    void *p1, *p2;
    DWORD n1, n2;
    a->Lock(0, 4, &p1, &n1, &p2, &n2, 0);
    static_cast<int16_t*>(p1)[0] = 32000;
    static_cast<int16_t*>(p1)[1] = -7;
    a->Unlock(p1, n1, p2, n2);
    b->Lock(0, 2, &p1, &n1, &p2, &n2, 0);
    static_cast<int16_t*>(p1)[0] = 1000;
    b->Unlock(p1, n1, p2, n2);
    a->Play(0, 0, 0);
    b->Play(0, 0, 0);
    auto out = Pull(2);
    // The mono buffer goes to both sides: left 32000 + 1000 = 33000 is limited to 32767, right is
    // -7 + 1000 = 993. In the next frame each ramp adds 100.
    EXPECT_EQ(out[0], 32767);  // clipped
    EXPECT_EQ(out[1], 993);
    EXPECT_EQ(out[2], 200);
    a->Release();
    b->Release();
}

TEST_F(SoundMixer, InterfacesByIdentifier) {
    IDirectSoundBuffer* plain = Ramp(4, 8000);
    void* object = nullptr;
    ASSERT_EQ(plain->QueryInterface(IID_IDirectSound8, &object), DS_OK);
    EXPECT_EQ(object, static_cast<void*>(device));
    static_cast<IDirectSound8*>(object)->Release();
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSound3DBuffer, &object), DSERR_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(plain->QueryInterface(IID_IDirectSoundBuffer8, &object), DS_OK);
    // The remaining count of 1 is the reference that plain still holds: both interfaces count on
    // the same object.
    EXPECT_EQ(static_cast<IDirectSoundBuffer8*>(object)->Release(), 1u);
    plain->Release();
    EXPECT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, &object), DS_OK);
    static_cast<IDirectSound3DListener*>(object)->Release();

    // 3D buffers are mono.
    WAVEFORMATEX stereo{WAVE_FORMAT_PCM, 2, 8000, 32000, 4, 16, 0};
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), DSBCAPS_CTRL3D, 400, 0, &stereo, DS3DALG_DEFAULT};
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(b, nullptr);
    IDirectSoundBuffer* placed = Ramp(4, 8000, DSBCAPS_CTRL3D);
    ASSERT_EQ(placed->QueryInterface(IID_IDirectSound3DBuffer, &object), DS_OK);
    auto* b3 = static_cast<IDirectSound3DBuffer*>(object);
    DS3DBUFFER p{};
    p.dwSize = sizeof p;
    EXPECT_EQ(b3->GetAllParameters(&p), DS_OK);
    EXPECT_EQ(p.flMinDistance, 1.0f);
    EXPECT_EQ(p.dwInsideConeAngle, 360u);
    EXPECT_EQ(b3->SetPosition(1, 2, 3, DS3D_DEFERRED), DS_OK);
    b3->GetAllParameters(&p);
    EXPECT_EQ(p.vPosition.x, 0.0f);  // not until the commit
    b3->Release();
    placed->Release();
    // Formats the mixer does not take.
    WAVEFORMATEX odd{WAVE_FORMAT_PCM, 3, 8000, 48000, 6, 16, 0};
    // The 60 bytes are ten whole 6-byte frames, so the size is in order and the three channels are
    // the reason for the refusal.
    d = DSBUFFERDESC{sizeof(DSBUFFERDESC), 0, 60, 0, &odd, DS3DALG_DEFAULT};
    EXPECT_EQ(device->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
}

}  // namespace
