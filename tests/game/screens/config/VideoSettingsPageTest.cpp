// The Video tab on the real frame and 2D library with the demo page table: the resolution arrows
// over the adapter's modes, the digits, colour depth, model detail and Ultra, the detail rows
// against an engine that refuses what the Mesa device would accept, the locked page, and the
// resolution test's questions on the way to OK or Cancel.
#include <map>
#include <string>
#include <vector>

#include "engine/base/archive/FileNameHash.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/input/CGButton.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/config/ConfigSettings.h"
#include "game/screens/config/ConfigTask.h"
#include "game/screens/config/DisplayTestScene.h"
#include "game/screens/config/DisplayTestText.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "game/core/EngineCore.h"
#include "game/screens/config/VideoSettingsPage.h"
#include "platform/d3d9/GlDevice.h"
#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

using namespace kivo::game::zu_config;

// An engine that allows only what the test lists.
class ListedEngine : public EngineOptions {
  public:
    // Tests change this before Open, so that the page sees the final device when it builds its
    // rows.
    std::map<std::string, std::vector<std::string>> valid;
    std::vector<std::string> GetValidParameters(const std::string& option) override {
        // An option that is not listed counts as absent from the device.
        const auto it = valid.find(option);
        return it == valid.end() ? std::vector<std::string>{} : it->second;
    }
    std::string GetCurrentParameter(const std::string&) override { return {}; }
    // Accepts whatever it is given and stores nothing. The page's choices are steered by the lists
    // of valid values alone.
    long SetOptionParameter(const std::string&, const std::string&) override { return 0; }
    long ApplyOptions() override { return 0; }
};

// Drives the page through the real task stack: Open brings up the settings screen on the Video
// tab, the Press helpers send a button and run a step, and Edited and Setting then read the two
// copies of the settings, the screen's edited one and the game's live one.
class VideoPageTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        RegisterConfigTask();
        // No anisotropic filtering, no environment map and no pixel shader 2.0 on this device.
        engine_.valid = {{"Texture Filter", {"Point", "Bilinear", "Trilinear"}},
                         {"Texture Compression", {"Off", "On"}},
                         {"Glare", {"Off", "On"}},
                         {"Normal Map", {"Off", "On"}},
                         {"Pixel Shader", {"Off", "PS1.1"}}};
        // Hands over the address of a fixture member, so TearDown has to withdraw it before the
        // fixture is destroyed.
        UseEngineOptions(&engine_);
        // The settings file and the base text are in place before Start runs.
        WriteFile("config.ini", "[SCREEN_ADV]\nREFRESH_RATE = 60\n[SCREEN_SLG]\nREFRESH_RATE = 60\n");
        UseBase("ENTRY = adv\n");
        ASSERT_EQ(Start(), 0u);
        // GetSetting returns a reference, so this writes the live value. It comes after Start and
        // before a test opens the page.
        frame_->GetCore().GetSetting(cfgid::kColorDepth) = 32;
    }
    // The engine pointer is withdrawn first. The hooks are cleared last, so that a core created
    // through them still has its destroy hook while the base class tears down.
    void TearDown() override {
        UseEngineOptions(nullptr);
        ScreenTest::TearDown();
        SetEngineCoreHooks(EngineCoreHooks{});
    }
    // Returns null when the settings task did not reach the top, so callers check the result
    // before using it. A nonzero param opens the Video page locked.
    ConfigTask* Open(uint32_t param = 0) {
        Push(kConfigTask, param);
        auto* task = TopAs<ConfigTask>();
        if (task) Press(cfgbutton::kVideoTab, nullptr);
        return task;
    }
    // The cast is not checked at run time; it relies on kVideoPage being used for this page type.
    // A page that is not found stays null.
    VideoSettingsPage* Video(ConfigTask* task) {
        return static_cast<VideoSettingsPage*>(task->Manager().Pages().Find(kVideoPage));
    }
    // The press is followed by one step, so its effect can be checked right after the call.
    void Press(long button, void* set) {
        PressButton(button, set);
        Step();
    }
    // A press on the page's own set, or on the row that holds the button.
    void PressVideo(ConfigTask* task, long button) {
        VideoSettingsPage* page = Video(task);
        // Buttons that no row holds, such as the arrows and the depth buttons, belong to the
        // page's first set. The detail buttons sit in their row's own set, and a press has to name
        // the right one.
        void* set = page->Sets().at(0)->GetHandle();
        for (const auto& row : page->Details().Rows())
            if (row->Set()->QueryButtonHandle(button)) set = row->Handle();
        Press(button, set);
    }
    // Names come in display order, so a test can compare both which rows exist and how they are
    // sorted.
    std::vector<std::string> RowNames(ConfigTask* task) {
        std::vector<std::string> names;
        for (const auto& row : Video(task)->Details().Rows()) names.push_back(row->Name());
        return names;
    }
    static bool Locked(IRat* set, long id) {
        // The handle is an untyped pointer to the CGTexObj base, so it goes back to that type
        // first; a direct cast to CRat would skip any base-class offset.
        auto* rat = static_cast<CRat*>(static_cast<CGTexObj*>(set->GetHandle()));
        CGButtonList* list = rat->ListWithId(id);
        const CGButtonList::Entry* e = list ? list->Find(int32_t(id)) : nullptr;
        // A button that is not in the set also gives false, so a negative check alone does not
        // prove that the button exists.
        return e && (e->second->Flags() & button::kLocked);
    }
    // Null means the row does not exist at the moment, which tests use as their check for its
    // absence. The pointer belongs to the row and may not outlive a rebuild.
    IRat* RowSet(ConfigTask* task, const char* name) {
        for (const auto& row : Video(task)->Details().Rows())
            if (row->Name() == name) return row->Set();
        return nullptr;
    }
    uint32_t Edited(ConfigTask* task, uint32_t id) {
        // A setting that is missing from the edited copy is inserted as 0 and read as 0, so an
        // expected 0 does not tell the two apart.
        return task->Manager().EditSettings().FindOrInsert(id, 0).first->value;
    }
    uint32_t Setting(uint32_t id) { return frame_->GetCore().GetSetting(id); }
    // Answers the dialog on top; true once that dialog has gone (another may follow at once).
    bool Answer(long button) {
        auto* dialog = TopAs<DialogTask>();
        if (!dialog) return false;
        // The interface obtained here is given back with Release below, once the button has been
        // pressed.
        IRat* rat = dialog->Screen().Manager()->GetRatInterface(dialog->Screen().Picture());
        if (!rat) return false;
        // Waits until the dialog's buttons take input before pressing. The result is kept and not
        // returned at once, so that the reference is still released when the wait fails.
        const bool waited = UntilWaiting(rat);
        PressButton(button, dialog->Screen().Picture());
        rat->Release();
        // Compares task addresses and not task ids, because a second dialog would have the same
        // id. The old pointer is compared but no longer followed, as the dialog may be gone.
        for (int i = 0; i < 80 && Top().task.get() == dialog; ++i) Step();
        return waited && Top().task.get() != dialog;
    }
    bool UntilClosed(int limit = 120) {
        for (int i = 0; i < limit; ++i) {
            // Looks before stepping, so a screen that has already closed costs no step.
            if (Top().request.taskId != kConfigTask) return true;
            Step();
        }
        return false;
    }

    // From the Video tab to the running display test: a new mode, OK, yes to question 30.
    DisplayTestScene* StartDisplayTest(ConfigTask* task) {
        // OK asks question 30 for an untested resolution, so the mode has to change first.
        PressVideo(task, videobutton::kNextMode);
        Press(cfgbutton::kOk, nullptr);
        // The message is compared first, so the answer is not given to some other dialog.
        if (Top().request.param != kAskTestMessage || !Answer(110)) return nullptr;
        CfgPageSet& pages = task->Manager().Pages();
        // The test takes the place of the whole screen: more than one page left means it did not
        // start, and the result is null.
        DisplayTestScene* scene = pages.Size() == 1 ? FindDisplayTest(pages.Find(kResolutionTesterPage)) : nullptr;
        // The scene needs a few steps to reach stage 8, the running state the callers rely on. Ten
        // steps are allowed before giving up with null.
        for (int i = 0; scene && i < 10 && scene->Stage() != 8; ++i) Step();
        return scene && scene->Stage() == 8 ? scene : nullptr;
    }
    // The key goes straight to the manager, and the step of length 0 lets it take effect without
    // moving the clock. The pause test compares elapsed times exactly and depends on that.
    void Key(ConfigTask* task, uint32_t key) {
        task->Manager().OnKeyDown(key, 0);
        Step(0);
    }

    ListedEngine engine_;
};

TEST_F(VideoPageTest, RowsFollowTheDeviceAndTheRequirements) {
    // Both live settings ask for something this device lacks, and they are set before Open because
    // the page corrects them while it builds its rows.
    frame_->GetCore().GetSetting(cfgid::kEnvironmentMap) = 1;
    frame_->GetCore().GetSetting(cfgid::kAnisotropicFilter) = 2;
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    ASSERT_NE(Video(task), nullptr);
    EXPECT_TRUE(Video(task)->IsShown());
    const std::vector<std::string> want{"AnisotropicFilter", "TextureCompression", "LightEffects",
                                        "PixelShader"};
    EXPECT_EQ(RowNames(task), want)
        << "no environment map on the device, Glare is Ultra's, NormalMap needs PixelShader 2";
    EXPECT_EQ(Setting(cfgid::kEnvironmentMap), 0u) << "switched off in the game at once";
    EXPECT_EQ(Edited(task, cfgid::kGlare), 0u);

    IRat* filter = RowSet(task, "AnisotropicFilter");
    ASSERT_NE(filter, nullptr);
    // Buttons 601 and 602 stand for levels 1 and 2. Level 2 was set, the device does not list it,
    // and the edited value drops to 1, so 601 is the locked button and 602 is disabled.
    EXPECT_FALSE(ButtonEnabled(filter->GetHandle(), 602)) << "Anisotropic is not valid here";
    EXPECT_TRUE(ButtonEnabled(filter->GetHandle(), 601));
    EXPECT_EQ(Edited(task, cfgid::kAnisotropicFilter), 1u) << "the level falls to the one below";
    EXPECT_TRUE(Locked(filter, 601));
    EXPECT_FALSE(Locked(filter, 602));
    IRat* lights = RowSet(task, "LightEffects");
    ASSERT_NE(lights, nullptr);
    EXPECT_TRUE(ButtonEnabled(lights->GetHandle(), 641)) << "a level without a list stays enabled";

    // Rows are laid out one under the other from VIEW.
    int32_t y = 232;
    for (const auto& row : Video(task)->Details().Rows()) {
        RECT r{};
        task->Manager().Objects()->GetRect(row->Handle(), &r, 0);
        EXPECT_EQ(r.top, y) << row->Name();
        y += row->Height();
    }
}

TEST_F(VideoPageTest, RefreshRowRebuildsOnlyWhenTheValueChanges) {
    // The device now has the second shader level, yet the page opens with four rows: NormalMap
    // depends on the chosen level, not on what the device could do.
    engine_.valid["Pixel Shader"] = {"Off", "PS1.1", "PS2.0"};
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(RowNames(task).size(), 4u);
    // Button 662 selects level 2 in the PixelShader row. That meets NormalMap's requirement and
    // rebuilds the list.
    PressVideo(task, 662);
    EXPECT_EQ(Edited(task, cfgid::kPixelShader), 2u);
    const std::vector<std::string> want{"AnisotropicFilter", "TextureCompression", "LightEffects",
                                        "NormalMap", "PixelShader"};
    EXPECT_EQ(RowNames(task), want) << "the requirement PixelShader:2 is met now";
    // A rebuild creates new row objects, so an unchanged address shows that the second press left
    // the list alone. The pointer is compared and not followed.
    const DetailRow* before = Video(task)->Details().Rows().front().get();
    PressVideo(task, 662);
    EXPECT_EQ(Video(task)->Details().Rows().front().get(), before) << "same level: no rebuild";
}

TEST_F(VideoPageTest, ArrowsWrapOverTheAdaptersModes) {
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    const auto& modes = Video(task)->Display().Modes().Modes();
    // The presses below use modes[1], so a list with one entry has to end the test here.
    ASSERT_GE(modes.size(), 2u) << "Xvfb's screen and the usual sizes below it";
    // A reference to the manager's own mode: writing to it moves the starting point to the first
    // entry, and each press can be read back through it. Previous then wraps to the last entry,
    // Next wraps back to the first, and another Next reaches the second.
    D3DDISPLAYMODE& pending = task->Manager().PendingMode();
    pending.Width = modes.front().first;
    pending.Height = modes.front().second;
    const struct {
        long button;
        Resolution want;
    } presses[] = {{videobutton::kPreviousMode, modes.back()},
                   {videobutton::kNextMode, modes.front()},
                   {videobutton::kNextMode, modes[1]}};
    for (const auto& p : presses) {
        SCOPED_TRACE(p.button);
        PressVideo(task, p.button);
        EXPECT_EQ(Resolution(int32_t(pending.Width), int32_t(pending.Height)), p.want);
    }
    // Compares the width first, as the list does, so a wide mode lower than 480 would pass.
    for (const auto& m : modes) EXPECT_GE(m, Resolution(640, 480));

    // Digits: four places each; a width too large for them shows 9999.
    const struct {
        UINT width, height;
        size_t widthDigits, heightDigits;
        LONG firstWidthX;
    } draws[] = {{10000, 7500, 4, 4, 214}, {800, 600, 3, 3, 234}};
    for (const auto& d : draws) {
        SCOPED_TRACE(d.width);
        pending.Width = d.width;
        pending.Height = d.height;
        // The mode was written directly and not through a button, so the digits have to be redrawn
        // by hand.
        Video(task)->Display().Redraw();
        // Places without a digit hold null, so counting the others gives the number of digits
        // drawn.
        const auto count = [](const std::array<void*, 4>& a) {
            size_t n = 0;
            for (void* p : a) n += p != nullptr;
            return n;
        };
        EXPECT_EQ(count(Video(task)->Display().WidthDigits()), d.widthDigits);
        EXPECT_EQ(count(Video(task)->Display().HeightDigits()), d.heightDigits);
        RECT r{};
        task->Manager().Objects()->GetRect(Video(task)->Display().WidthDigits()[0], &r, 0);
        EXPECT_EQ(r.left, d.firstWidthX);
    }
}

TEST_F(VideoPageTest, DepthAndModelDetailButtons) {
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    // The depth starts at 32, so pressing 16 first makes both depth presses real changes. Model
    // detail counts downwards: 0 is high, 1 middle and 2 low.
    const struct {
        long button;
        uint32_t setting, value;
    } cases[] = {{videobutton::kDepth16, cfgid::kColorDepth, 16},
                 {videobutton::kDepth32, cfgid::kColorDepth, 32},
                 {videobutton::kDetailLow, cfgid::kModelDetail, 2},
                 {videobutton::kDetailHigh, cfgid::kModelDetail, 0},
                 {videobutton::kDetailMiddle, cfgid::kModelDetail, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        PressVideo(task, c.button);
        EXPECT_EQ(Edited(task, c.setting), c.value);
        EXPECT_TRUE(Locked(Video(task)->Sets().at(0), c.button));
    }
    // The last depth pressed was 32, and the pending format has followed it; the detail buttons
    // pressed afterwards leave it alone.
    EXPECT_EQ(task->Manager().PendingMode().Format, D3DFMT_X8R8G8B8);
}

TEST_F(VideoPageTest, UltraAsksOnceAndADetailLevelEndsIt) {
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    // Holds because the device lists Glare with its test value. Without the flag there would be no
    // notice to wait for.
    ASSERT_TRUE(task->Manager().TestFlags(cfgflag::kUltraAvailable));
    PressVideo(task, videobutton::kUltra);
    ASSERT_EQ(Top().request.taskId, 5u) << "the notice is asked";
    EXPECT_EQ(Top().request.param, kUltraNoticeMessage);
    ASSERT_TRUE(AnswerDialog(110));
    ASSERT_EQ(TopAs<ConfigTask>(), task);
    EXPECT_EQ(Edited(task, cfgid::kUltra), 1u);
    // Ultra comes on top of the highest model detail, so choosing it also sets that level to 0.
    EXPECT_EQ(Edited(task, cfgid::kModelDetail), 0u);
    EXPECT_NE(RowSet(task, "Glare"), nullptr) << "the Ultra rows appear";
    EXPECT_EQ(Edited(task, cfgid::kGlare), 1u) << "raised to the row's Ultra level";
    EXPECT_TRUE(Locked(Video(task)->Sets().at(0), videobutton::kUltra));

    PressVideo(task, videobutton::kUltra);
    EXPECT_EQ(TopAs<ConfigTask>(), task) << "pressed again: no second notice";

    // Choosing a plain detail level is the way out of Ultra. It sets the level, clears the Ultra
    // setting and takes the Ultra rows away in the same press.
    PressVideo(task, videobutton::kDetailMiddle);
    EXPECT_EQ(Edited(task, cfgid::kUltra), 0u);
    EXPECT_EQ(Edited(task, cfgid::kModelDetail), 1u);
    EXPECT_EQ(RowSet(task, "Glare"), nullptr);
    EXPECT_FALSE(Locked(Video(task)->Sets().at(0), videobutton::kUltra));
}

TEST_F(VideoPageTest, UltraIsOffWhenItsRowsCannotExist) {
    engine_.valid.erase("Glare");
    // A saved Ultra choice meets a device that cannot offer it: the edited copy is corrected to 0
    // on opening, and the button is disabled.
    frame_->GetCore().GetSetting(cfgid::kUltra) = 1;
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    EXPECT_FALSE(task->Manager().TestFlags(cfgflag::kUltraAvailable));
    EXPECT_EQ(Edited(task, cfgid::kUltra), 0u);
    EXPECT_FALSE(ButtonEnabled(Video(task)->Sets().at(0)->GetHandle(), videobutton::kUltra));
}

TEST_F(VideoPageTest, ALockedPageCarriesItsCover) {
    // A locked page has a second set, its cover, on top of the page's own one.
    const struct {
        uint32_t param;
        size_t sets;
    } cases[] = {{0, 1}, {1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        ConfigTask* task = Open(c.param);
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(Video(task)->Sets().size(), c.sets);
        EXPECT_EQ(task->Manager().TestFlags(cfgflag::kVideoLocked), c.param != 0);
        // The screen has to be closed completely before the next case opens another; the task
        // pointer is not used after this.
        Press(cfgbutton::kCancel, nullptr);
        ASSERT_TRUE(UntilClosed());
    }
}

TEST_F(VideoPageTest, TestedResolutionIsKeptOrRefused) {
    const struct {
        const char* name;
        long answer;  // to question 31
        bool kept;
    } cases[] = {{"kept", 110, true}, {"refused", 111, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew for each case, because the kept case that runs first changes this screen mode
        // for the refused one.
        const D3DDISPLAYMODE battle = frame_->GetScreenMode(1);
        ConfigTask* task = Open();
        ASSERT_NE(task, nullptr);
        CfgManager& manager = task->Manager();
        // Taken by value: the pending mode itself changes with the next press, and the refused
        // case has to compare against the old one.
        const D3DDISPLAYMODE before = manager.PendingMode();
        PressVideo(task, videobutton::kNextMode);
        const D3DDISPLAYMODE chosen = manager.PendingMode();
        ASSERT_FALSE(chosen.Width == before.Width && chosen.Height == before.Height);
        Press(cfgbutton::kOk, nullptr);
        ASSERT_EQ(Top().request.param, kAskTestMessage) << "an untested resolution is asked first";
        ASSERT_TRUE(Answer(110));
        // Up to 400 steps of 0.05 seconds, 20 seconds in all, which leaves ample room for the
        // countdown of about ten. The loop ends as soon as the dialog task is on top.
        for (int i = 0; i < 400 && Top().request.taskId != 5; ++i) Step(0.05f);
        ASSERT_EQ(Top().request.param, kAskKeepMessage);
        ASSERT_TRUE(Answer(c.answer));
        ASSERT_EQ(TopAs<ConfigTask>(), task);
        // Only a yes puts the mode on the tested list. After a no, the pending mode goes back to
        // what it was before the arrow press.
        EXPECT_EQ(manager.Tested().Contains(int32_t(chosen.Width), int32_t(chosen.Height)), c.kept);
        EXPECT_EQ(manager.PendingMode().Width, c.kept ? chosen.Width : before.Width);
        Press(cfgbutton::kOk, nullptr);
        ASSERT_TRUE(UntilClosed()) << "the pending mode needs no test now";
        // The answer alone does not change this screen mode for good; the second OK stores the
        // chosen mode, or leaves the old one when it was refused.
        EXPECT_EQ(frame_->GetScreenMode(1).Width, c.kept ? chosen.Width : battle.Width);
    }
}

TEST_F(VideoPageTest, DisplayTestCountsDownPausesAndEndsWithEsc) {
    frame_->GetCore().GetSetting(cfgid::kModelDetail) = 1;
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    DisplayTestScene* scene = StartDisplayTest(task);
    ASSERT_NE(scene, nullptr) << "the display test is the only page";
    EXPECT_EQ(task->Manager().Objects(), nullptr) << "the screen's 2D objects are gone";
    EXPECT_FALSE(scene->HasModel()) << "no engine core here: the scene is left out";
    EXPECT_EQ(scene->Line(5), "Model : Mid");
    EXPECT_EQ(scene->Line(10), "Pixel Shader : Off");

    // The steps spent on starting the scene do not count towards the countdown, so half a second
    // here still shows the first text.
    Step(0.5f);
    EXPECT_EQ(scene->Countdown(), CountdownText(0.5f));
    const float running = scene->Elapsed();
    Key(task, 'P');
    EXPECT_TRUE(scene->Paused());
    // Three seconds of steps while paused; a running clock would show them in the comparison
    // below.
    Steps(3, 1.0f);
    EXPECT_EQ(scene->Elapsed(), running) << "paused: the clock stands";
    Key(task, 'P');
    Step(1.0f);
    // Exact equality is possible because the key presses step by 0, which leaves the one-second
    // step as the only time added.
    EXPECT_EQ(scene->Elapsed(), running + 1.0f);
    Key(task, 'P');
    Key(task, 27);  // Esc while paused still ends the test; the manager only notes the end
    // The step of length 0 inside Key does not remove the page yet; the next ordinary step does.
    EXPECT_NE(task->Manager().Pages().Find(kResolutionTesterPage), nullptr);
    Step();
    EXPECT_EQ(task->Manager().Pages().Find(kResolutionTesterPage), nullptr);
    EXPECT_TRUE(Video(task)->IsShown()) << "back on the Video tab";
    // The question about keeping the mode follows a few steps after the page is back, so it is
    // waited for.
    for (int i = 0; i < 20 && Top().request.taskId != 5; ++i) Step();
    EXPECT_EQ(Top().request.param, kAskKeepMessage);
    ASSERT_TRUE(Answer(111));
    Press(cfgbutton::kCancel, nullptr);
    EXPECT_TRUE(UntilClosed());
}

TEST_F(VideoPageTest, DisplayTestDrawsItsSceneOnTheDevice) {
    UseEngineOptions(nullptr);
    // The engine core as the game makes it: through the frame, which takes it through device
    // resets (the mode changes of the test).
    EngineCoreHooks hooks;
    // Hands the core over as an untyped pointer and reports success as 0 in result. If the render
    // device is not valid, the core is deleted here and null is returned, so the caller has
    // nothing to free.
    hooks.create = [](IDirect3DDevice9* device, const char* path, uint32_t* result) -> void* {
        auto* core = new Farhollow::Core;
        core->Initialize(device, path);
        *result = core->GetRenderDevice().IsValid() ? 0 : 1;
        if (*result) {
            delete core;
            return nullptr;
        }
        // Applied once the render device is known to be valid.
        core->ApplyOptions();
        return core;
    };
    // The pointer has to go back to the exact type that create made, or the delete would run on
    // the wrong type.
    hooks.destroy = [](void* core) { delete static_cast<Farhollow::Core*>(core); };
    hooks.validate = [](void* core) -> uint32_t {
        static_cast<Farhollow::Core*>(core)->GetRenderDevice().Validate();
        return 0;
    };
    // The counterpart of validate: one lets go of what depends on the device before a reset, the
    // other restores it afterwards.
    hooks.invalidate = [](void* core) -> uint32_t {
        static_cast<Farhollow::Core*>(core)->GetRenderDevice().Invalidate();
        return 0;
    };
    SetEngineCoreHooks(hooks);
    // The hooks have to be registered before this call, as the frame creates its core through
    // them.
    ASSERT_EQ(frame_->EnsureCore(), 0u);
    {
        ConfigTask* task = Open();
        ASSERT_NE(task, nullptr);
        DisplayTestScene* scene = StartDisplayTest(task);
        ASSERT_NE(scene, nullptr);
        EXPECT_TRUE(scene->HasModel());
        EXPECT_EQ(scene->LightNames(), (std::vector<std::string>{"TestAmbient", "TestSun"}))
            << "LIGHT_EXTRA only with light effects on";
        // The adapter lines are the OpenGL driver's own renderer and vendor.
        const kivo::d3d::GlDriverStrings driver = kivo::d3d::GetGlDriverStrings();
        // Rules out two empty strings passing as equal in the comparisons below.
        EXPECT_NE(std::string(driver.renderer), "");
        EXPECT_EQ(scene->Line(0), driver.renderer);
        EXPECT_EQ(scene->Line(1), std::string("  ") + driver.vendor);
        Step();

        // Draws a frame and counts the pixels that are not black in the back buffer: over the
        // whole frame, and in the middle, where the model turns clear of the 2D texts.
        IDirect3DDevice9* device = frame_->GetD3DDevice();
        struct Lit {
            size_t all = 0, middle = 0;
        };
        // Clears to black first, so a pixel with any colour must come from the scene. When the
        // back buffer cannot be had, both counts stay 0, which the minimum counts below would
        // report.
        const auto litPixels = [&](bool withScene) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
            device->BeginScene();
            if (withScene) frame_->OnScene();
            device->EndScene();
            IDirect3DSurface9* back = nullptr;
            Lit lit;
            if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return lit;
            D3DSURFACE_DESC desc{};
            back->GetDesc(&desc);
            D3DLOCKED_RECT locked{};
            if (back->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
                for (UINT y = 0; y < desc.Height; ++y) {
                    // Pitch is in bytes and may be larger than the visible row, while the pointer
                    // counts 32-bit pixels, hence the division by 4. A pitch of 3200 moves 800
                    // pixels per row.
                    const auto* row = static_cast<const uint32_t*>(locked.pBits) + y * UINT(locked.Pitch) / 4;
                    for (UINT x = 0; x < desc.Width; ++x) {
                        // The mask drops the top byte, which carries no colour, so a black pixel
                        // with that byte set still counts as black.
                        if ((row[x] & 0xFFFFFF) == 0) continue;
                        ++lit.all;
                        // A square reaching 50 pixels each way from the centre: x from 350 to 450
                        // at a width of 800. The 50 is added on the left side of the comparison
                        // because subtracting it from an unsigned half width could wrap around.
                        const bool middle = x + 50 >= desc.Width / 2 && x <= desc.Width / 2 + 50 &&
                                            y + 50 >= desc.Height / 2 && y <= desc.Height / 2 + 50;
                        lit.middle += middle;
                    }
                }
                back->UnlockRect();
            }
            // GetBackBuffer adds a reference. One left open would make the device reset at the
            // next mode change fail.
            back->Release();
            return lit;
        };
        // The baseline: without the scene nothing is lit, so the pixels counted next come from
        // OnScene.
        EXPECT_EQ(litPixels(false).all, 0u);
        const Lit lit = litPixels(true);
        EXPECT_GT(lit.all, 1000u) << "the frame differs from a black one";
        EXPECT_GT(lit.middle, 50u) << "the model is drawn in the middle";
        // Ends the display test, refuses the mode and cancels the screen, so that the task is gone
        // before the fixture tears down.
        Key(task, 27);
        Steps(2);
        for (int i = 0; i < 20 && Top().request.taskId != 5; ++i) Step();
        ASSERT_TRUE(Answer(111));
        Press(cfgbutton::kCancel, nullptr);
        ASSERT_TRUE(UntilClosed());
    }
}

}  // namespace
}  // namespace kivo::game::testing
