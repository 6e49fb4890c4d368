/*
 * Runs the screen after a battle: it opens the result panel named by the layout table, turns the
 * battle's figures into rows of digit pictures and moves on once the panel has gone. Init prepares
 * everything, with LayOut filling numbers_ through ShowNumber, which clones pictures from a cache.
 * OnUser reacts to the panel's messages and leaves bits in flags_; Step acts on the suspend bits
 * when Update runs. The end of the panel's animation drives the flow: a visible panel brings in
 * the numbers, a hidden one calls Next, which picks the next task from flags_.
 */
#include "game/screens/AdmSLGResult.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/core/GameState.h"
#include "game/core/TaskFactory.h"
#include "game/screens/DialogTask.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/SimScreen.h"
#include "game/screens/TableName.h"
#include "game/script/SaveSlots.h"

namespace kivo::game {

namespace {

constexpr uint32_t kSuspendQuestion = 33, kOverwriteQuestion = 34;
// Key looked up in the state record's pairs; its presence is what brings up the RETRY picture.
constexpr uint32_t kRunMarker = 0x7E62B658;
constexpr unsigned kMoveFlags = 0x10002;
// Same order as words 1 to 6 of a ResultRow: LayOut pairs key c with word c + 1.
constexpr const char* kColumnKeys[6] = {"FIG_SCORE",     "FIG_EVAL",     "FIG_BONUS",
                                        "FIG_POINT",     "FIG_SUM_SCORE", "FIG_SUM_POINT"};
// Indexed by the colour that word 0 of a row carries.
constexpr const char* kDigitKeys[3] = {"NUM_S", "NUM_Y", "NUM_R"};

}  // namespace

AdmSLGResult::AdmSLGResult(GameFrame* frame) : TaskBase(frame) {}

// Without a manager nothing was ever opened. The clones, the cached originals, the mark and the
// panel are all closed here, while gman_ still exists; numbers_ holds no null because ShowNumber
// skips failed pictures.
AdmSLGResult::~AdmSLGResult() {
    if (!gman_) return;
    for (void* o : numbers_) gman_->CloseGObj(o);
    for (auto& colour : digitCache_)
        for (void* o : colour)
            if (o) gman_->CloseGObj(o);
    if (hyphenCache_) gman_->CloseGObj(hyphenCache_);
    if (retryMark_) gman_->CloseGObj(retryMark_);
    if (panel_) gman_->CloseGObj(panel_);
}

uint32_t AdmSLGResult::Init(TaskEntry& entry) {
    entry_ = &entry;
    // Stays at the init state on the error returns below; only a finished layout or a lead-on
    // moves it to running.
    entry.request.state = kTaskInit;
    gman_ = MakeManager(*frame_);
    if (!gman_) return kNoInterface;

    const bool scoreAttack = frame_->GetSimulatorPlay() != 0;
    flags_ = scoreAttack ? kScoreAttack : 0;
    // Without its layout the screen cannot show; retrying would leave it black for ever.
    const char* layout = BaseEntry(*frame_, DepthSection(*frame_), "RESULT");
    if (!layout) return LeadOnWithoutTable("the base table has no RESULT entry");
    const std::string layoutPath = DataPath(*frame_, layout);
    if (!table_.Open(layoutPath.c_str()))
        return LeadOnWithoutTable("the layout table \"" + layoutPath + "\" cannot be read");
    const char* section = scoreAttack ? "SCOREATTACK" : "RESULT";
    // The digit pictures always come from the RESULT section's folder.
    const char* folder = table_.OpenSection("RESULT") ? table_.GetStrFromKey("PATH") : nullptr;
    if (!folder)
        return LeadOnWithoutTable("the layout table \"" + layoutPath + "\" has no RESULT PATH");
    // Kept as a string of its own before the table moves on to another section; the digit and
    // hyphen pictures are opened from it later.
    pictureFolder_ = folder;
    if (!table_.OpenSection(section))
        return LeadOnWithoutTable("the layout table \"" + layoutPath + "\" has no " + section +
                                  " section");
    const char* path = table_.GetStrFromKey("PATH");
    const char* result = table_.GetStrFromKey("RESULT");
    if (!path || !result)
        return LeadOnWithoutTable("the layout table \"" + layoutPath + "\" has no " + section +
                                  " PATH or RESULT");
    std::string animation = DataPath(*frame_, path);
    if (scoreAttack) {
        int32_t current = -1, next = -1;
        if (const uint32_t r = SimulatorScreen::GetStageCodes(&current, &next, *frame_)) return r;
        uint32_t header[kHeaderWords] = {};
        frame_->GetStateHeader(header);
        // Bits 12 to 15 of the stage code are replaced by header word 1 plus one, modulo 16. With
        // a current code of 0x0012 and a header word of 2 the name is formatted from 0x3012; a
        // header word of 15 wraps to 0.
        const uint32_t code = (uint32_t(current) & ~0xF000u) | ((header[1] + 1) & 15) << 12;
        const auto name = FormatTableName(result, {int(code)});
        if (!name)
            return LeadOnWithoutTable("the layout table \"" + layoutPath +
                                      "\" names its panels by a format that is refused");
        animation += *name;
        // A next code of -1 means the run has no further stage; the suspend button is disabled for
        // it below.
        if (next == -1) flags_ |= kLastStage;
    } else {
        animation += result;
    }

    panel_ = gman_->OpenGObj(animation.c_str(), 1);
    RatPtr rat(panel_ ? gman_->GetRatInterface(panel_) : nullptr);
    // Also taken when the object opened but offers no button interface; LeadOnWithoutPanel then
    // closes it.
    if (!rat) {
        LeadOnWithoutPanel();
        return 0;
    }
    if (flags_ & kLastStage) rat->EnableButton(kSuspendButton, 0);
    if (scoreAttack) {
        StateRecord record;
        frame_->CopyStateRecord(&record);
        const char* retry = table_.GetStrFromKey("RETRY");
        if (record.pairs.count(kRunMarker) && retry) {
            retryMark_ = gman_->OpenGObj((DataPath(*frame_, path) + retry).c_str(), 0);
            // One step above the panel's own priority.
            if (retryMark_) gman_->SetPriority(retryMark_, rat->GetPriority() + 1);
        }
    }
    LayOut(section);
    entry.request.state = kTaskRunning;
    return 0;
}

// Init passes the 0 on as its result, so the missing entry is reported on standard error but not
// as a failure code.
uint32_t AdmSLGResult::LeadOnWithoutTable(const std::string& what) {
    std::fprintf(stderr, "result screen: %s\n", what.c_str());
    LeadOnWithoutPanel();
    return 0;
}

// A panel that cannot be opened would send the driver through Init every frame: go on instead.
void AdmSLGResult::LeadOnWithoutPanel() {
    if (panel_) gman_->CloseGObj(panel_);
    panel_ = nullptr;
    // A score-attack run goes back to the simulator here instead of through Next, which would try
    // to start the next stage and can throw.
    if (flags_ & kScoreAttack)
        frame_->RequestTask({kSimulatorTask, kReplaceStack, kTaskInit, 2});
    else
        Next();
    entry_->request.state = kTaskRunning;
}

// Builds the nine rows from the state table, the state parameters and the heroines' figures, then
// places their pictures. Needs gman_ open and pictureFolder_ set, since ShowNumber opens pictures
// through both.
void AdmSLGResult::LayOut(const char* section) {
    GameCore& core = frame_->GetCore();
    uint32_t table[kStateTableWords];
    std::copy_n(core.play.table, kStateTableWords, table);
    uint32_t stats[kStateParamWords] = {};
    frame_->GetStateParams(stats);
    const uint32_t heroines = frame_->GetHeroineCount();
    std::vector<HeroineParam> params(heroines);
    for (uint32_t i = 0; i < heroines; ++i) frame_->GetHeroineParam(i, &params[i]);
    rows_ = BuildResultRows(table, stats, params.data(), heroines);

    // The keys and indices read below belong to whichever section is open, so the caller's section
    // has to be selected first.
    table_.OpenSection(section);
    int slots[6];
    for (int c = 0; c < 6; ++c) slots[c] = table_.GetIntFromKey(kColumnKeys[c]);
    for (int i = 0; i < 3; ++i)
        if (const char* f = table_.GetStrFromKey(kDigitKeys[i])) digitFormats_[i] = f;
    if (const char* h = table_.GetStrFromKey("HYPHEN")) hyphenName_ = h;

    // Word 0 of a row is its colour and words 1 to 6 are its columns. A row whose positions do not
    // parse is left out as a whole. With hyphens set, the six figures are replaced by kHyphen, but
    // the positions stay the same.
    auto showRow = [&](const ResultRow& row, const char* positions, bool hyphens) {
        long xy[6][2];
        if (!ParseRowPositions(positions, xy)) return;
        for (int c = 0; c < 6; ++c) {
            const uint32_t v = hyphens ? kHyphen : row.words[c + 1];
            ShowNumber(v, slots[c], xy[c][0], xy[c][1], int(row.words[0]));
        }
    };
    const uint32_t count = ResultRowCount(table);
    for (uint32_t r = 0; r < count; ++r) {
        const std::string positions = table_.GetStrFromIdx(int(r)) ? table_.GetStrFromIdx(int(r)) : "";
        // A zero in the state table's word for this row shows hyphens in place of figures.
        showRow(rows_[r], positions.c_str(), table[1 + r] == 0);
    }
    const std::string total = table_.GetStrFromKey("TOTAL") ? table_.GetStrFromKey("TOTAL") : "";
    // Works on a copy, so that Rows() still returns the total as it was built while the picture
    // uses colour 0.
    ResultRow totalRow = rows_[8];
    totalRow.words[0] = 0;
    showRow(totalRow, total.c_str(), false);
}

// Returns a new clone that the caller must close, or null when the name or the picture fails. The
// original is opened on first use and stays in the cache. The colour is clamped to 0 to 2, but
// digit indexes the cache unchecked and must be 0 to 9.
void* AdmSLGResult::DigitObject(int colour, int digit) {
    colour = std::clamp(colour, 0, 2);
    // A reference, so that the open below fills the cache entry itself.
    void*& cached = digitCache_[colour][digit];
    if (cached) return gman_->CopyGObj(cached, 0);
    const auto name = FormatTableName(digitFormats_[colour].c_str(), {digit});
    if (!name) return nullptr;
    cached = gman_->OpenGObj(DataPath(*frame_, (pictureFolder_ + *name).c_str()).c_str(), 0);
    if (!cached) return nullptr;
    gman_->SetPriority(cached, 65535);
    return gman_->CopyGObj(cached, 0);
}

// One width serves all ten digits of a colour. It is measured once, from the lowest digit already
// cached; -1 means not measured yet, and a failed measurement is stored as 0 so that it is not
// repeated.
long AdmSLGResult::DigitWidth(int colour) {
    colour = std::clamp(colour, 0, 2);
    if (digitWidth_[colour] >= 0) return digitWidth_[colour];
    int first = 0;
    while (first < 10 && !digitCache_[colour][first]) ++first;
    if (first == 10) {
        // Nothing of this colour loaded yet: digit 0 measures it.
        if (void* clone = DigitObject(colour, 0)) gman_->CloseGObj(clone);
        first = 0;
    }
    RECT r{};
    if (digitCache_[colour][first] && gman_->GetRect(digitCache_[colour][first], &r, 2))
        digitWidth_[colour] = r.right - r.left;
    else
        digitWidth_[colour] = 0;
    return digitWidth_[colour];
}

// Opens and measures the hyphen on the first call, then hands out clones that the caller must
// close.
void* AdmSLGResult::HyphenObject() {
    if (!hyphenCache_) {
        hyphenCache_ =
            gman_->OpenGObj(DataPath(*frame_, (pictureFolder_ + hyphenName_).c_str()).c_str(), 0);
        if (!hyphenCache_) return nullptr;
        gman_->SetPriority(hyphenCache_, 65535);
        RECT r{};
        if (gman_->GetRect(hyphenCache_, &r, 2)) hyphenWidth_ = r.right - r.left;
    }
    return gman_->CopyGObj(hyphenCache_, 0);
}

// Each placed digit is moved to x plus its slot times the picture width: at x 300 with digits 12
// wide, slot 2 lands at 324. A picture that cannot be made leaves its slot empty and the others in
// place.
void AdmSLGResult::ShowNumber(uint32_t value, int slots, long x, long y, int colour) {
    for (const DigitSlot& d : PlaceNumber(value, slots)) {
        void* o = nullptr;
        long left = x;
        if (d.digit < 0) {
            // Must come before the next line, because the first call sets hyphenWidth_.
            o = HyphenObject();
            left += d.slot * hyphenWidth_;
        } else {
            const long w = DigitWidth(colour);
            o = DigitObject(colour, d.digit);
            left += d.slot * w;
        }
        if (!o) continue;
        gman_->Move(o, left, y, kMoveFlags);
        numbers_.push_back(o);
    }
}

// The panel has its own animation, so the numbers and the retry mark have to be faded separately
// to go with it.
void AdmSLGResult::FadeNumbers(bool in) {
    const GOBJ_EFFECT effect = in ? GOBJ_EFFECT_FADEIN : GOBJ_EFFECT_FADEOUT;
    for (void* o : numbers_) gman_->SetEffect(o, effect, 100, 0, 0);
    if (retryMark_) gman_->SetEffect(retryMark_, effect, 100, 0, 0);
}

void AdmSLGResult::OnUser(UINT msg, WPARAM wParam, LPARAM) {
    if (!gman_ || !panel_) return;
    try {
        // Other objects can end an animation too; only the panel's own end moves the screen on.
        if (msg == kAnimationEnded && reinterpret_cast<void*>(wParam) == panel_) {
            if (gman_->IsShow(panel_)) {
                FadeNumbers(true);
                flags_ |= kShown;
            } else {
                // The panel has finished closing, whether after the close button or after a saved
                // suspension; flags_ tells Next which.
                Next();
            }
        } else if (msg == kButtonPressed && long(wParam) == kCloseButton) {
            // Starts the panel's closing animation; Next follows only when that has ended.
            if (RatPtr rat{gman_->GetRatInterface(panel_)}) rat->Play();
            FadeNumbers(false);
            flags_ |= kClosing;
        } else if (msg == kButtonPressed && long(wParam) == kSuspendButton) {
            flags_ |= kSuspendAsked;
            // Keeps the buttons from being pressed again until Step has dealt with the dialog's
            // answer.
            if (RatPtr rat{gman_->GetRatInterface(panel_)}) rat->LockInput(1);
            frame_->RequestTask({kDialogTask, kPushTask, kTaskInit, kSuspendQuestion});
        }
    } catch (const std::exception&) {
        // Errors stop at the task's edge; the next Update reports them.
        pendingError_ = kNextScreenFailed;
    }
}

void AdmSLGResult::OnKeyDown(int key, LPARAM) {
    const bool simulator = frame_->GetSimulatorPlay() != 0;
    // Accepted only once the panel is fully shown. Clearing kShown makes further presses do
    // nothing, and posting the button's message sends the key down the same path as a click.
    if (key == VK_ESCAPE && (flags_ & kShown)) {
        flags_ &= ~kShown;
        frame_->PlaySystemSound(2);
        PostMessageA(*frame_, kButtonPressed, WPARAM(kCloseButton), 0);
    } else if (key == kF9 && !simulator) {
        QuickLoad(*frame_, kQuickSaveSlot, "Quick Load.");
    } else if (key == kF10 && !simulator) {
        QuickSave(*frame_, kQuickSaveSlot, kStoryTask, 0, 1, "Quick Save.");
    }
}

uint32_t AdmSLGResult::Update(float seconds) {
    // Handed out once: the exchange clears the error, so the following Update runs normally.
    if (pendingError_) return std::exchange(pendingError_, 0);
    try {
        return Step(seconds);
    } catch (const std::exception&) {
        return kNextScreenFailed;
    }
}

// Works through the suspend bits in the order question, overwrite question, save, then advances
// the objects. A bit set by one stage can be taken up by the next within the same call.
uint32_t AdmSLGResult::Step(float seconds) {
    RatPtr rat(gman_ && panel_ ? gman_->GetRatInterface(panel_) : nullptr);
    if (flags_ & kSuspendAsked) {
        flags_ &= ~kSuspendAsked;
        // The dialog's answer is read from the task entry's parameter, where 1 counts as yes.
        if (entry_->request.param == 1) {
            PlayState saved;
            if (SimulatorScreen::HasSuspendedRun(&saved, *frame_) == 0) {
                flags_ |= kOverwriteAsked;
                frame_->RequestTask({kDialogTask, kPushTask, kTaskInit, kOverwriteQuestion});
                // Returning here is needed: the parameter still holds the 1 from the first
                // question, and the overwrite test below would take it as the second answer. Input
                // stays locked meanwhile.
                return 0;
            }
            flags_ |= kSuspendConfirmed;
        }
        if (rat) rat->LockInput(0);
    }
    if (flags_ & kOverwriteAsked) {
        flags_ &= ~kOverwriteAsked;
        if (entry_->request.param == 1) flags_ |= kSuspendConfirmed;
        if (rat) rat->LockInput(0);
    }
    if (flags_ & kSuspendConfirmed) {
        flags_ &= ~kSuspendConfirmed;
        // If saving fails the screen stays up; the confirmation is already cleared and the input
        // unlocked, so the player can ask again.
        if (SimulatorScreen::SaveSuspendedRun(*frame_) != 0) return 0;
        if (rat) rat->Play();
        FadeNumbers(false);
        flags_ |= kSuspended;
    }
    if (!gman_) return 0;
    unsigned long ms = FrameMs(seconds);
    // Holding Ctrl runs the animations ten times as fast: a 16 ms frame counts as 160.
    if (CtrlHeld(*frame_)) ms *= 10;
    return uint32_t(gman_->UpdateObjects(ms));
}

// Task parameter 1 is sent after a suspension and 2 when StartNextStage answers 1. An answer of 0
// needs no request from here, and any other answer throws, which OnUser turns into the result of
// the next Update.
void AdmSLGResult::Next() {
    if (!(flags_ & kScoreAttack)) {
        frame_->SetPrintScreenAllowed(0);
        frame_->RequestTask({kStoryTask, kReplaceStack, kTaskInit, 0});
        return;
    }
    if (flags_ & kSuspended) {
        frame_->RequestTask({kSimulatorTask, kReplaceStack, kTaskInit, 1});
        return;
    }
    const uint32_t r = SimulatorScreen::StartNextStage(*frame_, true);
    if (r == 0) return;
    if (r == 1) {
        frame_->RequestTask({kSimulatorTask, kReplaceStack, kTaskInit, 2});
        return;
    }
    throw slg_result_error("fail_boot_next_stage");
}

// The device calls answer 0 when there is no manager, as before Init or after it failed to make
// one.
uint32_t AdmSLGResult::ValidateDevice(IDirect3DDevice9* device) {
    return gman_ ? uint32_t(gman_->ValidateDevice(device)) : 0;
}
uint32_t AdmSLGResult::Render() { return gman_ ? uint32_t(gman_->Render()) : 0; }
uint32_t AdmSLGResult::InvalidateDevice() {
    return gman_ ? uint32_t(gman_->InvalidateDevice()) : 0;
}

std::unique_ptr<TaskBase> MakeResultTask(GameFrame* frame) {
    return std::make_unique<AdmSLGResult>(frame);
}

}  // namespace kivo::game
