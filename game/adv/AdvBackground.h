// Adv_Bg: the background picture of the adventure screen and, over it, the place caption (a
// caption picture on a caption window picture). Backgrounds change at once, by a cross-fade, or
// through black or white (the screen fades to the colour, the picture changes at the darkest
// point, the colour fades away: twice the given time). The caption stays when the place does not
// change and can be switched off. The pan and the shake move the background through Move.
//
// One shared state, owned by the handle created last; the other handles do nothing and report
// themselves finished. The owner is busy while a transition runs; Finish (a click, skipping)
// ends it at once. Pictures come from the scene's BG table: section "BG" names the folder
// ("PATH") and the caption window ("PLACE_WIN"); section "%04d" of a background number names its
// picture ("BG") and caption ("PLACE"); section "PLACE_NO_CHANGE" lists the backgrounds that keep
// the caption of the one before. Window thread only.
//
// Adv_BgPan moves the background along a straight line over a time; it holds the script until
// the end is reached (a click jumps there). Not saved.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/table/IdxRead.h"
#include "game/adv/AdvElement.h"
#include "game/adv/AdvShared.h"
#include "game/adv/BgPanPath.h"

namespace kivo::game {

class Adv_Bg : public AdvElement {
  public:
    static constexpr uint32_t kTypeId = 0x233CCFD8;
    // SetBg transitions.
    static constexpr uint32_t kViaBlack = 1, kViaWhite = 2, kAtOnce = 3, kCrossfade = 6;
    // State flags.
    static constexpr uint32_t kCrossfading = 0x1, kFadingToColour = 0x2, kFadingFromColour = 0x4;
    static constexpr uint32_t kPhases = 0x7;
    static constexpr uint32_t kPlaceShown = 0x10000, kHasPlace = 0x20000, kPlaceEnabled = 0x40000;
    // Move flags of the pan, the shake and a restored position (image coordinates).
    static constexpr uint32_t kMoveFlags = 0x10002;
    static constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;
    static constexpr uint32_t kNotOwner = 0xF1FFFFFB;
    static constexpr uint32_t kNoPicture = 0x41FFFFFD;

    explicit Adv_Bg(AdvScene* scene);
    // The owner closes every picture and the colour plane.
    ~Adv_Bg() override;

    // Shows the current background at once (instant mode recorded only its number).
    void Sync() override;
    bool IsBusy() override;
    bool IsFinished() override { return !state_.IsOwner(this); }
    void Update(uint32_t) override {}
    bool AcceptsClick() override { return true; }
    // Ends a running transition at once.
    void Finish() override;
    // 0x4845 (an effect ended) for the picture or plane of the running phase: the next phase.
    bool OnMessage(uint32_t msg, uint32_t wParam, uint32_t lParam) override;
    // Owner: type id, current, x, y (u32 each).
    void Save(StreamWriter& w) override;
    // Shows the saved background at once at its saved position.
    void Load(StreamReader& r) override;

    // Changes to background id with a transition (kViaBlack, kViaWhite, kAtOnce, kCrossfade) of
    // ms (each half for the colours). 0; kNotOwner on a handle that is not the owner; kNoPicture
    // when another transition value was given and the picture of a non-zero id did not open. In
    // instant mode only the number is recorded.
    uint32_t SetBg(uint32_t id, uint32_t transition, uint32_t ms);
    // Moves the background picture (CGMan::Move with moveFlags) and records its new left, top.
    // The move's result; kNotOwner on a handle that is not the owner.
    int32_t Move(const int32_t pos[2], uint32_t moveFlags);
    // The recorded position (left, top); {0, 0} while no handle exists.
    static const int32_t* GetPos();
    // Switches the place captions on (fading in over 80 ms, 1 ms with screen effects off) or off.
    void SetPlaceVisible(bool show);

    struct State {
        const void* owner = nullptr;
        bool ready = false;
        void* bg = nullptr;
        void* place = nullptr;
        void* placeWin = nullptr;
        void* oldBg = nullptr;
        void* oldPlace = nullptr;
        void* oldPlaceWin = nullptr;
        CIdxRead table;
        std::string folder;
        uint32_t current = 0;
        uint32_t flags = kPlaceShown | kPlaceEnabled;
        uint32_t planeTime = 0;  // ms of each half of a transition through a colour
        void* plane = nullptr;
        int32_t pos[2] = {0, 0};
    };
    // The live state, or null while no handle exists (for tests and the scene).
    static const State* Current() { return AdvShared<State>::Current(); }

  private:
    void* OpenPicture(const char* section, const char* key);
    void* OpenNumbered(uint32_t id, const char* key);
    void Close(void*& object);
    void CloseOldSet();
    void ShowNow();
    void Crossfade(uint32_t ms);
    void ViaColour(uint32_t argb, uint32_t ms);
    bool Owner() const { return state_.IsOwner(this); }

    AdvShared<State> state_;
};

class Adv_BgPan : public AdvElement {
  public:
    explicit Adv_BgPan(AdvScene* scene) : AdvElement(scene) {}

    // From (x0, y0) to (x1, y1) in ms (at least 1).
    void Start(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t ms);

    void Sync() override {}
    bool IsBusy() override { return path_.IsBusy(); }
    // Moves the background to the position for the time passed (through a new Adv_Bg handle).
    void Update(uint32_t elapsedMs) override;
    bool AcceptsClick() override { return true; }
    // Jumps to the end point.
    void Finish() override;

  private:
    void MoveTo(PanPoint p);

    BgPanPath path_;
};

}  // namespace kivo::game
