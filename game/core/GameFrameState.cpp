// The frame's accessors of the game state: flags, variables, the play state, heroine records,
// settings and screen modes.
#include <algorithm>
#include <cstring>

#include "game/core/GameCodes.h"
#include "game/core/GameFrame.h"
#include "game/core/MessageBox.h"
#include "game/core/SaveFiles.h"
#include "game/core/Settings.h"
#include "game/core/Startup.h"
#include "game/core/TaskFactory.h"
#include "platform/kivo/GameNames.h"

namespace kivo::game {

uint32_t GameFrame::GetSettings(IdMap* out) const {
    if (!out) return code::kBadState;
    *out = core_->persistent.settings;
    return 0;
}

// Any index other than 1 yields entry 0, so the reference is valid for every argument; index 7
// reads the same mode as index 0.
const D3DDISPLAYMODE& GameFrame::GetScreenMode(uint32_t index) const {
    return core_->screenModes[index == 1 ? 1 : 0];
}

uint32_t GameFrame::TestFlag(uint32_t key) const { return core_->persistent.flags.Test(key) ? 1 : 0; }

// Insert and Erase report whether the set really changed. Setting a flag that is already set
// therefore does not mark the state changed and causes no needless write.
void GameFrame::SetFlag(uint32_t key, bool on) {
    FlagSet& flags = core_->persistent.flags;
    if (on ? flags.Insert(key) : flags.Erase(key)) MarkChanged();
}

// The index counts from the start of the system flags, so the largest valid one is
// kSystemFlagCount - 1. The check keeps a larger index from reaching keys outside that range.
uint32_t GameFrame::SetSystemFlag(uint32_t i, bool on) {
    if (i >= kSystemFlagCount) return code::kOutOfRange;
    SetFlag(kSystemFlagBase + i, on);
    return 0;
}

uint32_t GameFrame::SetEventFlag(uint32_t i, bool on) {
    if (i >= kEventFlagCount) return code::kOutOfRange;
    SetFlag(kEventFlagBase + i, on);
    return 0;
}

// Returns 0 or 1 for a valid index and the kOutOfRange code otherwise, so compare with 1 to learn
// that a flag is set.
uint32_t GameFrame::TestSystemFlag(uint32_t i) const {
    return i < kSystemFlagCount ? TestFlag(kSystemFlagBase + i) : code::kOutOfRange;
}

uint32_t GameFrame::TestEventFlag(uint32_t i) const {
    return i < kEventFlagCount ? TestFlag(kEventFlagBase + i) : code::kOutOfRange;
}

// An absent key reads as 0, which lets SetVariable drop zero values instead of storing them.
uint32_t GameFrame::GetVariable(uint32_t key) const {
    const IdEntry* e = core_->persistent.variables.Find(key);
    return e ? e->value : 0;
}

// Zero is stored as absence. Starting from an absent key, writing 5 inserts it, writing 5 again
// returns early, writing 0 erases the entry, and a second 0 returns early. Only the first and
// third calls reach MarkChanged.
void GameFrame::SetVariable(uint32_t key, uint32_t value) {
    IdMap& vars = core_->persistent.variables;
    IdEntry* e = vars.Find(key);
    if (!e) {
        if (value == 0) return;  // absent reads as 0 already
        vars.FindOrInsert(key, value);
    } else if (e->value == value) {
        return;
    } else if (value == 0) {
        // Erase ends the use of e: the pointer must not be read after this.
        vars.Erase(e);
    } else {
        e->value = value;
    }
    MarkChanged();
}

uint32_t GameFrame::GetStateHeader(uint32_t* out) const {
    if (!out) return code::kBadState;
    std::copy_n(core_->play.data.header, kHeaderWords, out);
    return 0;
}

// The caller must supply kHeaderWords readable words. Like the other play state setters here, it
// does not mark the state changed, as that flag concerns the system data file.
void GameFrame::SetStateHeader(const uint32_t* words) {
    std::copy_n(words, kHeaderWords, core_->play.data.header);
}

void GameFrame::SetStateWords(const uint32_t* words) {
    std::copy_n(words, 2, core_->play.data.stateWords);
}

uint32_t GameFrame::GetStateParams(uint32_t* out) const {
    if (!out) return code::kBadState;
    std::copy_n(core_->play.data.stateParams, kStateParamWords, out);
    return 0;
}

void GameFrame::SetStateParams(const uint32_t* words) {
    std::copy_n(words, kStateParamWords, core_->play.data.stateParams);
}

// The table sits beside play.data and not inside it, so replacing data as a whole leaves the table
// untouched.
void GameFrame::SetStateTable(const uint32_t* words) {
    std::copy_n(words, kStateTableWords, core_->play.table);
}

uint32_t GameFrame::CopyStateRecord(StateRecord* out) const {
    if (!out) return code::kBadState;
    *out = core_->play.data.record;
    return 0;
}

uint32_t GameFrame::GetHeroineCount() const {
    return static_cast<uint32_t>(core_->play.data.heroines.size());
}

// Resizing keeps the entries both sizes share: going from 6 to 4 drops the last two, and going
// back to 6 appends two fresh ones.
void GameFrame::SetHeroineCount(uint32_t n) {
    if (n != GetHeroineCount()) core_->play.data.heroines.resize(n);
}

// The heroine count must be set first, as FirstStart does; this never grows the list.
uint32_t GameFrame::SetHeroineParam(uint32_t i, const HeroineParam& param) {
    if (i >= GetHeroineCount()) return code::kBadState;
    core_->play.data.heroines[i] = param;
    return 0;
}

uint32_t GameFrame::GetHeroineParam(uint32_t i, HeroineParam* out) const {
    if (!out || i >= GetHeroineCount()) return code::kBadState;
    *out = core_->play.data.heroines[i];
    return 0;
}

// Records are created on demand. With 6 heroines and no records yet, index 2 grows the list to 6
// and returns a fresh record, while index 6 gives kOutOfRange. A list longer than the heroine
// count still serves its extra entries. Growing it by reading does not mark the state changed.
uint32_t GameFrame::GetHeroineRecord(uint32_t i, HeroineRecord* out) {
    if (!out) return code::kOutOfRange;
    auto& records = core_->persistent.heroineRecords;
    if (i >= records.size()) {
        const uint32_t heroines = GetHeroineCount();
        if (heroines == 0 || i >= heroines) return code::kOutOfRange;
        // Here i is at least the current size and below heroines, so this can only lengthen the
        // list and loses no record.
        records.resize(heroines);
    }
    *out = records[i];
    return 0;
}

uint32_t GameFrame::SetHeroineRecord(uint32_t i, const HeroineRecord& in) {
    auto& records = core_->persistent.heroineRecords;
    if (i >= records.size()) {
        const uint32_t heroines = GetHeroineCount();
        if (heroines == 0 || i >= heroines) return code::kOutOfRange;
        records.resize(heroines);
    }
    records[i] = in;
    // Marked even when the new record equals the old one, as the two are not compared.
    MarkChanged();
    return 0;
}

// Discards every old record and leaves n fresh ones, without marking the state changed.
void GameFrame::ResetHeroineRecords(uint32_t n) {
    core_->persistent.heroineRecords.assign(n, HeroineRecord{});
}

// The failure code is returned on every call, but the message box appears only for the first
// failed write. The kStateChanged flag is left as it is.
uint32_t GameFrame::SaveSystemData() {
    CIdxRead& base = core_->baseTbl;
    if (!base.OpenSection("BASE")) return code::kBaseTable;
    const char* name = base.GetStrFromKey("SYSDATA");
    if (!name) return code::kBaseTable;
    const uint32_t r = SaveSystemFile((dataFolder_ + name).c_str(), core_->persistent);
    if (r != 0 && !(flags_ & frameflag::kSystemWriteReported)) {
        // Once per run: the file as it was stays in place (it is replaced only by a whole copy).
        flags_ |= frameflag::kSystemWriteReported;
        const std::string text = "システムデータを書き込めませんでした。\r\n" +
                                 ResolveGameName((dataFolder_ + name).c_str());
        MessageBoxA(nullptr, text.c_str(), kWindowTitle, kMbIconError);
    }
    return r;
}

uint32_t GameFrame::ReloadFontsAndCursor() {
    CIdxRead& base = core_->baseTbl;
    // Only a depth of 32 selects TEX32; every other value uses the 16-bit resources.
    const char* section = core_->GetSetting(setting::kColorDepth) == 32 ? "TEX32" : "TEX16";
    if (!base.OpenSection(section)) return base.GetLastError();
    const char* font = base.GetStrFromKey("FONT");
    if (!font) return base.GetLastError();
    // The font table is replaced before the cursor is looked up, so a cursor failure returns an
    // error with the new fonts already in place.
    if (!core_->gman.SetFontTable((dataFolder_ + font).c_str())) return core_->gman.GetLastError();
    const char* cursor = base.GetStrFromKey("CURSOR");
    if (!cursor) return base.GetLastError();
    return static_cast<uint32_t>(LoadCursorA((dataFolder_ + cursor).c_str()));
}

// The settings and music take effect first, then the colour depth, and the file is written last. A
// failed mode change or resource load returns before the save.
uint32_t GameFrame::ApplySettings(const IdMap& settings) {
    core_->persistent.settings = settings;
    core_->bgm.ApplySettings();
    if (!core_->tasks.empty()) {
        const TaskEntry& top = core_->tasks.back();
        // While the configuration task is on top without this parameter bit, the call ends here:
        // neither the depth change nor the save takes place.
        if (top.request.taskId == kConfigTask && !(top.request.param & 0x10000000u)) return 0;
    }
    const uint32_t depth = core_->GetSetting(setting::kColorDepth);
    if (depth != created_.dwBitDepth) {
        D3DDISPLAYMODE mode{}, chosen{};
        bool any = false;
        for (UINT i = 0; EnumScreenMode(i, mode); ++i) {
            any = true;
            chosen = mode;  // the last one enumerated when none matches
            // Size and rate must equal those the device was created with, so only the depth
            // differs. For a wanted depth of 16, a format of 2 bytes per pixel matches, as 2 * 8 =
            // 16.
            if (mode.Width == created_.dwWidth && mode.Height == created_.dwHeight &&
                mode.RefreshRate == created_.dwRefreshRate &&
                D3DFormatBytesPerPixel(mode.Format) * 8 == depth)
                break;
        }
        // With no display mode at all there is nothing to change to: the device keeps its
        // mode, and the fonts and cursor of the new depth are loaded all the same.
        if (any) {
            if (const int32_t r = ChangeScreenMode(chosen)) return static_cast<uint32_t>(r);
            // Recorded only after the change succeeded. After a failure the old depth stays here,
            // so the next ApplySettings sees the difference and tries again.
            created_.dwBitDepth = depth;
        }
        if (const uint32_t r = ReloadFontsAndCursor()) return r;
    }
    return SaveSystemData();
}

// The mode must equal an enumerated one in size, rate and format, or nothing is stored. The colour
// depth is shared by both screen modes, so a new depth switches the device even when index is not
// the current mode.
uint32_t GameFrame::SetScreenMode(uint32_t index, const D3DDISPLAYMODE& mode) {
    if (index > 1) return code::kBadState;
    D3DDISPLAYMODE m{};
    bool listed = false;
    for (UINT i = 0; !listed && EnumScreenMode(i, m); ++i)
        listed = m.Width == mode.Width && m.Height == mode.Height &&
                 m.RefreshRate == mode.RefreshRate && m.Format == mode.Format;
    if (!listed) return code::kBadState;
    core_->screenModes[index] = mode;
    // A reference into the settings: assigning to it below changes the stored setting itself.
    uint32_t& depth = core_->GetSetting(setting::kColorDepth);
    const uint32_t bits = D3DFormatBytesPerPixel(mode.Format) * 8;
    if (depth == bits) {
        // With the depth unchanged, a mode for the other screen is only stored and the device is
        // left alone.
        if (index != core_->currentScreenMode) return 0;
        return static_cast<uint32_t>(ChangeScreenMode(mode));
    }
    depth = bits;
    // A copy, so the stored entry keeps its format. If index 1 gets a 16-bit mode while mode 0
    // shows 640 x 480, the device stays at 640 x 480 and takes only the new format.
    D3DDISPLAYMODE current = core_->screenModes[core_->currentScreenMode];
    current.Format = mode.Format;
    return static_cast<uint32_t>(ChangeScreenMode(current));
}

}  // namespace kivo::game
