// Helpers of the sound tests: outside tools run without a shell, raw 16-bit samples, scratch
// files, and a fixture that drives the engine on the loopback output with the manual clock, one
// streaming cycle at a time.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/TimeCounter.h"
#include "engine/sound/CDS.h"
#include "engine/sound/SoundTesting.h"
#include "platform/dsound/SoundOutput.h"
#include "platform/win32/GameTime.h"
#include "platform/win32/WinUser.h"
#include "platform/win32/WindowBackend.h"

extern char** environ;

namespace soundtest {

inline std::string Scratch(const std::string& name) {
    return ::testing::TempDir() + "sonavel-" + std::to_string(::getpid()) + "-" + name;
}

// Runs a program found on PATH with its standard output into `stdoutFile` (when given); true when
// it exits with 0.
inline bool RunTool(const std::vector<std::string>& args, const std::string& stdoutFile = {},
                    const std::string& stderrFile = {}) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdoutFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!stderrFile.empty())
        posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<int16_t> ReadRaw(const std::string& path) {
    const std::string bytes = ReadText(path);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

// sox's own decoding of a file, as 16-bit samples without dither.
inline std::vector<int16_t> SoxSamples(const std::string& file) {
    const std::string out = Scratch("sox.raw");
    EXPECT_TRUE(RunTool({"sox", "-D", file, "-t", "s16", out}));
    auto samples = ReadRaw(out);
    ::unlink(out.c_str());
    return samples;
}

inline std::vector<int16_t> OggdecSamples(const std::string& file) {
    const std::string out = Scratch("oggdec.raw");
    EXPECT_TRUE(RunTool({"oggdec", "-Q", "-R", "-o", out, file}));
    auto samples = ReadRaw(out);
    ::unlink(out.c_str());
    return samples;
}

inline std::string DemoSound(const std::string& name) {
    return std::string(SONAVEL_DEMO_SOUNDS) + "/" + name;
}
inline std::string ArchiveMember(const std::string& name) { return "dat\\zudat002.pak+" + name; }
// A short sound of the archive: 1.5 s, 22050 Hz mono.
inline const std::string kShort = ArchiveMember("se_pcm.wav");

inline double Rms(const int16_t* s, size_t count, size_t stride) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < count; i += stride, ++n) sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

inline LRESULT QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// One engine per test on the loopback output, at `Rate()` Hz with 16 voices; Cycle moves the
// manual clock 8 ms, pulls 8 ms of mix and runs one streaming cycle.
class SoundEngineTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kCycleMs = 8;

    virtual DWORD Rate() const { return 22050; }

    void SetUp() override {
        ASSERT_EQ(::chdir(VR_BIN_DIR), 0);
        kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless);
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXA wc{sizeof wc, 0,       QuietProc,     0,      0, nullptr, nullptr, nullptr,
                           nullptr,   nullptr, "SonavelTest", nullptr};
            RegisterClassExA(&wc);
            registered = true;
        }
        window = CreateWindowExA(0, "SonavelTest", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        kivo::InstallManualClock(100000);
        CTimeCounter::SetDefaultTimerType(CTIMECOUNTER_MILLISECOND);
        kivo::SelectSoundOutput(kivo::SoundOutputKind::Loopback);
        SonavelSetStepMode(1);
        ds = std::make_unique<CDS>();
        ASSERT_EQ(ds->Init(window, Rate(), 16), 1) << std::hex << ds->GetLastError();
    }

    void TearDown() override {
        ds.reset();
        DestroyWindow(window);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        kivo::RemoveManualClock();
    }

    // One cycle: the clock moves, the output plays what the buffers hold, the thread services.
    void Cycle() {
        kivo::AdvanceManualClock(kCycleMs);
        const uint32_t frames = Rate() * kCycleMs / 1000;
        std::vector<int16_t> chunk(size_t{frames} * 2);
        ASSERT_EQ(kivo::PullLoopback(chunk.data(), frames), frames);
        mix.insert(mix.end(), chunk.begin(), chunk.end());
        ASSERT_EQ(SonavelRunCycle(), 1);
        Collect();
    }
    void RunMs(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += kCycleMs) Cycle();
    }
    // Messages the thread posted, with the mix frame at which each was seen.
    struct Posted {
        UINT message;
        WPARAM wParam;
        size_t frame;
    };
    void Collect() {
        MSG msg;
        while (PeekMessageA(&msg, window, 0x4853, 0x4855, PM_REMOVE))
            posted.push_back({msg.message, msg.wParam, mix.size() / 2});
    }
    int Count(UINT message) const {
        int n = 0;
        for (const auto& p : posted) n += p.message == message;
        return n;
    }

    HWND window = nullptr;
    std::unique_ptr<CDS> ds;
    std::vector<int16_t> mix;  // stereo, interleaved
    std::vector<Posted> posted;
};

inline void* H(int handle) { return reinterpret_cast<void*>(static_cast<intptr_t>(handle)); }

}  // namespace soundtest
