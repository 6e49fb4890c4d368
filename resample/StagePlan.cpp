/*
 * Turns a rate ratio up / down into a chain of resampling stages by random search. Both numbers
 * are split into primes, each list is shuffled and merged into stage factors, and the two lists
 * are paired by position. Following the rate through the chain gives its cost and rejects chains
 * that dip too low. Trials draw from the caller's generator, so its state on entry decides the
 * plan.
 */
#include "resample/StagePlan.h"

#include <algorithm>
#include <limits>

namespace resample {

namespace {

constexpr int32_t kTrialsPerRound = 100000;
constexpr size_t kMaxStages = 30;

std::vector<int32_t> PrimesBelow1000() {
    std::vector<int32_t> primes;
    for (int32_t n = 2; n < 1000; ++n) {
        bool prime = true;
        for (int32_t p : primes) {
            if (p * p > n) break;
            if (n % p == 0) {
                prime = false;
                break;
            }
        }
        if (prime) primes.push_back(n);
    }
    return primes;  // 168 primes
}

}  // namespace

// Needs a value of at least 1; 1 gives an empty list.
std::vector<int32_t> FactorIntoPrimes(int32_t value) {
    static const std::vector<int32_t> primes = PrimesBelow1000();
    std::vector<int32_t> factors;
    int32_t rest = value;
    for (int32_t p : primes) {
        while (rest % p == 0) {
            factors.push_back(p);
            rest /= p;
        }
    }
    // This rest exceeds every prime in the table, so the list stays in increasing order, as
    // FindStagePlan needs for front() and back().
    if (rest > 1) factors.push_back(rest);
    return factors;
}

std::vector<int32_t> RandomStageGrouping(const std::vector<int32_t>& factors, int32_t targetLength,
                                         int32_t limit, StageRandom& random) {
    std::vector<int32_t> list;
    const int32_t count = static_cast<int32_t>(factors.size());
    if (count < targetLength) list.assign(static_cast<size_t>(targetLength - count), 1);
    list.insert(list.end(), factors.begin(), factors.end());

    // Fisher-Yates shuffle from the back. Each position takes two draws even when nothing moves,
    // so the number of draws depends only on the list's length.
    for (int32_t p = static_cast<int32_t>(list.size()) - 1; p >= 1; --p) {
        const int32_t high = random.Next();
        const int32_t low = random.Next();
        const int32_t j = (high * 8192 + low) % (p + 1);
        if (j != p) std::swap(list[static_cast<size_t>(j)], list[static_cast<size_t>(p)]);
    }

    std::vector<int32_t> groups;
    if (list.empty()) return groups;
    int64_t run = list[0];
    for (size_t k = 1; k < list.size(); ++k) {
        const int32_t e = list[k];
        // A product above limit closes the group without a draw. With limit 9, the list 2, 3, 5
        // and one odd draw give the groups 6 and 5. A single factor above limit still forms its
        // own group.
        if (run * e > limit || (random.Next() & 1) == 0) {
            groups.push_back(static_cast<int32_t>(run));
            run = e;
        } else {
            run *= e;
        }
    }
    if (run != 0) groups.push_back(static_cast<int32_t>(run));
    return groups;
}

StagePlan FindStagePlan(int32_t up, int32_t down, StageRandom& random) {
    const std::vector<int32_t> upFactors = FactorIntoPrimes(up);
    const std::vector<int32_t> downFactors = FactorIntoPrimes(down);
    const int32_t length = static_cast<int32_t>(std::min(upFactors.size(), downFactors.size())) + 1;
    const int32_t smallestDown = downFactors.empty() ? 0 : downFactors.front();
    const int32_t largestDown = downFactors.empty() ? 0 : downFactors.back();
    const int64_t lowest = std::min(up, down);

    // A larger limit is tried only after a whole round without a valid chain.
    for (int32_t limit = std::max(smallestDown, 9); limit <= largestDown + 9; ++limit) {
        StagePlan best;
        int64_t bestCost = std::numeric_limits<int64_t>::max();
        for (int32_t trial = 0; trial < kTrialsPerRound; ++trial) {
            std::vector<int32_t> ups = RandomStageGrouping(upFactors, length, limit, random);
            std::vector<int32_t> downs = RandomStageGrouping(downFactors, length, limit, random);
            const size_t stages = std::max(ups.size(), downs.size());
            if (stages > kMaxStages) continue;
            ups.resize(stages, 1);
            downs.resize(stages, 1);
            int64_t rate = down;
            int64_t cost = 0;
            bool valid = true;
            for (size_t j = 0; j < stages && valid; ++j) {
                // For 160 / 147 with stages 8/7, 4/3, 5/7 the rate runs 147, 168, 224, 160 and the
                // cost is 224 + 236 + 195 = 655. Starting with 1/7 would drop it to 21, below 147,
                // and end the trial.
                rate = rate * ups[j] / downs[j];
                cost += rate + static_cast<int64_t>(ups[j]) * downs[j];
                valid = rate >= lowest;
            }
            if (valid && cost < bestCost) {
                bestCost = cost;
                best.clear();
                for (size_t j = 0; j < stages; ++j) best.emplace_back(ups[j], downs[j]);
            }
        }
        if (!best.empty()) return best;
    }
    return {};
}

}  // namespace resample
