/*
 * Shows the scene's background together with a place caption and its window, and changes them at
 * once, by cross-fade or through a coloured plane. SetBg moves the present pictures into an old
 * set, opens the new ones and starts an effect; the message that the effect has ended reaches
 * OnMessage, which goes on to the next phase or lets ShowNow close the old set. All this lives in
 * one shared State that only its owner may change. Adv_BgPan moves the background along a timed
 * path by calling Move.
 */
#include "game/adv/AdvBackground.h"

#include <cstdio>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/adv/AdvHost.h"
#include "game/adv/AdvMessageContext.h"

namespace kivo::game {
namespace {

constexpr uint32_t kEnableEffect = 0x9473E384;

std::unique_ptr<AdvElement> CreateBgElement(AdvScene* scene) {
    return std::make_unique<Adv_Bg>(scene);
}
[[maybe_unused]] const bool kBgRegistered = RegisterAdvElement(Adv_Bg::kTypeId, &CreateBgElement);

}  // namespace

Adv_Bg::Adv_Bg(AdvScene* scene) : AdvElement(scene), state_(this) {
    // Table and folder are taken over once, by the first handle. Without a PATH key the pictures
    // come straight from the host's folder.
    if (state_->ready) return;
    AdvHost& host = HostOf(scene);
    State& s = *state_;
    s.table = host.BgTable();
    s.folder = host.Folder();
    if (s.table.OpenSection("BG"))
        if (const char* path = s.table.GetStrFromKey("PATH")) s.folder += path;
    s.ready = true;
}

Adv_Bg::~Adv_Bg() {
    if (!Owner()) return;
    State& s = *state_;
    CloseOldSet();
    Close(s.bg);
    Close(s.place);
    Close(s.placeWin);
    Close(s.plane);
}

void Adv_Bg::Close(void*& object) {
    if (object) HostOf(Scene()).GMan().CloseGObj(object);
    // Cleared through the reference, so closing the same member again does nothing.
    object = nullptr;
}

void Adv_Bg::CloseOldSet() {
    Close(state_->oldBg);
    Close(state_->oldPlace);
    Close(state_->oldPlaceWin);
}

void* Adv_Bg::OpenPicture(const char* section, const char* key) {
    const CIdxRead& table = state_->table;
    if (!table.OpenSection(section)) return nullptr;
    const char* value = table.GetStrFromKey(key);
    if (value == nullptr) return nullptr;
    return HostOf(Scene()).GMan().OpenGObj((state_->folder + value).c_str(), 0);
}

void* Adv_Bg::OpenNumbered(uint32_t id, const char* key) {
    char section[16];
    // Sections are named by four digits, so id 7 reads "0007". Sixteen bytes hold even the longest
    // 32-bit number, 11 characters with its sign.
    std::snprintf(section, sizeof section, "%04d", static_cast<int>(id));
    return OpenPicture(section, key);
}

bool Adv_Bg::IsBusy() { return Owner() && (state_->flags & kPhases) != 0; }

void Adv_Bg::Sync() { SetBg(state_->current, kAtOnce, 0); }

uint32_t Adv_Bg::SetBg(uint32_t id, uint32_t transition, uint32_t ms) {
    if (!Owner()) return kNotOwner;
    State& s = *state_;
    // Only the number is kept; Sync opens the picture for it later.
    if (IsInstantMode()) {
        s.current = id;
        return 0;
    }
    CGMan& gman = HostOf(Scene()).GMan();
    // A transition still running is cut short: its old set goes now.
    CloseOldSet();
    Close(s.plane);
    // With the phase bits gone, a late end message from the transition just cut short matches
    // nothing in OnMessage.
    s.flags &= ~kPhases;
    s.oldBg = s.bg;
    s.oldPlace = s.place;
    s.oldPlaceWin = s.placeWin;
    // The old set now owns these objects; clearing the members keeps an object from being closed
    // twice.
    s.bg = s.place = s.placeWin = nullptr;

    s.bg = OpenNumbered(id, "BG");
    RECT r{};
    // Without a new picture the last known position stays.
    if (s.bg && gman.GetRect(s.bg, &r, 2)) {
        s.pos[0] = r.left;
        s.pos[1] = r.top;
    }

    // Compares with the previous number, so it must run before current is overwritten below. The
    // caption also stays when the new id has an entry in PLACE_NO_CHANGE.
    const bool keepCaption = id == s.current || (s.table.OpenSection("PLACE_NO_CHANGE") &&
                                                 s.table.GetStrFromIdx(static_cast<int>(id)) != nullptr);
    if (keepCaption) {
        s.place = s.oldPlace;
        // Taken out of the old set, or CloseOldSet would close the caption that is still in use.
        s.oldPlace = nullptr;
    } else {
        s.place = OpenNumbered(id, "PLACE");
    }
    s.current = id;
    s.flags = s.place ? (s.flags | kHasPlace) : (s.flags & ~kHasPlace);

    if (s.oldPlaceWin == nullptr) {
        s.placeWin = OpenPicture("BG", "PLACE_WIN");
    } else if (!keepCaption) {
        // A second window for the new caption, so that the two can cross-fade.
        s.placeWin = gman.CopyGObj(s.oldPlaceWin, 0);
    } else {
        s.placeWin = s.oldPlaceWin;
        s.oldPlaceWin = nullptr;
    }

    switch (transition) {
        case kViaBlack: ViaColour(kBlack, ms); break;
        case kViaWhite: ViaColour(kWhite, ms); break;
        case kAtOnce: ShowNow(); break;
        case kCrossfade: Crossfade(ms); break;
        // Other transition values start no effect and leave the old set open. Id 0 without a
        // picture is not reported as missing.
        default: return s.bg == nullptr && id != 0 ? kNoPicture : 0;
    }
    return 0;
}

void Adv_Bg::ShowNow() {
    State& s = *state_;
    CGMan& gman = HostOf(Scene()).GMan();
    CloseOldSet();
    if (s.bg) {
        gman.SetEffect(s.bg, GOBJ_EFFECT_NONE, 0, 0, 0);
        gman.Show(s.bg, 1);
    }
    // The caption shows only when it is enabled, marked as shown and present for this background;
    // one missing bit hides both text and window.
    const uint32_t want = kPlaceEnabled | kPlaceShown | kHasPlace;
    const int captionVisible = (s.flags & want) == want ? 1 : 0;
    for (void* caption : {s.place, s.placeWin}) {
        if (!caption) continue;
        gman.SetEffect(caption, GOBJ_EFFECT_NONE, 0, 0, 0);
        gman.Show(caption, captionVisible);
    }
}

void Adv_Bg::Crossfade(uint32_t ms) {
    State& s = *state_;
    // Without a new picture there is nothing whose fade could end the cross-fade.
    if (ms == 0 || s.bg == nullptr) {
        ShowNow();
        return;
    }
    CGMan& gman = HostOf(Scene()).GMan();
    if (s.oldBg) {
        gman.SetPriority(s.bg, 1);
        gman.SetPriority(s.oldBg, 0);
    }
    // This picture's end message finishes the cross-fade, so the old background stays open until
    // then.
    gman.SetEffect(s.bg, GOBJ_EFFECT_FADEIN, ms, 0, 0);
    if ((s.flags & (kPlaceEnabled | kPlaceShown)) == (kPlaceEnabled | kPlaceShown)) {
        // A window that was kept and is already visible gets no effect, or it would fade in again
        // over itself.
        if (s.oldPlaceWin || (s.placeWin && !gman.IsShow(s.placeWin))) {
            if (s.oldPlaceWin) gman.SetEffect(s.oldPlaceWin, GOBJ_EFFECT_FADEOUT, ms, 0, 0);
            if (s.placeWin) gman.SetEffect(s.placeWin, GOBJ_EFFECT_FADEIN, ms, 0, 0);
        }
        if (s.oldPlace == nullptr && s.place && gman.IsShow(s.place)) {
            // The kept caption stays as it is.
        } else {
            // The caption text switches at once; only its window fades.
            if ((s.flags & kHasPlace) && s.place) gman.Show(s.place, 1);
            if (s.oldPlace) gman.Show(s.oldPlace, 0);
        }
    }
    s.flags |= kCrossfading;
}

void Adv_Bg::ViaColour(uint32_t argb, uint32_t ms) {
    State& s = *state_;
    if (ms == 0) {
        ShowNow();
        return;
    }
    // Remembered for the second half, so ms = 500 means 500 ms towards the colour and 500 ms back.
    s.planeTime = ms;
    Close(s.plane);
    s.plane = HostOf(Scene()).CreateScreenRect(argb);
    // Without a plane no end message would ever come, so the change is made at once.
    if (s.plane == nullptr) {
        ShowNow();
        return;
    }
    HostOf(Scene()).GMan().SetEffect(s.plane, GOBJ_EFFECT_FADEIN, ms, 0, 0);
    s.flags |= kFadingToColour;
}

bool Adv_Bg::OnMessage(uint32_t msg, uint32_t wParam, uint32_t) {
    if (!Owner() || msg != msgid::kEffectEnded) return false;
    State& s = *state_;
    // The phase bit and the object must both match, so the end of a caption's own fade does not
    // finish the transition. Each branch returns, so one message advances one phase.
    if ((s.flags & kCrossfading) && IsObjectMessage(s.bg, wParam)) {
        s.flags &= ~kCrossfading;
        ShowNow();
        return true;
    }
    if ((s.flags & kFadingToColour) && IsObjectMessage(s.plane, wParam)) {
        s.flags &= ~kFadingToColour;
        ShowNow();  // the new background behind the plane
        HostOf(Scene()).GMan().SetEffect(s.plane, GOBJ_EFFECT_FADEOUT, s.planeTime, 0, 0);
        s.flags |= kFadingFromColour;
        return true;
    }
    if ((s.flags & kFadingFromColour) && IsObjectMessage(s.plane, wParam)) {
        s.flags &= ~kFadingFromColour;
        Close(s.plane);
        return true;
    }
    return false;
}

void Adv_Bg::Finish() {
    if (!IsBusy()) return;
    // Works from any phase: the plane goes, ShowNow puts up the final state and closes the old
    // set, and clearing the phases ends the busy state.
    Close(state_->plane);
    ShowNow();
    state_->flags &= ~kPhases;
}

int32_t Adv_Bg::Move(const int32_t pos[2], uint32_t moveFlags) {
    if (!Owner()) return static_cast<int32_t>(kNotOwner);
    State& s = *state_;
    CGMan& gman = HostOf(Scene()).GMan();
    const int r = gman.Move(s.bg, pos[0], pos[1], moveFlags);
    // The stored position is read back from the picture rather than taken from the argument, so it
    // is where the picture really ended up.
    RECT rect{};
    if (s.bg && gman.GetRect(s.bg, &rect, 2)) {
        s.pos[0] = rect.left;
        s.pos[1] = rect.top;
    }
    return r;
}

const int32_t* Adv_Bg::GetPos() {
    static const int32_t kOrigin[2] = {0, 0};
    const State* s = Current();
    // Points into the shared state, so the values change with later moves; without a state it is
    // the origin.
    return s ? s->pos : kOrigin;
}

void Adv_Bg::SetPlaceVisible(bool show) {
    if (!Owner()) return;
    State& s = *state_;
    AdvHost& host = HostOf(Scene());
    CGMan& gman = host.GMan();
    // With effects switched off the fade still runs, but for 1 ms instead of 80.
    const uint32_t ms = host.Setting(kEnableEffect) != 0 ? 80 : 1;
    const bool hasCaption = (s.flags & kHasPlace) && s.place;
    // While a transition runs only the flags change; ShowNow applies them at its end, so a fade
    // started here would be cut off.
    const bool transition = (s.flags & kPhases) != 0;
    if (!hasCaption) {
        for (void* caption : {s.place, s.placeWin})
            if (caption) gman.Show(caption, 0);
    }
    if (!show && (s.flags & kPlaceEnabled)) {
        s.flags &= ~kPlaceEnabled;
        if (s.flags & kPlaceShown) {
            s.flags &= ~kPlaceShown;
            if (hasCaption && gman.IsShow(s.place) && !transition)
                for (void* caption : {s.place, s.placeWin})
                    if (caption) gman.SetEffect(caption, GOBJ_EFFECT_FADEOUT, ms, 0, 0);
        }
    } else if (show && !(s.flags & kPlaceEnabled)) {
        // Repeating a call with the same value matches neither branch, so a running fade is not
        // restarted.
        s.flags |= kPlaceEnabled | kPlaceShown;
        if (hasCaption && !transition)
            for (void* caption : {s.place, s.placeWin})
                if (caption) gman.SetEffect(caption, GOBJ_EFFECT_FADEIN, ms, 0, 0);
    }
}

void Adv_Bg::Save(StreamWriter& w) {
    if (!Owner()) return;
    const State& s = *state_;
    w.PutU32(kTypeId).PutU32(s.current);
    w.PutU32(static_cast<uint32_t>(s.pos[0])).PutU32(static_cast<uint32_t>(s.pos[1]));
}

void Adv_Bg::Load(StreamReader& r) {
    const uint32_t current = r.GetU32();
    // A braced list is evaluated from left to right, so x is read before y, as Save wrote them.
    const int32_t pos[2] = {static_cast<int32_t>(r.GetU32()), static_cast<int32_t>(r.GetU32())};
    // Must precede Move, because SetBg overwrites the position with that of the newly opened
    // picture.
    SetBg(current, kAtOnce, 0);
    Move(pos, kMoveFlags);
}

void Adv_BgPan::Start(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t ms) {
    // Only sets up the path; the background first moves on the next Update.
    path_.Start({x0, y0}, {x1, y1}, ms);
}

void Adv_BgPan::MoveTo(PanPoint p) {
    const int32_t pos[2] = {p.x, p.y};
    // Going through Adv_Bg keeps the shared position in step, so a save during the pan stores the
    // point reached.
    HostOf(Scene()).Elements().Create<Adv_Bg>(Scene())->Move(pos, Adv_Bg::kMoveFlags);
}

void Adv_BgPan::Update(uint32_t elapsedMs) { MoveTo(path_.Step(elapsedMs)); }

void Adv_BgPan::Finish() {
    // A pan that has already ended must not move the background again, as it may have been placed
    // elsewhere since.
    if (!path_.IsBusy()) return;
    path_.Finish();
    // A step of 0 ms only fetches the point where the finished path stands.
    MoveTo(path_.Step(0));
}

}  // namespace kivo::game
