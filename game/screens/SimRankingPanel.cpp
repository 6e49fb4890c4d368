/*
 * Shows one route's ranking as ten text rows with two tabs, one for each list of the
 * HeroineRecord. Open loads the button sets, the tab pictures and the fonts and then calls
 * BuildRows, which runs again for each tab press and replaces all rows. Close merely starts the
 * closing animations; OnNotify tells the host once the last button set is hidden. The graphics
 * objects are released through the manager, so the manager must outlive the panel.
 */
#include <algorithm>
#include <cstdio>

#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/SimPanel.h"
#include "game/screens/SimRanking.h"

namespace kivo::game {

namespace {

// Row r starts at y = 102 + 32 * r, so the tenth is at 390. The highlight uses the same step from
// 95, which keeps it 7 above its row.
constexpr int kRowTop = 102, kRowStep = 32, kRows = 10;
constexpr int kDateX = 140, kScoreX = 390, kPointsX = 465, kMarkerX = 560;
constexpr int kHighlightX = 57, kHighlightTop = 95;
// Fade-in time of the rows when the panel opens, fade-in time after a tab press, and fade-out time
// on closing.
constexpr unsigned long kSlowMs = 500, kQuickMs = 1, kFadeMs = 100;

}  // namespace

// source is kept as a pointer and read again at each tab change, so the record must live as long
// as the panel. With null both tabs show placeholder rows.
RankingPanel::RankingPanel(PanelHost* host, CGMan* manager, uint32_t route,
                           const HeroineRecord* source, uint32_t flags)
    : Panel(host, manager, flags), fonts_(manager), source_(source), route_(route) {}

RankingPanel::~RankingPanel() {
    CloseRows();
    for (IRat*& set : sets_) RatHolder::Close(set);
    for (auto& [key, tab] : tabs_) RatHolder::Close(tab);
    if (highlight_) manager_->CloseGObj(highlight_);
}

// Slots are null where a row has no marker or a text could not be created. Clearing the list keeps
// the destructor or the next BuildRows from closing the same objects again.
void RankingPanel::CloseRows() {
    for (const Row& row : rows_)
        for (void* text : row)
            if (text) manager_->CloseGObj(text);
    rows_.clear();
}

uint32_t RankingPanel::Open() {
    const CIdxRead& table = host_->Table();
    if (table.OpenSection("RANKING_BASE")) {
        int n = 0;
        for (unsigned i = 0; const char* name = table.EnumIndexes(i, n); ++i) {
            void* object = OpenPath(name);
            IRat* rat = object ? manager_->GetRatInterface(object) : nullptr;
            // An object without the button interface is closed at once, since nothing would hold
            // it for the destructor.
            if (rat)
                sets_.push_back(rat);
            else if (object)
                manager_->CloseGObj(object);
        }
    }
    // The highlight is the one picture whose absence makes Open fail; missing sections for sets,
    // route or tabs are passed over.
    if (flags_ & kShowHighlight) {
        highlight_ = OpenObject("RANKING_BASE", "HIGHLIGHT");
        if (!highlight_) return kNoInterface;
    }
    if (table.OpenSection("RANKING_ROUTE")) {
        if (void* object = OpenPath(table.GetStrFromIdx(static_cast<int>(route_)))) {
            if (IRat* rat = manager_->GetRatInterface(object))
                sets_.push_back(rat);
            else
                manager_->CloseGObj(object);
        }
    }
    if (table.OpenSection("RANKING_MODE")) {
        int key = 0;
        for (unsigned i = 0; const char* name = table.EnumIndexes(i, key); ++i) {
            // The first picture of a key wins. A second one would be refused by emplace and then
            // have no owner, so it is not even opened.
            if (tabs_.count(key)) continue;
            void* object = OpenPath(name);
            IRat* rat = object ? manager_->GetRatInterface(object) : nullptr;
            if (rat)
                tabs_.emplace(key, rat);
            else if (object)
                manager_->CloseGObj(object);
        }
    }
    // The fonts must be loaded before BuildRows selects one and creates texts.
    if (const uint32_t r = fonts_->Load(table, nullptr)) return r;
    const int initial = (flags_ & kSecondTab) ? kSecondTabKey : kFirstTab;
    for (auto& [key, tab] : tabs_) {
        // The hidden tab is put at its wait position, so a later press shows it at rest and not at
        // the start of its animation.
        if (key != initial) tab->SetPos(tab->GetWaitPos());
        tab->Show(key == initial ? 1 : 0);
    }
    BuildRows(initial, false);
    return 0;
}

void RankingPanel::BuildRows(int tab, bool quick) {
    // Static, so that the reference below stays valid when there is no source.
    static const std::vector<RecordEntry> kEmpty;
    const std::vector<RecordEntry>& list =
        !source_ ? kEmpty : tab == kSecondTabKey ? source_->second : source_->first;
    const unsigned long d = quick ? kQuickMs : kSlowMs;
    CloseRows();
    fonts_.Select(0);

    // The newest entry; of equal times the later row.
    int newest = -1;
    // With times 5, 9, 9 the result is row 2; an empty list leaves -1 and thus no highlight.
    for (size_t r = 0; r < list.size(); ++r)
        if (newest < 0 || list[r].time >= list[static_cast<size_t>(newest)].time)
            newest = static_cast<int>(r);

    auto text = [&](const char* s, int x, int y) {
        void* object = manager_->CreateTextObj(s, x, y, 0);
        if (object) manager_->SetEffect(object, GOBJ_EFFECT_FADEIN, d, 0, 0);
        return object;
    };
    char buffer[64];
    int row = 0;
    for (; row < static_cast<int>(list.size()) && row < kRows; ++row) {
        const RecordEntry& e = list[static_cast<size_t>(row)];
        const int y = kRowTop + kRowStep * row;
        const DateFields f = FileTimeFields(e.time);
        Row line{};
        std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d  %02d:%02d:%02d", f.year, f.month,
                      f.day, f.hour, f.minute, f.second);
        line[0] = text(buffer, kDateX, y);
        std::snprintf(buffer, sizeof buffer, "%3d", std::min<int>(e.first, kScoreCap));
        line[1] = text(buffer, kScoreX, y);
        std::snprintf(buffer, sizeof buffer, "%7d", std::min<int32_t>(e.score, kPointsCap));
        line[2] = text(buffer, kPointsX, y);
        if (e.second) line[3] = text("R", kMarkerX, y);
        rows_.push_back(line);
    }
    // Continues at the first unused row, so ten rows always appear; three entries leave seven
    // placeholders. The dashes are as wide as the formatted numbers.
    for (; row < kRows; ++row) {
        const int y = kRowTop + kRowStep * row;
        rows_.push_back(Row{text("----/--/--  --:--:--", kDateX, y), text("---", kScoreX, y),
                            text("-------", kPointsX, y), nullptr});
    }

    if (highlight_) {
        const int flagged = (flags_ & kSecondTab) ? kSecondTabKey : kFirstTab;
        // The highlight belongs to the tab the panel was opened on, where the run just played was
        // entered. It is moved once and afterwards only faded in again or hidden as tabs change.
        if (tab == flagged && newest >= 0) {
            if (!(flags_ & kHighlightPlaced)) {
                flags_ |= kHighlightPlaced;
                manager_->Move(highlight_, kHighlightX, kHighlightTop + kRowStep * newest, 2);
            }
            manager_->SetEffect(highlight_, GOBJ_EFFECT_FADEIN, d, 0, 0);
        } else {
            manager_->Show(highlight_, 0);
        }
    }
    for (IRat* set : sets_) {
        // The button of the tab on show is locked and the other one released, so the current tab
        // cannot be chosen again.
        set->LockButton(kFirstTab, tab == kFirstTab ? 1 : 0);
        set->LockButton(kSecondTabKey, tab == kSecondTabKey ? 1 : 0);
    }
}

// Returns while the animations still run. The object must stay alive until the host has been told
// through OnNotify.
uint32_t RankingPanel::Close() {
    for (IRat* set : sets_) PlayRatToEnd(set);
    for (auto& [key, tab] : tabs_) PlayRatToEnd(tab);
    for (const Row& row : rows_)
        for (void* t : row)
            if (t) manager_->SetEffect(t, GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
    if (highlight_ && manager_->IsShow(highlight_))
        manager_->SetEffect(highlight_, GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
    return 0;
}

void RankingPanel::OnNotify(UINT message, WPARAM wParam, LPARAM) {
    if (message == kAnimationEnded) {
        const auto mine = std::find_if(sets_.begin(), sets_.end(), [&](IRat* s) {
            return s->GetHandle() == reinterpret_cast<void*>(wParam);
        });
        // Tab pictures and the host's own animations also report their end; only the sets in sets_
        // count for closing.
        if (mine == sets_.end()) return;
        // Several sets may close at different times, so the host is told only when none is visible
        // any more.
        if (std::none_of(sets_.begin(), sets_.end(), [](IRat* s) { return s->IsShow(); }))
            host_->PanelClosed();
    } else if (message == kButtonPressed &&
               (static_cast<int>(wParam) == kFirstTab || static_cast<int>(wParam) == kSecondTabKey)) {
        const int tab = static_cast<int>(wParam);
        for (auto& [key, picture] : tabs_) picture->Show(key == tab ? 1 : 0);
        BuildRows(tab, true);
    }
}

}  // namespace kivo::game
