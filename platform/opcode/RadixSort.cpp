// Four byte passes over the keys in rank order; passes whose byte is the same for every key are
// skipped, and a rank order already ascending is left untouched before any pass runs.
#include "platform/opcode/RadixSort.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace IceCore {
namespace {

// Numeric float order as unsigned order: negative values have every bit flipped, positive ones
// only the sign. -0.0 is folded into +0.0 first so the two compare equal.
inline uint32_t OrderedFloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    if (bits == 0x80000000u) bits = 0;
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

}  // namespace

RadixSort::~RadixSort() {
    std::free(ranks_);
    std::free(ranks2_);
    std::free(floatBits_);
}

uint32_t RadixSort::GetUsedRam() const { return capacity_ * 3u * sizeof(uint32_t); }

void RadixSort::Reserve(uint32_t count) {
    if (count <= capacity_) return;
    // Grown arrays keep their ranks: the same count never reaches here, so the previous order is
    // only needed when it is going to be replaced by the identity anyway.
    uint32_t* a = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * count));
    uint32_t* b = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * count));
    uint32_t* c = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * count));
    if (!a || !b || !c) {
        std::free(a);
        std::free(b);
        std::free(c);
        throw std::bad_alloc();
    }
    std::free(ranks_);
    std::free(ranks2_);
    std::free(floatBits_);
    ranks_ = a;
    ranks2_ = b;
    floatBits_ = c;
    capacity_ = count;
    ranksValid_ = false;
}

RadixSort& RadixSort::Sort(const uint32_t* keys, uint32_t count) {
    if (count == 0 || !keys) return *this;
    Reserve(count);
    SortBits(keys, count);
    return *this;
}

RadixSort& RadixSort::Sort(const float* keys, uint32_t count) {
    if (count == 0 || !keys) return *this;
    Reserve(count);
    for (uint32_t i = 0; i < count; ++i) floatBits_[i] = OrderedFloatBits(keys[i]);
    SortBits(floatBits_, count);
    return *this;
}

void RadixSort::SortBits(const uint32_t* bits, uint32_t count) {
    if (!ranksValid_ || count != currentCount_) {
        for (uint32_t i = 0; i < count; ++i) ranks_[i] = i;
        currentCount_ = count;
        ranksValid_ = true;
    }

    // Rule 2, and the common frame-to-frame case: nothing to do.
    bool ascending = true;
    for (uint32_t i = 1; i < count && ascending; ++i)
        ascending = bits[ranks_[i - 1]] <= bits[ranks_[i]];
    if (ascending) return;

    uint32_t histogram[4][256] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = bits[i];
        ++histogram[0][k & 0xFF];
        ++histogram[1][(k >> 8) & 0xFF];
        ++histogram[2][(k >> 16) & 0xFF];
        ++histogram[3][k >> 24];
    }
    for (int pass = 0; pass < 4; ++pass) {
        const uint32_t* h = histogram[pass];
        const int shift = pass * 8;
        // A byte shared by every key would only copy the ranks.
        if (h[(bits[0] >> shift) & 0xFF] == count) continue;
        uint32_t offset[256];
        uint32_t sum = 0;
        for (int b = 0; b < 256; ++b) {
            offset[b] = sum;
            sum += h[b];
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t r = ranks_[i];
            ranks2_[offset[(bits[r] >> shift) & 0xFF]++] = r;
        }
        uint32_t* t = ranks_;
        ranks_ = ranks2_;
        ranks2_ = t;
    }
}

}  // namespace IceCore
