// The frame's start-up: settings from the configuration file and the base table, the system data,
// window, device and sound; and the first device initialisation's first start.
#include <strings.h>

#include "engine/base/TimeCounter.h"
#include "game/core/GameCodes.h"
#include "game/core/GameFrame.h"
#include "game/core/MessageBox.h"
#include "game/core/SaveFiles.h"
#include "game/core/Settings.h"
#include "game/core/Startup.h"
#include "game/core/StartupHooks.h"
#include "game/core/TaskFactory.h"

namespace kivo::game {

namespace {

// A function-local static is built on first use, so the hooks can be set even during another
// file's static initialisation. The setter and getter below share this one object.
StartupHooks& StartHooks() {
    static StartupHooks hooks;
    return hooks;
}

// A zero CX or CY leaves the size already in mode, while the refresh rate is overwritten even by
// 0. With 640 x 480 preset and only CX=800 given, the result is 800 x 480.
void ReadScreenMode(const CIdxRead& config, D3DDISPLAYMODE& mode) {
    if (const int cx = config.GetIntFromKey("CX")) mode.Width = static_cast<UINT>(cx);
    if (const int cy = config.GetIntFromKey("CY")) mode.Height = static_cast<UINT>(cy);
    mode.RefreshRate = static_cast<UINT>(config.GetIntFromKey("REFRESH_RATE"));
}

// A null value matches no word, so a missing key leaves the caller's default in force.
bool TextIs(const char* value, const char* word) { return value && strcasecmp(value, word) == 0; }

}  // namespace

void SetStartupHooks(const StartupHooks& hooks) { StartHooks() = hooks; }
const StartupHooks& GetStartupHooks() { return StartHooks(); }

uint32_t GameFrame::Init(tagD3DAppCreateState* state, const CIdxRead& config, const CIdxRead& base) {
    core_->config = config;
    core_->baseTbl = base;
    CIdxRead& tbl = core_->baseTbl;
    CIdxRead& cfg = core_->config;
    if (!tbl.OpenSection("BASE")) return code::kBaseTable;

    state->nAdapter = 0;
    state->dwBitDepth = 32;
    state->dwIntervalRate = 60;
    state->dwDepthBits = static_cast<DWORD>(tbl.GetIntFromKey("MIN_DEPTH_BITS"));
    state->dwStencilBits = static_cast<DWORD>(tbl.GetIntFromKey("MIN_STENCIL_BITS"));
    // Both modes get a full default before the configuration is read, because ReadScreenMode keeps
    // sizes it finds no value for. Only the format survives from before.
    for (D3DDISPLAYMODE& m : core_->screenModes) m = D3DDISPLAYMODE{640, 480, 0, m.Format};
    flags_ = (flags_ & ~frameflag::kHardwareTnL) | frameflag::kEncloseCursor;
    DWORD soundRate = 44100, soundCount = 8;
    bool multimediaTimer = false;
    if (const int events = tbl.GetIntFromKey("TIMER_EVENTS")) state->dwIntervalRate = DWORD(events);

    // The section is optional: without it the adapter, sound and timer defaults set above stand.
    // Sound values of 0 also keep their defaults.
    if (cfg.OpenSection("CONFIG")) {
        state->nAdapter = static_cast<UINT>(cfg.GetIntFromKey("TARGET_ADAPTER"));
        if (const int rate = cfg.GetIntFromKey("SOUND_RATE")) soundRate = DWORD(rate);
        if (const int count = cfg.GetIntFromKey("MAX_SOUNDS")) soundCount = DWORD(count);
        if (cfg.GetIntFromKey("HARDWARE_T&L")) flags_ |= frameflag::kHardwareTnL;
        multimediaTimer = TextIs(cfg.GetStrFromKey("USE_MULTIMEDIA_TIMER"), "yes");
        if (TextIs(cfg.GetStrFromKey("FULLSCREEN_ENCLOSE_CURSOR"), "no"))
            flags_ &= ~frameflag::kEncloseCursor;
    }
    if (cfg.OpenSection("SCREEN_ADV")) ReadScreenMode(cfg, core_->screenModes[0]);
    if (cfg.OpenSection("SCREEN_SLG")) ReadScreenMode(cfg, core_->screenModes[1]);

    core_->currentScreenMode = 0;
    state->dwWidth = core_->screenModes[0].Width;
    state->dwHeight = core_->screenModes[0].Height;
    state->dwRefreshRate = core_->screenModes[0].RefreshRate;
    CTimeCounter::SetDefaultTimerType(multimediaTimer ? CTIMECOUNTER_MILLISECOND
                                                      : CTIMECOUNTER_PERFORMANCE);

    if (!tbl.OpenSection("BASE")) return code::kBaseTable;
    const char* sysdata = tbl.GetStrFromKey("SYSDATA");
    if (!sysdata) return code::kBaseTable;
    std::string keptAs;
    // A failed load does not end the start-up. The message appears only when the unreadable file
    // was kept under another name; the defaults hook runs after any failure.
    if (LoadSystemFile((dataFolder_ + sysdata).c_str(), core_->persistent, &keptAs) != 0) {
        if (!keptAs.empty()) {
            // Said once, here: the defaults replace what could not be read, the old file stays.
            const std::string text = "システムデータを読み込めなかったため、初期設定で始めます。\r\n"
                                     "読み込めなかったファイルは " + keptAs + " として残しました。";
            MessageBoxA(nullptr, text.c_str(), kWindowTitle, kMbIconInformation);
        }
        if (StartHooks().loadDefaults) StartHooks().loadDefaults(*this);
    }
    // This replaces the 32 set at the top and must follow the load, since the setting comes from
    // the system data or its defaults.
    state->dwBitDepth = core_->GetSetting(setting::kColorDepth);

    if (tbl.OpenSection("BASE"))
        if (const char* qsave = tbl.GetStrFromKey("QSAVE"); qsave && StartHooks().loadQuickSave)
            StartHooks().loadQuickSave(*this, dataFolder_ + qsave);
    // The mute is only ever switched on here: when voices are available, or no hook is set, the
    // player's own setting stays.
    if (StartHooks().isVoiceAvailable && !StartHooks().isVoiceAvailable(tbl, dataFolder_))
        core_->GetSetting(setting::kVoiceMute) = 1;

    // Copied before Create because the first task starts inside it, and ApplySettings compares the
    // wanted colour depth with this record.
    created_ = *state;
    if (const int32_t r = Create(state)) return static_cast<uint32_t>(r);
    // Sound comes up after Create, so the first task's start runs before the sound library is
    // initialised.
    if (!core_->sound.Init(*this, soundRate, soundCount)) return code::kSoundInit;
    if (!state->bFullScreen) flags_ |= frameflag::kToggleAllowed;
    if ((flags_ & frameflag::kEncloseCursor) && IsFullScreen()) EncloseCursor(TRUE);
    return 0;
}

// Fonts and cursor are loaded before the task starts, and a failure there returns its code without
// starting one.
uint32_t GameFrame::FirstStart() {
    // The window's device context already maps in pixels (MM_TEXT) on this platform.
    if (const uint32_t r = ReloadFontsAndCursor()) return r;

    CIdxRead& tbl = core_->baseTbl;
    int heroines = tbl.OpenSection("PARAM") ? tbl.GetIntFromKey("NUM_HEROINES") : 0;
    // A missing section, a zero or a negative number all give 6 heroines.
    SetHeroineCount(heroines > 0 ? static_cast<uint32_t>(heroines) : 6);

    // With a task already running, only the resources and the heroine count are refreshed.
    if (flags_ & frameflag::kTaskRuns) return 0;
    // The title task is the fallback: ENTRY replaces it only when FindTaskId yields a non-zero id.
    TaskRequest request{kTitleTask, kReplaceStack, kTaskInit, 0};
    if (tbl.OpenSection("BASE"))
        if (const uint32_t id = FindTaskId(tbl.GetStrFromKey("ENTRY")))
            request.taskId = id;
    // Cleared before StartTask and not after it, so a request made while the task starts is not
    // wiped.
    core_->request = TaskRequest{};
    return StartTask(request);
}

}  // namespace kivo::game
