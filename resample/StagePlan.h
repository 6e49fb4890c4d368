// Planning of the staged engine's chain: prime factors of the reduced rate ratio, grouped at
// random into stages, the cheapest valid grouping found by repeated trials.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace resample {

// The C library's linear congruential generator, as an object so that plans can be reproduced
// from a seed.
class StageRandom {
  public:
    explicit StageRandom(uint32_t seed) : state_(seed) {}
    int32_t Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int32_t>((state_ >> 16) & 0x7FFF);
    }

  private:
    uint32_t state_;
};

// Prime factors in increasing order by trial division with the primes below 1000; a rest above 1
// that none of them divides is one factor. (The list carries no terminating 0 here.)
std::vector<int32_t> FactorIntoPrimes(int32_t value);

// Shuffles the factors (padded in front with ones up to targetLength) and merges neighbours at
// random while their product stays within limit; returns the stage factors.
std::vector<int32_t> RandomStageGrouping(const std::vector<int32_t>& factors, int32_t targetLength,
                                         int32_t limit, StageRandom& random);

using StagePlan = std::vector<std::pair<int32_t, int32_t>>;  // (up_j, down_j), at most 30

// Cheapest valid chain for up / down found in rounds of 100000 random trials; empty when none.
StagePlan FindStagePlan(int32_t up, int32_t down, StageRandom& random);

}  // namespace resample
