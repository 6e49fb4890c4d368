// Position arithmetic over source range lists.
#include "Library/source/SourceRanges.h"

#include <algorithm>

TSourceRange ClampSourceRange(int64_t lastOfStream, TSourceRange range) {
    if (range.Last < range.First) range.Last = lastOfStream;
    return range;
}

int64_t SourceRangeListLength(const std::vector<TSourceRange>& list) {
    int64_t total = 0;
    for (const auto& r : list) total += r.Last - r.First + 1;
    return total;
}

// Walks the ranges while start adds up the output positions already passed. With {10,19} and
// {50,54}, position 12 lies in the second range, which starts at 10: the result is 52 and
// *spanRest is 3. On -1, *spanRest is left unwritten.
int64_t MapSourcePosition(const std::vector<TSourceRange>& list, int64_t pos, int64_t* spanRest) {
    int64_t start = 0;
    for (const auto& r : list) {
        const int64_t length = r.Last - r.First + 1;
        if (pos >= start && pos < start + length) {
            if (spanRest) *spanRest = start + length - pos;
            return r.First + (pos - start);
        }
        start += length;
    }
    return -1;
}

// Keeps up to two pieces of each range, the part before the cut and the part after it. Deleting
// 3..5 from {100,109} gives below = 3 and aboveFrom = 6, hence {100,102} and {106,109}.
std::vector<TSourceRange> DeleteSourceRange(const std::vector<TSourceRange>& list,
                                            int64_t startPos, int64_t endPos) {
    std::vector<TSourceRange> out;
    int64_t start = 0;
    for (const auto& r : list) {
        const int64_t length = r.Last - r.First + 1;
        // Output positions start .. start + length - 1 map to r.First .. r.Last.
        const int64_t below = std::min(length, std::max<int64_t>(0, startPos - start));
        if (below > 0) out.push_back({r.First, r.First + below - 1});
        const int64_t aboveFrom = std::max<int64_t>(0, endPos + 1 - start);
        // The max stops the back piece from overlapping the front one when endPos lies below
        // startPos: 5..3 on {100,109} gives {100,104} and {105,109}.
        if (aboveFrom < length) out.push_back({r.First + std::max(aboveFrom, below), r.Last});
        start += length;
    }
    return out;
}

std::vector<TSourceRange> ExtractSourceRange(const std::vector<TSourceRange>& list,
                                             int64_t startPos, int64_t endPos) {
    std::vector<TSourceRange> out;
    int64_t start = 0;
    for (const auto& r : list) {
        const int64_t length = r.Last - r.First + 1;
        const int64_t from = std::max<int64_t>(0, startPos - start);
        const int64_t to = std::min(length - 1, endPos - start);
        // A range outside the span ends with from above to and adds nothing. Positions 8..11 of
        // {10,19} and {50,54} give {18,19} and {50,51}.
        if (from <= to) out.push_back({r.First + from, r.First + to});
        start += length;
    }
    return out;
}
