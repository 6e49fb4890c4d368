// sound_bench [--play NAME]... [--voices N] [--seconds S] [--device loopback|sdl] [--out OUT.wav]
//             [--peer sox]
//
// Plays the named sounds (or N streaming demo sounds), each looping, for S seconds of mix through
// the sound library: on the loopback output one 8 ms streaming cycle after another with the manual
// clock (as fast as it goes), or on SDL2 audio in real time. --out writes the loopback mix as a
// 16-bit stereo WAVE file. --peer sox times sox mixing the same inputs, each first repeated and
// trimmed to S seconds (outside the timing) in its own format at the mix's rate and channels.
// The last line is "voices=N seconds=S cpu_ms=C peer_ms=P" (processor time of this process and
// of sox; P is 0 without a peer).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/TimeCounter.h"
#include "engine/sound/CDS.h"
#include "engine/sound/SoundTesting.h"
#include "platform/dsound/SoundOutput.h"
#include "platform/win32/GameTime.h"

extern char** environ;

namespace {

constexpr DWORD kRate = 44100;
constexpr uint32_t kCycleMs = 8;

struct Options {
    std::vector<std::string> play;
    int voices = 0;
    double seconds = 10.0;
    bool sdl = false;
    std::string out;
    bool peerSox = false;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: sound_bench [--play NAME]... [--voices N] [--seconds S] "
                 "[--device loopback|sdl] [--out OUT.wav] [--peer sox]\n");
    return 2;
}

std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.find_last_of('/') + 1);
}

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// Runs a program without a shell; its processor time in ms through `cpuMs`. False when it fails.
bool Spawn(const std::vector<std::string>& args, double* cpuMs = nullptr) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    if (cpuMs)
        *cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void PutLe(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
}

bool WriteWave(const std::string& path, const std::vector<int16_t>& stereo) {
    const uint32_t data = static_cast<uint32_t>(stereo.size() * 2);
    std::string h = "RIFF";
    PutLe(h, 36 + data, 4);
    h += "WAVEfmt ";
    PutLe(h, 16, 4);
    PutLe(h, 1, 2), PutLe(h, 2, 2), PutLe(h, kRate, 4), PutLe(h, kRate * 4, 4), PutLe(h, 4, 2),
        PutLe(h, 16, 2);
    h += "data";
    PutLe(h, data, 4);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    std::string body;
    for (const int16_t s : stereo) PutLe(body, static_cast<uint16_t>(s), 2);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    return static_cast<bool>(out);
}

// The file a name stands for, for the peer: loose files as they are, archive members through
// the demo's generated sounds.
std::string PeerInput(const std::string& name, const std::string& folder) {
    const size_t plus = name.find('+');
    if (plus == std::string::npos) return name;
    return folder + "../demo/sounds/" + name.substr(plus + 1);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--play" && (v = value())) {
            o.play.push_back(v);
        } else if (a == "--voices" && (v = value())) {
            o.voices = std::atoi(v);
        } else if (a == "--seconds" && (v = value())) {
            o.seconds = std::atof(v);
        } else if (a == "--device" && (v = value())) {
            if (std::strcmp(v, "sdl") == 0)
                o.sdl = true;
            else if (std::strcmp(v, "loopback") != 0)
                return Usage();
        } else if (a == "--out" && (v = value())) {
            o.out = v;
        } else if (a == "--peer" && (v = value())) {
            if (std::strcmp(v, "sox") != 0) return Usage();
            o.peerSox = true;
        } else {
            return Usage();
        }
    }
    if (o.seconds <= 0 || o.voices < 0 || o.voices > 1000 || (!o.out.empty() && o.sdl))
        return Usage();
    const std::string folder = ProgramFolder();
    if (o.play.empty()) {
        if (o.voices == 0) o.voices = 32;
        // The demo's two streamed sounds, in turn.
        const char* demo[] = {"long_pcm.wav", "bgm_loop.ogg"};
        for (int i = 0; i < o.voices; ++i)
            o.play.push_back(folder + "dat/zudat002.pak+" + demo[i % 2]);
    }
    const int voices = static_cast<int>(o.play.size());

    kivo::SelectSoundOutput(o.sdl ? kivo::SoundOutputKind::Sdl : kivo::SoundOutputKind::Loopback);
    if (!o.sdl) {
        kivo::InstallManualClock(1000);
        CTimeCounter::SetDefaultTimerType(CTIMECOUNTER_MILLISECOND);
        SonavelSetStepMode(1);
    }
    std::vector<int16_t> mix;
    double cpuMs = 0;
    {
        CDS ds;
        if (!ds.Init(nullptr, kRate, static_cast<DWORD>(voices))) {
            std::fprintf(stderr, "sound_bench: no sound device (error 0x%08X)\n",
                         ds.GetLastError());
            return 1;
        }
        std::vector<void*> handles;
        for (const auto& name : o.play) {
            void* h = ds.OpenWave(name.c_str(), 0);
            if (!h) {
                std::fprintf(stderr, "sound_bench: cannot open %s (error 0x%08X)\n", name.c_str(),
                             ds.GetLastError());
                return 1;
            }
            handles.push_back(h);
        }
        const double cpu0 = CpuMs();
        for (void* h : handles) ds.PlayWave(h, 0x01, 0);
        const auto cycles = static_cast<uint64_t>(std::ceil(o.seconds * 1000.0 / kCycleMs));
        if (o.sdl) {
            std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
        } else {
            const uint32_t frames = kRate * kCycleMs / 1000;
            mix.resize(cycles * frames * 2);
            for (uint64_t c = 0; c < cycles; ++c) {
                kivo::AdvanceManualClock(kCycleMs);
                kivo::PullLoopback(mix.data() + c * frames * 2, frames);
                SonavelRunCycle();
            }
        }
        cpuMs = CpuMs() - cpu0;
    }
    if (!o.out.empty()) {
        mix.resize(static_cast<size_t>(o.seconds * kRate) * 2);
        if (!WriteWave(o.out, mix)) {
            std::fprintf(stderr, "sound_bench: cannot write %s\n", o.out.c_str());
            return 1;
        }
    }

    double peerMs = 0;
    if (o.peerSox) {
        // Inputs repeated and trimmed to S seconds in their own formats, outside the timing.
        const std::string scratch = "/tmp/sound_bench-" + std::to_string(::getpid()) + "-";
        std::vector<std::string> mixArgs = {"sox", "-m"};
        std::vector<std::string> made;
        for (size_t i = 0; i < o.play.size(); ++i) {
            const std::string in = PeerInput(o.play[i], folder);
            const std::string ext = in.substr(in.find_last_of('.'));
            const std::string prepared = scratch + std::to_string(i) + ext;
            const std::string seconds = std::to_string(o.seconds);
            if (!Spawn({"sox", "-D", in, "-r", std::to_string(kRate), "-c", "2", prepared, "repeat",
                        std::to_string(static_cast<int>(std::ceil(o.seconds))), "trim", "0",
                        seconds})) {
                std::fprintf(stderr, "sound_bench: sox cannot prepare %s\n", in.c_str());
                return 1;
            }
            made.push_back(prepared);
            mixArgs.insert(mixArgs.end(), {"-v", "1", prepared});
        }
        mixArgs.insert(mixArgs.end(), {"-D", "-t", "s16", "/dev/null"});
        const bool ok = Spawn(mixArgs, &peerMs);
        for (const auto& f : made) ::unlink(f.c_str());
        if (!ok) {
            std::fprintf(stderr, "sound_bench: sox -m failed\n");
            return 1;
        }
    }
    std::printf("voices=%d seconds=%g cpu_ms=%.0f peer_ms=%.0f\n", voices, o.seconds, cpuMs,
                peerMs);
    return 0;
}
