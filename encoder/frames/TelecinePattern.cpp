/*
 * Edits and queries the per-position marks of an inverse-telecine table held by the caller. The
 * editing functions write Marked, Repeat and DeinterlaceType straight into the entries, and the
 * queries walk the same entries again on each call, so nothing is cached and nothing needs
 * refreshing after an edit. The step tables and the letter parsers share one numbering of
 * deinterlace types, 0 to 16. Positions run over all entries, while output frame numbers count
 * just those with Marked set, and the walks convert between the two.
 */
#include "encoder/frames/TelecinePattern.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "platform/vcl/SysUtils.h"

namespace telecine {

// By family the types form the ring 0, 1, 5, 9, 0, so type 7 steps back to 1 and on to 9. A step
// lands on the first type of the family, and 11 to 16 lead to 0 both ways.
const std::array<uint8_t, 17> kPreviousFamily{9, 0, 0, 0, 0, 1, 1, 1, 1, 5, 5, 0, 0, 0, 0, 0, 0};
const std::array<uint8_t, 17> kNextFamily{1, 5, 5, 5, 5, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0};
// Variants rotate inside their family: 1 to 4, 5 to 8 and 13 to 16 as rings, 9 with 10 and 11 with
// 12 as pairs. The two variant tables undo each other except at 0, which steps back to 10 and
// forward to 1.
const std::array<uint8_t, 17> kPreviousVariant{10, 4, 1,  2,  3,  8,  5,  6, 7,
                                               10, 9, 12, 11, 16, 13, 14, 15};
const std::array<uint8_t, 17> kNextVariant{1,  2, 3,  4,  1,  6,  7,  8, 5,
                                           10, 9, 12, 11, 14, 15, 16, 13};

uint8_t StepType(const std::array<uint8_t, 17>& table, uint8_t type) {
    return type < table.size() ? table[type] : 0;
}

namespace {

// One-letter codes; -1 for a letter that is not one.
int SingleCode(char c) {
    // The cast matters because toupper is undefined for negative values other than EOF, and a
    // plain char above 127 may be negative.
    switch (std::toupper(static_cast<unsigned char>(c))) {
        case 'N':
            return 0;
        case 'E':
            return 2;
        case 'O':
            return 6;
        case 'D':
            return 9;
        case 'F':
            return 14;
        default:
            return -1;
    }
}

// The second letter after "M" or "A"; -1 when it forms no code.
int PairCode(char first, char second) {
    const bool m = std::toupper(static_cast<unsigned char>(first)) == 'M';
    switch (std::toupper(static_cast<unsigned char>(second))) {
        case 'D':
            // D gives 10 after either lead letter. For the other letters the A form is one higher
            // than the M form, as with MO 7 and AO 8.
            return 10;
        case 'E':
            return m ? 3 : 4;
        case 'O':
            return m ? 7 : 8;
        case 'F':
            return m ? 15 : 16;
        default:
            return -1;
    }
}

bool IsPairLead(char c) {
    const int u = std::toupper(static_cast<unsigned char>(c));
    return u == 'A' || u == 'M';
}

}  // namespace

// A cursor c runs through the pattern and takes one step character plus an optional code for each
// position. With "1D0" the positions alternate between output with type 9 and no output with the
// type left as it was.
int32_t FillPattern(TProcess24fpsData& data, int32_t from, const std::string& pattern) {
    if (pattern.empty() || from < 0) return 0;
    const size_t n = pattern.size();
    size_t c = 0;
    int32_t written = 0;
    for (int32_t p = from; p < data.Count(); ++p) {
        TProcess24fpsEntry& e = data.Entry(p);
        const char step = pattern[c++];
        // Another character still uses up the position and counts as written, but leaves both
        // marks alone.
        if (step == '0' || step == '1' || step == '2') {
            e.Marked = step != '0';
            e.Repeat = step == '2';
        }
        ++written;
        bool stop = false;
        // The code is looked for before the cursor wraps, so a letter that opens the pattern is
        // read as a step and not as the code of the last step.
        if (c < n) {
            const int single = SingleCode(pattern[c]);
            if (single >= 0) {
                e.DeinterlaceType = static_cast<uint8_t>(single);
                ++c;
            } else if (IsPairLead(pattern[c])) {
                if (c + 1 >= n) {
                    stop = true;  // a lone lead letter at the end has nothing to pair with
                } else {
                    const int pair = PairCode(pattern[c], pattern[c + 1]);
                    if (pair >= 0) {
                        e.DeinterlaceType = static_cast<uint8_t>(pair);
                        c += 2;
                    } else {
                        // In "1A0" the A is skipped here and the 0 becomes the step of the next
                        // position.
                        ++c;  // the lead alone: a code that changes no type
                    }
                }
            }
        }
        if (stop) break;
        if (c >= n) c = 0;
    }
    return written;
}

// Compares the entries after current with the sequence at all five phases, then rewrites
// everything from start to the end. If they read 0 0 1 0 1, phase 1 fits exactly: previous turns
// it into phase 2 and writes 0 1 0 1 0, otherwise phase 0 writes 1 0 0 1 0.
void Insert32(TProcess24fpsData& data, int32_t current, bool previous) {
    static constexpr uint8_t kBase[5] = {1, 0, 0, 1, 0};
    const int32_t count = data.Count();
    if (current < 0 || current >= count) return;
    int bestPhase = 0, bestDiff = 6;
    for (int phase = 0; phase < 5; ++phase) {
        int diff = 0;
        // Near the end fewer than five entries are compared. At the last position there are none,
        // so phase 0 wins with no difference and nothing is written.
        for (int k = 0; k < 5 && current + 1 + k < count; ++k)
            diff += (data.Entry(current + 1 + k).Marked != 0) != (kBase[(k + phase) % 5] != 0);
        if (diff < bestDiff) {
            bestDiff = diff;
            bestPhase = phase;
        }
    }
    int32_t start = current;
    int phase = 0;
    if (bestDiff <= 1) {
        start = current + 1;
        phase = (bestPhase + (previous ? 1 : 4)) % 5;
    }
    for (int32_t p = start, k = 0; p < count; ++p, ++k) {
        data.Entry(p).Marked = kBase[(k + phase) % 5];
        data.Entry(p).Repeat = 0;
    }
}

int32_t CheckSync(const TProcess24fpsData& data, long double ratio) {
    int32_t first = 0;
    bool found = false;
    int64_t j = -1;
    for (int32_t i = 0; i < data.Count(); ++i) {
        const bool output = data.Entry(i).Marked != 0;
        if (output && !found) {
            found = true;
            first = i;
        }
        // The expected index is measured from the first output position, or from 0 until one is
        // found. With ratio 1 and no output at all, position 4 expects 2 while j is still -1; that
        // distance of 3 makes 4 the result.
        const auto e = static_cast<int64_t>(ratio / 2 * (i - first));
        if (output) {
            ++j;
            if (std::llabs(e - j) > 1) return i;
        } else if (std::llabs(e - j) > 2) {
            return i;
        }
    }
    return -1;
}

int32_t OutputIndexBefore(const TProcess24fpsData& data, int32_t p) {
    int32_t n = 0;
    for (int32_t i = 0; i < p && i < data.Count(); ++i) n += data.Entry(i).Marked != 0;
    return n;
}

int32_t OutputCount(const TProcess24fpsData& data) { return OutputIndexBefore(data, data.Count()); }

int32_t OutputPosition(const TProcess24fpsData& data, int32_t n) {
    int32_t last = -1, index = 0;
    for (int32_t i = 0; i < data.Count(); ++i) {
        if (!data.Entry(i).Marked) continue;
        // n counts from 0; a negative n never matches and so gives the last output position too.
        if (index++ == n) return i;
        last = i;
    }
    return last;
}

int32_t PicturePosition(const TProcess24fpsData& data, int32_t p) {
    if (p < 0 || p >= data.Count() || !data.Entry(p).Repeat) return p;
    for (int32_t i = p - 1; i >= 0; --i)
        if (data.Entry(i).Marked && !data.Entry(i).Repeat) return i;
    return p;
}

// The walk leaves current before it looks, so a mark on current itself is not counted. At the edge
// it stops on the first or last position even if that one is not output.
int32_t StepToOutput(const TProcess24fpsData& data, int32_t current, int direction, int nth) {
    int32_t p = current;
    int found = 0;
    while (found < nth) {
        const int32_t next = p + direction;
        if (next < 0 || next >= data.Count()) break;
        p = next;
        if (data.Entry(p).Marked) ++found;
    }
    return p;
}

void ClearFrom(TProcess24fpsData& data, int32_t from) {
    for (int32_t p = std::max(from, 0); p < data.Count(); ++p) data.Entry(p) = {0, 0, 0};
}

void SetTypeFrom(TProcess24fpsData& data, int32_t from, uint8_t type) {
    for (int32_t p = std::max(from, 0); p < data.Count(); ++p) data.Entry(p).DeinterlaceType = type;
}

std::string TargetRateText(int32_t rate1, int32_t rate2, long double sourceRate) {
    const long double whole = std::nearbyint(sourceRate);
    // A source rate of 29.97 is taken as 30, so 4/5 of it shows 24 and not 23.976.
    if (std::fabs(sourceRate - whole) < 0.1L) sourceRate = whole;
    const long double fps = rate2 != 0 ? sourceRate * rate1 / rate2 : 0;
    return Format("%.5g fps", {fps});
}

void TelecineTypeRate(int type, int32_t& rate1, int32_t& rate2) {
    if (type >= 4) {
        rate1 = 2, rate2 = 1;
    } else if (type == 3) {
        rate1 = 1, rate2 = 1;
    } else {
        rate1 = 4, rate2 = 5;
    }
}

}  // namespace telecine
