// The configuration screen on the real frame and 2D library: pages made from the page table,
// the tab buttons, OK with a tested and an untested resolution, Cancel, the change mask handed
// to the screen below and a page table without pictures.
#include "game/screens/config/ConfigTask.h"

#include <string>
#include <vector>

#include "engine/graphics2d/buttonset/IRat.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/config/ConfigSettings.h"
#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

using namespace kivo::game::zu_config;

// A page of button sets named by its section: shows and hides them, plays them out on closing.
class SetPage : public CfgPage {
  public:
    SetPage(CfgManagerHolder* holder, const char* section) : CfgPage(holder) {
        LoadPage(sets_, section, false);
    }
    ~SetPage() override {
        for (IRat* r : sets_) r->Release();
    }
    bool IsShown() override {
        for (IRat* r : sets_)
            if (r->IsShow()) return true;
        return false;
    }
    void Show(bool show, bool immediate) override {
        for (IRat* r : sets_) {
            if (show || immediate)
                r->Show(show ? 1 : 0);
            else
                FadeOutPicture(*holder_->manager->Objects(), r->GetHandle());
        }
    }
    void LockInput(bool lock) override {
        for (IRat* r : sets_) r->LockInput(lock ? 1 : 0);
    }
    bool HasObject(void* handle) override {
        for (IRat* r : sets_)
            if (r->GetHandle() == handle) return true;
        return false;
    }
    size_t SetCount() const { return sets_.size(); }

  private:
    std::vector<IRat*> sets_;
};

CfgPage* MakeGeneral(CfgManagerHolder* h) { return new SetPage(h, "GeneralSettings"); }
CfgPage* MakeVideo(CfgManagerHolder* h) { return new SetPage(h, "VideoSettings"); }
const bool kPagesRegistered =
    RegisterCfgPage(kGeneralPage, MakeGeneral) && RegisterCfgPage(kVideoPage, MakeVideo);

constexpr const char* kPageTable =
    "[SOUND]\nSE = \"dat\\zudat002.pak+se_pcm.wav\"\nVOICE = \"voice_mono.ogg\"\n"
    "[BASE]\n#16 = TEX16\n#32 = TEX32\n"
    "[TEX32]\nBASE = \"dat\\zudat004.pak+dialog0%d.rat\"\n"
    "[TEX16]\nBASE = \"dat\\zudat004.pak+dialog0%d.rat\"\n"
    "[DEFAULT_PAGES]\nGeneralSettings = 1\nVideoSettings = 0\n"
    "[GeneralSettings]\n#0 = 0\n"
    "[VideoSettings]\n#0 = 1\nDISABLE = 2\n";

class ConfigTaskTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(kPagesRegistered);
        RegisterConfigTask();
        UseBase("ENTRY = adv\n", {"CONFIG = \"cfgpages.txt\""});
        WriteFile("cfgpages.txt", kPageTable);
        ASSERT_EQ(Start(), 0u);
    }
    ConfigTask* Open(uint32_t param = 0) {
        Push(kConfigTask, param);
        return TopAs<ConfigTask>();
    }
    SetPage* Page(ConfigTask* task, const char* name) {
        return static_cast<SetPage*>(task->Manager().Pages().Find(name));
    }
    // Steps until the configuration task has been popped; its param then went to the task below.
    bool UntilClosed(int limit = 120) {
        for (int i = 0; i < limit; ++i) {
            if (Top().request.taskId != kConfigTask) return true;
            Step();
        }
        return false;
    }
    void Press(uint32_t button) {
        Post(kButtonPressed, button, 0);
        Step();
    }
    uint32_t Setting(uint32_t id) { return frame_->GetCore().GetSetting(id); }
};

TEST_F(ConfigTaskTest, PagesComeFromTheTableAndTabsSwitchThem) {
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(Top().request.state, uint32_t(kTaskRunning));
    SetPage* general = Page(task, kGeneralPage);
    SetPage* video = Page(task, kVideoPage);
    ASSERT_TRUE(general && video);
    EXPECT_EQ(general->SetCount(), 1u);
    EXPECT_EQ(video->SetCount(), 2u) << "the DISABLE set is loaded after the page's own";
    EXPECT_TRUE(general->IsShown());
    EXPECT_FALSE(video->IsShown()) << "listed with 0: created hidden";
    EXPECT_FALSE(task->Manager().TestFlags(cfgflag::kNoVoice)) << "the demo voice sample exists";

    const struct {
        uint32_t button;
        bool general, video;
    } cases[] = {{cfgbutton::kVideoTab, false, true}, {cfgbutton::kGeneralTab, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Press(c.button);
        EXPECT_EQ(general->IsShown(), c.general);
        EXPECT_EQ(video->IsShown(), c.video);
    }
}

TEST_F(ConfigTaskTest, OkAppliesTheEditsAndHandsTheMaskBelow) {
    const uint32_t before = Setting(cfgid::kBgmVolume);
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    task->Manager().EditSettings().FindOrInsert(cfgid::kBgmVolume, 0).first->value = 2651;
    Press(cfgbutton::kOk);
    ASSERT_TRUE(UntilClosed());
    EXPECT_EQ(Top().request.param, mask::kApplied | mask::kBgm);
    EXPECT_EQ(Setting(cfgid::kBgmVolume), 2651u);
    EXPECT_NE(before, 2651u);
}

TEST_F(ConfigTaskTest, CancelRestoresTheSettingsItFound) {
    const uint32_t before = Setting(cfgid::kTextSpeed);
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    task->Manager().EditSettings().FindOrInsert(cfgid::kTextSpeed, 0).first->value = before + 1;
    task->Manager().FinishResolutionTest(true);  // accepted edits are still undone by Cancel
    Press(cfgbutton::kCancel);
    ASSERT_TRUE(UntilClosed());
    EXPECT_EQ(Top().request.param, 0u);
    EXPECT_EQ(Setting(cfgid::kTextSpeed), before);
}

TEST_F(ConfigTaskTest, OkWithAnUntestedResolutionAsksFirst) {
    ConfigTask* task = Open();
    ASSERT_NE(task, nullptr);
    task->Manager().PendingMode().Width = 1024;
    task->Manager().PendingMode().Height = 768;
    Press(cfgbutton::kOk);
    EXPECT_EQ(Top().request.taskId, 5u) << "question 30 is asked";
    EXPECT_EQ(Top().request.param, kAskTestMessage);
    EXPECT_TRUE(task->Manager().TestFlags(cfgflag::kAskTest | cfgflag::kDialogOpen));
    EXPECT_TRUE(Page(task, kGeneralPage)->IsShown()) << "the screen does not close";
}

TEST_F(ConfigTaskTest, TablesWithoutPicturesEndTheTaskWithACode) {
    const struct {
        const char* name;
        std::string table;
    } cases[] = {
        {"no picture format", "[DEFAULT_PAGES]\nGeneralSettings = 1\n"},
        {"missing button set",
         "[BASE]\n#16 = TEX16\n#32 = TEX32\n[TEX32]\nBASE = \"dat\\nothing%d.rat\"\n"
         "[TEX16]\nBASE = \"dat\\nothing%d.rat\"\n[DEFAULT_PAGES]\nGeneralSettings = 1\n"
         "[GeneralSettings]\n#0 = 0\n"},
        {"format with a second conversion",
         "[BASE]\n#16 = TEX16\n#32 = TEX32\n[TEX32]\nBASE = \"dat\\%s%d.rat\"\n"
         "[TEX16]\nBASE = \"dat\\%s%d.rat\"\n[DEFAULT_PAGES]\nGeneralSettings = 1\n"
         "[GeneralSettings]\n#0 = 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("cfgpages.txt", c.table);
        auto task = MakeConfigTask(frame_);
        TaskEntry entry;
        entry.request = TaskRequest{kConfigTask, kPushTask, kTaskInit, 0};
        EXPECT_EQ(task->Init(entry), kNoInterface);
    }
}

}  // namespace
}  // namespace kivo::game::testing
