/*
 * Turns table texts into stages, keeps ranking lists in order, splits FILETIME values into
 * calendar fields and loads or stores the suspended run. ReadStageEntry goes from the kind's
 * section to the route's own section and hands the text to ParseStageText; BattleParam packs the
 * resulting StageEntry. Times from LocalFileTimeNow already contain the zone offset, so
 * FileTimeFields splits them without a correction. No function keeps state between calls, but
 * EnterRanking needs a list that is already in RecordBefore order.
 */
#include "game/screens/SimRanking.h"

#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "game/core/SaveFiles.h"
#include "game/script/PlayDataBody.h"

namespace kivo::game {

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpoch = 11644473600;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int* y, int* m, int* d) {
    // Moves day 0 to 0000-03-01, so that a leap day is the last day of its counted year. Day 0 of
    // 1970 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1970-01-01.
    z += 719468;
    // Division truncates toward zero; the offset makes it round down for negative day counts, so
    // doe stays within 0 to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2 ? 1 : 0));
}

}  // namespace

bool ParseStageText(const char* text, StageEntry* out) {
    *out = StageEntry{};
    if (!text) return false;
    char* end = nullptr;
    const unsigned long code = std::strtoul(text, &end, 0);
    if (end == text) return false;
    // Filled apart from out, so that every failure leaves out in its cleared state.
    StageEntry stage;
    stage.code = static_cast<uint32_t>(code);
    const char* p = end;
    // Each number follows one separator character, up to the end of the text.
    while (*p) {
        ++p;
        if (!*p) break;
        const long n = std::strtol(p, &end, 0);
        // Text that is not a number ends the list; the numbers read before it are kept.
        if (end == p) break;
        stage.heroines.push_back(static_cast<int32_t>(n));
        p = end;
    }
    if (stage.heroines.empty()) return false;
    *out = std::move(stage);
    return true;
}

bool ReadStageEntry(const CIdxRead& table, uint32_t route, uint32_t stage, uint32_t kind,
                    StageEntry* out) {
    *out = StageEntry{};
    if (!table.OpenSection(kind ? "SIMULATOR" : "MISSION")) return false;
    const char* section = table.GetStrFromIdx(static_cast<int>(route));
    if (!section) return false;
    const std::string name = section;  // the pool text stays; the name is copied for clarity
    if (!table.OpenSection(name.c_str())) return false;
    // A missing stage entry arrives as null, which ParseStageText rejects; this is how callers
    // learn that a route has no further stage.
    return ParseStageText(table.GetStrFromIdx(static_cast<int>(stage)), out);
}

uint32_t BattleParam(const StageEntry& stage, uint32_t kind) {
    // For code 0x1234 and heroines 2, 0, 1 a simulator run gives 0x80011234 and a mission run
    // 0x1234.
    const uint32_t last =
        kind && !stage.heroines.empty() ? static_cast<uint32_t>(stage.heroines.back()) : 0;
    return (stage.code & 0xFFFF) | (kind ? 0x80000000u : 0) | (last & 0xFFF) << 16;
}

size_t EnterRanking(std::vector<RecordEntry>& list, const RecordEntry& e) {
    size_t position;
    const auto same = std::find(list.begin(), list.end(), e);
    if (same != list.end()) {
        position = static_cast<size_t>(same - list.begin());
    } else {
        // upper_bound places e behind entries that rank equal, so the earlier holder keeps the
        // better row.
        const auto at = std::upper_bound(list.begin(), list.end(), e, RecordBefore);
        // Taken before the insertion, which may invalidate the iterator.
        position = static_cast<size_t>(at - list.begin());
        list.insert(at, e);
    }
    if (list.size() > kRankingSize) list.resize(kRankingSize);
    return position;
}

DateFields FileTimeFields(uint64_t fileTime) {
    const int64_t seconds = static_cast<int64_t>(fileTime / 10000000u) - kFileTimeEpoch;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Before 1970 the remainder is negative: -1 second becomes day -1 and 86399, that is
    // 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    DateFields f{};
    CivilFromDays(days, &f.year, &f.month, &f.day);
    f.hour = static_cast<int>(rest / 3600);
    f.minute = static_cast<int>(rest / 60 % 60);
    f.second = static_cast<int>(rest % 60);
    return f;
}

// The caps limit only the shown text, not the stored entry. RankingPanel::BuildRows formats its
// rows with the same patterns, so a change here belongs there too.
RankingTexts FormatRankingLine(const RecordEntry& e) {
    const DateFields f = FileTimeFields(e.time);
    char buffer[64];
    RankingTexts t;
    std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d  %02d:%02d:%02d", f.year, f.month, f.day,
                  f.hour, f.minute, f.second);
    t.date = buffer;
    std::snprintf(buffer, sizeof buffer, "%3d", std::min<int>(e.first, kScoreCap));
    t.score = buffer;
    std::snprintf(buffer, sizeof buffer, "%7d", std::min<int32_t>(e.score, kPointsCap));
    t.points = buffer;
    if (e.second) t.marker.assign(1, 'R');
    return t;
}

uint64_t LocalFileTimeNow() {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    const int64_t localSeconds = static_cast<int64_t>(now.tv_sec) + local.tm_gmtoff;
    return static_cast<uint64_t>(localSeconds + kFileTimeEpoch) * 10000000u +
           static_cast<uint64_t>(now.tv_usec) * 10u;
}

SaveTime SystemSaveTimeNow() { return SaveTimeNow(false); }

uint32_t ReadSuspendedRun(const std::string& path, PlayState& image) {
    SaveTime time;
    PlayState read;
    if (const uint32_t r =
            LoadPlayFile(path.c_str(), time, [&](StreamReader& in) { ReadPlayData(in, read); }))
        return r;
    // The image is replaced before the run variable is tested, so it also changes when
    // kNoRunInProgress is returned; callers must go by the code.
    image = std::move(read);
    const auto& vars = image.data.record.pairs;
    const auto it = vars.find(simvar::kRunInProgress);
    return it != vars.end() && it->second != 0 ? 0 : simcode::kNoRunInProgress;
}

uint32_t WriteSuspendedRun(const std::string& path, const PlayState& image) {
    return SavePlayFile(path.c_str(), SystemSaveTimeNow(),
                        [&](StreamWriter& out) { WritePlayData(out, image); });
}

}  // namespace kivo::game
