// The save and load screen on the real 2D library with play files on disk: the listing and its
// default selection, pages, the detail, and save, load and delete behind the yes/no dialog.
#include "game/screens/SaveLoadScreen.h"

#include <sys/stat.h>

#include <filesystem>

#include "game/script/PlayDataBody.h"
#include "game/script/SaveSlots.h"
#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

constexpr uint32_t kLoad = kLoadScreenTask, kSave = kSaveScreenTask;
// "第一章　はじまり" and "第一章　赤のルート" in code page 932.
const std::string kChapterOne = "\x91\xe6\x88\xea\x8f\xcd\x81\x40\x82\xcd\x82\xb6\x82\xdc\x82\xe8";
const std::string kChapterOneRed =
    "\x91\xe6\x88\xea\x8f\xcd\x81\x40\x90\xd4\x82\xcc\x83\x8b\x81\x5b\x83\x67";

class SaveLoadScreenTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        UseBase("ENTRY = adv\n");
        ASSERT_EQ(Start(), 0u);
        std::filesystem::create_directories(dir_ / "save");
    }
    std::string SavePath(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "save/save%02d.dat", n);
        return (dir_ / name).string();
    }
    // A play file: chapter and route in the header, the minute orders the files by time.
    void WriteSave(int n, uint16_t minute, uint32_t chapter = 1, uint32_t route = 1,
                   const std::string& text = "text", uint32_t resumeTask = 1) {
        PlayState image;
        image.data.header[0] = chapter;
        image.data.header[1] = route;
        image.data.record.text = text;
        image.data.record.resumeTask = resumeTask;
        image.data.heroines.resize(6);
        image.data.heroines[2].words[0] = 40 + n;
        image.table[3] = 7;
        SaveTime t;
        t.fields[0] = 2004;
        t.fields[1] = 4;
        t.fields[3] = 1;
        t.fields[4] = 12;
        t.fields[5] = minute;
        ASSERT_EQ(SavePlayFile(SavePath(n).c_str(), t,
                               [&](StreamWriter& out) { WritePlayData(out, image); }),
                  0u);
    }
    SaveLoadScreen* Open(uint32_t task) {
        Push(task, 0);
        auto* t = TopAs<SaveLoadTask>();
        if (!t) return nullptr;
        SaveLoadScreen* s = &t->Screen();
        for (int i = 0; i < 60 && !(s->Flags() & SaveLoadScreen::kReady); ++i) Step();
        return (s->Flags() & SaveLoadScreen::kReady) ? s : nullptr;
    }
    static bool Locked(void* set, long id) {
        auto* rat = static_cast<CRat*>(static_cast<CGTexObj*>(set));
        CGButtonList* list = rat->ListWithId(id);
        const CGButtonList::Entry* e = list ? list->Find(static_cast<int32_t>(id)) : nullptr;
        return e && (e->second->Flags() & button::kLocked);
    }
    void Press(SaveLoadScreen* s, long loadModeId) { PressButton(s->Id(loadModeId), s->ButtonSet()); }
    // Presses an action button and answers its dialog.
    bool Confirm(SaveLoadScreen* s, long loadModeId, long answer, uint32_t message) {
        Press(s, loadModeId);
        Step();
        if (StackIds().back() != 5 || Top().request.param != message) return false;
        return AnswerDialog(answer);
    }
};

TEST_F(SaveLoadScreenTest, NoFilesLoadSelectsNothing) {
    SaveLoadScreen* s = Open(kLoad);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Selected(), -1);
    EXPECT_EQ(s->PageStart(), 0);
    EXPECT_FALSE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kAction));
    EXPECT_FALSE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kDelete));
    EXPECT_FALSE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kFirstRow));  // empty rows
    EXPECT_TRUE(Locked(s->ButtonSet(), SaveLoadScreen::kFirstPage));        // page 0 is lit
    EXPECT_TRUE(s->DetailTexts().empty());
}

TEST_F(SaveLoadScreenTest, NoFilesSaveSelectsFileZero) {
    SaveLoadScreen* s = Open(kSave);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Selected(), 0);
    EXPECT_TRUE(ButtonEnabled(s->ButtonSet(), s->Id(SaveLoadScreen::kAction)));
    EXPECT_FALSE(ButtonEnabled(s->ButtonSet(), s->Id(SaveLoadScreen::kDelete)));
    // Empty rows take clicks in save mode.
    EXPECT_TRUE(ButtonEnabled(s->ButtonSet(), s->Id(SaveLoadScreen::kFirstRow) + 5));
}

TEST_F(SaveLoadScreenTest, TheNewestFileDecidesPageAndSelection) {
    for (int n = 0; n < 4; ++n) WriteSave(n, static_cast<uint16_t>(n));
    WriteSave(23, 1);
    WriteSave(37, 30);  // the newest
    {
        SaveLoadScreen* s = Open(kLoad);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Selected(), 37);
        EXPECT_EQ(s->PageStart(), 30);
        EXPECT_TRUE(Locked(s->ButtonSet(), SaveLoadScreen::kFirstPage + 3));
        EXPECT_TRUE(Locked(s->ButtonSet(), SaveLoadScreen::kFirstRow + 7));  // the lit row
        EXPECT_TRUE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kFirstRow + 7));
        EXPECT_FALSE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kFirstRow + 6));
        Top().request.state = kTaskFinished;
        Step();
    }
    std::filesystem::remove(SavePath(37));
    SaveLoadScreen* s = Open(kSave);
    ASSERT_NE(s, nullptr);
    // Files 0-3 with 3 the newest: its page, and the file after it.
    EXPECT_EQ(s->PageStart(), 0);
    EXPECT_EQ(s->Selected(), 4);
    EXPECT_TRUE(s->File(3).valid);
    EXPECT_TRUE(s->File(23).valid);
    EXPECT_FALSE(s->File(4).valid);
}

TEST_F(SaveLoadScreenTest, ShortAndCorruptFilesListAsEmptyRows) {
    WriteSave(1, 5);
    WriteSave(2, 6);
    WriteSave(3, 7);
    std::filesystem::resize_file(SavePath(2), std::filesystem::file_size(SavePath(2)) / 2);
    WriteFile("save/save03.dat", "Z0 not a play file at all");
    WriteFile("save/save04.dat", "");
    SaveLoadScreen* s = Open(kLoad);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->File(1).valid);
    EXPECT_FALSE(s->File(2).valid);
    EXPECT_FALSE(s->File(3).valid);
    EXPECT_FALSE(s->File(4).valid);
    EXPECT_EQ(s->Selected(), 1);
    EXPECT_FALSE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kFirstRow + 2));
}

TEST_F(SaveLoadScreenTest, DetailShowsTheChapterTitleAndCutsLongText) {
    const std::string kanji = "\x8a\xbf";
    const std::string text30 = std::string(23, 'a') + kanji + "bcde" + "x";  // 30 bytes
    WriteSave(10, 1, 1, 1, text30);
    WriteSave(11, 2, 1, 5, "short");  // no entry for route 5: the chapter's own title
    WriteSave(12, 0, 9, 1, "");       // no entry at all
    SaveLoadScreen* s = Open(kLoad);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Selected(), 11);
    EXPECT_EQ(s->DetailTitle(), kChapterOne);
    EXPECT_EQ(s->DetailTexts().size(), 3u);  // one text line, the title, the number
    Press(s, SaveLoadScreen::kFirstRow);     // row 0 of page 10: file 10
    Step();
    ASSERT_EQ(s->Selected(), 10);
    EXPECT_EQ(s->DetailTitle(), kChapterOneRed);
    EXPECT_EQ(s->DetailTexts().size(), 4u);  // the text cut into two lines
    Press(s, SaveLoadScreen::kFirstRow + 2);
    Step();
    ASSERT_EQ(s->Selected(), 12);
    EXPECT_EQ(s->DetailTitle(), "");
    EXPECT_EQ(s->DetailTexts().size(), 2u);  // an empty first line and the number
}

TEST_F(SaveLoadScreenTest, PagesKeysAndWheel) {
    WriteSave(0, 1);
    WriteSave(95, 2);
    SaveLoadScreen* s = Open(kLoad);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->PageStart(), 90);
    frame_->OnKeyDown(34, 0);  // Page Down on the last page
    EXPECT_EQ(s->PageStart(), 90);
    frame_->OnKeyDown(33, 0);
    EXPECT_EQ(s->PageStart(), 80);
    EXPECT_FALSE(Locked(s->ButtonSet(), SaveLoadScreen::kFirstPage + 9));
    EXPECT_TRUE(Locked(s->ButtonSet(), SaveLoadScreen::kFirstPage + 8));
    frame_->OnKeyDown(36, 0);  // Home: the lowest valid file
    EXPECT_EQ(s->PageStart(), 0);
    EXPECT_EQ(s->Selected(), 0);
    frame_->OnKeyDown(33, 0);  // Page Up on page 0
    EXPECT_EQ(s->PageStart(), 0);
    frame_->OnMouseWheel(0, -120, POINT{});
    EXPECT_EQ(s->PageStart(), 10);
    frame_->OnMouseWheel(0, 120, POINT{});
    EXPECT_EQ(s->PageStart(), 0);
    frame_->OnKeyDown(35, 0);  // End: the highest valid file
    EXPECT_EQ(s->Selected(), 95);
    EXPECT_EQ(s->PageStart(), 90);
    Press(s, SaveLoadScreen::kFirstPage + 4);
    Step();
    EXPECT_EQ(s->PageStart(), 40);
}

TEST_F(SaveLoadScreenTest, SaveWritesAFileThePythonReaderParses) {
    frame_->GetCore().play.data.header[1] = 2;
    frame_->GetCore().play.data.record.text = "saved here";
    frame_->GetCore().play.table[5] = 99;
    SaveLoadScreen* s = Open(kSave);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Selected(), 0);
    // Answered no: nothing is written.
    ASSERT_TRUE(Confirm(s, SaveLoadScreen::kAction, 111, 2));
    Step();
    EXPECT_FALSE(std::filesystem::exists(SavePath(0)));
    EXPECT_FALSE(s->File(0).valid);
    ASSERT_TRUE(Confirm(s, SaveLoadScreen::kAction, 110, 2));
    Step();
    ASSERT_TRUE(std::filesystem::exists(SavePath(0)));
    EXPECT_TRUE(s->File(0).valid);
    EXPECT_EQ(s->File(0).icon, 2);
    EXPECT_TRUE(ButtonEnabled(s->ButtonSet(), s->Id(SaveLoadScreen::kDelete)));
    // Saving again over the valid file asks message 3.
    ASSERT_TRUE(Confirm(s, SaveLoadScreen::kAction, 111, 3));

    PlayState back;
    ASSERT_EQ(LoadSlotFile(SavePath(0), back), 0u);
    EXPECT_EQ(back.data.record.text, "saved here");
    EXPECT_EQ(back.table[5], 99u);
    const std::string out = RunTool("python3 " + std::string(VR_SOURCE_DIR) +
                                    "/tests/game/script/read_play_file.py " + SavePath(0) +
                                    "; echo status=$?");
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
}

TEST_F(SaveLoadScreenTest, DeleteRemovesAReadOnlyFile) {
    WriteSave(7, 1);
    ASSERT_EQ(::chmod(SavePath(7).c_str(), 0444), 0);
    SaveLoadScreen* s = Open(kLoad);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Selected(), 7);
    ASSERT_TRUE(Confirm(s, SaveLoadScreen::kDelete, 111, 4));
    Step();
    EXPECT_TRUE(std::filesystem::exists(SavePath(7)));
    ASSERT_TRUE(Confirm(s, SaveLoadScreen::kDelete, 110, 4));
    Step();
    EXPECT_FALSE(std::filesystem::exists(SavePath(7)));
    EXPECT_FALSE(s->File(7).valid);
    EXPECT_EQ(s->Selected(), -1);
    EXPECT_FALSE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kAction));
    EXPECT_FALSE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kFirstRow + 7));
}

TEST_F(SaveLoadScreenTest, LoadReplacesThePlayStateAndRestartsTheStory) {
    // A stand-in for the map screen, which would go on to the story at once here (the loaded
    // chapter has no map events).
    TaskTable table = GetTaskTable();
    table.makers[12] = MakeTestTask<12>;
    SetTaskTable(table);
    const struct {
        uint32_t resumeTask, expected;
    } cases[] = {{12, 12}, {1, 1}, {7, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resumeTask);
        WriteSave(3, 1, 2, 1, "loaded", c.resumeTask);
        frame_->StoreAutoMode(1);
        SaveSlotMap::Instance().Get(kReturnPointSlot).valid = 1;
        SaveLoadScreen* s = Open(kLoad);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Selected(), 3);
        ASSERT_TRUE(Confirm(s, SaveLoadScreen::kAction, 110, 1));
        Step();
        EXPECT_TRUE(s->Flags() & SaveLoadScreen::kLoaded);
        EXPECT_NE(s->Cover(), nullptr);
        EXPECT_EQ(frame_->GetCore().play.data.header[0], 2u);
        EXPECT_EQ(frame_->GetCore().play.data.record.text, "loaded");
        HeroineParam h;
        ASSERT_EQ(frame_->GetHeroineParam(2, &h), 0u);
        EXPECT_EQ(h.words[0], 43u);
        EXPECT_EQ(frame_->GetCore().play.autoMode, 0u);
        EXPECT_FALSE(SaveSlotMap::Instance().Contains(kReturnPointSlot));
        for (int i = 0; i < 80 && StackIds().size() > 1; ++i) Step();
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{c.expected}));
        frame_->RequestTask(TaskRequest{1, kReplaceStack, kTaskInit, 0});
        Step(0);
    }
}

TEST_F(SaveLoadScreenTest, BackAndEscapeFinishWithParameterZero) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        Entry(0).request.param = 9;
        SaveLoadScreen* s = Open(kLoad);
        ASSERT_NE(s, nullptr);
        if (escape)
            frame_->OnKeyDown(VK_ESCAPE, 0);
        else
            Press(s, SaveLoadScreen::kBack);
        for (int i = 0; i < 80 && StackIds().size() > 1; ++i) Step();
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
        EXPECT_EQ(Entry(0).request.param, 0u);
    }
}

TEST_F(SaveLoadScreenTest, TheDetailIsRebuiltAfterADeviceReset) {
    WriteSave(4, 1);
    SaveLoadScreen* s = Open(kLoad);
    ASSERT_NE(s, nullptr);
    const size_t texts = s->DetailTexts().size();
    ASSERT_GT(texts, 0u);
    ASSERT_EQ(Top().task->InvalidateDevice(), 0u);
    EXPECT_TRUE(s->Flags() & SaveLoadScreen::kDeviceLost);
    ASSERT_EQ(Top().task->ValidateDevice(frame_->GetD3DDevice()), 0u);
    EXPECT_FALSE(s->Flags() & SaveLoadScreen::kDeviceLost);
    EXPECT_EQ(s->DetailTexts().size(), texts);
}

}  // namespace
}  // namespace kivo::game::testing
