// A matrix of search runs over synthetic scenes (translated, sub-pel, zoomed, noisy, interlaced,
// large motion, still, tiny and narrow pictures), every routine with the candidate counts and
// ranges of every speed setting plus edge counts, frame and field searches, every half-pel flag
// combination. Each case runs one routine over every macroblock (and both fields) through a
// SearchTable, so the same case can be run on a library build, an instruction-set table or the
// scalar reference.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "MotionSearchLocal.h"

namespace mstest {

// Every result record starts with these words, so that untouched words can be recognised.
inline constexpr int32_t kUntouched = 0x5A5A5A5A;

enum class Form { kFrame, kField };

struct SearchCase {
    std::string name;
    Form form;
    std::function<void(const motionsearch::SearchTable&, std::vector<TMotionSearchResult>&)> run;
};

// full: also the cases with the largest counts (slow with the reference).
std::vector<SearchCase> MakeSearchCases(bool full);

// The scalar reference as a SearchTable.
const motionsearch::SearchTable& RefSearchTable();

}  // namespace mstest

bool operator==(const TMotionSearchResult& a, const TMotionSearchResult& b);
void PrintTo(const TMotionSearchResult& r, std::ostream* os);
