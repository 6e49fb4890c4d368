/*
 * Picks a decoder from a sound file's name, opens it and hands it to the caller.
 */
#include "engine/sound/decode/WaveDecoder.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "engine/sound/SoundCodes.h"
#include "engine/sound/decode/OggDecoder.h"
#include "engine/sound/decode/WaveFileDecoder.h"

namespace sonavel {

WaveDecoder* OpenWaveDecoder(const char* file, BOOL for3D, int* error) {
    *error = kErrUnknownHandle;
    const char* dot = file ? std::strrchr(file, '.') : nullptr;
    if (!dot) return nullptr;
    std::unique_ptr<WaveDecoder> decoder;
    if (strcasecmp(dot + 1, "wav") == 0) {
        decoder = std::make_unique<WaveFileDecoder>();
    } else if (strcasecmp(dot + 1, "ogg") == 0) {
        decoder = std::make_unique<OggDecoder>();
    } else {
        return nullptr;
    }
    *error = decoder->Open(file, for3D);
    // Ownership passes to the caller; a decoder whose Open failed is destroyed here by the
    // unique_ptr, and its code stays in *error.
    return *error == 0 ? decoder.release() : nullptr;
}

}  // namespace sonavel
