// Save slots on a running game frame: quick save and quick load, the return point, slots backed
// by files, and the quick-save slot read at start-up.
#include <filesystem>

#include "game/core/SaveFiles.h"
#include "game/core/StartupHooks.h"
#include "game/script/SaveSlots.h"
#include "tests/game/core/GameFrameFixture.h"

namespace kivo::game::testing {
namespace {

// These tests drive the save slots through a started game frame. FillPlay puts marked values into
// the play state, QuickSave copies that state into a slot of SaveSlotMap, and QuickLoad puts it
// back and leaves a task request in the core. Other cases bind slots to files and check when those
// files are read and written. The slot map, the loaded flag and the startup hooks are shared
// beyond one test, so SetUp and TearDown reset them. Each test calls Start() before it uses the
// frame.
class SaveSlotsTest : public GameFrameTest {
  protected:
    void SetUp() override {
        GameFrameTest::SetUp();
        SaveSlotMap::Instance().Clear();
        SetSlotLoaded(0);
    }
    void TearDown() override {
        // Clearing destroys the slots, and a dirty slot with a file name writes itself at that
        // moment, so this runs before the base class takes its fixture down.
        SaveSlotMap::Instance().Clear();
        SetStartupHooks(StartupHooks{});
        GameFrameTest::TearDown();
    }
    PlayState& Play() { return frame_->GetCore().play; }
    // Spreads one mark over several parts of the state, with a different offset in each, so a
    // mixed-up field shows: mark 40 gives header 40, state word 41 and heroine word 42.
    void FillPlay(uint32_t mark) {
        Play().data.header[0] = mark;
        Play().data.stateWords[0] = mark + 1;
        Play().data.record.text = "mark" + std::to_string(mark);
        frame_->SetHeroineCount(3);
        HeroineParam p;
        p.words[0] = mark + 2;
        (void)frame_->SetHeroineParam(2, p);
        Play().data.backlog = {{"line", "", 0}};
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
};

TEST_F(SaveSlotsTest, QuickLoadResumesTheCapturedTask) {
    const struct {
        uint32_t resumeTask;
        // The task the load requests, which is not always the one saved: 1 and 12 come back as
        // themselves, while 3 requests task 1 although the record still says 3.
        uint32_t task;
    } cases[] = {{1, 1}, {12, 12}, {3, 1}};
    ASSERT_EQ(Start(), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resumeTask);
        FillPlay(40);
        ASSERT_TRUE(QuickSave(*frame_, 0, c.resumeTask, 9, 1, "Saved."));
        // A return point exists before each load, so its absence at the end of the case shows that
        // loading another slot drops it.
        ASSERT_TRUE(QuickSave(*frame_, kReturnPointSlot, 1, 0, 0, nullptr));
        const SaveSlot& slot = SaveSlotMap::Instance().Get(0);
        EXPECT_EQ(slot.valid, 1);
        EXPECT_EQ(slot.image.data.record.resumeTask, c.resumeTask);
        EXPECT_EQ(slot.image.data.record.third, 9u);
        EXPECT_EQ(slot.image.data.record.resumable, 1u);

        // Overwrites everything with 70, 71 and 72 and resets the flag and the request, so the
        // values expected below can only come from QuickLoad.
        FillPlay(70);
        frame_->SetSimulatorPlay(1);
        SetSlotLoaded(0);
        frame_->GetCore().request = TaskRequest{};
        ASSERT_TRUE(QuickLoad(*frame_, 0, "Loaded."));
        EXPECT_EQ(Play().data.header[0], 40u);
        EXPECT_EQ(Play().data.stateWords[0], 41u);
        EXPECT_EQ(Play().data.record.text, "mark40");
        EXPECT_EQ(Play().data.record.resumeTask, c.resumeTask);
        ASSERT_EQ(frame_->GetHeroineCount(), 3u);
        EXPECT_EQ(Play().data.heroines[2].words[0], 42u);
        EXPECT_EQ(frame_->GetSimulatorPlay(), 0u);
        EXPECT_EQ(IsSlotLoaded(), 1);
        const TaskRequest& r = frame_->GetCore().request;
        EXPECT_EQ(r.taskId, c.task);
        EXPECT_EQ(r.mode, kReplaceStack);
        EXPECT_EQ(r.state, 1u);
        EXPECT_EQ(r.param, 0u);
        EXPECT_FALSE(SaveSlotMap::Instance().Contains(kReturnPointSlot));
    }
}

// Loading slot 0 removes the return point, but loading the return point itself must not, so the
// player can go back to it again.
TEST_F(SaveSlotsTest, LoadingTheReturnPointKeepsIt) {
    ASSERT_EQ(Start(), 0u);
    FillPlay(5);
    ASSERT_TRUE(QuickSave(*frame_, kReturnPointSlot, 1, 0, 0, nullptr));
    ASSERT_TRUE(QuickLoad(*frame_, kReturnPointSlot, "Back to select."));
    EXPECT_TRUE(SaveSlotMap::Instance().Contains(kReturnPointSlot));
}

TEST_F(SaveSlotsTest, AnEmptySlotLoadsNothing) {
    ASSERT_EQ(Start(), 0u);
    FillPlay(8);
    frame_->GetCore().request = TaskRequest{};
    EXPECT_FALSE(QuickLoad(*frame_, 0, "Loaded."));
    EXPECT_EQ(Play().data.header[0], 8u);
    EXPECT_EQ(frame_->GetCore().request.taskId, 0u);
    EXPECT_EQ(IsSlotLoaded(), 0);
    // Asking for it made an empty slot and wrote nothing.
    EXPECT_TRUE(SaveSlotMap::Instance().Contains(0));
    EXPECT_EQ(SaveSlotMap::Instance().Get(0).valid, 0);
}

TEST_F(SaveSlotsTest, SlotsWithFilesAreWrittenAndRead) {
    ASSERT_EQ(Start(), 0u);
    const std::string quick = Path("quick.dat");
    LoadQuickSaveAtStart(0, quick);  // no file yet: empty, keeps the name
    EXPECT_EQ(SaveSlotMap::Instance().Get(0).valid, 0);
    EXPECT_EQ(SaveSlotMap::Instance().Get(0).fileName, quick);

    FillPlay(21);
    // Slot 0 got its file name from the load above, although there was no file, and that name is
    // what makes this save reach the disk.
    ASSERT_TRUE(QuickSave(*frame_, 0, 12, 0, 1, nullptr));
    ASSERT_TRUE(std::filesystem::exists(quick));  // written at once, not only at exit
    EXPECT_EQ(SaveSlotMap::Instance().Get(0).dirty, 0);

    // A second slot reads the same file, so the values checked come from disk and not from slot 0
    // in memory.
    LoadQuickSaveAtStart(7, quick);
    const SaveSlot& seven = SaveSlotMap::Instance().Get(7);
    EXPECT_EQ(seven.valid, 1);
    EXPECT_EQ(seven.dirty, 0);
    EXPECT_EQ(seven.image.data.header[0], 21u);
    EXPECT_EQ(seven.image.data.record.resumeTask, 12u);
    EXPECT_EQ(seven.image.data.heroines.size(), 3u);

    // A loaded slot that did not change is not written when it goes.
    std::filesystem::remove(quick);
    // The file was removed first, so a write by the dying slot would bring it back. Erase returns
    // how many slots it removed: 1 here, 0 the second time.
    EXPECT_EQ(SaveSlotMap::Instance().Erase(7), 1u);
    EXPECT_FALSE(std::filesystem::exists(quick));
    EXPECT_EQ(SaveSlotMap::Instance().Erase(7), 0u);

    // A changed slot with a file is written when it is destroyed.
    const std::string other = Path("other.dat");
    SaveSlot& s = SaveSlotMap::Instance().Get(3);
    s.fileName = other;
    s.valid = 1;
    s.dirty = 1;
    s.image.data.header[0] = 33;
    // The slot is destroyed here, so the reference s must not be used after this line.
    SaveSlotMap::Instance().Erase(3);
    LoadQuickSaveAtStart(4, other);
    EXPECT_EQ(SaveSlotMap::Instance().Get(4).image.data.header[0], 33u);

    // An unreadable file leaves the slot empty.
    WriteFile("broken.dat", "Z0 not a container");
    LoadQuickSaveAtStart(5, Path("broken.dat"));
    EXPECT_EQ(SaveSlotMap::Instance().Get(5).valid, 0);
}

TEST_F(SaveSlotsTest, TheStartUpReadsTheQuickSaveFile) {
    PlayState image;
    image.data.header[0] = 61;
    ASSERT_EQ(SaveSlotFile(Path("quick.dat"), image), 0u);
    WriteFile("base.tbl", BaseTable("QSAVE = quick.dat\n"));
    // The hooks have to be in place before Start(), which is when the QSAVE entry is read and its
    // file loaded into the quick-save slot.
    RegisterSaveSlotHooks();
    ASSERT_EQ(Start(), 0u);
    const SaveSlot& slot = SaveSlotMap::Instance().Get(kQuickSaveSlot);
    EXPECT_EQ(slot.valid, 1);
    EXPECT_EQ(slot.fileName, frame_->GetDataFolder() + "quick.dat");
    EXPECT_EQ(slot.image.data.header[0], 61u);
}

}  // namespace
}  // namespace kivo::game::testing
