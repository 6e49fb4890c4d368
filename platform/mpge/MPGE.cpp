// The outside MPEG audio encoder library over libmp3lame: MPEG-1 layer III at constant bit rate.
//
// Settings the caller makes map to libmp3lame's of the same meaning (input, output, channel mode,
// kbit/s, input and output rate, emphasis); any other setting number is accepted and ignored, as
// the interface allows. processFrame pulls exactly one frame of PCM through the read routine and
// writes whatever coded bytes libmp3lame releases (it holds back about one frame of look-ahead,
// which closeCoder flushes).
#include "platform/mpge/MPGE.h"

#include <lame/lame.h>

#include <cstring>
#include <vector>

// Runs a single process-wide libmp3lame coder behind C entries that all work on `g_coder`.
// Settings are only stored while the coder is closed; MPGE_detectConfigure judges them together,
// builds the lame handle, sizes the two buffers and marks the coder open. Each MPGE_processFrame
// call then moves one frame from the read routine through `pcm`, lame and `coded` to the write
// routine. MPGE_closeCoder writes what lame still holds and frees the handle, while the settings
// stay in place until MPGE_initializeWork resets them.
#define VR_MPGE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Counted per channel. The buffer sizes, the answer of MPGE_getConfigure and the check against
// lame's own frame size all rest on this value, so they must change together.
constexpr int32_t kFrameSamples = 1152;  // MPEG-1 layer III

struct Coder {
    lame_global_flags* lame = nullptr;
    TMPGEInputDescription input{};
    TMPGEWriteProc write = nullptr;
    uintptr_t mode = kMPGEModeStereo;
    int32_t kbps = 128;
    int32_t inRate = 44100;
    int32_t outRate = 44100;
    int32_t emphasis = 0;
    // Set only once MPGE_detectConfigure has accepted the settings; while true it locks
    // MPGE_setConfigure and lets MPGE_processFrame and MPGE_closeCoder work.
    bool open = false;
    std::vector<int16_t> pcm;
    std::vector<unsigned char> coded;

    // Drops the handle but keeps settings, routines and buffers, which MPGE_detectConfigure relies
    // on when it calls this just before building a new handle. Nulling the pointer makes a second
    // call harmless.
    void Close() {
        if (lame != nullptr) lame_close(lame);
        lame = nullptr;
        open = false;
    }
    ~Coder() { Close(); }

    // Hands the coded bytes to the caller's write routine.
    int32_t Write(int bytes) {
        // lame's encode calls return a negative number on error and 0 when no bytes are ready yet.
        // Zero is therefore success, and the write routine is not called for it.
        if (bytes < 0) return kMPGEInternalError;
        if (bytes == 0) return kMPGENoError;
        if (write == nullptr) return kMPGEInternalError;
        return write(coded.data(), bytes) == kMPGERoutineOk ? kMPGENoError : kMPGEInternalError;
    }
};

Coder g_coder;

}  // namespace

VR_MPGE_EXPORT int32_t MPGE_initializeWork() {
    // Must come before the assignment, which overwrites the handle pointer without closing it. The
    // temporary holds a null handle, so its destructor frees nothing.
    g_coder.Close();
    g_coder = Coder{};
    return kMPGENoError;
}

VR_MPGE_EXPORT int32_t MPGE_setConfigure(uint32_t mode, uintptr_t param1, uintptr_t param2) {
    if (g_coder.open) return kMPGEInternalError;  // settings are made before the coder opens
    switch (mode) {
        case kMPGEConfigInput:
            if (param1 != kMPGEInputUserFunction || param2 == 0) return kMPGEInternalError;
            // Copied by value, so the caller's record need not outlive this call.
            g_coder.input = *reinterpret_cast<const TMPGEInputDescription*>(param2);
            return kMPGENoError;
        case kMPGEConfigOutput:
            if (param1 != kMPGEOutputUserFunction || param2 == 0) return kMPGEInternalError;
            g_coder.write = reinterpret_cast<TMPGEWriteProc>(param2);
            return kMPGENoError;
        case kMPGEConfigChannelMode:
            if (param1 != kMPGEModeMono && param1 != kMPGEModeStereo &&
                param1 != kMPGEModeJointStereo && param1 != kMPGEModeDualChannel) {
                return kMPGEInternalError;
            }
            g_coder.mode = param1;
            return kMPGENoError;
        case kMPGEConfigBitRate:
            // Bit rate and sample rates are stored unchecked; MPGE_detectConfigure finds out
            // whether lame takes them.
            g_coder.kbps = static_cast<int32_t>(param1);
            return kMPGENoError;
        case kMPGEConfigInputRate:
            g_coder.inRate = static_cast<int32_t>(param1);
            return kMPGENoError;
        case kMPGEConfigOutputRate:
            g_coder.outRate = static_cast<int32_t>(param1);
            return kMPGENoError;
        case kMPGEConfigEmphasis:
            // 2 is the reserved emphasis code of MPEG audio, so it is refused here.
            if (param1 != 0 && param1 != 1 && param1 != 3) return kMPGEInternalError;
            g_coder.emphasis = static_cast<int32_t>(param1);
            return kMPGENoError;
        default:
            return kMPGENoError;
    }
}

VR_MPGE_EXPORT int32_t MPGE_getConfigure(uint32_t mode, void* result) {
    if (result == nullptr) return kMPGEInternalError;
    // The answer is a constant, so it can be asked for before the coder opens. Other numbers fail
    // here, unlike in MPGE_setConfigure.
    if (mode == kMPGEConfigFrameSamples) {
        const int32_t samples = kFrameSamples;
        std::memcpy(result, &samples, sizeof samples);
        return kMPGENoError;
    }
    return kMPGEInternalError;
}

VR_MPGE_EXPORT int32_t MPGE_detectConfigure() {
    Coder& c = g_coder;
    const int32_t channels = c.input.Channels;
    // The last test ties channel count to mode: one channel needs mono, two need any other mode.
    // Two channels with kMPGEModeMono give false != true and are refused.
    if (c.input.ReadProc == nullptr || c.write == nullptr || c.input.BitsPerSample != 16 ||
        channels < 1 || channels > 2 || (channels == 1) != (c.mode == kMPGEModeMono)) {
        return kMPGEInternalError;
    }
    // Frees the handle of an earlier successful call, so calling this again while open does not
    // leak it.
    c.Close();
    c.lame = lame_init();
    if (c.lame == nullptr) return kMPGEInternalError;
    MPEG_mode lameMode = STEREO;
    switch (c.mode) {
        case kMPGEModeMono: lameMode = MONO; break;
        case kMPGEModeJointStereo: lameMode = JOINT_STEREO; break;
        case kMPGEModeDualChannel: lameMode = DUAL_CHANNEL; break;
        default: lameMode = STEREO; break;
    }
    // The setters return 0 on success and the chain stops at the first refusal. lame_init_params
    // has to stay last, because it works out the encoder's state from the values set before it.
    const bool ok = lame_set_num_channels(c.lame, channels) == 0 &&
                    lame_set_in_samplerate(c.lame, c.inRate) == 0 &&
                    lame_set_out_samplerate(c.lame, c.outRate) == 0 &&
                    lame_set_mode(c.lame, lameMode) == 0 &&
                    lame_set_VBR(c.lame, vbr_off) == 0 && lame_set_brate(c.lame, c.kbps) == 0 &&
                    lame_set_emphasis(c.lame, c.emphasis) == 0 &&
                    // A constant-rate stream of plain frames: no VBR header frame at its start.
                    lame_set_bWriteVbrTag(c.lame, 0) == 0 && lame_init_params(c.lame) == 0;
    // The coder must make exactly the stream asked for, not a nearby one.
    if (!ok || lame_get_out_samplerate(c.lame) != c.outRate || lame_get_brate(c.lame) != c.kbps ||
        lame_get_version(c.lame) != 1 || lame_get_framesize(c.lame) != kFrameSamples) {
        c.Close();
        return kMPGEInternalError;
    }
    c.pcm.assign(static_cast<size_t>(kFrameSamples) * channels, 0);
    // The worst case lame gives for one encode call, 1.25 bytes a sample plus 7200: 1152 * 5 / 4 +
    // 7200 = 8640 bytes. The 7200 also covers the flush in MPGE_closeCoder.
    c.coded.assign(static_cast<size_t>(kFrameSamples) * 5 / 4 + 7200, 0);
    c.open = true;
    return kMPGENoError;
}

VR_MPGE_EXPORT int32_t MPGE_processFrame() {
    Coder& c = g_coder;
    if (!c.open) return kMPGEInternalError;
    // One full frame in bytes: 1152 * 2 channels * 2 bytes = 4608 for stereo, 2304 for mono.
    const int32_t bytes = static_cast<int32_t>(c.pcm.size() * sizeof(int16_t));
    const int32_t read = c.input.ReadProc(c.pcm.data(), bytes);
    // The coder stays open at the end of input, so MPGE_closeCoder can still flush the held bytes.
    if (read == kMPGERoutineNoEncoder) return kMPGEEndOfInput;
    if (read != kMPGERoutineOk) return kMPGEInternalError;
    // The interleaved call expects two samples per sample frame, so mono uses the two-pointer call
    // with the same buffer on both sides. The count is per channel in both.
    const int n =
        c.input.Channels == 1
            ? lame_encode_buffer(c.lame, c.pcm.data(), c.pcm.data(), kFrameSamples,
                                 c.coded.data(), static_cast<int>(c.coded.size()))
            : lame_encode_buffer_interleaved(c.lame, c.pcm.data(), kFrameSamples, c.coded.data(),
                                             static_cast<int>(c.coded.size()));
    return c.Write(n);
}

VR_MPGE_EXPORT int32_t MPGE_closeCoder() {
    Coder& c = g_coder;
    if (!c.open) return kMPGENoError;
    const int n = lame_encode_flush(c.lame, c.coded.data(), static_cast<int>(c.coded.size()));
    // The result is kept until after Close, so the handle is freed even when the write routine
    // fails.
    const int32_t result = c.Write(n);
    c.Close();
    return result;
}

VR_MPGE_EXPORT int32_t MPGE_endCoder() {
    // Closes without flushing: bytes lame still holds are lost unless MPGE_closeCoder ran first.
    g_coder.Close();
    return kMPGENoError;
}

VR_MPGE_EXPORT int32_t MPGE_getUnitStates(uint32_t* states) {
    if (states == nullptr) return kMPGEInternalError;
    *states = 0;  // no processor-specific units
    return kMPGENoError;
}

VR_MPGE_EXPORT int32_t MPGE_getVersion(TMPGEVersion* version) {
    if (version == nullptr) return kMPGEInternalError;
    std::memset(version, 0, sizeof *version);
    version->Major = 1;
    version->Minor = 0;
    // Copies at most 63 characters; the zeroed record supplies the terminating NUL even when the
    // text is cut.
    std::strncpy(version->Text, get_lame_short_version(), sizeof version->Text - 1);
    return kMPGENoError;
}
