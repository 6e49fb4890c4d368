// Clients and the engine: sharing, Init, the handle table and its limits, unknown handles.
#include <algorithm>
#include <functional>

#include "SoundTestSupport.h"

using namespace soundtest;

namespace {

class SoundClient : public SoundEngineTest {};

TEST_F(SoundClient, TwoClientsShareOneEngineUntilTheLastGoes) {
    {
        auto other = std::make_unique<CDS>();
        void* h = other->OpenWave(kShort.c_str(), 0);  // the engine was initialised through ds
        ASSERT_EQ(h, H(1)) << std::hex << other->GetLastError();
        EXPECT_EQ(other->OpenWave(kShort.c_str(), 0), H(2));
        EXPECT_EQ(ds->PlayWave(h, 0, 0), 1);
        Cycle();
        EXPECT_EQ(other->IsPlaying(h), 1);
        CDS copied(*other);
        other.reset();
        EXPECT_EQ(copied.IsPlaying(h), 1);  // still the same engine
        copied.SetLastError(0x1234);
        CDS assigned;
        assigned = copied;
        EXPECT_EQ(assigned.GetLastError(), 0x1234u);
    }
    EXPECT_EQ(ds->IsPlaying(H(1)), 1);
    // The last client takes the engine with it: a new one starts its handles again from 1.
    ds.reset();
    ds = std::make_unique<CDS>();
    EXPECT_EQ(ds->IsPlaying(H(1)), 0);
    ASSERT_EQ(ds->Init(window, 22050, 16), 1);
    EXPECT_EQ(ds->OpenWave(kShort.c_str(), 0), H(1));
}

TEST_F(SoundClient, SecondInitChangesNothing) {
    EXPECT_EQ(ds->GetDefaultFrequency(), 22050u);
    EXPECT_EQ(ds->Init(nullptr, 44100, 1), 1);
    EXPECT_EQ(ds->GetLastError(), 0u);
    EXPECT_EQ(ds->GetDefaultFrequency(), 22050u);
    // Still 32 handles (16 voices), and notifications still go to the first window.
    std::vector<void*> handles;
    for (int i = 0; i < 32; ++i) handles.push_back(ds->OpenWave(kShort.c_str(), 0));
    EXPECT_EQ(std::count(handles.begin(), handles.end(), nullptr), 0);
    ASSERT_EQ(ds->PlayWave(handles[0], 0, 0), 1);
    RunMs(1700);
    EXPECT_EQ(Count(0x4853), 1);
}

TEST_F(SoundClient, HandleLimitAndHandlesThatAreNeverReused) {
    for (int i = 1; i <= 32; ++i) ASSERT_EQ(ds->OpenWave(kShort.c_str(), 0), H(i));
    EXPECT_EQ(ds->OpenWave(kShort.c_str(), 0), nullptr);
    EXPECT_EQ(ds->GetLastError(), 0x31FFFFFEu);
    EXPECT_EQ(ds->CloseWave(H(5)), 1);           // a stopped voice is released at once...
    EXPECT_EQ(ds->GetVolume(H(5), nullptr), 1);  // ...and its handle stays until the next cycle
    Cycle();
    EXPECT_EQ(ds->GetVolume(H(5), nullptr), 0);
    EXPECT_EQ(ds->GetLastError(), 0xF1FFFFFFu);
    EXPECT_EQ(ds->OpenWave(kShort.c_str(), 0), H(33));
    EXPECT_EQ(ds->CopyWave(H(6)), H(34));    // copies are not held to the limit, but
    EXPECT_EQ(ds->CopyWave(H(5)), nullptr);  // a closed handle cannot be copied
    EXPECT_EQ(ds->GetLastError(), 0x31FFFFFEu);
}

TEST_F(SoundClient, UnknownHandlesFailEveryOperation) {
    void* h = ds->OpenWave(kShort.c_str(), 0);
    ASSERT_EQ(h, H(1));
    LONG volume = 0;
    DWORD hz = 0;
    DS3DBUFFER b{};
    b.dwSize = sizeof b;
    const struct {
        const char* what;
        std::function<int(void*)> call;
    } calls[] = {
        {"PlayWave", [&](void* x) { return ds->PlayWave(x, 0, 0); }},
        {"PauseWave", [&](void* x) { return ds->PauseWave(x); }},
        {"StopWave", [&](void* x) { return ds->StopWave(x); }},
        {"CloseWave", [&](void* x) { return ds->CloseWave(x); }},
        {"SetFadeOut", [&](void* x) { return ds->SetFadeOut(x, 10); }},
        {"GetVolume", [&](void* x) { return ds->GetVolume(x, &volume); }},
        {"SetVolume", [&](void* x) { return ds->SetVolume(x, 0, 0, 0); }},
        {"GetFrequency", [&](void* x) { return ds->GetFrequency(x, &hz); }},
        {"SetFrequency", [&](void* x) { return ds->SetFrequency(x, 22050); }},
        {"GetBufferParams", [&](void* x) { return ds->GetBufferParams(x, &b); }},
        {"SetBufferParams", [&](void* x) { return ds->SetBufferParams(x, &b, 0); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        for (void* bad : {H(0), H(2), H(-1)}) {
            EXPECT_EQ(c.call(bad), 0);
            EXPECT_EQ(ds->GetLastError(), 0xF1FFFFFFu);
        }
    }
    EXPECT_EQ(ds->CopyWave(H(2)), nullptr);
    EXPECT_EQ(ds->GetLastError(), 0x31FFFFFEu);
    ds->SetLastError(0x77);
    EXPECT_EQ(ds->IsPlaying(H(2)), 0);
    EXPECT_EQ(ds->IsInEffect(H(2)), 0);
    EXPECT_EQ(ds->GetLastError(), 0x77u);  // IsPlaying leaves it alone
}

TEST_F(SoundClient, FileErrorsLeaveNoHandle) {
    const struct {
        const char* name;
        DWORD code;
    } cases[] = {{"no-such.wav", 0x410A0101},
                 {"dat\\zudat002.pak+no-such.ogg", 0x410A0101},
                 {"music.wav.bak", 0xF1FFFFFF},
                 {"dat\\zudat002.pak.lst", 0xF1FFFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ds->OpenWave(c.name, 0), nullptr);
        EXPECT_EQ(ds->GetLastError(), c.code);
    }
    EXPECT_EQ(ds->OpenWave(kShort.c_str(), 0), H(1));  // failures used no handle number
}

TEST(SoundClientWithoutInit, OperationsThatNeedTheDeviceFail) {
    ASSERT_EQ(::chdir(VR_BIN_DIR), 0);
    CDS ds;
    DS3DLISTENER l{};
    l.dwSize = sizeof l;
    EXPECT_EQ(ds.GetListenerParams(&l), 0);
    EXPECT_EQ(ds.GetLastError(), 0xF1FFFFFCu);
    EXPECT_EQ(ds.SetListenerParams(&l, 0), 0);
    EXPECT_EQ(ds.CommitDeferredSettings(), 0);
    EXPECT_EQ(ds.GetDefaultFrequency(), 0u);
    EXPECT_EQ(ds.OpenWave("dat\\zudat002.pak+se_pcm.wav", 0), nullptr);
    EXPECT_EQ(ds.GetLastError(), 0xF1FFFFFCu);
}

TEST(SoundClientWithoutDevice, InitGoesOnSilentWhenTheOutputCannotOpen) {
    ASSERT_EQ(::setenv("SDL_AUDIODRIVER", "no-such-driver", 1), 0);
    kivo::SelectSoundOutput(kivo::SoundOutputKind::Sdl);
    ::testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CDS ds;
        EXPECT_NE(ds.Init(nullptr, 22050, 4), 0);
        EXPECT_EQ(ds.GetDefaultFrequency(), 22050u);
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    kivo::SelectSoundOutput(kivo::SoundOutputKind::Loopback);
    ::unsetenv("SDL_AUDIODRIVER");
    // Said once, however often a device is made.
    const std::string line = "音を出さずに続けます";
    const size_t first = said.find(line);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find(line, first + 1), std::string::npos) << said;
}

// A voice count whose handle table cannot exist fails Init with the handle error, before any
// device or streaming thread is made; the client stays usable for a sound Init afterwards.
TEST(SoundClientHugeVoiceCount, InitFailsAndLeavesNoThread) {
    ASSERT_EQ(::chdir(VR_BIN_DIR), 0);
    kivo::SelectSoundOutput(kivo::SoundOutputKind::Loopback);
    SonavelSetStepMode(1);
    for (const DWORD voices : {0x40000000u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(voices);
        CDS ds;
        EXPECT_EQ(ds.Init(nullptr, 22050, voices), 0);
        EXPECT_EQ(ds.GetLastError(), 0x31FFFFFEu);
        EXPECT_EQ(SonavelRunCycle(), 0);  // no streaming thread runs
        EXPECT_EQ(ds.GetDefaultFrequency(), 0u);
        EXPECT_EQ(ds.Init(nullptr, 22050, 4), 1) << std::hex << ds.GetLastError();
        EXPECT_EQ(SonavelRunCycle(), 1);
    }
}

}  // namespace
