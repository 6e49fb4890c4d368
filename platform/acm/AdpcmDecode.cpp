/*
 * Decodes one self-contained ADPCM block at a time into interleaved 16-bit samples. Both decoders
 * take their starting state from per-channel headers in the block, so no state passes from one
 * call to the next and blocks can be decoded in any order. The MS decoder steps through the
 * channels sample by sample and leaves the arithmetic to MsNibble, while the IMA decoder finishes
 * one channel before the next. On a false return, out may already hold part of the samples.
 */
#include "platform/acm/AdpcmDecode.h"

#include <algorithm>

namespace acm {

namespace {

// Step factors in 1/256, indexed by the raw nibble: 230 shrinks the step by about a tenth, 768
// triples it. Entries 8 to 15 belong to the negative codes -8 to -1.
constexpr int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                              768, 614, 512, 409, 307, 230, 230, 230};

constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndexStep[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

int16_t Le16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

struct MsChannel {
    int c0, c1, delta;
};

int16_t MsNibble(int nibble, MsChannel& s, int sample1, int sample2) {
    // This sample is scaled by the step from before the update; the adapted one serves the
    // channel's next nibble.
    const int64_t step = s.delta;
    // A damaged block can drive the step up without end; no real stream comes near the cap.
    s.delta = static_cast<int>(std::clamp<int64_t>((kMsAdapt[nibble] * step) >> 8, 16, 1 << 22));
    const int64_t predicted = (int64_t{sample1} * s.c0 + int64_t{sample2} * s.c1) >> 8;
    // Sign-extends four bits: 0xF gives 15 - 16 = -1, and 7 stays 7.
    const int64_t signedNibble = nibble - ((nibble & 0x8) << 1);
    return static_cast<int16_t>(
        std::clamp<int64_t>(signedNibble * step + predicted, -32768, 32767));
}

}  // namespace

bool DecodeMsAdpcmBlock(const uint8_t* block, uint32_t blockBytes, int channels,
                        const int16_t* coefficients, int coefficientCount, int16_t* out,
                        uint32_t frames) {
    const uint32_t header = 7u * static_cast<uint32_t>(channels);
    // The header alone yields two frames, so a smaller request is refused before both are written.
    if (blockBytes < header || frames < 2) return false;
    MsChannel state[8];
    const uint8_t* p = block;
    for (int ch = 0; ch < channels; ++ch) {
        const int predictor = *p++;
        if (predictor >= coefficientCount) return false;
        state[ch].c0 = coefficients[2 * predictor];
        state[ch].c1 = coefficients[2 * predictor + 1];
    }
    for (int ch = 0; ch < channels; ++ch, p += 2) state[ch].delta = Le16(p);
    // The header holds the second frame first, then the first.
    for (int ch = 0; ch < channels; ++ch, p += 2) out[channels + ch] = Le16(p);
    for (int ch = 0; ch < channels; ++ch, p += 2) out[ch] = Le16(p);
    const uint32_t total = frames * static_cast<uint32_t>(channels);
    const uint8_t* end = block + blockBytes;
    int ch = 0;
    for (uint32_t i = 2u * static_cast<uint32_t>(channels); i < total; ++i) {
        const uint32_t nibbleIndex = i - 2u * static_cast<uint32_t>(channels);
        const uint8_t* byte = p + nibbleIndex / 2;
        if (byte >= end) return false;
        const int nibble = (nibbleIndex & 1) ? (*byte & 0xF) : (*byte >> 4);
        // Prediction reads back the clamped output of the same channel, one and two frames
        // earlier.
        out[i] = MsNibble(nibble, state[ch], out[i - channels], out[i - 2 * channels]);
        ch = ch + 1 == channels ? 0 : ch + 1;
    }
    return true;
}

bool DecodeImaAdpcmBlock(const uint8_t* block, uint32_t blockBytes, int channels, int16_t* out,
                         uint32_t frames) {
    const uint32_t header = 4u * static_cast<uint32_t>(channels);
    if (blockBytes < header || frames < 1) return false;
    for (int ch = 0; ch < channels; ++ch) {
        const uint8_t* h = block + 4 * ch;
        int value = Le16(h);
        // An index past the table restarts at the smallest step instead of failing the block.
        int index = h[2] > 88 ? 0 : h[2];
        out[ch] = static_cast<int16_t>(value);
        // After the headers, each channel has 4-byte words of 8 samples in turn, low nibble
        // first.
        for (uint32_t i = 1; i < frames; ++i) {
            const uint32_t n = i - 1;
            const uint32_t word = n / 8;
            // For stereo, channel 1, frame 10: n is 9 and word is 1, so at = 8 + (1 * 2 + 1) * 4 +
            // 0 = 20, and odd n takes the high nibble.
            const uint32_t at =
                header + (word * static_cast<uint32_t>(channels) + uint32_t(ch)) * 4 + (n % 8) / 2;
            if (at >= blockBytes) return false;
            const int nibble = (n & 1) ? (block[at] >> 4) : (block[at] & 0xF);
            int step = kImaSteps[index];
            index = std::clamp(index + kImaIndexStep[nibble & 7], 0, 88);
            // Each halving truncates, so one multiplication would not match: step 7 with nibble 5
            // gives 7 + 1 + 0 = 8, whereas 11 * 7 / 8 gives 9.
            int diff = 0;
            if (nibble & 4) diff += step;
            step >>= 1;
            if (nibble & 2) diff += step;
            step >>= 1;
            if (nibble & 1) diff += step;
            step >>= 1;
            diff += step;
            value = (nibble & 8) ? std::max(value - diff, -32768) : std::min(value + diff, 32767);
            out[i * static_cast<uint32_t>(channels) + uint32_t(ch)] = static_cast<int16_t>(value);
        }
    }
    return true;
}

}  // namespace acm
