/*
 * Builds a heroine status display from a table and runs its fade-in, idle and fade-out phases.
 * Init reads the table and opens pictures through manager_, keeping their handles in background_,
 * background2_ and elements_. From then on messages drive it: when the animation of background_
 * ends, OnUser either brings in the bar pieces or finishes the task, depending on whether that
 * picture is still shown. The kIdle flag is set between the two phases and decides whether Escape
 * is accepted and whether Ctrl speeds up time. Init has to succeed before closing makes sense,
 * since Close uses manager_ unchecked.
 */
#include "game/screens/ParamTask.h"

#include <algorithm>
#include <string>

#include "game/screens/ScreenCommon.h"
#include "game/screens/TableName.h"
#include "game/script/SaveSlots.h"

namespace kivo::game {

namespace {

constexpr int kParamFastFactor = 10;
constexpr unsigned long kPieceStepMs = 50;
constexpr int kCloseSound = 2;

}  // namespace

ParamTask::ParamTask(GameFrame* frame) : TaskBase(frame) {}

ParamTask::~ParamTask() { CloseAll(); }

int ParamTask::FaceLevel(int32_t value) {
    if (value >= 4) return 4;
    if (value >= 2) return 3;
    if (value >= 0) return 2;
    return 1;
}

int ParamTask::PieceCount(int32_t progress, int32_t maximum) {
    // Widened to 64 bits so the multiplication cannot overflow. The division truncates: 37 of 50
    // gives 370 / 50 = 7 pieces. Negative progress clamps to 0, and 7 of 0 becomes 70 / 1, clamped
    // to 10.
    const int64_t pieces = int64_t{progress} * kMaxPieces / std::max<int64_t>(maximum, 1);
    return static_cast<int>(std::clamp<int64_t>(pieces, 0, kMaxPieces));
}

// Handles belong to the current manager_, so this must run before that manager is replaced.
// Clearing the list and the pointers makes a second call harmless.
void ParamTask::CloseAll() {
    if (!manager_) return;
    for (const ParamElement& e : elements_) {
        if (e.face) manager_->CloseGObj(e.face);
        for (void* piece : e.pieces) manager_->CloseGObj(piece);
    }
    elements_.clear();
    if (background_) manager_->CloseGObj(background_);
    if (background2_) manager_->CloseGObj(background2_);
    background_ = background2_ = nullptr;
}

// The state stays kTaskInit until the last step. A failed return leaves what was opened so far in
// the members, where the next Init or the destructor closes it.
uint32_t ParamTask::Init(TaskEntry& entry) {
    entry_ = &entry;
    entry.request.state = kTaskInit;
    CloseAll();
    flags_ = 0;
    manager_ = MakeManager(*frame_);
    if (!manager_) return kNoInterface;

    const char* tableName = BaseEntry(*frame_, DepthSection(*frame_), "PARAM");
    if (!tableName) return kMissingEntry;
    CIdxRead table;
    if (!table.Open(DataPath(*frame_, tableName).c_str()) || !table.OpenSection("PARAM"))
        return kNoInterface;
    // The order fixes the indexes used below: 0 is the folder, 1 and 2 the backgrounds, 3 the face
    // name format and 4 the bar piece name format.
    const char* keys[] = {"PATH", "BASE", "BASE2", "FACE", "BAR"};
    std::string values[5];
    for (int i = 0; i < 5; ++i) {
        const char* value = table.GetStrFromKey(keys[i]);
        if (!value) return kMissingEntry;
        values[i] = value;
    }
    const std::string folder = DataPath(*frame_, values[0].c_str());
    background_ = manager_->OpenGObj((folder + values[1]).c_str(), 1);
    background2_ = manager_->OpenGObj((folder + values[2]).c_str(), 1);
    if (!background_ || !background2_) return kNoInterface;

    const uint32_t count = frame_->GetHeroineCount();
    for (uint32_t i = 0; i < count; ++i) {
        HeroineParam param;
        if (frame_->GetHeroineParam(i, &param) != 0) break;
        const auto word = [&param](int w) { return static_cast<int32_t>(param.words[w]); };
        // The picture number comes from the table at the heroine's index, so it can differ from i.
        const int n = table.GetIntFromIdx(static_cast<int>(i));
        const bool unmet = word(0) == kUnmet;
        const auto faceName = FormatTableName(values[3].c_str(), {n, unmet ? kUnmetFace : FaceLevel(word(3))});
        if (!faceName) return kMissingEntry;
        void* face = manager_->OpenGObj((folder + *faceName).c_str(), 1);
        if (!face) {
            if (n == 0) break;
            // A heroine whose face does not open is skipped, so positions in elements_ need not
            // match heroine indexes.
            continue;
        }
        manager_->SetPriority(face, kFacePriority);
        ParamElement element;
        element.face = face;
        // Added before its pieces are opened, so that CloseAll finds them if a later piece fails.
        elements_.push_back(std::move(element));
        if (unmet) continue;
        const int pieces = PieceCount(word(4), word(5));
        // Pieces are numbered from 0: a count of 7 opens numbers 0 to 6.
        for (int j = 0; j < pieces; ++j) {
            const auto pieceName = FormatTableName(values[4].c_str(), {n, j});
            if (!pieceName) return kMissingEntry;
            void* piece = manager_->OpenGObj((folder + *pieceName).c_str(), 0);
            if (!piece) return kNoInterface;
            manager_->SetPriority(piece, kPiecePriority);
            elements_.back().pieces.push_back(piece);
        }
    }
    entry.request.state = kTaskRunning;
    return 0;
}

// Fading in, the pieces of a bar get 50, 100, 150 ms and so on, starting again at 50 for the next
// heroine; fading out they all get 50. Both directions set kIdle.
void ParamTask::ShowElements(bool on) {
    for (const ParamElement& e : elements_) {
        unsigned long durationMs = kPieceStepMs;
        for (void* piece : e.pieces) {
            manager_->SetEffect(piece, on ? GOBJ_EFFECT_FADEIN : GOBJ_EFFECT_FADEOUT, durationMs, 0, 0);
            if (on) durationMs += kPieceStepMs;
        }
    }
    flags_ |= kIdle;
}

void ParamTask::Close() {
    ShowElements(false);
    FadeOutPicture(*manager_, background_);
    FadeOutPicture(*manager_, background2_);
    for (const ParamElement& e : elements_) manager_->SetEffect(e.face, GOBJ_EFFECT_FADEOUT, 0, 0, 0);
    // Has to come after ShowElements, which sets the flag. Cleared, it blocks Escape and allows
    // Ctrl to speed up the fade-out.
    flags_ &= ~kIdle;
}

void ParamTask::OnUser(UINT msg, WPARAM wParam, LPARAM) {
    if (!manager_ || !background_) return;
    if (msg == kAnimationEnded && reinterpret_cast<void*>(wParam) == background_) {
        // The same message ends both phases; a background still shown means the opening has
        // finished, a hidden one means the closing has.
        if (manager_->IsShow(background_)) {
            ShowElements(true);
        } else {
            entry_->request.state = kTaskFinished;
            entry_->request.param = 0;
        }
    } else if (msg == kButtonPressed && static_cast<long>(wParam) == kCloseButton) {
        Close();
    }
}

void ParamTask::OnKeyDown(int key, LPARAM) {
    switch (key) {
        case VK_ESCAPE:
            if (!(flags_ & kIdle)) break;
            // Cleared at once so that another Escape before the posted message arrives does not
            // post a second close.
            flags_ &= ~kIdle;
            frame_->PlaySystemSound(kCloseSound);
            // Posting the button's message sends Escape through OnUser, the same path as a click
            // on the close button.
            PostMessageA(*frame_, kButtonPressed, static_cast<WPARAM>(kCloseButton),
                         reinterpret_cast<LPARAM>(background_));
            break;
        case kF9: QuickLoad(*frame_, kQuickSaveSlot, "Quick Load."); break;
        case kF10:
            QuickSave(*frame_, kQuickSaveSlot, entry_->request.taskId, entry_->request.param, 1,
                      "Quick Save.");
            break;
        default: break;
    }
}

uint32_t ParamTask::Update(float seconds) {
    if (!manager_) return 0;
    unsigned long ms = FrameMs(seconds);
    // Ctrl multiplies the time step by 10 during the opening and closing, so 16 ms counts as 160;
    // while idle, time runs normally.
    if (!(flags_ & kIdle) && CtrlHeld(*frame_)) ms *= kParamFastFactor;
    return static_cast<uint32_t>(manager_->UpdateObjects(ms));
}

uint32_t ParamTask::ValidateDevice(IDirect3DDevice9* device) {
    return manager_ ? static_cast<uint32_t>(manager_->ValidateDevice(device)) : 0;
}

uint32_t ParamTask::InvalidateDevice() {
    return manager_ ? static_cast<uint32_t>(manager_->InvalidateDevice()) : 0;
}

uint32_t ParamTask::Render() { return manager_ ? static_cast<uint32_t>(manager_->Render()) : 0; }

std::unique_ptr<TaskBase> MakeParamTask(GameFrame* frame) { return std::make_unique<ParamTask>(frame); }

}  // namespace kivo::game
