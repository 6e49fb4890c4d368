// The commands that drive the element classes: background, message window and text, faces,
// choices, effects, animations, sounds and music, and the task changes that fade out first.
#include <algorithm>

#include "game/adv/AdvAnime.h"
#include "game/adv/AdvBackground.h"
#include "game/adv/AdvBgm.h"
#include "game/adv/AdvChoice.h"
#include "game/adv/AdvClickMarker.h"
#include "game/adv/AdvCommandIds.h"
#include "game/adv/AdvCommandMath.h"
#include "game/adv/AdvCommands.h"
#include "game/adv/AdvEffect.h"
#include "game/adv/AdvFace.h"
#include "game/adv/AdvMessageText.h"
#include "game/adv/AdvMsgWindow.h"
#include "game/adv/AdvScene.h"
#include "game/adv/AdvSe.h"
#include "game/core/GameFrame.h"
#include "game/core/TaskFactory.h"
#include "game/screens/Backlog.h"

namespace kivo::game {

namespace {

// The system sound that Select plays when choices come up in auto mode or while skipping.
constexpr int kChoiceSound = 3;
constexpr uint32_t kMapTask = 12, kBattleTask = 21;
constexpr uint32_t kFlashHalfMs = 50;

uint32_t Voice(AdvScene& scene, const AdvCommandArgs& a) {
    // Parameter 0 is the voice's string and parameter 1 a number passed on with it; a string
    // parameter of another kind arrives as an empty string.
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
    // The yield ends the script's run for this frame, so the commands after the clear wait for a
    // later one.
    scene.SetFlags(advflag::kYield);
    return 0;
}

uint32_t DigitStyle(AdvScene& scene, const AdvCommandArgs& a) {
    const int32_t style = a.Int(0);
    // Other styles are refused before the text element is touched. The non-zero result ends the
    // script run, so a wrong number here stops the scene instead of being ignored.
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
    // Mode 9 leaves before any effect: the message is not marked read, no window returns, no text
    // starts and the script does not yield.
    if (mode == 9) return 0;
    // A message always brings the window back.
    if (scene.HasFlag(advflag::kWindowOff)) scene.ClearFlags(advflag::kWindowOff | advflag::kPlaceOff);
    scene.MarkRead(static_cast<uint32_t>(a.Int(0)), false, false);
    // A covered screen is uncovered at once.
    auto* fade = scene.CreateElement<Adv_Fade>();
    if (Adv_Fade::GetPhase() == Adv_Fade::kCovered) fade->FadeIn(0xFF000000, 0);
    auto* text = scene.CreateElement<Adv_Text>();
    // The same mode goes to the text and to the click marker, so that the marker's layout matches
    // the window the text is shown in.
    text->SetWindowMode(static_cast<uint32_t>(mode));
    scene.CreateElement<Adv_ClickMarker>()->SetLayout(static_cast<uint32_t>(mode));
    // Parameter 2 is the line count and the lines start at 3. A negative count must become 0
    // first, since as size_t it would turn into a huge limit and take in every remaining
    // parameter.
    std::vector<std::string> lines = a.Strings(3, static_cast<size_t>(std::max(a.Int(2), 0)));
    // The lines pass through here before Start receives them; the order matters because Start
    // takes the same vector.
    scene.PrepareTextLines(lines);
    text->Start(lines);
    scene.SetFlags(advflag::kYield);
    return 0;
}

uint32_t Select(AdvScene& scene, const AdvCommandArgs& a) {
    if (scene.HasFlag(advflag::kAuto | advflag::kSkipping) && scene.Frame() != nullptr)
        scene.Frame()->PlaySystemSound(kChoiceSound);
    scene.MarkRead(static_cast<uint32_t>(a.Int(0)), false, false);
    // The choices start at parameter 2, one earlier than the lines of Text, because there is no
    // mode parameter; a negative count again means none.
    std::vector<std::string> lines = a.Strings(2, static_cast<size_t>(std::max(a.Int(1), 0)));
    scene.PrepareTextLines(lines);
    // A window that cannot open fails the command instead of waiting for an answer forever.
    const uint32_t r = scene.CreateElement<Adv_Select>()->Open(lines);
    // Returning here also skips the return point, so none is saved for a choice that did not open.
    if (r != 0) return r;
    scene.SaveReturnPoint();
    return 0;
}

uint32_t Face(AdvScene& scene, const AdvCommandArgs& a) {
    uint32_t shown = 0;
    // One parameter for each face position, in order. A parameter left out reads as 0, not -1, so
    // a short list passes face 0 to the remaining positions instead of leaving them alone.
    for (uint32_t i = 0; i < AdvScene::kFacePositions; ++i) {
        const int32_t id = a.Int(i);
        // -1 keeps whatever the position shows now.
        if (id == -1) continue;
        auto* face = scene.CreateElement<Adv_Face>();
        face->SetPosition(i);
        face->SetFace(static_cast<uint32_t>(id), false);
        // Face 0 is still passed to SetFace but is not counted, so a command of nothing but 0 and
        // -1 leaves the window layout alone.
        if (id != 0) ++shown;
    }
    auto* window = scene.CreateElement<Adv_Window>();
    // The window changes when at least one face was set and it does not have the prompt layout
    // yet. The marker is moved with it, so the two layouts stay in step.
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
    // Asked after SetBg, because that call decides whether a transition runs. A background that is
    // finished at once sets no flags, and the script goes on in the same run.
    if (bg->IsBusy()) scene.SetFlags(advflag::kYield | advflag::kTransition);
    return 0;
}

uint32_t Bg(AdvScene& scene, const AdvCommandArgs& a) {
    // Time in seconds is converted first and then passed through ScaleTime; the parameters are
    // transition, background and time, in that order.
    return ShowBackground(scene, a.Int(0), a.Int(1), scene.ScaleTime(a.SecondsMs(2)));
}

uint32_t BgMs(AdvScene& scene, const AdvCommandArgs& a) {
    // Unlike the form in seconds, this time is used as given, without ScaleTime.
    return ShowBackground(scene, a.Int(0), a.Int(1), a.Ms(2));
}

uint32_t BgMove(AdvScene& scene, const AdvCommandArgs& a) {
    auto* bg = scene.CreateElement<Adv_Bg>();
    const int32_t* pos = Adv_Bg::GetPos();
    // The start is copied before anything moves; a null position counts as (0, 0).
    const int32_t from[2] = {pos ? pos[0] : 0, pos ? pos[1] : 0};
    // The parameters are distances, not a target: from (100, 50) with -20 and 10 the background
    // goes to (80, 60).
    const int32_t to[2] = {from[0] + a.Int(0), from[1] + a.Int(1)};
    const uint32_t ms = a.SecondsMs(2);
    // A time of 0, which is also what a missing one gives, moves the background directly; any
    // other time leaves the way there to the pan element.
    if (ms == 0)
        (void)bg->Move(to, Adv_Bg::kMoveFlags);
    else
        scene.CreateElement<Adv_BgPan>()->Start(from[0], from[1], to[0], to[1], ms);
    return 0;
}

// Sets up a whole picture in one command: parameter 0 is the transition, 1 the background, 2 and 3
// its position, and from 4 on one face for each position. The steps match those of Bg, BgMove and
// Face, except that the time is fixed at 600 ms before scaling and the window layout is not
// changed for the faces.
uint32_t SceneSetup(AdvScene& scene, const AdvCommandArgs& a) {
    auto* bg = scene.CreateElement<Adv_Bg>();
    (void)bg->SetBg(static_cast<uint32_t>(a.Int(1)), static_cast<uint32_t>(a.Int(0)), scene.ScaleTime(600));
    // An absolute position here, where BgMove takes distances from the current one.
    const int32_t pos[2] = {a.Int(2), a.Int(3)};
    (void)bg->Move(pos, Adv_Bg::kMoveFlags);
    scene.CreateElement<Adv_Text>()->Clear();
    for (uint32_t i = 0; i < AdvScene::kFacePositions; ++i) {
        const int32_t id = a.Int(4 + i);
        // As in Face, -1 keeps the position as it is, while a missing parameter reads as 0 and is
        // passed on.
        if (id == -1) continue;
        auto* face = scene.CreateElement<Adv_Face>();
        face->SetPosition(i);
        // Passes true where Face passes false.
        face->SetFace(static_cast<uint32_t>(id), true);
    }
    // The check waits until the faces are set, so the whole picture is in place before the script
    // is held for the background.
    if (bg->IsBusy()) scene.SetFlags(advflag::kYield | advflag::kTransition);
    if (GameFrame* frame = scene.Frame()) (void)frame->SetEventFlag(static_cast<uint32_t>(a.Int(1)), true);
    return 0;
}

uint32_t DisplayMode(AdvScene& scene, const AdvCommandArgs& a) {
    // The mode is worked out on a copy of the flags, and the two bits alone are carried back.
    const uint32_t flags = ApplyDisplayMode(scene.Flags(), a.Int(0));
    // SetFlags can only add bits, so both are cleared first; otherwise a change from mode 0 to
    // mode 1 would leave the window off. Text later clears the pair when the window is off, so the
    // place-off bit of mode 2 alone survives a message.
    scene.ClearFlags(advflag::kWindowOff | advflag::kPlaceOff);
    scene.SetFlags(flags & (advflag::kWindowOff | advflag::kPlaceOff));
    // Window, text and marker share this one value so that they appear and vanish together; the
    // place display follows its own bit.
    const bool window = !scene.HasFlag(advflag::kWindowOff);
    scene.CreateElement<Adv_Bg>()->SetPlaceVisible(!scene.HasFlag(advflag::kPlaceOff));
    scene.CreateElement<Adv_Window>()->Show(window, true);
    scene.CreateElement<Adv_Text>()->Show(window, true);
    scene.CreateElement<Adv_ClickMarker>()->Show(window, true);
    return 0;
}

uint32_t FadeIn(AdvScene& scene, uint32_t argb, uint32_t ms) {
    // Scaling happens here, so it applies to the form in seconds and to the one in milliseconds
    // alike, unlike BgMs.
    scene.CreateElement<Adv_Fade>()->FadeIn(argb, scene.ScaleTime(ms));
    scene.SetFlags(advflag::kYield);
    return 0;
}

uint32_t FadeOut(AdvScene& scene, uint32_t argb, uint32_t ms) {
    // Scaled for both forms, as in FadeIn.
    scene.CreateElement<Adv_Fade>()->FadeOut(argb, scene.ScaleTime(ms));
    scene.SetFlags(advflag::kYield);
    return 0;
}

uint32_t FadeInSecs(AdvScene& scene, const AdvCommandArgs& a) {
    return FadeIn(scene, static_cast<uint32_t>(a.Int(0)), a.SecondsMs(1));
}
uint32_t FadeInMs(AdvScene& scene, const AdvCommandArgs& a) {
    return FadeIn(scene, static_cast<uint32_t>(a.Int(0)), a.Ms(1));
}
uint32_t FadeOutSecs(AdvScene& scene, const AdvCommandArgs& a) {
    return FadeOut(scene, static_cast<uint32_t>(a.Int(0)), a.SecondsMs(1));
}
uint32_t FadeOutMs(AdvScene& scene, const AdvCommandArgs& a) {
    return FadeOut(scene, static_cast<uint32_t>(a.Int(0)), a.Ms(1));
}

uint32_t Flash(AdvScene& scene, const AdvCommandArgs& a) {
    // The duration is fixed; the script chooses the two numbers before it.
    scene.CreateElement<Adv_Flash>()->Setup(static_cast<uint32_t>(a.Int(0)),
                                            static_cast<uint32_t>(a.Int(1)), kFlashHalfMs);
    scene.SetFlags(advflag::kYield);
    return 0;
}

uint32_t Shake(AdvScene& scene, const AdvCommandArgs& a) {
    const int32_t amplitude[2] = {a.Int(0), a.Int(1)};
    // Parameters 2 to 4 are period, decay and turn in seconds. With 0.1, 0.0 and 0.0 the shake has
    // a period of 100 ms and neither decays nor turns, and leaving out the last two gives the
    // same.
    const ShakeTimes t = MakeShakeTimes(a.Seconds(2), a.Seconds(3), a.Seconds(4));
    scene.CreateElement<Adv_Shake>()->Start(amplitude, t.periodMs, t.decayMs, t.turnMs);
    scene.SetFlags(advflag::kYield);
    return 0;
}

uint32_t ShakeStop(AdvScene& scene, const AdvCommandArgs&) {
    scene.CreateElement<Adv_Shake>()->Stop();
    return 0;
}

uint32_t RatShow(AdvScene& scene, const AdvCommandArgs& a) {
    // Parameter 1 is the yes-or-no value and goes last, so the order differs from the script's. On
    // failure the run ends with kUnknown and no yield is set.
    if (!scene.CreateElement<Adv_Rat>()->Show(static_cast<uint32_t>(a.Int(0)),
                                              static_cast<uint32_t>(a.Int(2)), a.Int(1) != 0))
        return advcmd::kUnknown;
    scene.SetFlags(advflag::kYield);
    return 0;
}

uint32_t RatClear(AdvScene& scene, const AdvCommandArgs& a) {
    // A failed clear ends the run as a failed show does; a successful one does not yield, so the
    // next command runs at once.
    return scene.CreateElement<Adv_Rat>()->Clear(static_cast<uint32_t>(a.Int(0)), a.Int(1) != 0)
               ? 0
               : advcmd::kUnknown;
}

// Turns blocking on for an animation that was started earlier. When SetBlocking returns 0 there is
// nothing to wait for, and the script goes on without a yield.
uint32_t RatWait(AdvScene& scene, const AdvCommandArgs& a) {
    // Still running: the script waits for it from the next frame on.
    if (scene.CreateElement<Adv_Rat>()->SetBlocking(static_cast<uint32_t>(a.Int(0)), true) != 0)
        scene.SetFlags(advflag::kYield);
    return 0;
}

// The commands that leave for good: music and screen fade out, then the task replaces the stack.
uint32_t Leave(AdvScene& scene, uint32_t taskId, uint32_t param) {
    // The task does not change here: the element carries out the fade and the change later, while
    // the flags set below mark the scene as leaving.
    scene.CreateElement<Adv_TaskChange>()->Start(taskId, param);
    scene.SetFlags(advflag::kTransition | advflag::kLeaving);
    return 0;
}

uint32_t Map(AdvScene& scene, const AdvCommandArgs&) { return Leave(scene, kMapTask, 0); }

uint32_t Eyecatch(AdvScene& scene, const AdvCommandArgs&) {
    // Logged before leaving, while the play data is still this scene's to write.
    Backlog::AddEyecatch(scene.Play().GetBacklog());
    return Leave(scene, kEyecatchTask, 0);
}

uint32_t Ending(AdvScene& scene, const AdvCommandArgs&) {
    // The route is read from header word 1. A route without ending flags gives an empty list, and
    // the title screen still follows.
    if (GameFrame* frame = scene.Frame())
        for (const uint32_t flag : EndingFlags(scene.Play().GetPlayData().header[1]))
            frame->SetFlag(flag, true);
    return Leave(scene, kTitleTask, 0);
}

uint32_t Slg(AdvScene& scene, const AdvCommandArgs& a) {
    const int32_t stage = a.Int(0);
    CIdxRead& strings = scene.StringTable();
    // The backlog line is written before the skip setting is read, so a skipped battle is logged
    // as well; a stage without a name is not.
    if (const char* name = strings.OpenSection("SLG") ? strings.GetStrFromIdx(stage) : nullptr)
        Backlog::AddBattle(scene.Play().GetBacklog(), name);
    if (GameFrame* frame = scene.Frame()) {
        CIdxRead& config = frame->GetConfigFile();
        // The section has to be open before the key is read; if it cannot be opened, the battle is
        // played.
        if (config.OpenSection("CONFIG") && config.GetIntFromKey("SKIP_SLG") != 0) {
            // Battles skipped: the battle's table reads as won, and the story goes on.
            uint32_t* table = scene.Play().GetTable();
            // The whole table is cleared first so that nothing from an earlier battle remains. The
            // second fill then sets words 1 to 8 to 1, as its end is exclusive, and word 0 stays
            // 0.
            std::fill(table, table + kStateTableWords, 0u);
            std::fill(table + 1, table + 9, 1u);
            // Returns without Leave, so the scene stays and the script continues in the same run.
            return 0;
        }
    }
    // Skipping and instant mode are switched off before Leave, so the task change starts without
    // them.
    scene.ClearFlags(advflag::kSkipLatched);
    SetInstantMode(scene.Elements(), false);
    return Leave(scene, kBattleTask, static_cast<uint32_t>(stage));
}

uint32_t Se(AdvScene& scene, const AdvCommandArgs& a) {
    // The script's order differs from the call's: parameter 3 goes second. Parameter 1 is cut to 8
    // bits, so 256 would arrive as 0, and parameter 2 is reduced to 0 or 1.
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
    // Parameters 2 and 3 are times in seconds, passed on in milliseconds. Music times skip
    // ScaleTime, here and in the two commands below, unlike the screen fades.
    scene.CreateElement<Adv_Bgm>()->Play(static_cast<uint32_t>(a.Int(0)), static_cast<uint32_t>(a.Int(1)),
                                         a.SecondsMs(2), a.SecondsMs(3));
    return 0;
}

uint32_t BgmVolume(AdvScene& scene, const AdvCommandArgs& a) {
    scene.CreateElement<Adv_Bgm>()->SetVolume(static_cast<uint32_t>(a.Int(0)), a.SecondsMs(1));
    return 0;
}

uint32_t BgmStop(AdvScene& scene, const AdvCommandArgs& a) {
    // A missing time reads as 0 ms.
    scene.CreateElement<Adv_Bgm>()->Stop(a.SecondsMs(0));
    return 0;
}

}  // namespace

const std::vector<AdvCommandEntry>& ElementCommandHandlers() {
    // Built once, on the first call, and then shared by reference. A new handler needs a row here,
    // or its id falls through the search and the dispatcher answers kUnknown.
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
        {advcmd::kFadein, FadeInSecs},     {advcmd::kFadeinMs, FadeInMs},
        {advcmd::kFadeout, FadeOutSecs},   {advcmd::kFadeoutMs, FadeOutMs},
        {advcmd::kFlash, Flash},           {advcmd::kShake, Shake},
        {advcmd::kShakeStop, ShakeStop},   {advcmd::kRatshow, RatShow},
        {advcmd::kRatclear, RatClear},     {advcmd::kRatwait, RatWait},
        {advcmd::kMap, Map},               {advcmd::kEyecatch, Eyecatch},
        {advcmd::kEnding, Ending},         {advcmd::kSlg, Slg},
    };
    return handlers;
}

}  // namespace kivo::game
