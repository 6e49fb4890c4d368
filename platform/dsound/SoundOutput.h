// Where the mixer's output goes, and what tests and benchmarks do with it.
#pragma once

#include <cstdint>

namespace kivo {

enum class SoundOutputKind {
    Sdl,       // SDL2 audio (its driver as SDL_AUDIODRIVER says); the default
    Loopback,  // nothing plays; PullLoopback mixes on demand
};

// For devices created afterwards.
void SelectSoundOutput(SoundOutputKind kind);
SoundOutputKind SelectedSoundOutput();

// Mixes the next `frames` frames (16-bit stereo, interleaved) of the loopback device made last
// and moves the play cursors of its buffers by that much. Returns the frames written: 0 when no
// loopback device exists (out is then left alone).
uint32_t PullLoopback(int16_t* out, uint32_t frames);
// The mix rate of the loopback device made last, 0 without one.
uint32_t LoopbackRate();
// Marks every secondary buffer of every device lost, as when another program took the device.
void LoseSoundBuffers();
// Attempts of the mixer's SDL2 output to pull, for tests that wait for it (0 with no SDL device).
uint64_t SdlOutputCallbacks();

}  // namespace kivo
