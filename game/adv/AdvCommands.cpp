// The dispatcher and the commands that change the scene, the play state or the task stack
// without an element class of their own: saving, time, random numbers, waits and the screens
// pushed over the scene.
#include "game/adv/AdvCommands.h"

#include <algorithm>

#include "game/adv/AdvClickMarker.h"
#include "game/adv/AdvClickWait.h"
#include "game/adv/AdvCommandIds.h"
#include "game/adv/AdvCommandMath.h"
#include "game/adv/AdvScene.h"
#include "game/adv/AdvSceneLinks.h"
#include "game/adv/AdvWait.h"
#include "game/core/GameFrame.h"
#include "game/screens/Backlog.h"

namespace kivo::game {

namespace {

constexpr uint32_t kChapterTitleTask = 3, kMovieTask = 14, kParamTask = 16, kRouteSelectTask = 18;

// The scene leaves for a pushed task that covers it and resumes when the task ends.
void Suspend(AdvScene& scene, uint32_t taskId, uint32_t param) {
    // The request pushes the new task, and the covered state on the scene's own entry marks it as
    // lying under that task. A scene without an entry makes the request alone.
    scene.RequestTask(taskId, kPushTask, param);
    if (TaskEntry* entry = scene.Entry()) entry->request.state = kTaskCovered;
}

uint32_t SaveEnable(AdvScene& scene, const AdvCommandArgs& a) {
    // The flag has the opposite sense of the parameter: 0 sets kSaveDisabled. A parameter left out
    // also reads as 0 and so disables saving.
    if (a.Int(0) == 0)
        scene.SetFlags(advflag::kSaveDisabled);
    else
        scene.ClearFlags(advflag::kSaveDisabled);
    return 0;
}

uint32_t Movie(AdvScene& scene, const AdvCommandArgs& a) {
    const int32_t movie = a.Int(0);
    HideAndClear(scene);
    CIdxRead& strings = scene.StringTable();
    // The section must be open before an index is read from it. Without a section or an entry the
    // name is null, and the movie still plays but gets no backlog line.
    const char* name = strings.OpenSection("MOVIE") ? strings.GetStrFromIdx(movie) : nullptr;
    if (name != nullptr) Backlog::AddMovie(scene.Play().GetBacklog(), name, movie);
    // Movie seen; its result is not needed.
    if (GameFrame* frame = scene.Frame()) (void)frame->SetSystemFlag(static_cast<uint32_t>(movie), true);
    // The movie number is cut to 16 bits so that it cannot disturb bit 16, which is set here in
    // every case: movie 5 is passed as 0x10005.
    Suspend(scene, kMovieTask, (static_cast<uint32_t>(movie) & 0xFFFF) | 0x10000);
    return 0;
}

uint32_t ParamWin(AdvScene& scene, const AdvCommandArgs&) {
    HideAndClear(scene);
    Suspend(scene, kParamTask, 0);
    return 0;
}

uint32_t HeroineSelect(AdvScene& scene, const AdvCommandArgs&) {
    // The same steps as Suspend, but without HideAndClear before them, so this command leaves the
    // window and message as they are.
    scene.RequestTask(kRouteSelectTask, kPushTask, 0);
    if (TaskEntry* entry = scene.Entry()) entry->request.state = kTaskCovered;
    // The chosen heroine arrives in header word 1 when the select returns.
    scene.SetFlags(advflag::kHeroineSelectOpen);
    return 0;
}

uint32_t Chapter(AdvScene& scene, const AdvCommandArgs& a) {
    const auto chapter = static_cast<uint32_t>(a.Int(0));
    HideAndClear(scene);
    PlayData& data = scene.Play().GetPlayData();
    data.header[0] = chapter;
    // The route comes from header word 1, which this command reads but does not change; word 0 has
    // just received the new chapter.
    const ChapterTitleKeys keys = ChapterTitleKeysFor(chapter, data.header[1]);
    CIdxRead& strings = scene.StringTable();
    const char* title = nullptr;
    if (strings.OpenSection("CHAPTER")) {
        title = strings.GetStrFromIdx(static_cast<int>(keys.routeKey));
        // The general title is the fallback for a route without its own. If both are missing, the
        // backlog line is left out but the title task is still pushed.
        if (title == nullptr) title = strings.GetStrFromIdx(static_cast<int>(keys.generalKey));
    }
    if (title != nullptr) Backlog::AddChapter(scene.Play().GetBacklog(), title);
    Suspend(scene, kChapterTitleTask, scene.HasFlag(advflag::kSkipping) ? 1 : 0);
    return 0;
}

uint32_t SaveLabel(AdvScene& scene, const AdvCommandArgs& a) {
    // Replaces the label as a whole; a parameter that is not a string leaves it empty.
    scene.Play().GetStateRecord().text = a.Str(0);
    return 0;
}

// Word 1 of the state words holds the time as minutes since midnight, the unit that
// TimeTextMinutes also gives.
int32_t MinuteOfDay(AdvScene& scene) { return static_cast<int32_t>(scene.Play().GetStateWords()[1]); }

uint32_t TimeCheck(AdvScene& scene, const AdvCommandArgs& a) {
    // The result goes into the variable as unsigned bits, so "earlier" is stored as 0xFFFFFFFF,
    // which is -1 when read as signed.
    a.Out(1, static_cast<uint32_t>(CompareTimeText(a.Str(0), MinuteOfDay(scene))));
    return 0;
}

uint32_t TimeAdd(AdvScene& scene, const AdvCommandArgs& a) {
    // The sum is not brought back into one day here: 23:30 plus "01:00" passes 1410 + 60 = 1470 to
    // SetTime.
    scene.Play().SetTime(MinuteOfDay(scene) + TimeTextMinutes(a.Str(0)), 0);
    return 0;
}

uint32_t TimeSet(AdvScene& scene, const AdvCommandArgs& a) {
    scene.Play().SetTime(TimeTextMinutes(a.Str(0)), 0);
    return 0;
}

uint32_t GetRand(AdvScene&, const AdvCommandArgs& a) {
    // The variable is parameter 0 and the bounds follow it. The draws are made even when parameter
    // 0 is not a variable, so the generator moves on either way.
    a.Out(0, static_cast<uint32_t>(RandomInRange(a.Int(1), a.Int(2))));
    return 0;
}

uint32_t WaitFor(AdvScene& scene, uint32_t ms) {
    // Skipping makes no wait, but the frame still ends here.
    if (!scene.HasFlag(advflag::kSkipping)) scene.CreateElement<Adv_Wait>()->SetWait(ms);
    // Set whether or not a wait was created.
    scene.SetFlags(advflag::kYield);
    return 0;
}

uint32_t Wait(AdvScene& scene, const AdvCommandArgs& a) { return WaitFor(scene, a.SecondsMs(0)); }
uint32_t WaitMs(AdvScene& scene, const AdvCommandArgs& a) { return WaitFor(scene, a.Ms(0)); }

uint32_t ClickWait(AdvScene& scene, const AdvCommandArgs&) {
    // Creating the element is the whole command: its constructor starts the wait, so no call
    // follows.
    scene.CreateElement<Adv_ClickWait>();
    return 0;
}

}  // namespace

// The handlers that use this call it before requesting their task, so the scene is already tidy
// when it gets covered.
void HideAndClear(AdvScene& scene) {
    advlink::WindowShow(scene, false, true);
    advlink::TextClear(scene);
    scene.CreateElement<Adv_ClickMarker>()->SetVisible(false);
}

const std::vector<AdvCommandEntry>& SceneCommandHandlers() {
    static const std::vector<AdvCommandEntry> handlers = {
        {advcmd::kSaveenable, SaveEnable}, {advcmd::kMovie, Movie},
        {advcmd::kParamwin, ParamWin},     {advcmd::kHeroineselect, HeroineSelect},
        {advcmd::kChapter, Chapter},       {advcmd::kSavelabel, SaveLabel},
        {advcmd::kTimecheck, TimeCheck},   {advcmd::kTimeadd, TimeAdd},
        {advcmd::kTimeset, TimeSet},       {advcmd::kGetrand, GetRand},
        {advcmd::kWait, Wait},             {advcmd::kWaitMs, WaitMs},
        {advcmd::kClickwait, ClickWait},
    };
    return handlers;
}

AdvCommandHandler FindAdvCommandHandler(uint32_t id) {
    // The scene table is searched first and the first match wins, so an id listed in both tables
    // would never reach its element handler. The search is linear, so the rows need no order.
    for (const auto* table : {&SceneCommandHandlers(), &ElementCommandHandlers()})
        for (const AdvCommandEntry& e : *table)
            if (e.id == id) return e.handler;
    return nullptr;
}

uint32_t DispatchAdvCommand(AdvScene& scene, uint32_t id, const std::vector<ScriptValue*>& params) {
    const AdvCommandHandler handler = FindAdvCommandHandler(id);
    if (handler == nullptr) return advcmd::kUnknown;
    // The argument object only refers to params and lasts for this call, so a handler must copy
    // whatever it wants to keep.
    return handler(scene, AdvCommandArgs(params));
}

uint32_t AdvScene::Command(uint32_t command, const std::vector<ScriptValue*>& params) {
    return DispatchAdvCommand(*this, command, params);
}

}  // namespace kivo::game
