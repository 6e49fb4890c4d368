/*
 * Keeps one marker picture in step with a few flags. The setters act only on the owning handle:
 * they change a flag and then call Refresh, which toggles visibility, or Reload, which swaps the
 * picture when the layout or the WAIT/AUTO choice changes. In instant mode they record the values
 * without loading anything, and Sync builds the picture from them later.
 */
#include "game/adv/AdvClickMarker.h"

#include <string>

#include "game/adv/AdvMessageContext.h"
#include "game/adv/AdvScene.h"

namespace kivo::game {

Adv_ClickMarker::Adv_ClickMarker(AdvScene* scene) : AdvElement(scene), state_(this) {
    // The first handle opens the prompt layout's WAIT picture.
    if (state_->picture == nullptr && !IsInstantMode()) Reload(kPrompt, 0);
}

Adv_ClickMarker::~Adv_ClickMarker() {
    // An older handle that dies leaves the picture to the newer owner.
    if (Owner() && state_->picture != nullptr && Scene() != nullptr) {
        Scene()->GMan().CloseGObj(state_->picture);
        state_->picture = nullptr;
    }
    if (Owner()) state_->owner = nullptr;
}

// visible and shown are kept apart so that Show(false) followed by Show(true) brings back a marker
// that was waiting, without a new SetVisible.
bool Adv_ClickMarker::Drawn(const State& s) {
    return s.visible && s.shown && !(s.revealing == 1 && s.autoPicture == 0);
}

void Adv_ClickMarker::Reload(uint32_t layout, uint32_t autoPicture) {
    State& s = *state_;
    // Both values are stored before any early return, so a later Sync can try again with them.
    s.layout = layout;
    s.autoPicture = autoPicture;
    if (Scene() == nullptr) return;
    CGMan& gman = Scene()->GMan();
    if (s.picture != nullptr) {
        gman.CloseGObj(s.picture);
        s.picture = nullptr;
    }
    CIdxRead& table = Scene()->AdvTable();
    const char* path = AdvTableValue(table, "ADV", "PATH");
    const std::string folder = Scene()->Folder() + (path ? path : "");
    // Opened after the path lookup, because the key below is read from the section open at that
    // moment. Any layout other than kTelop uses the prompt section.
    if (!table.OpenSection(layout == kTelop ? "TELOP_WINDOW" : "PROMPT_WINDOW")) return;
    const char* name = table.GetStrFromKey(autoPicture ? "AUTO" : "WAIT");
    if (name == nullptr) return;
    s.picture = gman.OpenGObj((folder + name).c_str(), 0);
    Refresh();
}

void Adv_ClickMarker::Refresh() {
    State& s = *state_;
    if (s.picture == nullptr || Scene() == nullptr) return;
    const bool drawn = Drawn(s);
    CGMan& gman = Scene()->GMan();
    // The manager is called only when the picture's real state differs from the wanted one.
    if ((gman.IsShow(s.picture) != 0) != drawn) gman.Show(s.picture, drawn ? 1 : 0);
}

void Adv_ClickMarker::Sync() {
    if (Owner()) Reload(state_->layout, state_->autoPicture);
}

void Adv_ClickMarker::SetVisible(bool visible) {
    if (!Owner()) return;
    state_->visible = visible ? 1 : 0;
    if (!IsInstantMode()) Refresh();
}

void Adv_ClickMarker::SetRevealing(bool revealing) {
    if (!Owner() || (state_->revealing != 0) == revealing) return;
    state_->revealing = revealing ? 1 : 0;
    if (!IsInstantMode()) Refresh();
}

void Adv_ClickMarker::ShowAuto(bool on) {
    if (!Owner() || (state_->autoPicture != 0) == on) return;
    if (IsInstantMode())
        state_->autoPicture = on ? 1 : 0;
    else
        Reload(state_->layout, on ? 1 : 0);
}

void Adv_ClickMarker::SetLayout(uint32_t layout) {
    if (!Owner() || state_->layout == layout) return;
    if (IsInstantMode())
        state_->layout = layout;
    else
        Reload(layout, state_->autoPicture);
}

void Adv_ClickMarker::Show(bool show, bool /*instant*/) {
    if (!Owner() || (state_->shown != 0) == show) return;
    state_->shown = show ? 1 : 0;
    // In instant mode even Show(true) hides the picture; the flag alone keeps the request, and
    // Sync draws from it.
    if (IsInstantMode()) {
        if (state_->picture != nullptr && Scene() != nullptr) Scene()->GMan().Show(state_->picture, 0);
    } else {
        Refresh();
    }
}

void Adv_ClickMarker::Save(StreamWriter& w) {
    w.PutU32(kTypeId).PutU32(state_->layout);
    const uint8_t bytes[2] = {state_->visible, state_->shown};
    w.Write(bytes, bytes + 2);
}

void Adv_ClickMarker::Load(StreamReader& r) {
    const uint32_t layout = r.GetU32();
    uint8_t bytes[2];
    r.Read(bytes, 2);
    // Auto mode puts the AUTO picture back through the scene.
    Reload(layout, 0);
    state_->visible = bytes[0] ? 1 : 0;
    // Show returns early when shown already has the saved value, so the restored visible flag
    // needs its own Refresh.
    if (!IsInstantMode()) Refresh();
    Show(bytes[1] != 0, true);
}

namespace {
std::unique_ptr<AdvElement> CreateClickMarker(AdvScene* scene) {
    return std::make_unique<Adv_ClickMarker>(scene);
}
[[maybe_unused]] const bool kClickMarkerRegistered =
    RegisterAdvElement(Adv_ClickMarker::kTypeId, CreateClickMarker);
}  // namespace

}  // namespace kivo::game
