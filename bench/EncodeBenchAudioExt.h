// The layer III and AC-3 runs of encode_bench audio (EncodeBenchAudioExt.cpp).
#pragma once

// True when the arguments ask for layer III (--layer 3) or AC-3 (--ac3).
bool WantsAudioExt(int argc, char** argv);
// encode_bench audio IN.wav OUT.mp3 --layer 3 [--bitrate KBIT] [--mode ...] [--mpge-lib PATH]
// encode_bench audio IN.wav OUT.ac3 --ac3 [--bitrate KBIT] [--mode stereo|dual|mono]
// encodes 16-bit PCM at 32, 44.1 or 48 kHz: layer III through the outside MPEG audio encoder
// library (libVrMPGE.so beside the program unless PATH names another), AC-3 through the encoder
// factory and the AC-3 sound plug-in. Last line "frames=N seconds=S".
int AudioExtMode(int argc, char** argv);
