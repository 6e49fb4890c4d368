/*
 * Decides for each field position of a run whether it becomes an output picture, how it is
 * deinterlaced and whether it repeats. Setup has the analyzer measure the run and passes the
 * results to Detect, which also works alone on given measures. Detect scores the positions, picks
 * a rotated cadence pattern per period, may nudge marks to neighbours, then chooses deinterlacing
 * and fills gaps. The steps share entries_ and must run in that order, because the later ones read
 * the marks left by the earlier ones.
 */
#include "Library/ivtc/Process24fps.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Library/ivtc/Process24fpsAnalyze.h"

namespace {

const TPulldownInfo kPulldownTable[] = {
    // 24fps_Interlace
    {4, 5, 10, 1, 3, 1.1f, {"1010010100", "1010100100", "1010101000", "", ""},
     {1.0f, 1.2f, 1.2f, 0, 0}, 2, false, true, false},
    // 24fps_Motion
    {4, 5, 10, 1, 3, 1.1f, {"1010010100", "", "", "", ""}, {1.0f, 0, 0, 0, 0}, 2, false, false,
     false},
    // 24fps_NonInterlace
    {4, 5, 10, 1, 5, 1.0f, {"1010101000", "", "", "", ""}, {1.0f, 0, 0, 0, 0}, 2, true, false,
     false},
    // 30fps_Interlace
    {1, 1, 10, 1, 2, 1.1f, {"1010101010", "1010010110", "1010100110", "", ""},
     {1.0f, 1.2f, 1.2f, 0, 0}, 2, false, true, false},
    // 60fps_Simple
    {2, 1, 1, 0, 0, 1.1f, {"1", "", "", "", ""}, {1.0f, 0, 0, 0, 0}, 0, false, false, false},
    // 60fps_24_30fps
    {2, 1, 10, 1, 3, 1.1f, {"1010101010", "1010010100", "1010100100", "1010101000", ""},
     {0.8f, 1.0f, 1.2f, 1.2f, 0}, 2, false, true, true},
};

// One candidate cadence row: the columns of a period it keeps.
struct TRow {
    std::vector<uint8_t> keep;
    float weight;
    // Dropped columns before the first kept one and after the last; where two rows meet, these add
    // up to the gap that Detect limits.
    int32_t leadingZeros, trailingZeros;
    bool keepsOdd;
};

// Makes one row per pattern and rotation, in table order, so a tie in the search goes to the
// earlier pattern. Rotating 1010010100 by 1 gives 0100101001, with one leading zero and no
// trailing one. In FrameMode the shift is rounded down to even, so kept columns stay on the parity
// the pattern gives them.
std::vector<TRow> BuildRows(const TPulldownInfo& info) {
    std::vector<TRow> rows;
    int32_t patterns = 0;
    while (patterns < 5 && info.Patterns[patterns] && info.Patterns[patterns][0]) ++patterns;
    const int32_t period = info.Period;
    for (int32_t j = 0; j < patterns * period; ++j) {
        const char* pattern = info.Patterns[j / period];
        const int32_t shift = info.FrameMode ? ((j / 2) * 2) % period : j % period;
        TRow row;
        row.keep.resize(static_cast<size_t>(period));
        row.weight = info.Weights[j / period];
        row.keepsOdd = false;
        for (int32_t k = 0; k < period; ++k) {
            row.keep[k] = pattern[(k + shift) % period] == '1';
            if (row.keep[k] && (k & 1)) row.keepsOdd = true;
        }
        row.leadingZeros = 0;
        while (row.leadingZeros < period && !row.keep[row.leadingZeros]) ++row.leadingZeros;
        row.trailingZeros = 0;
        while (row.trailingZeros < period && !row.keep[period - 1 - row.trailingZeros]) {
            ++row.trailingZeros;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Trunc of a float product, as a 64-bit integer (saturating rather than undefined).
int64_t TruncToInt64(double v) {
    // NaN is the one value unequal to itself. The bounds below sit just inside the int64_t limit
    // of about 9.22e18, so the final cast is always defined.
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// Stands for a row that may not be used. It is tested for before any addition, since adding to it
// would overflow.
constexpr int64_t kNotAllowed = std::numeric_limits<int64_t>::max();

}  // namespace

const TPulldownInfo& PulldownInfo(TMPEGEncodeJob_Source_Video_DeinterlaceEx_AutoType type) {
    const size_t i = static_cast<size_t>(type);
    // A type beyond the table falls back to the first row instead of reading past the end.
    return kPulldownTable[i < std::size(kPulldownTable) ? i : 0];
}

void TProcess24fpsData::SetLength(int32_t n) {
    n = std::max(n, 0);
    entries_.resize(static_cast<size_t>(n), TProcess24fpsEntry{0, 0, 0});
    count_ = std::max(count_, n);
}

void TProcess24fpsData::SetCount(int32_t n) {
    n = std::max(n, 0);
    // Storage never shrinks here, so entries beyond a smaller count keep their values.
    SetLength(std::max(Length(), n));
    count_ = n;
}

void TProcess24fpsData::Report() {
    if (OnProgress) OnProgress(this, position_, progressLength_, furthest_, total_, reading_);
}

void TProcess24fpsData::Setup(const TProcess24fpsSettings& settings,
                              TProcess24fpsAnalyzeData& analyzeData) {
    position_ = 0;
    furthest_ = 0;
    reading_ = false;
    total_ = settings.FieldCount;
    progressLength_ = settings.FieldCount / 64;
    analysisLength_ = 0;

    TProcess24fpsProgress saved = analyzeData.OnProgress;
    bool first = true;
    // The lambda refers to a local variable, so it must not outlive this call; both the normal and
    // the throwing path put the saved callback back.
    analyzeData.OnProgress = [&](void*, int32_t position, bool reading, int32_t count) {
        if (first) {
            progressLength_ += count;
            analysisLength_ = count;
            first = false;
        }
        position_ = position;
        furthest_ = std::max(furthest_, position);
        reading_ = reading;
        Report();
    };
    std::vector<int32_t> motion, interlace;
    try {
        analyzeData.Analyze(settings.Start, settings.FieldCount, motion, interlace);
    } catch (...) {
        analyzeData.OnProgress = saved;
        throw;
    }
    analyzeData.OnProgress = saved;
    analysisLength_ = std::max(analysisLength_, settings.FieldCount);
    // Detect takes interlace before motion, the reverse of Analyze. Both are the same vector type,
    // so the compiler would not notice a swap.
    Detect(settings, interlace, motion, analyzeData.Reader().Width(),
           analyzeData.Reader().Height());
}

void TProcess24fpsData::Detect(const TProcess24fpsSettings& settings,
                               const std::vector<int32_t>& interlace,
                               const std::vector<int32_t>& motion, int32_t frameWidth,
                               int32_t frameHeight) {
    const TPulldownInfo& info = PulldownInfo(settings.TelecineType);
    const int32_t fieldCount = std::max(settings.FieldCount, 0);
    const int32_t start = std::max(settings.Start, 0);
    if (int64_t(start) + fieldCount > Length()) SetLength(start + fieldCount);
    if (start + fieldCount > count_) count_ = start + fieldCount;

    auto I = [&](int64_t p) -> int64_t {
        return p >= 0 && p < fieldCount && size_t(p) < interlace.size() ? interlace[size_t(p)] : 0;
    };
    auto M = [&](int64_t p) -> int64_t {
        if (p == 0) return 0;
        return p > 0 && p < fieldCount && size_t(p) < motion.size() ? motion[size_t(p)] : -1;
    };
    // Lower means a better picture to keep: little combing, much motion. I = 500 and M = 1600 give
    // 500 - 100 = 400. FrameMode uses motion alone, summed over p and p - 1.
    auto score = [&](int64_t p) -> int64_t {
        if (info.FrameMode) return -std::max<int64_t>(M(p), 0) - std::max<int64_t>(M(p - 1), 0);
        if (M(p) == -1) return 0;
        // Delphi's div truncates toward zero.
        return I(p) - M(p) / 16;
    };

    for (int32_t p = 0; p < fieldCount; ++p) entries_[size_t(start + p)] = {0, 0, 0};

    const std::vector<TRow> rows = BuildRows(info);
    const int32_t period = info.Period;
    const int32_t rowCount = static_cast<int32_t>(rows.size());

    // Lifts the scores so that none is below zero: a range of -300 to 400 becomes 0 to 700.
    // Weights and the change factor can then act as plain multipliers on a cost.
    int64_t offset = 0;
    for (int32_t p = 0; p < fieldCount; ++p) offset = std::min(offset, score(p));
    offset = -offset;

    // Row c comes first and d follows. 1010010100 after itself has 2 trailing and 0 leading zeros,
    // a gap of 2, which fits limits of 1 to 3.
    auto allowed = [&](int32_t c, int32_t d) {
        const int32_t gap = rows[size_t(c)].trailingZeros + rows[size_t(d)].leadingZeros;
        if (gap < info.MinGap || gap > info.MaxGap) return false;
        if (info.FrameMode && (rows[size_t(c)].keepsOdd || rows[size_t(d)].keepsOdd)) return false;
        return true;
    };

    // Sums of the kept columns' scores per period start, computed once per period.
    const int32_t periods = fieldCount > 0 ? (fieldCount + period - 1) / period + info.LookAhead + 1 : 0;
    std::vector<int64_t> sums(size_t(periods) * size_t(rowCount), 0);
    std::vector<uint8_t> summed(size_t(periods), 0);
    // The first request for a period fills in all its rows, because the search returns to the same
    // period under many candidates. b must be a multiple of period.
    auto rowSum = [&](int64_t b, int32_t row) -> int64_t {
        const size_t t = size_t(b / period);
        if (!summed[t]) {
            for (int32_t r = 0; r < rowCount; ++r) {
                int64_t s = 0;
                for (int32_t k = 0; k < period; ++k) {
                    if (rows[size_t(r)].keep[size_t(k)]) s += score(b + k) + offset;
                }
                sums[t * size_t(rowCount) + size_t(r)] = s;
            }
            summed[t] = 1;
        }
        return sums[t * size_t(rowCount) + size_t(row)];
    };
    auto cost = [&](int64_t b, int32_t c, int32_t d) -> int64_t {
        const TRow& row = rows[size_t(c)];
        // The run has to begin with a picture at position 0 or 1, so rows dropping both are ruled
        // out in the first period.
        if (b == 0 && period >= 2 && !row.keep[0] && !row.keep[1]) return kNotAllowed;
        if (b == 0 && period < 2 && !row.keep[0]) return kNotAllowed;
        if (d >= 0 && !allowed(d, c)) return kNotAllowed;
        const int64_t s = rowSum(b, c);
        double f = row.weight;
        // Changing rows costs Factor: with 1.1, a sum of 1000 at weight 1.0 becomes 1100. With no
        // earlier row d is -1, and all rows pay it alike.
        if (c != d) f *= info.Factor;
        return s > 0 ? TruncToInt64(f * double(s)) : TruncToInt64(double(s) / f);
    };

    using Clock = std::chrono::steady_clock;
    Clock::time_point lastReport = Clock::now();
    const int32_t afterAnalysis = analysisLength_;

    int32_t previous = -1;
    // Every period that starts inside the run is decided, so a one-column cadence keeps the
    // last position too.
    for (int64_t b = 0; b < int64_t(fieldCount); b += period) {
        int32_t best = -1;
        int64_t bestTotal = 0;
        // Tries each allowed row as the start of a path that greedily takes the cheapest permitted
        // row in each look-ahead period. Only the first row of the cheapest path is used; the next
        // period is searched afresh.
        for (int32_t j = 0; j < rowCount; ++j) {
            const int64_t first = cost(b, j, previous);
            if (first == kNotAllowed) continue;
            int64_t total = first;
            int32_t last = j;
            for (int32_t f = 1; f <= info.LookAhead; ++f) {
                const int64_t ahead = b + int64_t(f) * period;
                // A later period with fewer than two positions left in the run is not looked at.
                if (ahead >= int64_t(fieldCount) - 1) break;
                int32_t next = -1;
                int64_t nextCost = 0;
                for (int32_t r = 0; r < rowCount; ++r) {
                    const int64_t c = cost(ahead, r, last);
                    if (c == kNotAllowed) continue;
                    if (next < 0 || c < nextCost) {
                        next = r;
                        nextCost = c;
                    }
                }
                if (next < 0) break;
                total += nextCost;
                last = next;
            }
            if (best < 0 || total < bestTotal) {
                best = j;
                bestTotal = total;
            }
        }
        if (best >= 0) {
            for (int32_t k = 0; k < period && b + k < fieldCount; ++k) {
                if (rows[size_t(best)].keep[size_t(k)]) entries_[size_t(start + b + k)].Marked = 1;
            }
        }
        // If no row was allowed this is -1, and the next period is then free of gap limits.
        previous = best;

        const bool firstPeriod = b == 0;
        const bool lastPeriod = b + period >= int64_t(fieldCount) - 1;
        const Clock::time_point now = Clock::now();
        if (firstPeriod || lastPeriod || now - lastReport >= std::chrono::milliseconds(301)) {
            lastReport = now;
            position_ = afterAnalysis + static_cast<int32_t>((b + period) / 64) + 1;
            furthest_ = std::max(furthest_, position_);
            reading_ = false;
            Report();
        }
    }

    auto marked = [&](int64_t p) {
        return p >= 0 && p < fieldCount && entries_[size_t(start + p)].Marked != 0;
    };

    if (info.Refine) {
        // A mark moves at most one position per pass, so at most two in all.
        for (int pass = 0; pass < 2; ++pass) {
            int64_t anchor = -1;
            int64_t j = 0;
            int64_t p = 0;
            while (p < fieldCount) {
                if (!marked(p)) {
                    ++p;
                    continue;
                }
                const int64_t k = p;
                const bool firstMark = anchor < 0;
                if (firstMark) anchor = k;
                // Keeps a mark near its turn in the cadence at 0.4 marks per position, four in
                // ten. A distance of 12 gives 4.8, cut to 4, which suits marks numbered 3 to 5.
                auto fits = [&](int64_t q) {
                    return std::llabs(TruncToInt64(double(q - anchor) * 0.4) - j) < 2;
                };
                // The position on the far side of q must be unmarked too, so a move never puts two
                // marks side by side.
                auto candidate = [&](int64_t q, int64_t beyond) {
                    return q >= 0 && q < fieldCount && !marked(q) && !marked(beyond) && fits(q);
                };
                int64_t best = -1;
                if (candidate(k - 1, k - 2)) best = k - 1;
                if (candidate(k + 1, k + 2) && (best < 0 || I(k + 1) < I(best))) best = k + 1;
                bool moved = false;
                // Moves only for a clear gain: a neighbour measuring 100 is taken only if this
                // mark measures above 400.
                if (best >= 0 && 4 * I(best) < I(k)) {
                    entries_[size_t(start + k)].Marked = 0;
                    entries_[size_t(start + best)].Marked = 1;
                    moved = true;
                }
                if (firstMark) anchor = k + 1;
                ++j;
                // Skipping k + 1 keeps a mark that moved right from being handled again in this
                // pass.
                p = moved ? k + 2 : k + 1;
            }
        }
    }

    // Worked in 64 bits, multiplying before dividing: 720 x 480 at 600 percent gives 2073600.
    const int64_t threshold =
        int64_t(frameWidth) * int64_t(frameHeight) * int64_t(settings.InterlaceThreshold) / 100;
    // Missing measures give -1 here, so even a threshold of 0 does not count them as interlaced.
    auto interlaceOrMissing = [&](int64_t p) -> int64_t {
        return p >= 0 && p < fieldCount && size_t(p) < interlace.size() ? interlace[size_t(p)] : -1;
    };
    for (int64_t p = 0; p < fieldCount; ++p) {
        if (!marked(p) || interlaceOrMissing(p) < threshold) continue;
        TProcess24fpsEntry& e = entries_[size_t(start + p)];
        if (settings.AutoDeinterlaceType == MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Force) {
            e.DeinterlaceType = settings.ForceDeinterlaceType;
            continue;
        }
        // Both positions of a frame lead to the same choice: p = 7 compares 6 with 7. Equal motion
        // selects the bottom field.
        const int64_t first = (p & 1) ? p - 1 : p;
        const bool top = M(first) < M(first + 1);
        TVideoFilter_DeinterlaceType type = VideoFilter_Deinterlace_None;
        switch (settings.AutoDeinterlaceType) {
            case MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto:
                type = top ? VideoFilter_Deinterlace_TopField : VideoFilter_Deinterlace_BottomField;
                break;
            case MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto_Ex:
                type = top ? VideoFilter_Deinterlace_TopFieldEx : VideoFilter_Deinterlace_BottomFieldEx;
                break;
            case MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto_ExAnime:
                type = top ? VideoFilter_Deinterlace_TopFieldEx_Anime
                           : VideoFilter_Deinterlace_BottomFieldEx_Anime;
                break;
            case MPEGEncodeJob_Source_Video_DeinterlaceEx_Auto_Deinterlace_Auto_ExAnime2:
                type = top ? VideoFilter_Deinterlace_TopFieldEx_Anime2
                           : VideoFilter_Deinterlace_BottomFieldEx_Anime2;
                break;
            default:
                break;
        }
        e.DeinterlaceType = type;
    }

    // Must follow the deinterlacing loop, which would otherwise take the filled positions for
    // marked ones. They keep a zero DeinterlaceType.
    if (info.FillRest) {
        for (int64_t p = 0; p < fieldCount; ++p) {
            TProcess24fpsEntry& e = entries_[size_t(start + p)];
            if (!e.Marked) {
                e.Marked = 1;
                e.Repeat = 1;
            }
        }
    }
    FrameRate1 = info.FrameRate1;
    FrameRate2 = info.FrameRate2;
}
