// The keystream that scrambles the head of ".pak" movie files, shared by the movie player and the
// packing tool so that both make the same change.
//
// The first min(size, 65536) bytes are taken as little-endian 32-bit words; word i is XORed with
// chain value i + 1. The chain starts with the first output of a 32-bit Mersenne Twister seeded
// with the linear congruential successor of the file's identifier (MakeFileID of its path); each
// further value is the linear congruential successor of the previous one when that is odd, else
// the generator's next output. A trailing part word (a head shorter than a multiple of four
// bytes) is XORed with the low bytes of its chain value. XOR makes scrambling and un-scrambling
// the same operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace movie {

// The linear congruential step of the keystream (multiplier and increment of our own choice).
constexpr uint32_t kKeystreamMultiplier = 0x41C64E6Du;
constexpr uint32_t kKeystreamIncrement = 0x3039u;
// Only the head of the file is scrambled.
constexpr std::size_t kScrambledHeadBytes = 65536;

constexpr uint32_t KeystreamStep(uint32_t value) {
    return value * kKeystreamMultiplier + kKeystreamIncrement;
}

// XORs the first min(size, 65536) bytes of head with the keystream of fileId.
inline void ApplyMovieKeystream(uint32_t fileId, unsigned char* head, std::size_t size) {
    if (size > kScrambledHeadBytes) size = kScrambledHeadBytes;
    std::mt19937 generator(KeystreamStep(fileId));
    uint32_t chain = static_cast<uint32_t>(generator());
    for (std::size_t at = 0; at < size; at += 4) {
        for (std::size_t b = 0; b < 4 && at + b < size; ++b)
            head[at + b] ^= static_cast<unsigned char>(chain >> (8 * b));
        chain = (chain & 1u) ? KeystreamStep(chain) : static_cast<uint32_t>(generator());
    }
}

}  // namespace movie
