// The save and load screen on the real 2D library with play files on disk: the listing and its
// default selection, pages, the detail, and save, load and delete behind the yes/no dialog.
#include "game/screens/SaveLoadScreen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "game/script/PlayDataBody.h"
#include "game/script/SaveSlots.h"
#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

// Runs the load and save screens as pushed tasks and checks the outcome in the screen's state, in
// the files on disk and in the frame's play state. Tests usually write their files first and then
// call Open, because the screen lists the folder as it opens. Buttons are pressed by message and
// take effect in a following step, and save, load and delete also need an answer to a dialog.
// Tests that open the screen more than once first bring the stack back to the base task.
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
        // A fatal failure here keeps the test body from running, so the tests can rely on a
        // started frame.
        ASSERT_EQ(Start(), 0u);
        std::filesystem::create_directories(dir_ / "save");
    }
    std::string SavePath(int n) const {
        char name[32];
        // The number is padded to two digits, so file 3 is save/save03.dat, the form some tests
        // write out by hand.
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
        // Ties the contents to the file number: file 3 stores 43 here, which the load test reads
        // back through GetHeroineParam.
        image.data.heroines[2].words[0] = 40 + n;
        image.table[3] = 7;
        // All these files share one day and hour, so the minute alone decides which is the newest.
        SaveTime t;
        t.fields[0] = 2004;
        t.fields[1] = 4;
        t.fields[3] = 1;
        t.fields[4] = 12;
        t.fields[5] = minute;
        // On failure this returns from the helper alone; the calling test records the failure and
        // carries on.
        ASSERT_EQ(SavePlayFile(SavePath(n).c_str(), t,
                               [&](StreamWriter& out) { WritePlayData(out, image); }),
                  0u);
    }
    SaveLoadScreen* Open(uint32_t task) {
        Push(task, 0);
        auto* t = TopAs<SaveLoadTask>();
        if (!t) return nullptr;
        SaveLoadScreen* s = &t->Screen();
        // The screen needs some frames before it is ready. After 60 steps Open gives up and
        // returns null, so a test fails on its assertion and does not hang.
        for (int i = 0; i < 60 && !(s->Flags() & SaveLoadScreen::kReady); ++i) Step();
        return (s->Flags() & SaveLoadScreen::kReady) ? s : nullptr;
    }
    static bool Locked(void* set, long id) {
        // Goes through CGTexObj because a direct cast from void* to CRat would skip any pointer
        // adjustment between the two types.
        auto* rat = static_cast<CRat*>(static_cast<CGTexObj*>(set));
        CGButtonList* list = rat->ListWithId(id);
        const CGButtonList::Entry* e = list ? list->Find(static_cast<int32_t>(id)) : nullptr;
        // An id that is not found also gives false, so a false result does not prove that the
        // button exists.
        return e && (e->second->Flags() & button::kLocked);
    }
    // Takes the load mode's id in both modes; Id turns it into the id that the open screen uses.
    void Press(SaveLoadScreen* s, long loadModeId) { PressButton(s->Id(loadModeId), s->ButtonSet()); }
    // Presses an action button and answers its dialog.
    bool Confirm(SaveLoadScreen* s, long loadModeId, long answer, uint32_t message) {
        Press(s, loadModeId);
        Step();
        // The dialog is task 5 and carries its message number as the parameter: 1 for load, 2 for
        // a new save, 3 for an overwrite, 4 for delete. Another task or message gives false before
        // anything is answered. Answer 110 means yes and 111 means no.
        if (StackIds().back() != 5 || Top().request.param != message) return false;
        return AnswerDialog(answer);
    }
};

TEST_F(SaveLoadScreenTest, NoFilesLoadSelectsNothing) {
    SaveLoadScreen* s = Open(kLoad);
    ASSERT_NE(s, nullptr);
    // With no newest file there is nothing to load, so the selection is -1. The save screen in the
    // same state picks file 0.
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
    // The save screen has button ids of its own, so the load mode constants go through Id here,
    // while the load tests can use them directly.
    EXPECT_TRUE(ButtonEnabled(s->ButtonSet(), s->Id(SaveLoadScreen::kAction)));
    EXPECT_FALSE(ButtonEnabled(s->ButtonSet(), s->Id(SaveLoadScreen::kDelete)));
    // Empty rows take clicks in save mode.
    EXPECT_TRUE(ButtonEnabled(s->ButtonSet(), s->Id(SaveLoadScreen::kFirstRow) + 5));
}

TEST_F(SaveLoadScreenTest, TheNewestFileDecidesPageAndSelection) {
    // Files 0 to 3 get minutes 0 to 3, so file 3 is newer than file 23 at minute 1. This matters
    // once file 37 is removed.
    for (int n = 0; n < 4; ++n) WriteSave(n, static_cast<uint16_t>(n));
    WriteSave(23, 1);
    WriteSave(37, 30);  // the newest
    {
        SaveLoadScreen* s = Open(kLoad);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Selected(), 37);
        // File 37 is row 7 of the page that starts at 30.
        EXPECT_EQ(s->PageStart(), 30);
        EXPECT_TRUE(Locked(s->ButtonSet(), SaveLoadScreen::kFirstPage + 3));
        // The current row and page are marked by locking their buttons. Locked is not the same as
        // disabled: the next check finds this row still enabled.
        EXPECT_TRUE(Locked(s->ButtonSet(), SaveLoadScreen::kFirstRow + 7));  // the lit row
        EXPECT_TRUE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kFirstRow + 7));
        EXPECT_FALSE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kFirstRow + 6));
        // Ends the task without pressing Back. The step takes it off the stack, so the next Open
        // lists the folder afresh.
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
    // Files 2 and 3 were written with later minutes than file 1. If either still counted after the
    // damage, it would be selected in place of file 1.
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
    // The double-byte character starts at byte 23, so the first line takes 25 bytes and the
    // remaining 5 go to a second line.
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
    // File 12 has neither text nor a known chapter. Its title must come out empty and not keep the
    // one shown for file 10.
    Press(s, SaveLoadScreen::kFirstRow + 2);
    Step();
    ASSERT_EQ(s->Selected(), 12);
    EXPECT_EQ(s->DetailTitle(), "");
    EXPECT_EQ(s->DetailTexts().size(), 2u);  // an empty first line and the number
}

TEST_F(SaveLoadScreenTest, PagesKeysAndWheel) {
    WriteSave(0, 1);
    // File 95 is the newest, so the screen opens on the last page, which starts at 90.
    WriteSave(95, 2);
    SaveLoadScreen* s = Open(kLoad);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->PageStart(), 90);
    frame_->OnKeyDown(34, 0);  // Page Down on the last page
    EXPECT_EQ(s->PageStart(), 90);
    frame_->OnKeyDown(33, 0);
    EXPECT_EQ(s->PageStart(), 80);
    // The lit page button moves with the page: 9 is released and 8 is locked.
    EXPECT_FALSE(Locked(s->ButtonSet(), SaveLoadScreen::kFirstPage + 9));
    EXPECT_TRUE(Locked(s->ButtonSet(), SaveLoadScreen::kFirstPage + 8));
    frame_->OnKeyDown(36, 0);  // Home: the lowest valid file
    EXPECT_EQ(s->PageStart(), 0);
    EXPECT_EQ(s->Selected(), 0);
    frame_->OnKeyDown(33, 0);  // Page Up on page 0
    EXPECT_EQ(s->PageStart(), 0);
    // A wheel notch is 120. Turning down goes one page on and turning up goes one back. Keys and
    // wheel act within the call, so no step is needed before the check, unlike the page button
    // below.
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
    // This value comes back below as the icon of the saved file's entry.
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
    // Delete was disabled while file 0 was empty. It becomes available after the save without the
    // screen being opened again.
    EXPECT_TRUE(ButtonEnabled(s->ButtonSet(), s->Id(SaveLoadScreen::kDelete)));
    // Saving again over the valid file asks message 3.
    ASSERT_TRUE(Confirm(s, SaveLoadScreen::kAction, 111, 3));

    PlayState back;
    // The file is read twice: by the game's own loader and then by a separate Python reader, so an
    // error shared by the game's writer and loader can still show up.
    ASSERT_EQ(LoadSlotFile(SavePath(0), back), 0u);
    EXPECT_EQ(back.data.record.text, "saved here");
    EXPECT_EQ(back.table[5], 99u);
    // The shell prints the script's exit code after its output, so one captured string holds both
    // the result and the text to show on failure.
    const std::string out = RunTool("python3 " + std::string(VR_SOURCE_DIR) +
                                    "/tests/game/script/read_play_file.py " + SavePath(0) +
                                    "; echo status=$?");
    EXPECT_NE(out.find("status=0"), std::string::npos) << out;
}

TEST_F(SaveLoadScreenTest, DeleteRemovesAReadOnlyFile) {
    WriteSave(7, 1);
    // Read-only mode on the file must not stop the delete once the dialog is answered yes.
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
    // The only file is gone, so the selection falls back to -1 and both Load and the row are
    // disabled.
    EXPECT_EQ(s->Selected(), -1);
    EXPECT_FALSE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kAction));
    EXPECT_FALSE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kFirstRow + 7));
}

TEST_F(SaveLoadScreenTest, LoadReplacesThePlayStateAndRestartsTheStory) {
    // A stand-in for the map screen, which would go on to the story at once here (the loaded
    // chapter has no map events).
    TaskTable table = GetTaskTable();
    // Changes one entry in a copy of the current table, so the other tasks keep their makers.
    table.makers[12] = MakeTestTask<12>;
    SetTaskTable(table);
    const struct {
        uint32_t resumeTask, expected;
    } cases[] = {{12, 12}, {1, 1}, {7, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resumeTask);
        WriteSave(3, 1, 2, 1, "loaded", c.resumeTask);
        // Auto mode and a return point are set up beforehand so that the checks below can show
        // that loading clears both.
        frame_->StoreAutoMode(1);
        SaveSlotMap::Instance().Get(kReturnPointSlot).valid = 1;
        SaveLoadScreen* s = Open(kLoad);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Selected(), 3);
        ASSERT_TRUE(Confirm(s, SaveLoadScreen::kAction, 110, 1));
        Step();
        // After this one step the screen still exists with its cover, and the play state has
        // already been replaced.
        EXPECT_TRUE(s->Flags() & SaveLoadScreen::kLoaded);
        EXPECT_NE(s->Cover(), nullptr);
        EXPECT_EQ(frame_->GetCore().play.data.header[0], 2u);
        EXPECT_EQ(frame_->GetCore().play.data.record.text, "loaded");
        HeroineParam h;
        ASSERT_EQ(frame_->GetHeroineParam(2, &h), 0u);
        EXPECT_EQ(h.words[0], 43u);
        EXPECT_EQ(frame_->GetCore().play.autoMode, 0u);
        EXPECT_FALSE(SaveSlotMap::Instance().Contains(kReturnPointSlot));
        // Lets the screen finish closing. The recorded task, or task 1 in its place, must then be
        // alone on the stack.
        for (int i = 0; i < 80 && StackIds().size() > 1; ++i) Step();
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{c.expected}));
        // After the first case task 12 is the base. Replacing the whole stack with task 1 gives
        // the next case the same start.
        frame_->RequestTask(TaskRequest{1, kReplaceStack, kTaskInit, 0});
        Step(0);
    }
}

std::string Bytes(const std::string& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void PutBytes(const std::string& path, const std::string& bytes) {
    // Creates the file or replaces its whole contents. The temporary stream closes at the end of
    // the statement, so the bytes are written before the caller goes on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Makes a folder refuse new entries: mode 0555, and for a superuser (whom modes do not stop)
// the immutable attribute. False when neither holds on this file system.
bool MakeUnwritable(const std::filesystem::path& folder) {
    ::chmod(folder.c_str(), 0555);
    // The command's result is ignored because the probe below decides whether the folder really
    // refuses new files.
    if (::geteuid() == 0) (void)std::system(("chattr +i '" + folder.string() + "' 2>/dev/null").c_str());
    const std::string probe = (folder / "probe").string();
    // O_EXCL makes the call succeed only by creating a new file, which is exactly what the folder
    // has to refuse.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    // The folder still has mode 0555 here, so the caller must call MakeWritable after a false
    // result too.
    return false;
}

void MakeWritable(const std::filesystem::path& folder) {
    // The immutable attribute has to come off first, because while it is set the chmod below would
    // fail.
    if (::geteuid() == 0) (void)std::system(("chattr -i '" + folder.string() + "' 2>/dev/null").c_str());
    ::chmod(folder.c_str(), 0755);
}

// Every damaged form of one file: it is listed (or, once it fails on reading, shown) as empty, it
// cannot be loaded (neither the file nor the other file the detail showed before), the screen
// goes on, and no other file changes.
TEST_F(SaveLoadScreenTest, DamagedFilesCannotBeLoadedAndTheScreenGoesOn) {
    ::setenv("KIVO_UNATTENDED", "1", 1);
    const auto flip = [](std::string b) {
        // Leaves the first 8 bytes alone and then changes bytes 8, 15, 22 and so on. XOR with a
        // nonzero value alters each byte it touches.
        for (size_t i = 8; i < b.size(); i += 7) b[i] = static_cast<char>(b[i] ^ 0x5A);
        return b;
    };
    const struct {
        const char* name;
        bool afterListing;  // damaged while the screen is open, after it listed the file
        std::function<void(const std::string& path)> damage;
    } cases[] = {
        {"empty", false, [](const std::string& p) { PutBytes(p, ""); }},
        {"missing", false, [](const std::string& p) { std::filesystem::remove(p); }},
        {"truncated", false, [](const std::string& p) { PutBytes(p, Bytes(p).substr(0, Bytes(p).size() - 5)); }},
        {"bytes flipped", false, [&](const std::string& p) { PutBytes(p, flip(Bytes(p))); }},
        {"scrambled body", false,
         [](const std::string& p) {
             SaveTime t;
             t.fields[0] = 2004;
             t.fields[5] = 59;  // the newest, if it were read
             // Written by the real file writer, so the outer form is in order and only the body is
             // nonsense: 600 words, or 2400 bytes, from a generator with a fixed start, the same
             // on each run.
             ASSERT_EQ(SavePlayFile(p.c_str(), t, [](StreamWriter& out) {
                           uint32_t x = 12345;
                           for (int i = 0; i < 600; ++i) {
                               x = x * 1103515245u + 12345u;
                               out.PutU32(x);
                           }
                       }),
                       0u);
         }},
        {"truncated after listing", true,
         [](const std::string& p) { PutBytes(p, Bytes(p).substr(0, Bytes(p).size() / 2)); }},
        {"flipped after listing", true, [&](const std::string& p) { PutBytes(p, flip(Bytes(p))); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSave(1, 5, 1, 1, "first");
        WriteSave(3, 10, 1, 1, "damaged one");
        WriteSave(5, 20, 2, 1, "newest");  // selected at first: the detail's buffer holds it
        // Damage done before Open must show in the listing. The later cases let the file be listed
        // as valid first, so the fault comes up only when its detail is read.
        if (!c.afterListing) c.damage(SavePath(3));
        std::map<int, std::string> others = {{1, Bytes(SavePath(1))}, {5, Bytes(SavePath(5))}};
        // Taken after any early damage, so the comparison at the end shows that the screen neither
        // repairs nor rewrites the damaged file.
        const std::string before = std::filesystem::exists(SavePath(3)) ? Bytes(SavePath(3)) : "";
        const PlayData play = frame_->GetCore().play.data;

        SaveLoadScreen* s = Open(kLoad);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->Selected(), 5);
        EXPECT_EQ(s->LoadableFile(), 5);
        EXPECT_EQ(s->File(3).valid != 0, c.afterListing);
        if (c.afterListing) c.damage(SavePath(3));
        // The row is pressed (a disabled row, too, could be reached by a stray message).
        Press(s, SaveLoadScreen::kFirstRow + 3);
        Step();
        // The selection moves to the damaged file even though it cannot be read, so the selected
        // file and the loadable file are now different things.
        EXPECT_EQ(s->Selected(), 3);
        EXPECT_FALSE(s->File(3).valid);
        // File 5 was shown before and was loadable. It must not stay so while file 3 is selected,
        // or Load would bring in a play other than the selected one.
        EXPECT_EQ(s->LoadableFile(), -1);
        EXPECT_FALSE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kAction));
        EXPECT_FALSE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kFirstRow + 3));
        // Load pressed anyway: no dialog, nothing loaded.
        Press(s, SaveLoadScreen::kAction);
        Step();
        EXPECT_EQ(StackIds().back(), kLoad);
        // Gives a load that starts late some frames to show itself before the play state is
        // compared.
        for (int i = 0; i < 5; ++i) Step();
        EXPECT_FALSE(s->Flags() & SaveLoadScreen::kLoaded);
        EXPECT_EQ(frame_->GetCore().play.data.record.text, play.record.text);
        EXPECT_EQ(frame_->GetCore().play.data.header[0], play.header[0]);
        // A good file still loads afterwards.
        Press(s, SaveLoadScreen::kFirstRow + 1);
        Step();
        EXPECT_EQ(s->LoadableFile(), 1);
        EXPECT_TRUE(ButtonEnabled(s->ButtonSet(), SaveLoadScreen::kAction));
        for (const auto& [n, bytes] : others) EXPECT_EQ(Bytes(SavePath(n)), bytes) << n;
        if (!c.afterListing && std::filesystem::exists(SavePath(3))) {
            EXPECT_EQ(Bytes(SavePath(3)), before);
        }
        // Closes this screen so that the next case opens a new one on freshly written files.
        Top().request.state = kTaskFinished;
        Step();
        std::filesystem::remove(SavePath(3));
    }
}

// A save into a folder that takes no new file says so, leaves the file it would have replaced
// and every other file as they were, and the screen goes on.
TEST_F(SaveLoadScreenTest, ASaveThatCannotBeWrittenSaysSoAndKeepsTheOldFile) {
    ::setenv("KIVO_UNATTENDED", "1", 1);
    const struct {
        const char* name;
        bool overwrite;  // the selected file exists
    } cases[] = {{"new file", false}, {"over an old file", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSave(2, 30, 1, 1, "old");
        if (c.overwrite) WriteSave(4, 40, 1, 1, "to be replaced");
        // Holds the bytes of the files that exist before the attempt. Its size is also the number
        // of files expected in the folder afterwards.
        std::map<int, std::string> files;
        for (int n : {2, 4})
            if (std::filesystem::exists(SavePath(n))) files[n] = Bytes(SavePath(n));
        frame_->GetCore().play.data.record.text = "the current play";
        SaveLoadScreen* s = Open(kSave);
        ASSERT_NE(s, nullptr);
        // The save screen selects the file after the newest: 3 when only file 2 exists, 5 when
        // file 4 is the newest. Row 4 therefore has to be pressed.
        if (s->Selected() != 4) {
            Press(s, SaveLoadScreen::kFirstRow + 4);
            Step();
        }
        ASSERT_EQ(s->Selected(), 4);
        // Done after the screen is open and row 4 is selected, so the save itself is the step that
        // meets the locked folder.
        const bool unwritable = MakeUnwritable(dir_ / "save");
        if (!unwritable) {
            // Skipping leaves the test at once, so the folder's mode is put back first.
            MakeWritable(dir_ / "save");
            GTEST_SKIP() << "this file system lets every folder be written";
        }
        ::testing::internal::CaptureStderr();
        // The result is kept and asserted later. An assertion here could leave the test with the
        // folder still locked and stderr still captured.
        const bool answered = Confirm(s, SaveLoadScreen::kAction, 110, c.overwrite ? 3 : 2);
        Step();
        const std::string said = ::testing::internal::GetCapturedStderr();
        MakeWritable(dir_ / "save");
        ASSERT_TRUE(answered);
        EXPECT_NE(said.find("セーブデータを書き込めませんでした。"), std::string::npos) << said;
        EXPECT_NE(said.find("save04.dat"), std::string::npos) << said;
        // The entry must match the disk: a failed new save leaves it empty, and a failed overwrite
        // leaves the old file listed as valid.
        EXPECT_EQ(s->File(4).valid != 0, c.overwrite);
        EXPECT_EQ(StackIds().back(), kSave);
        for (const auto& [n, bytes] : files) EXPECT_EQ(Bytes(SavePath(n)), bytes) << n;
        EXPECT_EQ(std::filesystem::exists(SavePath(4)), c.overwrite);
        // No temporary file is left behind.
        size_t entries = 0;
        // Expects one file in the first case and two in the second; a leftover temporary file
        // would raise the count.
        for (const auto& e : std::filesystem::directory_iterator(dir_ / "save")) entries += e.is_regular_file();
        EXPECT_EQ(entries, files.size());
        Top().request.state = kTaskFinished;
        Step();
        std::filesystem::remove(SavePath(4));
    }
}

TEST_F(SaveLoadScreenTest, BackAndEscapeFinishWithParameterZero) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        // A value other than 0 is planted so that the final check proves the screen wrote the 0.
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
    // The same number of texts is expected after the reset, so a rebuild that leaves the detail
    // empty or adds the texts twice would fail.
    const size_t texts = s->DetailTexts().size();
    ASSERT_GT(texts, 0u);
    // The two device calls are made directly on the task, in the order of a real reset. The lost
    // flag must be set between them and cleared after the second.
    ASSERT_EQ(Top().task->InvalidateDevice(), 0u);
    EXPECT_TRUE(s->Flags() & SaveLoadScreen::kDeviceLost);
    ASSERT_EQ(Top().task->ValidateDevice(frame_->GetD3DDevice()), 0u);
    EXPECT_FALSE(s->Flags() & SaveLoadScreen::kDeviceLost);
    EXPECT_EQ(s->DetailTexts().size(), texts);
}

}  // namespace
}  // namespace kivo::game::testing
