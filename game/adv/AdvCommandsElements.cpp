// The commands that drive the element classes: background, message window and text, faces,
// choices, effects, animations, sounds and music, and the task changes that fade out first.
#include <algorithm>

#include "game/adv/AdvBackground.h"
#include "game/adv/AdvBgm.h"
#include "game/adv/AdvChoice.h"
#include "game/adv/AdvClickMarker.h"
#include "game/adv/AdvCommandIds.h"
#include "game/adv/AdvCommandMath.h"
#include "game/adv/AdvCommands.h"
#include "game/adv/AdvFace.h"
#include "game/adv/AdvMessageText.h"
#include "game/adv/AdvMsgWindow.h"
#include "game/adv/AdvScene.h"
#include "game/adv/AdvSe.h"
#include "game/core/GameFrame.h"

namespace kivo::game {

namespace {

constexpr int kChoiceSound = 3;

uint32_t Voice(AdvScene& scene, const AdvCommandArgs& a) {
    scene.CreateElement<Adv_Text>()->SetVoice(a.Str(0), static_cast<uint32_t>(a.Int(1)));
    return 0;
}

uint32_t FontSize(AdvScene& scene, const AdvCommandArgs& a) {
    scene.CreateElement<Adv_Text>()->SetFontSize(static_cast<uint32_t>(a.Int(0)));
    return 0;
}

uint32_t FontColour(AdvScene& scene, const AdvCommandArgs& a) {
    scene.CreateElement<Adv_Text>()->SetColour(static_cast<uint32_t>(a.Int(0)));
    return 0;
}

uint32_t FontClear(AdvScene& scene, const AdvCommandArgs&) {
    scene.CreateElement<Adv_Text>()->Clear();
    scene.SetFlags(advflag::kYield);
    return 0;
}

uint32_t DigitStyle(AdvScene& scene, const AdvCommandArgs& a) {
    const int32_t style = a.Int(0);
    if (style != 0 && style != 1) return advcmd::kUnknown;
    scene.CreateElement<Adv_Text>()->SetDigitStyle(static_cast<uint32_t>(style));
    return 0;
}

uint32_t Speaker(AdvScene& scene, const AdvCommandArgs& a) {
    auto* window = scene.CreateElement<Adv_Window>();
    window->SetSpeaker(static_cast<uint32_t>(a.Int(0)));
    window->SetMiniFace(static_cast<uint32_t>(a.Int(1)));
    return 0;
}

uint32_t Text(AdvScene& scene, const AdvCommandArgs& a) {
    const int32_t mode = a.Int(1);
    if (mode == 9) return 0;
    // A message always brings the window back.
    if (scene.HasFlag(advflag::kWindowOff)) scene.ClearFlags(advflag::kWindowOff | advflag::kPlaceOff);
    scene.MarkRead(static_cast<uint32_t>(a.Int(0)), false, false);
    auto* text = scene.CreateElement<Adv_Text>();
    text->SetWindowMode(static_cast<uint32_t>(mode));
    scene.CreateElement<Adv_ClickMarker>()->SetLayout(static_cast<uint32_t>(mode));
    std::vector<std::string> lines = a.Strings(3, static_cast<size_t>(std::max(a.Int(2), 0)));
    scene.PrepareTextLines(lines);
    text->Start(lines);
    scene.SetFlags(advflag::kYield);
    return 0;
}

uint32_t Select(AdvScene& scene, const AdvCommandArgs& a) {
    if (scene.HasFlag(advflag::kAuto | advflag::kSkipping) && scene.Frame() != nullptr)
        scene.Frame()->PlaySystemSound(kChoiceSound);
    scene.MarkRead(static_cast<uint32_t>(a.Int(0)), false, false);
    std::vector<std::string> lines = a.Strings(2, static_cast<size_t>(std::max(a.Int(1), 0)));
    scene.PrepareTextLines(lines);
    // A window that cannot open fails the command instead of waiting for an answer forever.
    const uint32_t r = scene.CreateElement<Adv_Select>()->Open(lines);
    if (r != 0) return r;
    scene.SaveReturnPoint();
    return 0;
}

uint32_t Face(AdvScene& scene, const AdvCommandArgs& a) {
    uint32_t shown = 0;
    for (uint32_t i = 0; i < AdvScene::kFacePositions; ++i) {
        const int32_t id = a.Int(i);
        if (id == -1) continue;
        auto* face = scene.CreateElement<Adv_Face>();
        face->SetPosition(i);
        face->SetFace(static_cast<uint32_t>(id), false);
        if (id != 0) ++shown;
    }
    auto* window = scene.CreateElement<Adv_Window>();
    if (shown != 0 && !window->IsPromptLayout()) {
        (void)window->SetMode(1);
        scene.CreateElement<Adv_ClickMarker>()->SetLayout(Adv_ClickMarker::kPrompt);
    }
    return 0;
}

// Background id with transition over ms; a busy background holds the script as a transition.
uint32_t ShowBackground(AdvScene& scene, int32_t transition, int32_t id, uint32_t ms) {
    auto* bg = scene.CreateElement<Adv_Bg>();
    (void)bg->SetBg(static_cast<uint32_t>(id), static_cast<uint32_t>(transition), ms);
    // Background seen; its result is not needed.
    if (GameFrame* frame = scene.Frame()) (void)frame->SetEventFlag(static_cast<uint32_t>(id), true);
    if (bg->IsBusy()) scene.SetFlags(advflag::kYield | advflag::kTransition);
    return 0;
}

uint32_t Bg(AdvScene& scene, const AdvCommandArgs& a) {
    return ShowBackground(scene, a.Int(0), a.Int(1), scene.ScaleTime(a.SecondsMs(2)));
}

uint32_t BgMs(AdvScene& scene, const AdvCommandArgs& a) {
    return ShowBackground(scene, a.Int(0), a.Int(1), a.Ms(2));
}

uint32_t BgMove(AdvScene& scene, const AdvCommandArgs& a) {
    auto* bg = scene.CreateElement<Adv_Bg>();
    const int32_t* pos = Adv_Bg::GetPos();
    const int32_t from[2] = {pos ? pos[0] : 0, pos ? pos[1] : 0};
    const int32_t to[2] = {from[0] + a.Int(0), from[1] + a.Int(1)};
    const uint32_t ms = a.SecondsMs(2);
    if (ms == 0)
        (void)bg->Move(to, Adv_Bg::kMoveFlags);
    else
        scene.CreateElement<Adv_BgPan>()->Start(from[0], from[1], to[0], to[1], ms);
    return 0;
}

uint32_t SceneSetup(AdvScene& scene, const AdvCommandArgs& a) {
    auto* bg = scene.CreateElement<Adv_Bg>();
    (void)bg->SetBg(static_cast<uint32_t>(a.Int(1)), static_cast<uint32_t>(a.Int(0)), scene.ScaleTime(600));
    const int32_t pos[2] = {a.Int(2), a.Int(3)};
    (void)bg->Move(pos, Adv_Bg::kMoveFlags);
    scene.CreateElement<Adv_Text>()->Clear();
    for (uint32_t i = 0; i < AdvScene::kFacePositions; ++i) {
        const int32_t id = a.Int(4 + i);
        if (id == -1) continue;
        auto* face = scene.CreateElement<Adv_Face>();
        face->SetPosition(i);
        face->SetFace(static_cast<uint32_t>(id), true);
    }
    if (bg->IsBusy()) scene.SetFlags(advflag::kYield | advflag::kTransition);
    if (GameFrame* frame = scene.Frame()) (void)frame->SetEventFlag(static_cast<uint32_t>(a.Int(1)), true);
    return 0;
}

uint32_t DisplayMode(AdvScene& scene, const AdvCommandArgs& a) {
    const uint32_t flags = ApplyDisplayMode(scene.Flags(), a.Int(0));
    scene.ClearFlags(advflag::kWindowOff | advflag::kPlaceOff);
    scene.SetFlags(flags & (advflag::kWindowOff | advflag::kPlaceOff));
    const bool window = !scene.HasFlag(advflag::kWindowOff);
    scene.CreateElement<Adv_Bg>()->SetPlaceVisible(!scene.HasFlag(advflag::kPlaceOff));
    scene.CreateElement<Adv_Window>()->Show(window, true);
    scene.CreateElement<Adv_Text>()->Show(window, true);
    scene.CreateElement<Adv_ClickMarker>()->Show(window, true);
    return 0;
}

uint32_t Se(AdvScene& scene, const AdvCommandArgs& a) {
    scene.CreateElement<Adv_Se>()->Play(static_cast<uint32_t>(a.Int(0)), static_cast<uint32_t>(a.Int(3)),
                                        static_cast<uint8_t>(a.Int(1)), a.Int(2) != 0 ? 1 : 0);
    return 0;
}

uint32_t SeStop(AdvScene& scene, const AdvCommandArgs& a) {
    scene.CreateElement<Adv_Se>()->Stop(static_cast<uint32_t>(a.Int(0)));
    return 0;
}

uint32_t SeFlag(AdvScene& scene, const AdvCommandArgs& a) {
    scene.CreateElement<Adv_Se>()->SetFlag(static_cast<uint32_t>(a.Int(0)), static_cast<uint32_t>(a.Int(1)));
    return 0;
}

uint32_t BgmPlay(AdvScene& scene, const AdvCommandArgs& a) {
    scene.CreateElement<Adv_Bgm>()->Play(static_cast<uint32_t>(a.Int(0)), static_cast<uint32_t>(a.Int(1)),
                                         a.SecondsMs(2), a.SecondsMs(3));
    return 0;
}

uint32_t BgmVolume(AdvScene& scene, const AdvCommandArgs& a) {
    scene.CreateElement<Adv_Bgm>()->SetVolume(static_cast<uint32_t>(a.Int(0)), a.SecondsMs(1));
    return 0;
}

uint32_t BgmStop(AdvScene& scene, const AdvCommandArgs& a) {
    scene.CreateElement<Adv_Bgm>()->Stop(a.SecondsMs(0));
    return 0;
}

}  // namespace

const std::vector<AdvCommandEntry>& ElementCommandHandlers() {
    static const std::vector<AdvCommandEntry> handlers = {
        {advcmd::kVoice, Voice},           {advcmd::kFontsize, FontSize},
        {advcmd::kFontcolor, FontColour},  {advcmd::kFontclear, FontClear},
        {advcmd::kDigitStyle, DigitStyle}, {advcmd::kSpeaker, Speaker},
        {advcmd::kText, Text},             {advcmd::kSelect, Select},
        {advcmd::kFace, Face},             {advcmd::kSe, Se},
        {advcmd::kSestop, SeStop},         {advcmd::kSeFlag, SeFlag},
        {advcmd::kBgmplay, BgmPlay},       {advcmd::kBgmvolume, BgmVolume},
        {advcmd::kBgmstop, BgmStop},       {advcmd::kBg, Bg},
        {advcmd::kBgMs, BgMs},             {advcmd::kBgmove, BgMove},
        {advcmd::kSceneSetup, SceneSetup}, {advcmd::kDisplayMode, DisplayMode},
    };
    return handlers;
}

}  // namespace kivo::game
