/*
 * Ties the General tab's buttons to the edited settings through tables of button ids and values.
 * Refresh and OnButton walk the same tables and call the same two helpers, Refresh with -1 for no
 * press and OnButton with the pressed id. The free functions on lists of sets hold the showing,
 * hiding and layering logic, and the page's own methods call them with sets_.
 */
#include "game/screens/config/GeneralSettingsPage.h"

#include "engine/base/archive/FileNameHash.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/config/CfgChoice.h"
#include "game/screens/config/CfgManager.h"
#include "game/screens/config/ConfigSettings.h"

namespace kivo::game::zu_config {

namespace {

// Each pair is a button id and the value it stands for: button 505 means 2.
constexpr ChoicePair kTextSpeed[] = {{505, 2}, {506, 1}, {507, 0}};
constexpr ChoicePair kAutoModeSpeed[] = {{508, 2}, {509, 1}, {510, 0}};
constexpr ChoicePair kEnableEffect[] = {{512, 1}, {511, 0}};
constexpr ChoicePair kCameraReverse[] = {{513, 0}, {514, 1}};
constexpr ChoicePair kCfgp5a9K[] = {{515, 0}, {516, 1}};

struct Choice {
    uint32_t setting;
    const ChoicePair* table;
    int count;
};
// The count must equal the length of its table, as the loops rely on it.
constexpr Choice kChoices[] = {
    {cfgid::kTextSpeed, kTextSpeed, 3},       {cfgid::kAutoModeSpeed, kAutoModeSpeed, 3},
    {cfgid::kEnableEffect, kEnableEffect, 2}, {cfgid::kCameraReverse, kCameraReverse, 2},
    {cfgid::kCfgp5a9K, kCfgp5a9K, 2},
};

// The off switch's 4700 is never stored; levels run from loudest to softest.
enum class Sample { kNone, kBgm, kVoice, kSe };
// The first of the six entries is the off switch. OnButton tests only the range from the first id
// to the last, so a row's ids must ascend without gaps and not overlap another row's.
struct VolumeRow {
    uint32_t volume, mute;
    ChoicePair table[6];
    Sample test;
};
constexpr VolumeRow kRows[] = {
    {cfgid::kBgmVolume, cfgid::kBgmMute,
     {{520, 4700}, {521, 3550}, {522, 2651}, {523, 1889}, {524, 1379}, {525, 1200}}, Sample::kBgm},
    {cfgid::kMovieVolume, cfgid::kMovieMute,
     {{526, 4700}, {527, 2350}, {528, 1451}, {529, 689}, {530, 179}, {531, 0}}, Sample::kNone},
    {cfgid::kVoiceVolume, cfgid::kVoiceMute,
     {{532, 4700}, {533, 2520}, {534, 1630}, {535, 868}, {536, 358}, {537, 179}}, Sample::kVoice},
    {cfgid::kSeVolume, cfgid::kSeMute,
     {{538, 4700}, {539, 3008}, {540, 2109}, {541, 1327}, {542, 837}, {543, 658}}, Sample::kSe},
};

CfgPage* CreateGeneralSettingsPage(CfgManagerHolder* holder) { return new GeneralSettingsPage(holder); }

const bool kGeneralRegistered = RegisterCfgPage(kGeneralPage, CreateGeneralSettingsPage);

}  // namespace

bool GeneralSettingsPageLinked() {
    return kGeneralRegistered || FindCfgPageCreator(MakeStrID(kGeneralPage));
}

void RaiseSets(const std::vector<IRat*>& sets, unsigned long priority) {
    for (IRat* set : sets) set->SetPriority(priority);
}

void PlaceCover(::CGMan& objects, IRat* cover) {
    cover->SetPriority(kCoverPriority);
    objects.SetClickMode(cover->GetHandle(), 0, 1);
}

bool SetsShown(const std::vector<IRat*>& sets) {
    for (IRat* set : sets)
        if (set->IsShow()) return true;
    return false;
}

// A set's timeline has an opening, a wait position and a closing part. Showing at once jumps to
// the wait position; otherwise the set plays from 0. Hiding with animation skips sets that are not
// shown, so they do not play a closing.
void ShowSets(const std::vector<IRat*>& sets, bool show, bool immediate) {
    for (IRat* set : sets) {
        if (show) {
            set->Show(1);
            set->SetPos(immediate ? set->GetWaitPos() : 0);
            if (!immediate) set->Play();
        } else if (immediate) {
            set->Show(0);
        } else if (set->IsShow()) {
            // Past the wait position the set plays its closing part and posts its end.
            set->SetPos(set->GetWaitPos() + 1);
            set->Play();
        }
    }
}

GeneralSettingsPage::GeneralSettingsPage(CfgManagerHolder* holder) : CfgPage(holder) {
    // The destructor does not run for an object whose constructor throws, so sets loaded before a
    // failure are released here.
    try {
        LoadPage(sets_, kGeneralPage, !holder->manager->TestFlags(cfgflag::kNoVoice));
    } catch (...) {
        for (IRat* set : sets_) set->Release();
        throw;
    }
    RaiseSets(sets_, kPageSetPriority);
    // With kNoVoice the last set is taken as the cover, provided it is not the only one. This must
    // follow RaiseSets, which would put the cover back on the page's level.
    if (holder->manager->TestFlags(cfgflag::kNoVoice) && sets_.size() > 1)
        PlaceCover(*holder->manager->Objects(), sets_.back());
    // A virtual call inside a constructor reaches this class's own Refresh. It needs the sets
    // loaded.
    Refresh(true);
}

GeneralSettingsPage::~GeneralSettingsPage() {
    for (IRat* set : sets_) set->Release();
}

bool GeneralSettingsPage::IsShown() { return SetsShown(sets_); }
void GeneralSettingsPage::Show(bool show, bool immediate) { ShowSets(sets_, show, immediate); }

void GeneralSettingsPage::LockInput(bool lock) {
    for (IRat* set : sets_) set->LockInput(lock ? 1 : 0);
}

bool GeneralSettingsPage::HasObject(void* handle) {
    for (IRat* set : sets_)
        if (set->GetHandle() == handle) return true;
    return false;
}

// Shows the stored settings on the buttons; the argument makes no difference.
void GeneralSettingsPage::Refresh(bool) {
    IdMap& edit = holder_->manager->EditSettings();
    for (const Choice& c : kChoices)
        ApplyChoice(sets_, c.table, c.count, -1, SettingRef(edit, c.setting));
    for (const VolumeRow& row : kRows)
        ApplyVolumeRow(sets_, row.table, -1, SettingRef(edit, row.mute),
                       SettingRef(edit, row.volume));
    // The ids 532 to 537 are those of the voice row in kRows and must change with it. Every set is
    // told, without looking for the one that holds them.
    if (holder_->manager->TestFlags(cfgflag::kNoVoice))
        for (IRat* set : sets_)
            for (long id = 532; id <= 537; ++id) set->EnableButton(id, 0);
}

bool GeneralSettingsPage::OnUser(uint32_t msg, uintptr_t wParam, uintptr_t lParam) {
    // Button ids repeat across the screen's sets (505 is both a text speed and Cancel): only a
    // press on one of this page's sets is the page's.
    return msg == kButtonPressed && HasObject(reinterpret_cast<void*>(lParam)) &&
           OnButton(long(wParam));
}

// The first table holding the id handles the press. An id found in no table changes nothing and
// returns false.
bool GeneralSettingsPage::OnButton(long id) {
    CfgManager& manager = *holder_->manager;
    IdMap& edit = manager.EditSettings();
    for (const Choice& c : kChoices)
        for (int i = 0; i < c.count; ++i)
            if (c.table[i].button == id) {
                ApplyChoice(sets_, c.table, c.count, id, SettingRef(edit, c.setting));
                return true;
            }
    for (const VolumeRow& row : kRows) {
        // Button 528 lies within 526 to 531, so it belongs to the movie row.
        if (id < row.table[0].button || id > row.table[5].button) continue;
        ApplyVolumeRow(sets_, row.table, id, SettingRef(edit, row.mute),
                       SettingRef(edit, row.volume));
        // The new volume is applied before this, so the sample is heard at the level just chosen.
        // The movie row has none.
        switch (row.test) {
        case Sample::kBgm: manager.TestBgm(); break;
        case Sample::kVoice: manager.TestVoice(); break;
        case Sample::kSe: manager.TestSe(); break;
        case Sample::kNone: break;
        }
        return true;
    }
    return false;
}

}  // namespace kivo::game::zu_config
