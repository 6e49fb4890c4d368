// The Direct3D frame on the recording adapter and a headless window: enumeration, depth-stencil
// and multisample choice, the interval pace, device loss, pause, closing, focus, screen modes,
// screenshots and clear values.
#include "engine/frame/D3DFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/MMTimer.h"
#include "engine/base/TimeCounter.h"
#include "platform/d3d9/D3DRecording.h"
#include "platform/win32/GameTime.h"
#include "platform/win32/WindowBackend.h"

namespace {

using kivo::d3d::VirtualAdapter;
using kivo::d3d::VirtualAdapterConfig;

// A frame that notes its virtual operations between the device calls that preceded them.
class TestFrame : public CD3DFrame {
  public:
    using CD3DFrame::RequestScreenShot;
    using CD3DFrame::ResetScreenMode;

    // Without a hook the base class decides; with one, the hook's answer replaces it and caps is
    // not passed on. Zero turns the combination down. The hook has to be set before Create,
    // because that is when the question is asked.
    int ConfirmDevice(const D3DCAPS9& caps, DWORD behaviour, D3DFORMAT format) override {
        return confirm ? confirm(behaviour, format) : CD3DFrame::ConfirmDevice(caps, behaviour, format);
    }
    int32_t OnInvalidateDevice() override { return Note("OnInvalidateDevice"); }
    int32_t OnValidateDevice() override { return Note("OnValidateDevice"); }
    // The note goes into the log before the hook runs, so device calls made by onUpdate appear
    // after "OnUpdateFrame".
    int32_t OnUpdateFrame(float seconds) override {
        elapsed.push_back(seconds);
        Note("OnUpdateFrame");
        if (onUpdate) onUpdate(*this);
        return 0;
    }
    // The count rises before the hook runs, so a hook sees scenes == 1 during the first scene.
    int32_t OnScene() override {
        ++scenes;
        Note("OnScene");
        if (onScene) onScene(*this);
        return 0;
    }
    // Interval events are kept out of log; the size of extras is the number of events so far, and
    // a hook already sees its own event counted.
    int32_t OnIntervalEvent(DWORD extra) override {
        extras.push_back(extra);
        if (onInterval) onInterval(*this);
        return 0;
    }
    // Returning 0 refuses the close and -1 lets it go on. With refuseClose = 1 the first call
    // gives 0 and the second -1. The counter also drops on accepted closes, so set it anew before
    // each refusal that is wanted.
    int OnClose() override { return refuseClose-- > 0 ? 0 : -1; }
    void OnUser(UINT message, WPARAM, LPARAM) override { users.push_back(message); }
    // The bytes are copied out so that the test can read them after Run has returned; a later
    // screenshot replaces an earlier one.
    void OnScreenShot(CMem& image) override {
        const auto* p = static_cast<const uint8_t*>(image.GetPtr());
        shot.assign(p, p + image.GetSize());
    }

    // The device calls since the last note, then the note itself.
    int32_t Note(const char* what) {
        // Without a recording device there is no call log to read, and the note alone is added.
        // That keeps the callbacks usable when no device exists.
        if (auto* control = kivo::d3d::GetRecordingControl(GetD3DDevice())) {
            const auto& calls = control->CallLog();
            for (size_t i = seen; i < calls.size(); ++i) log.push_back(calls[i]);
            // Remembers how far the device's call log has been copied, so the next note takes only
            // newer calls. Clearing that log between notes makes seen too large: entries below the
            // old position are then skipped, so a test that reads log should not clear it midway.
            seen = calls.size();
        }
        log.push_back(what);
        return 0;
    }

    std::function<int(DWORD, D3DFORMAT)> confirm;
    std::function<void(TestFrame&)> onScene, onInterval, onUpdate;
    // Device calls and callback names in one sequence, which lets a test check order by comparing
    // positions.
    std::vector<std::string> log;
    size_t seen = 0;
    std::vector<float> elapsed;
    std::vector<DWORD> extras;
    std::vector<UINT> users;
    std::vector<uint8_t> shot;
    int scenes = 0;
    // How many coming closes OnClose turns down.
    int refuseClose = 0;
};

// Fields not set here keep the defaults of tagD3DAppCreateState; a test that needs depth, stencil,
// multisample or interval values sets them on the returned copy.
tagD3DAppCreateState State(DWORD width, DWORD height, BOOL fullScreen, DWORD bits = 32,
                           DWORD rate = 60) {
    tagD3DAppCreateState s;
    s.WndClass.lpszClassName = "D3DFrameTest";
    s.lpszTitle = "d3d-frame";
    s.dwWidth = width;
    s.dwHeight = height;
    s.bFullScreen = fullScreen;
    s.dwBitDepth = bits;
    s.dwRefreshRate = rate;
    return s;
}

VirtualAdapterConfig Typical() { return kivo::d3d::TypicalAdapterConfig(); }

// Fixture that owns one frame at a time on the recording adapter. The adapter, the window backend
// and the manual clock are process-wide, so SetUp and TearDown put them in a known state around
// each test.
class D3DFrameTest : public ::testing::Test {
  protected:
    void SetUp() override { kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless); }
    void TearDown() override {
        // The frame is destroyed first, while the adapter and the clock it was running on are
        // still installed. Only then are those two replaced.
        frame_.reset();
        kivo::d3d::UseOpenGLAdapter();
        if (kivo::ManualClockInstalled()) kivo::RemoveManualClock();
    }
    // The adapter is chosen before the frame exists, since Create enumerates it. Any earlier frame
    // is destroyed by the assignment, before the new one's Create runs. The frame stays in frame_
    // even when Create fails, so tests can examine it or call Create on it again.
    int32_t Make(const VirtualAdapterConfig& config, tagD3DAppCreateState state) {
        kivo::d3d::UseRecordingAdapter(config);
        frame_ = std::make_unique<TestFrame>();
        return frame_->Create(&state);
    }
    // Looked up on each call because Make replaces the device; a pointer kept across a second Make
    // would belong to the old one.
    kivo::d3d::RecordingControl* Control() {
        return kivo::d3d::GetRecordingControl(frame_->GetD3DDevice());
    }
    // Runs the loop until the frame has drawn `scenes` scenes, then closes it.
    int32_t RunScenes(int scenes) {
        // The test's own hook is kept and runs first, so what it does in the last scene comes
        // before the close. It is copied because the assignment below overwrites the member. The
        // count is compared with ==, so scenes must be a number the frame has not yet passed, or
        // the close is never posted.
        auto previous = frame_->onScene;
        frame_->onScene = [previous, scenes](TestFrame& f) {
            if (previous) previous(f);
            if (f.scenes == scenes) f.PostClose();
        };
        return frame_->Run();
    }
    std::unique_ptr<TestFrame> frame_;
};

// Each row asks for one mode and gives Create's result and, on success, the present parameters.
// Even a window needs a size that is a listed mode (700 x 500 fails), and its refresh rate is 0
// although 60 was asked. In full screen the bit depth picks the format: 32 gives X8R8G8B8, 16
// gives R5G6B5, and 24 gives no mode.
TEST_F(D3DFrameTest, CreateSelectsTheModeOrFails) {
    struct Case {
        const char* name;
        DWORD width, height;
        BOOL fullScreen;
        DWORD bits, rate;
        int32_t result;
        UINT refresh;
        D3DFORMAT format;
    };
    const Case cases[] = {
        {"windowed desktop format", 640, 480, FALSE, 32, 60, 0, 0, D3DFMT_X8R8G8B8},
        {"windowed size not a mode", 700, 500, FALSE, 32, 60, d3dframe::kNoMode, 0, {}},
        {"bit depth 24", 800, 600, TRUE, 24, 60, d3dframe::kNoMode, 0, {}},
        {"full screen 32", 800, 600, TRUE, 32, 60, 0, 60, D3DFMT_X8R8G8B8},
        {"full screen 16", 800, 600, TRUE, 16, 75, 0, 75, D3DFMT_R5G6B5},
        {"highest rate not above", 1024, 768, TRUE, 32, 72, 0, 60, D3DFMT_X8R8G8B8},
        {"every rate above", 1024, 768, TRUE, 32, 50, d3dframe::kNoMode, 0, {}},
        {"rate 0 lists no 0", 640, 480, TRUE, 32, 0, d3dframe::kNoMode, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Make(Typical(), State(c.width, c.height, c.fullScreen, c.bits, c.rate)),
                  c.result);
        // A failed Create leaves no Direct3D object, hence no present parameters to compare.
        if (c.result != 0) {
            EXPECT_EQ(frame_->GetD3D(), nullptr);
            continue;
        }
        const D3DPRESENT_PARAMETERS pp = Control()->PresentParameters();
        EXPECT_EQ(pp.BackBufferWidth, c.width);
        EXPECT_EQ(pp.BackBufferHeight, c.height);
        EXPECT_EQ(pp.BackBufferFormat, c.format);
        EXPECT_EQ(pp.FullScreen_RefreshRateInHz, c.refresh);
        EXPECT_EQ(pp.Windowed, !c.fullScreen);
        // The mask keeps the low four flags: 0x007 in a window, and 0x008 on top of them in full
        // screen.
        EXPECT_EQ(frame_->GetFrameState() & 0x00F, c.fullScreen ? 0x00Fu : 0x007u);
    }
}

// The added rates are out of order and 70 occurs twice, so the choice cannot lean on the order of
// the list or on unique entries. Asking for 72 passes over 75 and takes 70; asking for 100 takes
// the highest, 75.
TEST_F(D3DFrameTest, RefreshRatesPickTheHighestNotAbove) {
    VirtualAdapterConfig config = Typical();
    for (UINT rate : {70u, 60u, 75u, 70u})
        config.adapters[0].displayFormats[0].modes.push_back({1152, 864, rate, D3DFMT_X8R8G8B8});
    const std::pair<UINT, UINT> cases[] = {{60, 60}, {72, 70}, {100, 75}};
    for (auto [asked, taken] : cases) {
        SCOPED_TRACE(asked);
        ASSERT_EQ(Make(config, State(1152, 864, TRUE, 32, asked)), 0);
        EXPECT_EQ(Control()->PresentParameters().FullScreen_RefreshRateInHz, taken);
    }
}

// The flags are those of D3DCREATE: 0x54 is pure device (0x10), hardware vertex processing (0x40)
// and multithreaded (0x04). Refusing that combination falls back to 0x44, the same without pure.
// An adapter without hardware transform gets software vertex processing, 0x24.
TEST_F(D3DFrameTest, BehaviourFollowsCapsAndConfirmDevice) {
    struct Case {
        const char* name;
        DWORD devCaps;
        DWORD refused;  // behaviour the application turns down (0: none)
        DWORD behaviour;
    };
    const Case cases[] = {
        {"pure hardware", D3DDEVCAPS_HWTRANSFORMANDLIGHT | 0x100000, 0, 0x54},
        {"pure refused", D3DDEVCAPS_HWTRANSFORMANDLIGHT | 0x100000, 0x54, 0x44},
        {"hardware", D3DDEVCAPS_HWTRANSFORMANDLIGHT, 0, 0x44},
        {"no transform", 0, 0, 0x24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualAdapterConfig config = Typical();
        config.adapters[0].caps.DevCaps = c.devCaps;
        // Make is not used here because it would call Create before the confirm hook could be set.
        kivo::d3d::UseRecordingAdapter(config);
        frame_ = std::make_unique<TestFrame>();
        std::vector<DWORD> asked;
        frame_->confirm = [&](DWORD b, D3DFORMAT) {
            asked.push_back(b);
            return b != c.refused;
        };
        auto state = State(640, 480, FALSE);
        ASSERT_EQ(frame_->Create(&state), 0);
        // Reads the flags the device was really created with, so the check does not depend on
        // which combination was asked about last.
        D3DDEVICE_CREATION_PARAMETERS created{};
        frame_->GetD3DDevice()->GetCreationParameters(&created);
        EXPECT_EQ(created.BehaviorFlags, c.behaviour);
        for (DWORD b : asked) EXPECT_TRUE(b & D3DCREATE_MULTITHREADED);
    }
    // When the application refuses every combination, Create has nothing left to try and reports
    // no mode.
    kivo::d3d::UseRecordingAdapter(Typical());
    frame_ = std::make_unique<TestFrame>();
    frame_->confirm = [](DWORD, D3DFORMAT) { return 0; };
    auto state = State(640, 480, FALSE);
    EXPECT_EQ(frame_->Create(&state), d3dframe::kNoMode);
}

// A format must have at least the depth and stencil bits asked for. Among those that do, more
// depth wins: for 16 bits, D24S8 beats D16 in spite of its unasked stencil. At equal depth with no
// stencil asked, D24X8 beats D24S8. In the last row D15S1 has 1 stencil bit and D24X4S4 has 4,
// both below 8, so Create fails.
TEST_F(D3DFrameTest, DepthStencilFormatChoice) {
    struct Case {
        const char* name;
        DWORD depth, stencil;
        std::vector<D3DFORMAT> offered;
        D3DFORMAT chosen;  // D3DFMT_UNKNOWN: Create fails
    };
    const Case cases[] = {
        {"more depth kept", 16, 0, {D3DFMT_D24S8, D3DFMT_D16}, D3DFMT_D24S8},
        {"stencil-free of equal depth", 16, 0, {D3DFMT_D24S8, D3DFMT_D24X8}, D3DFMT_D24X8},
        {"stencil asked", 16, 1, {D3DFMT_D16, D3DFMT_D24S8}, D3DFMT_D24S8},
        {"deepest first", 24, 0, {D3DFMT_D32, D3DFMT_D24X8}, D3DFMT_D32},
        {"too few bits", 32, 0, {D3DFMT_D16, D3DFMT_D24S8}, D3DFMT_UNKNOWN},
        {"too few stencil bits", 16, 8, {D3DFMT_D15S1, D3DFMT_D24X4S4}, D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualAdapterConfig config = Typical();
        VirtualAdapter& a = config.adapters[0];
        // The usage list and the match list are both replaced by the offered formats, and each
        // format is matched with both colour formats, so only the offered list can decide the
        // outcome.
        a.formatsByUsage[D3DUSAGE_DEPTHSTENCIL] = c.offered;
        a.depthStencilMatches.clear();
        for (D3DFORMAT target : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
            for (D3DFORMAT depth : c.offered) a.depthStencilMatches.push_back({target, depth});
        auto state = State(640, 480, FALSE);
        state.dwDepthBits = c.depth;
        state.dwStencilBits = c.stencil;
        const int32_t result = Make(config, state);
        if (c.chosen == D3DFMT_UNKNOWN) {
            EXPECT_EQ(result, d3dframe::kNoMode);
            continue;
        }
        ASSERT_EQ(result, 0);
        const D3DPRESENT_PARAMETERS pp = Control()->PresentParameters();
        EXPECT_TRUE(pp.EnableAutoDepthStencil);
        EXPECT_EQ(pp.AutoDepthStencilFormat, c.chosen);
        // A chosen depth format adds D3DCLEAR_ZBUFFER to the default clear flags. The stencil flag
        // is not added, even in the rows where the format has stencil bits.
        DWORD flags = 0;
        frame_->GetDeviceClearParam(&flags, nullptr, nullptr, nullptr);
        EXPECT_EQ(flags, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    }
}

// The search goes down from the asked type to the first one offered: from 4 with 0 and 2 on offer
// it passes 3 and takes 2. With only 16 on offer, a start of 8 finds nothing at or below it.
// Starts of 1 and 17 fail although type 0 is offered. These failures give kNoDevice, not kNoMode.
TEST_F(D3DFrameTest, MultisampleChoice) {
    struct Case {
        DWORD start;
        std::vector<D3DMULTISAMPLE_TYPE> offered;
        int32_t result;
        D3DMULTISAMPLE_TYPE chosen;
    };
    const auto t = [](int v) { return static_cast<D3DMULTISAMPLE_TYPE>(v); };
    const Case cases[] = {
        {0, {t(0)}, 0, t(0)},          {4, {t(0), t(2)}, 0, t(2)},
        {4, {t(0), t(4)}, 0, t(4)},    {4, {t(0)}, 0, t(0)},
        {1, {t(0), t(1)}, d3dframe::kNoDevice, t(0)},
        {17, {t(0)}, d3dframe::kNoDevice, t(0)},
        {8, {t(16)}, d3dframe::kNoDevice, t(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        VirtualAdapterConfig config = Typical();
        config.adapters[0].multiSampleTypes = c.offered;
        auto state = State(640, 480, FALSE);
        state.dwMultiSampleType = c.start;
        ASSERT_EQ(Make(config, state), c.result);
        // In the failing rows chosen is only a filler and is not compared.
        if (c.result == 0) {
            EXPECT_EQ(Control()->PresentParameters().MultiSampleType, c.chosen);
        }
    }
}

// Only a window depends on the desktop's format. The same adapter still creates a full-screen
// frame, which takes its format from the mode list.
TEST_F(D3DFrameTest, WindowedNeedsAUsableDesktopFormat) {
    VirtualAdapterConfig config = Typical();
    config.adapters[0].desktop.Format = D3DFMT_A2R10G10B10;
    EXPECT_EQ(Make(config, State(640, 480, FALSE)), d3dframe::kNoMode);
    ASSERT_EQ(Make(config, State(640, 480, TRUE)), 0);
    // Toggling to windowed is refused and changes nothing.
    EXPECT_EQ(frame_->ToggleScreenMode(), d3dframe::kNoMode);
    EXPECT_EQ(frame_->IsFullScreen(), 1);
    EXPECT_TRUE(frame_->GetFrameState() & d3dframe::kReady);
}

// A second Create on a working frame returns 0 but ignores its argument: device and width stay as
// they were. After a failure the same object can be created again, and the new request counts in
// full, with nothing left over from the refused rate of 50.
TEST_F(D3DFrameTest, SecondCreateKeepsTheFirstAndAFailedOneSelectsAnew) {
    ASSERT_EQ(Make(Typical(), State(800, 600, TRUE)), 0);
    IDirect3DDevice9* device = frame_->GetD3DDevice();
    auto other = State(1024, 768, TRUE);
    EXPECT_EQ(frame_->Create(&other), 0);
    EXPECT_EQ(frame_->GetD3DDevice(), device);
    EXPECT_EQ(Control()->PresentParameters().BackBufferWidth, 800u);

    ASSERT_EQ(Make(Typical(), State(800, 600, TRUE, 32, 50)), d3dframe::kNoMode);
    auto again = State(1024, 768, TRUE, 32, 75);
    ASSERT_EQ(frame_->Create(&again), 0);
    EXPECT_EQ(Control()->PresentParameters().BackBufferWidth, 1024u);
    EXPECT_EQ(Control()->PresentParameters().FullScreen_RefreshRateInHz, 75u);
}

TEST_F(D3DFrameTest, IntervalEventsCountMissedPeriods) {
    // The frame's clock reads the manual millisecond clock; the timer ticks on each advance.
    CTimeCounter::SetDefaultTimerType(CTIMECOUNTER_MILLISECOND);
    // Installed before Make, so both the creation and the loop run on manual time.
    kivo::InstallManualClock(1000);
    auto state = State(640, 480, FALSE);
    state.dwIntervalRate = 4;  // a period of 250 ms
    ASSERT_EQ(Make(Typical(), state), 0);
    // The first event sets the pace (a backlog of -1), a 2-period gap pays it back, then gaps of
    // 2.5 periods owe 1.5 each.
    const uint32_t gaps[] = {250, 500, 625, 625};
    // Index of the next gap, and also the number of events expected before that gap may start.
    size_t next = 0;
    frame_->onScene = [&](TestFrame& f) {
        // Time moves on only after the event for the previous gap has arrived. Otherwise two gaps
        // could merge into a single event and the counts would differ.
        if (f.extras.size() == next && next < std::size(gaps)) {
            // One tick of the timer service per advance: wait until it has dispatched it.
            FundaraImpl::WaitForTimerRunning();
            // The count is read before the clock is advanced. Read afterwards, it might already
            // include the new tick, and the wait would then be for one that does not come.
            const uint64_t dispatched = FundaraImpl::TimerDispatchCount();
            kivo::AdvanceManualClock(gaps[next++]);
            FundaraImpl::WaitForTimerDispatches(dispatched + 1);
        }
        if (f.extras.size() == std::size(gaps)) f.PostClose();
    };
    EXPECT_EQ(frame_->Run(), 0);
    // The backlog in periods runs -1, then -1 + 1 = 0, then 0 + 1.5, which reports 1 and keeps
    // 0.5, then 0.5 + 1.5 = 2, which reports 2. The last value shows that the fraction is carried
    // over and not dropped.
    EXPECT_EQ(frame_->extras, (std::vector<DWORD>{0, 0, 1, 2}));
}

// Guards against a loop that serves the interval first and so starves the message queue. If the
// posted message were not read, users would stay empty and this test's hook would never close the
// frame.
TEST_F(D3DFrameTest, MessagesAreReadWhileTheIntervalIsDueAtEveryPass) {
    // The manual clock makes every frame 5 ms long, five periods of the 1 ms interval: the timer
    // has signalled before each pass looks, so the interval is due at every pass.
    CTimeCounter::SetDefaultTimerType(CTIMECOUNTER_MILLISECOND);
    kivo::InstallManualClock(1000);
    auto state = State(640, 480, FALSE);
    state.dwIntervalRate = 1000;
    ASSERT_EQ(Make(Typical(), state), 0);
    constexpr UINT kPosted = WM_USER + 0x45;
    bool posted = false;
    size_t intervalsAtPost = 0;
    frame_->onScene = [&](TestFrame& f) {
        // Arrival of the message is the only way this hook ends the run.
        if (!f.users.empty()) {
            f.PostClose();
            return;
        }
        // Posted once the interval has come due, so that the message waits among due passes.
        if (!posted && f.extras.size() >= 3) {
            PostMessageA(f, kPosted, 0, 0);
            posted = true;
            intervalsAtPost = f.extras.size();
        }
        FundaraImpl::WaitForTimerRunning();
        const uint64_t dispatched = FundaraImpl::TimerDispatchCount();
        kivo::AdvanceManualClock(5);
        FundaraImpl::WaitForTimerDispatches(dispatched + 1);
    };
    EXPECT_EQ(frame_->Run(), 0);
    // Exactly one entry: the message was delivered once and no other user message reached the
    // frame.
    EXPECT_EQ(frame_->users, std::vector<UINT>{kPosted});
    EXPECT_GE(intervalsAtPost, 3u);
}

// The loss is injected in the first scene, and the second can be drawn only after recovery, so
// RunScenes(2) spans the whole sequence. The log then has to show invalidate, Reset and validate
// in that order.
TEST_F(D3DFrameTest, LostDeviceSkipsUpdatesAndResetsAroundTheApplication) {
    ASSERT_EQ(Make(Typical(), State(640, 480, FALSE)), 0);
    frame_->onScene = [this](TestFrame& f) {
        if (f.scenes == 1) Control()->InjectLoss(3);
    };
    ASSERT_EQ(RunScenes(2), 0);
    const auto& log = frame_->log;
    // Position of the first entry that starts with the given text, or log.size() if there is none.
    // Matching the start lets device calls be found whatever their arguments are.
    auto at = [&](const std::string& line) {
        return std::find_if(log.begin(), log.end(),
                            [&](const std::string& l) { return l.rfind(line, 0) == 0; }) -
               log.begin();
    };
    const auto invalidate = at("OnInvalidateDevice");
    const auto reset = at("Reset(");
    // The search starts at the invalidation so that a validation noted earlier is not mistaken for
    // the one after the reset.
    const auto validate = std::find(log.begin() + invalidate, log.end(), "OnValidateDevice") -
                          log.begin();
    // Covers both searches: if the invalidation was not found either, the second search begins at
    // the end and also yields log.size().
    ASSERT_LT(validate, static_cast<long>(log.size()));
    EXPECT_LT(invalidate, reset);
    EXPECT_LT(reset, validate);
    // No update while the device reported itself lost.
    long lostChecks = 0;
    for (long i = at("OnScene"); i < invalidate; ++i)
        if (log[i] == "OnUpdateFrame") ADD_FAILURE() << "update while lost";
        else if (log[i].rfind("TestCooperativeLevel", 0) == 0) ++lostChecks;
    // InjectLoss(3) asks for three lost answers, so at least that many checks must lie between the
    // first scene and the invalidation.
    EXPECT_GE(lostChecks, 3);
}

// The failure has to come out of Run as its result, with the out-of-memory error translated to the
// frame's own code. No close is posted, so the failed reset alone ends the loop.
TEST_F(D3DFrameTest, ResetFailuresBecomeRunsResult) {
    ASSERT_EQ(Make(Typical(), State(640, 480, FALSE)), 0);
    frame_->onScene = [this](TestFrame&) {
        Control()->InjectLoss(0);
        Control()->FailResets(1, D3DERR_OUTOFVIDEOMEMORY);
    };
    EXPECT_EQ(frame_->Run(), d3dframe::kResetNoMemory);
}

TEST_F(D3DFrameTest, PauseStopsPresentingOnErase) {
    ASSERT_EQ(Make(Typical(), State(640, 480, FALSE)), 0);
    // The handle is taken before Run because the window is destroyed by the time Run returns, and
    // the last check needs the old value.
    const HWND window = *frame_;
    // Outside the scene, where presenting is allowed.
    frame_->onUpdate = [](TestFrame& f) {
        // SendMessageA returns only after the window procedure has handled the message, so the
        // counts can be compared at once. The paused erase must leave the count alone; the one
        // after resuming must add exactly one.
        const DWORD before = f.GetPresentCount();
        f.Pause(TRUE);
        SendMessageA(f, WM_ERASEBKGND, 0, 0);
        EXPECT_EQ(f.GetPresentCount(), before);
        f.Pause(FALSE);
        SendMessageA(f, WM_ERASEBKGND, 0, 0);
        EXPECT_EQ(f.GetPresentCount(), before + 1);
        f.PostClose();
    };
    EXPECT_EQ(frame_->Run(), 0);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(D3DFrameTest, RefusedCloseKeepsTheWindowAndAllowsAnotherPost) {
    ASSERT_EQ(Make(Typical(), State(640, 480, FALSE)), 0);
    frame_->refuseClose = 1;
    const HWND window = *frame_;
    // Empties the window's queue by hand, since Run is not used here, and counts the WM_CLOSE
    // messages. Dispatching one is what leads to OnClose, so the count and the refusal come from
    // the same pass.
    auto takeClose = [&] {
        MSG msg{};
        int closes = 0;
        while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_CLOSE) ++closes;
            DispatchMessageA(&msg);
        }
        return closes;
    };
    frame_->PostClose();
    frame_->PostClose();  // already posted: nothing more
    EXPECT_EQ(takeClose(), 1);
    EXPECT_TRUE(IsWindow(window));
    // The refusal has to clear this flag. PostClose does nothing while it is set, so the window
    // could otherwise not be asked to close again.
    EXPECT_FALSE(frame_->GetFrameState() & d3dframe::kClosePosted);
    frame_->PostClose();
    EXPECT_EQ(takeClose(), 1);
    EXPECT_FALSE(IsWindow(window));
    // An accepted close releases the device along with the window.
    EXPECT_EQ(frame_->GetD3DDevice(), nullptr);
}

TEST_F(D3DFrameTest, FullScreenFocusLossMinimisesAndFocusRestores) {
    ASSERT_EQ(Make(Typical(), State(640, 480, TRUE)), 0);
    const HWND window = *frame_;
    // Focus changes are sent directly, so the test does not depend on a window manager. The frame
    // flags and the window's own iconic state are both checked, as they must change together.
    SendMessageA(window, WM_KILLFOCUS, WPARAM{0x4321}, 0);
    EXPECT_TRUE(frame_->GetFrameState() & d3dframe::kMinimised);
    EXPECT_FALSE(frame_->GetFrameState() & d3dframe::kActive);
    EXPECT_TRUE(IsIconic(window));
    SendMessageA(window, WM_SETFOCUS, WPARAM{0x4321}, 0);
    EXPECT_FALSE(frame_->GetFrameState() & d3dframe::kMinimised);
    EXPECT_TRUE(frame_->GetFrameState() & d3dframe::kActive);
    EXPECT_FALSE(IsIconic(window));
    // Alt without a menu does not enter menu mode: the key menu command is consumed.
    EXPECT_EQ(SendMessageA(window, WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
}

// The adapter lists 640 x 480 first, then 800 x 600 at 75 and at 60. Numbering puts the 800 x 600
// entry first and sorts its rates upwards: 0 is 60 Hz, 1 is 75 Hz, and 640 x 480 comes last as 2.
TEST_F(D3DFrameTest, ScreenModesAreNumberedByEntryThenRate) {
    VirtualAdapterConfig config = Typical();
    VirtualAdapter& a = config.adapters[0];
    a.displayFormats = {{D3DFMT_R5G6B5,
                         {{640, 480, 60, D3DFMT_R5G6B5},
                          {800, 600, 75, D3DFMT_R5G6B5},
                          {800, 600, 60, D3DFMT_R5G6B5}}}};
    ASSERT_EQ(Make(config, State(640, 480, TRUE, 16)), 0);
    const D3DDISPLAYMODE expected[] = {{800, 600, 60, D3DFMT_R5G6B5},
                                       {800, 600, 75, D3DFMT_R5G6B5},
                                       {640, 480, 60, D3DFMT_R5G6B5}};
    for (UINT i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        D3DDISPLAYMODE mode{};
        ASSERT_EQ(frame_->EnumScreenMode(i, mode), 1);
        EXPECT_EQ(mode.Width, expected[i].Width);
        EXPECT_EQ(mode.Height, expected[i].Height);
        EXPECT_EQ(mode.RefreshRate, expected[i].RefreshRate);
        EXPECT_EQ(mode.Format, expected[i].Format);
    }
    D3DDISPLAYMODE past{};
    // One past the last number returns 0, which is how a caller counting upwards knows where to
    // stop.
    EXPECT_EQ(frame_->EnumScreenMode(3, past), 0);
}

TEST_F(D3DFrameTest, ChangeAndToggleScreenMode) {
    ASSERT_EQ(Make(Typical(), State(800, 600, TRUE)), 0);
    // Drops the calls made during creation, so that the first count covers only the mode changes.
    Control()->ClearCallLog();
    // Counts the Reset calls since the previous count and clears the log, so each expectation
    // stands for the steps just before it.
    auto resets = [this] {
        int n = 0;
        for (const auto& line : Control()->CallLog()) n += line.rfind("Reset(", 0) == 0;
        Control()->ClearCallLog();
        return n;
    };
    // Asking for the mode already in use succeeds without touching the device.
    EXPECT_EQ(frame_->ChangeScreenMode({800, 600, 60, D3DFMT_X8R8G8B8}), 0);
    EXPECT_EQ(resets(), 0);
    EXPECT_EQ(frame_->ChangeScreenMode({1024, 768, 75, D3DFMT_X8R8G8B8}), 0);
    EXPECT_EQ(resets(), 1);
    EXPECT_EQ(Control()->PresentParameters().BackBufferWidth, 1024u);
    EXPECT_EQ(Control()->PresentParameters().FullScreen_RefreshRateInHz, 75u);
    // A size no entry has resets with the current mode.
    EXPECT_EQ(frame_->ChangeScreenMode({999, 555, 60, D3DFMT_X8R8G8B8}), 0);
    EXPECT_EQ(resets(), 1);
    EXPECT_EQ(Control()->PresentParameters().BackBufferWidth, 1024u);

    EXPECT_EQ(frame_->ToggleScreenMode(), 0);
    EXPECT_EQ(frame_->IsFullScreen(), 0);
    EXPECT_TRUE(Control()->PresentParameters().Windowed);
    EXPECT_EQ(Control()->PresentParameters().BackBufferWidth, 1024u);  // the client size is kept
    EXPECT_TRUE(frame_->GetFrameState() & d3dframe::kReady);
    EXPECT_EQ(frame_->ToggleScreenMode(), 0);
    EXPECT_EQ(frame_->IsFullScreen(), 1);
    EXPECT_EQ(frame_->ResetScreenMode(), 0);
    // Two toggles and one ResetScreenMode make three; the last resets even though no mode has
    // changed.
    EXPECT_EQ(resets(), 3);

    // A reset that fails while full screen gives Reset's error; windowed, no mode.
    Control()->FailResets(1, D3DERR_DRIVERINTERNALERROR);
    EXPECT_EQ(frame_->ResetScreenMode(), d3dframe::kFailed);
    // The failed reset also takes away the ready flag, unlike a refused toggle, which leaves it
    // set.
    EXPECT_FALSE(frame_->GetFrameState() & d3dframe::kReady);
}

// After a failed Create (or none) the mode changes fail with no device and change no flag.
TEST_F(D3DFrameTest, ModeChangesWithoutADeviceFailCleanly) {
    const struct {
        const char* name;
        bool create;
        tagD3DAppCreateState state;
    } cases[] = {
        {"never created", false, State(800, 600, TRUE)},
        {"size not a mode", true, State(700, 500, FALSE)},
        {"every rate above", true, State(1024, 768, TRUE, 32, 50)},
        {"bit depth 24", true, State(800, 600, TRUE, 24, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kivo::d3d::UseRecordingAdapter(Typical());
        frame_ = std::make_unique<TestFrame>();
        if (c.create) {
            // Create takes a pointer to a non-const state, so each row is copied first.
            auto state = c.state;
            ASSERT_NE(frame_->Create(&state), 0);
        }
        // Taken after the failed Create, so the test compares against whatever flags that left and
        // does not assume they are zero.
        const DWORD flags = frame_->GetFrameState();
        EXPECT_EQ(frame_->ToggleScreenMode(), d3dframe::kNoDevice);
        EXPECT_EQ(frame_->ChangeScreenMode({800, 600, 60, D3DFMT_X8R8G8B8}), d3dframe::kNoDevice);
        EXPECT_EQ(frame_->ResetScreenMode(), d3dframe::kNoDevice);
        EXPECT_EQ(frame_->GetFrameState(), flags);
        EXPECT_EQ(frame_->GetD3DDevice(), nullptr);
    }
}

// Rows of a BMP are padded to a multiple of 4 bytes. At 24 bits, 640 pixels take 1920 bytes and
// need no padding, while 641 take 1923 and are padded to 1924. The second width is there to catch
// a missing pad.
TEST_F(D3DFrameTest, ScreenshotIsABottomUpBmpOfTheBackBuffer) {
    VirtualAdapterConfig config = Typical();
    config.adapters[0].displayFormats[0].modes.push_back({641, 480, 60, D3DFMT_X8R8G8B8});
    const std::pair<UINT, UINT> cases[] = {{640, 1920}, {641, 1924}};
    for (auto [width, rowBytes] : cases) {
        SCOPED_TRACE(width);
        ASSERT_EQ(Make(config, State(width, 480, TRUE)), 0);
        // The request is made inside the first scene; the two further scenes give the frame time
        // to take the picture and hand it to OnScreenShot before closing.
        frame_->onScene = [](TestFrame& f) {
            if (f.scenes == 1) f.RequestScreenShot();
        };
        ASSERT_EQ(RunScenes(3), 0);
        const auto& bmp = frame_->shot;
        // 54 is the 14-byte file header plus the 40-byte info header. For width 640 the total is
        // 54 + 1920 * 480 = 921654 bytes.
        ASSERT_EQ(bmp.size(), 54u + rowBytes * 480);
        // Reads n bytes as a little-endian number, the byte order of BMP headers, whatever the
        // alignment of the offset.
        auto word = [&](size_t at, int n) {
            uint32_t v = 0;
            for (int i = 0; i < n; ++i) v |= uint32_t{bmp[at + i]} << (8 * i);
            return v;
        };
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        EXPECT_EQ(word(2, 4), bmp.size());
        EXPECT_EQ(word(10, 4), 54u);
        EXPECT_EQ(word(14, 4), 40u);
        EXPECT_EQ(word(18, 4), width);
        // A positive height is what marks the rows as stored bottom-up; a top-down image would
        // have a negative one.
        EXPECT_EQ(word(22, 4), 480u);
        EXPECT_EQ(word(26, 2), 1u);
        EXPECT_EQ(word(28, 2), 24u);
        EXPECT_EQ(word(30, 4), 0u);
        EXPECT_FALSE(frame_->GetFrameState() & d3dframe::kScreenShotPending);
    }
}

TEST_F(D3DFrameTest, ClearValues) {
    ASSERT_EQ(Make(Typical(), State(640, 480, FALSE)), 0);
    DWORD flags = 0, colour = 0, stencil = 0;
    float z = 0.0f;
    frame_->GetDeviceClearParam(&flags, &colour, &z, &stencil);
    EXPECT_EQ(flags, D3DCLEAR_TARGET);
    EXPECT_EQ(z, 1.0f);
    EXPECT_EQ(frame_->SetDeviceClearParam(D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0xFF102030, 0.5f, 7),
              0);
    // 8 is none of the target, depth and stencil bits, so the call is refused. The values read
    // next must still be those of the call before it.
    EXPECT_EQ(frame_->SetDeviceClearParam(8, 1, 0.0f, 1), d3dframe::kFailed);
    frame_->GetDeviceClearParam(&flags, &colour, &z, &stencil);
    EXPECT_EQ(flags, D3DCLEAR_TARGET | D3DCLEAR_STENCIL);
    EXPECT_EQ(colour, 0xFF102030u);
    EXPECT_EQ(z, 0.5f);
    EXPECT_EQ(stencil, 7u);
    // Flags of 0 restore the defaults and ignore the other arguments: the colour becomes 0, not
    // the 1 passed here.
    EXPECT_EQ(frame_->SetDeviceClearParam(0, 1, 0.0f, 1), 0);
    frame_->GetDeviceClearParam(&flags, &colour, &z, &stencil);
    EXPECT_EQ(flags, D3DCLEAR_TARGET);
    EXPECT_EQ(colour, 0u);
    // Each scene is cleared with the stored values.
    EXPECT_EQ(frame_->SetDeviceClearParam(D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), 0);
    frame_->onScene = [](TestFrame& f) { f.Note("scene"); };
    ASSERT_EQ(RunScenes(1), 0);
    const auto& log = frame_->log;
    const auto scene = std::find(log.begin(), log.end(), "OnScene");
    ASSERT_NE(scene, log.end());
    // The search ends at the first OnScene, and getting that end back means nothing was found. The
    // Clear must therefore come before the scene, with the stored colour, depth and stencil in its
    // arguments.
    EXPECT_NE(std::find(log.begin(), scene, "Clear(0, 0x1, 0xff00ff00, 1, 0)"), scene);
}

TEST_F(D3DFrameTest, PresentGDISurfaceStopsAtAFailedPresent) {
    ASSERT_EQ(Make(Typical(), State(640, 480, FALSE)), 0);
    // One present since creation: surface 1 is in front.
    EXPECT_EQ(frame_->IsGDISurfaceFront(), 1);
    // From here on no present can succeed, so the answer after the call has to equal the one
    // before it.
    Control()->InjectLoss(100);
    frame_->PresentGDISurface();  // must end although every Present fails
    EXPECT_EQ(frame_->IsGDISurfaceFront(), 1);
}

}  // namespace
