/*
 * Converts float samples to 16-bit PCM, with a plain path here and a dispatcher that picks the
 * widest instruction set the active CPU flags allow.
 */
#include "Library/encoders/FloatToPCM16.h"

#include "Library/base/CPUFeatures.h"

namespace pcm16::ref {

void ConvertFloatToPCM16(int16_t* dest, const float* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        // Clamping first keeps huge inputs inside RoundOff's range; the result is the same.
        const float x = source[i] > 1.0f ? 1.5f : (source[i] < -1.0f ? -1.5f : source[i]);
        const int32_t v = RoundOff(static_cast<long double>(x) * 32768.0L);
        // The positive limit is needed even for legal input: 1.0 scales to 32768 and is cut to
        // 32767, while -1.0 gives exactly -32768.
        dest[i] = static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
    }
}

}  // namespace pcm16::ref

void ConvertFloatToPCM16(int16_t* dest, const float* source, int32_t count) {
    if (count < 1) return;
    const uint8_t flags = ActiveCPUFlags();
    // SSE2 is tested first, since a processor with it normally reports SSE as well.
    if (flags & cpu::kSSE2) {
        pcm16::sse2::ConvertFloatToPCM16(dest, source, count);
    } else if (flags & cpu::kSSE) {
        pcm16::sse::ConvertFloatToPCM16(dest, source, count);
    } else {
        pcm16::ref::ConvertFloatToPCM16(dest, source, count);
    }
}
