// A sound output that writes every call that changes something into a journal, in order, and
// keeps which waves play, so that the manager's tests can check what it asked and when.
// Waves are numbered 1, 2, 3 ... in the order they are opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/battle/sound/BattleSoundOutput.h"

namespace kivo::game::test {

// Overrides that change something write one journal line each; IsPlaying and GetFrequency answer
// from the stored state and log nothing, so polling never disturbs an expected journal. Handles
// are plain numbers cast to pointers and must not be dereferenced.
class RecordingSoundOutput : public BattleSoundOutput {
  public:
    static void* Wave(uintptr_t n) { return reinterpret_cast<void*>(n); }
    static uintptr_t Number(void* wave) { return reinterpret_cast<uintptr_t>(wave); }

    void* OpenWave(const char* file, uint32_t mode) override {
        // Logged before the failure check: a refused file still leaves its Open line but uses up
        // no number, so the next file that opens takes it.
        Log("Open " + std::string(file) + " " + std::to_string(mode));
        if (failing.count(file) != 0) return nullptr;
        // Counting starts at 1 because wave 0 would be the null pointer that reports a failed
        // open.
        void* w = Wave(++opened);
        // baseHz is read only here, so a test must fill it before the wave opens. The count test
        // keeps the lookup from inserting a 0 Hz entry.
        frequency[Number(w)] = baseHz.count(file) != 0 ? baseHz[file] : 22050;
        return w;
    }
    int PlayWave(void* wave, uint32_t flags, uint32_t ms) override {
        Log("Play " + Id(wave) + " " + std::to_string(flags) + " " + std::to_string(ms));
        playing.insert(Number(wave));
        return 1;
    }
    int CloseWave(void* wave) override {
        Log("Close " + Id(wave));
        // Erasing a wave that is not playing does nothing. Its frequency entry stays, so
        // GetFrequency still answers after the close.
        playing.erase(Number(wave));
        return 1;
    }
    int IsPlaying(void* wave) override { return playing.count(Number(wave)) != 0 ? 1 : 0; }
    int SetFadeOut(void* wave, uint32_t ms) override {
        // A fade is only logged: the wave counts as playing until CloseWave or End removes it.
        Log("Fade " + Id(wave) + " " + std::to_string(ms));
        return 1;
    }
    int SetVolume(void* wave, int32_t volume, int mode, uint32_t ms) override {
        Log("Volume " + Id(wave) + " " + std::to_string(volume) + " " + std::to_string(mode) + " " +
            std::to_string(ms));
        return 1;
    }
    // Gives the frequency fixed at opening, whatever SetFrequency asked since, so a pitch worked
    // out from it does not build up. A wave that was never opened yields 0.
    int GetFrequency(void* wave, uint32_t* hz) override {
        *hz = frequency[Number(wave)];
        return 1;
    }
    int SetFrequency(void* wave, uint32_t hz) override {
        Log("Freq " + Id(wave) + " " + std::to_string(hz));
        return 1;
    }
    int SetBufferParams(void* wave, const DS3DBUFFER& p, uint32_t apply) override {
        char text[160];
        // %g drops trailing zeros, so 1.0f appears as 1 and expected lines must be written that
        // way.
        std::snprintf(text, sizeof text, "Buffer %s %u at %g,%g,%g cone %u/%u/%d dist %g-%g",
                      Id(wave).c_str(), apply, p.vPosition.x, p.vPosition.y, p.vPosition.z,
                      p.dwInsideConeAngle, p.dwOutsideConeAngle, p.lConeOutsideVolume,
                      p.flMinDistance, p.flMaxDistance);
        Log(text);
        return 1;
    }
    int SetListenerParams(const DS3DLISTENER& p, uint32_t apply) override {
        char text[120];
        std::snprintf(text, sizeof text, "Listener %u at %g,%g,%g factors %g/%g/%g", apply,
                      p.vPosition.x, p.vPosition.y, p.vPosition.z, p.flDistanceFactor,
                      p.flRolloffFactor, p.flDopplerFactor);
        Log(text);
        return 1;
    }
    int CommitDeferredSettings() override {
        Log("Commit");
        return 1;
    }

    // The wave ended by itself (the library would post its notification).
    void End(uintptr_t wave) { playing.erase(wave); }
    // Journal lines that start with `prefix`.
    std::vector<std::string> Lines(const std::string& prefix) const {
        // A prefix matches within numbers too: "Play w1" also finds "Play w10 ...", while "Play w1
        // " with the space does not.
        std::vector<std::string> out;
        for (const auto& line : journal)
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }

    std::vector<std::string> journal;
    std::set<uintptr_t> playing;
    std::set<std::string> failing;           // files that do not open
    std::map<std::string, uint32_t> baseHz;  // a file's own frequency (22050 otherwise)
    uintptr_t opened = 0;

  private:
    static std::string Id(void* wave) {
        std::string id = "w";
        id += std::to_string(Number(wave));
        return id;
    }
    void Log(const std::string& line) { journal.push_back(line); }
    std::map<uintptr_t, uint32_t> frequency;
};

}  // namespace kivo::game::test
