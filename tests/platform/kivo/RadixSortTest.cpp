/*
 * Checks the radix sorter against std::stable_sort, comparing the index order it returns rather
 * than moved keys. The helpers build the expected order from a starting order, which is queue
 * order for a new sorter and the previous ranks for one used again with the same count. That
 * carried-over order is the state the later tests are about: it makes chained sorts work, and a
 * different count or ResetRanks discards it.
 */
#include "platform/opcode/RadixSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Sorts indices by the keys they point at; equal keys keep their order from start. Passing
// Identity models a first sort, passing earlier ranks models a repeated one.
template <class Key>
std::vector<uint32_t> StableOrder(const std::vector<Key>& keys, std::vector<uint32_t> start) {
    std::stable_sort(start.begin(), start.end(),
                     [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    return start;
}

std::vector<uint32_t> Identity(std::size_t n) {
    std::vector<uint32_t> v(n);
    std::iota(v.begin(), v.end(), 0u);
    return v;
}

// Copies the ranks out, so a result kept from one sort can still be compared after the sorter has
// run again.
std::vector<uint32_t> Ranks(const IceCore::RadixSort& sorter, std::size_t n) {
    return std::vector<uint32_t>(sorter.GetRanks(), sorter.GetRanks() + n);
}

TEST(RadixSortTest, MatchesStableSortOnUnsignedKeys) {
    std::mt19937 rng(7);
    struct Case {
        const char* name;
        uint32_t count;
        uint32_t range;  // keys drawn from 0 .. range - 1 (0: the full range)
    };
    const Case cases[] = {{"one", 1, 0},           {"random", 1000, 0},  {"few distinct", 5000, 4},
                          {"all equal", 300, 1},   {"high bytes", 4096, 0}, {"two", 2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> keys(c.count);
        for (auto& k : keys) k = c.range ? rng() % c.range : rng();
        // A new sorter for each case, so no case starts from the ranks of the one before.
        IceCore::RadixSort sorter;
        sorter.Sort(keys.data(), c.count);
        EXPECT_EQ(Ranks(sorter, c.count), StableOrder(keys, Identity(c.count)));
    }
}

TEST(RadixSortTest, MatchesStableSortOnFloatKeys) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
    struct Case {
        const char* name;
        std::vector<float> keys;
    };
    std::vector<float> random(2000);
    for (auto& k : random) k = wide(rng);
    std::vector<float> coarse(2000);
    // Gives only nine values, -2.0 to 2.0 in steps of 0.5, so 2000 keys hold long runs of ties on
    // both sides of zero.
    for (auto& k : coarse) k = static_cast<float>(static_cast<int>(rng() % 9) - 4) * 0.5f;
    // The two zeros differ in their bits but compare equal, so they must tie: the signed zeros
    // case expects 5, 0, 1, 3, 4, 2. The tiny values around zero in the extremes must still sort
    // apart from it.
    const Case cases[] = {
        {"random signed", random},
        {"negative and repeated", coarse},
        {"signed zeros equal", {0.0f, -0.0f, 1.0f, -0.0f, 0.0f, -1.0f}},
        {"extremes", {INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 1e-45f, -1e-45f, 0.0f}},
        {"depths", {5.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IceCore::RadixSort sorter;
        sorter.Sort(c.keys.data(), static_cast<uint32_t>(c.keys.size()));
        EXPECT_EQ(Ranks(sorter, c.keys.size()), StableOrder(c.keys, Identity(c.keys.size())));
    }
}

// Sorting by the least significant key first gives the composite order, as the render queue
// sorts (depth, then material, then technique).
TEST(RadixSortTest, ChainedSortsGiveCompositeOrder) {
    std::mt19937 rng(3);
    const uint32_t n = 3000;
    std::vector<float> depth(n);
    std::vector<uint32_t> material(n), technique(n);
    for (uint32_t i = 0; i < n; ++i) {
        depth[i] = static_cast<float>(static_cast<int>(rng() % 200) - 100);
        material[i] = rng() % 7;
        // The shift leaves the low two bytes zero, so these keys differ only in their third byte.
        technique[i] = (rng() % 3) << 16;
    }
    IceCore::RadixSort sorter;
    // The count must stay n throughout, because each sort takes the ranks of the one before as its
    // tie order.
    sorter.Sort(depth.data(), n).Sort(material.data(), n).Sort(technique.data(), n);
    std::vector<uint32_t> expected = Identity(n);
    // Compares in the reverse of the call order: the key sorted last weighs most. Items equal in
    // all three stay in queue order.
    std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
        if (technique[a] != technique[b]) return technique[a] < technique[b];
        if (material[a] != material[b]) return material[a] < material[b];
        return depth[a] < depth[b];
    });
    EXPECT_EQ(Ranks(sorter, n), expected);
}

TEST(RadixSortTest, SameCountStartsFromPreviousRanks) {
    IceCore::RadixSort sorter;
    // Key 0 is at index 3, 1 at index 1, 2 at index 2 and 3 at index 0, so the ranks happen to
    // read the same as the keys.
    const std::vector<uint32_t> first = {3, 1, 2, 0};
    sorter.Sort(first.data(), 4);
    const std::vector<uint32_t> afterFirst = Ranks(sorter, 4);
    ASSERT_EQ(afterFirst, (std::vector<uint32_t>{3, 1, 2, 0}));
    // All equal: ascending in any order, so the previous ranks stay (not queue order).
    const std::vector<uint32_t> equal(4, 9);
    sorter.Sort(equal.data(), 4);
    EXPECT_EQ(Ranks(sorter, 4), afterFirst);
    // Ties of a new key keep the previous order among themselves.
    const std::vector<uint32_t> split = {1, 1, 0, 0};
    sorter.Sort(split.data(), 4);
    // From 3, 1, 2, 0 the zeros come out as 3, 2 and the ones as 1, 0. Starting from queue order
    // would give 2, 3, 0, 1 instead.
    EXPECT_EQ(Ranks(sorter, 4), StableOrder(split, afterFirst));
}

TEST(RadixSortTest, OtherCountOrResetStartsFromQueueOrder) {
    IceCore::RadixSort sorter;
    const std::vector<uint32_t> first = {3, 1, 2, 0};
    sorter.Sort(first.data(), 4);
    const std::vector<uint32_t> equal(3, 5);
    // The four old ranks include index 3, which three keys do not have, so they cannot serve as a
    // start.
    sorter.Sort(equal.data(), 3);
    EXPECT_EQ(Ranks(sorter, 3), Identity(3));

    sorter.Sort(first.data(), 4);
    const std::vector<uint32_t> equal4(4, 5);
    // The count stays at four here, so only this call keeps the equal keys from showing the old
    // ranks.
    sorter.ResetRanks();
    sorter.Sort(equal4.data(), 4);
    EXPECT_EQ(Ranks(sorter, 4), Identity(4));
}

TEST(RadixSortTest, AscendingKeysLeaveRanksUntouched) {
    IceCore::RadixSort sorter;
    const std::vector<float> keys = {-2.0f, -1.0f, 0.0f, 0.0f, 7.5f};
    sorter.Sort(keys.data(), 5);
    EXPECT_EQ(Ranks(sorter, 5), Identity(5));
}

}  // namespace
