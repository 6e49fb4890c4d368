// The gallery's picture album on the real 2D library with album tables written per case: what a
// group lists as seen, paging and its wrap-around, the picture viewer, the movie cover and the
// movie screen, and the exits held back while a viewer appears.
#include "game/screens/AlbumPage.h"

#include "game/screens/GalleryTask.h"
#include "platform/win32/WindowLocal.h"
#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

// The demo's background table (dat\zudat007.pak+gallery_bg.tbl) has picture 900 only.
constexpr uint32_t kPicture = 900, kMissingPicture = 901;

struct EntrySpec {
    std::vector<uint32_t> pictures;
    uint32_t movie = 0;
};

constexpr const char* kSixSlots = "{040,080}{240,080}{440,080}{040,240}{240,240}{440,240}";

// An album table with one group (key 250) of the given entries, the slots at `thumbs` and the
// demo's pictures. Groups 252-254 cannot open: no section, no BASE, a BASE that is not there.
std::string AlbumTable(const std::vector<EntrySpec>& entries, const char* thumbs = kSixSlots) {
    std::string t =
        "[ALBUM]\nPATH = \"dat\\zudat007.pak+\"\nENTRY = 250\n#250 = G\n#251 = H\n"
        "#252 = NOSUCH\n#253 = NOBASE\n#254 = BADBASE\n"
        "NUM_CGS = \"num_l%d.tpc\"\nNUM_CGL = \"num_l%d.tpc\"\nNUM_BGM = \"num_l%d.tpc\"\n"
        "[BASE]\nBASE = 1\n#0 = gallery_base.rat\n"
        "[NOBASE]\nPARTS = \"E%02d\"\n[BADBASE]\nBASE = nothing.rat\n"
        "[POINTS]\nTHUMB = \"" + std::string(thumbs) + "\"\n"
        "TOTAL1 = \"{600,060}\"\nTOTAL2 = \"{600,060}{584,060}\"\nCG1 = \"{540,060}\"\n"
        "CG2 = \"{540,060}{524,060}\"\nPAGE1 = \"{600,400}\"\nPAGE2 = \"{600,400}{584,400}\"\n"
        "[G]\nBASE = album_story.rat\nPARTS = \"E%02d\"\n"
        "[H]\nBASE = album_ending.rat\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "E%02zu", i);
        t += '[';
        t += name;
        t += "]\nTHUMB = th_story00.tpc\n";
        int k = 0;
        for (uint32_t p : entries[i].pictures) {
            t += '#';
            t += std::to_string(k++);
            t += " = " + std::to_string(p) + "\n";
        }
        t += '#';
        t += std::to_string(k);
        t += " = 0\n";
        if (entries[i].movie) t += "MOVIE = " + std::to_string(entries[i].movie) + "\n";
    }
    return t;
}

class AlbumPageTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        TaskTable table = GetTaskTable();
        table.makers[kMovie] = MakeTestTask<kMovie>;
        table.makers[kTitle] = MakeTestTask<kTitle>;
        SetTaskTable(table);
        win32_detail::SetKeyDown(VK_CONTROL, false);
        UseBase("ENTRY = adv\n");
        ASSERT_EQ(Start(), 0u);
    }
    // Opens the gallery on the album table and steps until the group's first page shows.
    AlbumPage* Open(const std::vector<EntrySpec>& entries, const char* thumbs = kSixSlots) {
        WriteFile("album.tbl", AlbumTable(entries, thumbs));
        UseBase("ENTRY = adv\n", {"ALBUM = album.tbl", "BG = \"dat\\zudat007.pak+gallery_bg.tbl\""});
        if (frame_->GetBaseTbl().Open((dir_ / "base.tbl").c_str()) <= 0) return nullptr;
        Push(kGallery, 0);
        gallery_ = TopAs<GalleryTask>();
        if (!gallery_) return nullptr;
        AlbumPage* page = gallery_->Album();
        for (int i = 0; i < 80 && !page->Idle(); ++i) Step();
        return page->Idle() ? page : nullptr;
    }
    static bool ButtonLocked(void* set, long id) {
        auto* rat = static_cast<CRat*>(static_cast<CGTexObj*>(set));
        CGButtonList* list = rat->ListWithId(id);
        const CGButtonList::Entry* e = list ? list->Find(static_cast<int32_t>(id)) : nullptr;
        return e && (e->second->Flags() & button::kLocked);
    }
    void Press(long id) {
        PressButton(id, gallery_->Album()->PageButtons());
        Step();
    }
    // Steps until the page is idle again (an effect of 200 ms ends), at most `limit` steps.
    bool UntilIdle(AlbumPage* page, int limit = 40) {
        for (int i = 0; i < limit && !page->Idle(); ++i) Step();
        return page->Idle();
    }
    // The page number drawn: its digit pictures' count.
    int PageDigits(AlbumPage* page) {
        return (page->Number(2, 0) != nullptr) + (page->Number(2, 1) != nullptr);
    }

    GalleryTask* gallery_ = nullptr;
};

TEST_F(AlbumPageTest, AnEntryIsListedOnlyWhenSomethingOfItWasSeen) {
    frame_->SetEventFlag(1, true);
    frame_->SetEventFlag(2047, true);
    frame_->SetSystemFlag(5, true);
    // Out of range numbers test as "set" in the frame: the album must not take them.
    struct Case {
        const char* name;
        EntrySpec entry;
        std::vector<uint32_t> pictures;
        uint32_t movie;
    };
    // Entries built by a call: GCC 12 warns falsely about nested aggregates of vectors here.
    const auto entry = [](std::vector<uint32_t> pictures, uint32_t movie) {
        EntrySpec e;
        e.pictures = std::move(pictures);
        e.movie = movie;
        return e;
    };
    const std::vector<Case> cases = {
        {"seen and unseen pictures", entry({1, 3}, 0), {1}, 0},
        {"the last event flag", entry({2047}, 0), {2047}, 0},
        {"a picture past the event flags", entry({2048}, 0), {}, 0},
        {"a seen movie", entry({3}, 5), {}, 5},
        {"an unseen movie", entry({}, 6), {}, 0},
        {"a movie past the system flags", entry({}, 128), {}, 0},
        {"nothing", entry({}, 0), {}, 0},
    };
    std::vector<EntrySpec> entries;
    for (const auto& c : cases) entries.push_back(c.entry);
    AlbumPage* page = Open(entries);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Entries().size(), std::size(cases));
    EXPECT_EQ(page->EntryCount(), 7u);
    EXPECT_EQ(page->SeenCount(), 3u);
    EXPECT_EQ(page->PageCount(), 2u);
    EXPECT_EQ(page->Page(), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const AlbumEntry& e = page->Entries()[i];
        EXPECT_EQ(e.pictures, cases[i].pictures);
        EXPECT_EQ(e.movie, cases[i].movie);
        const bool seen = !cases[i].pictures.empty() || cases[i].movie;
        EXPECT_EQ(e.thumbData.GetPtr() != nullptr, seen);
        if (i < page->Slots().size()) {
            EXPECT_EQ(page->Slots()[i].current != nullptr, seen);
            EXPECT_EQ(ButtonLocked(page->PageButtons(), AlbumPage::kFirstSlot + static_cast<long>(i)), !seen);
        }
    }
    // One digit each for the entry count (7) and the seen count (3).
    EXPECT_NE(page->Number(1, 0), nullptr);
    EXPECT_EQ(page->Number(1, 1), nullptr);
    EXPECT_NE(page->Number(0, 0), nullptr);
}

TEST_F(AlbumPageTest, PagesWrapAroundBothWays) {
    frame_->SetEventFlag(1, true);
    // Twelve entries with six slots: two pages; only entries 0 and 7 are seen.
    std::vector<EntrySpec> entries(12, EntrySpec{{2}, 0});
    entries[0].pictures = entries[7].pictures = {1};
    AlbumPage* page = Open(entries);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->PageCount(), 2u);
    EXPECT_EQ(page->EntryCount(), 12u);
    EXPECT_NE(page->Number(1, 1), nullptr);  // "12": two digits
    const struct {
        const char* name;
        long button;  // 0: the key instead
        int key;
        int page;
        int seenSlot;
    } steps[] = {
        {"next from the first", AlbumPage::kNextPage, 0, 1, 1},
        {"next from the last", AlbumPage::kNextPage, 0, 0, 0},
        {"previous from the first", AlbumPage::kPreviousPage, 0, 1, 1},
        {"Page Up", 0, VK_PRIOR, 0, 0},
        {"Page Up from the first", 0, VK_PRIOR, 1, 1},
        {"Page Down from the last", 0, VK_NEXT, 0, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.button)
            Press(s.button);
        else
            frame_->OnKeyUp(s.key, 0);
        Step();
        EXPECT_EQ(page->Page(), s.page);
        EXPECT_EQ(PageDigits(page), 1);
        for (size_t k = 0; k < page->Slots().size(); ++k) {
            EXPECT_EQ(page->Slots()[k].current != nullptr, static_cast<int>(k) == s.seenSlot) << k;
            EXPECT_EQ(ButtonLocked(page->PageButtons(), AlbumPage::kFirstSlot + static_cast<long>(k)),
                      static_cast<int>(k) != s.seenSlot);
        }
        // The page that was shown fades out above the new one.
        EXPECT_NE(page->Slots()[static_cast<size_t>(1 - s.seenSlot)].previous, nullptr);
    }
}

TEST_F(AlbumPageTest, TheViewerShowsTheSeenPicturesOneByOne) {
    frame_->SetEventFlag(kPicture, true);
    // Two seen pictures (the same file twice) and an unseen one between them.
    AlbumPage* page = Open({EntrySpec{{kPicture, 5, kPicture}, 0}});
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Entries()[0].pictures.size(), 2u);
    void* base = gallery_->BasePictures().front();

    Press(AlbumPage::kFirstSlot);
    ASSERT_NE(page->Viewer(), nullptr);
    EXPECT_EQ(page->Flags() & 0x7F, AlbumPage::kPictureOpen | AlbumPage::kAppearing);
    EXPECT_EQ(gallery_->Manager()->GetPriority(page->Viewer()), AlbumPage::kViewerPriority);
    // Enter while the picture appears does nothing, and neither do the exits.
    frame_->OnKeyUp(VK_RETURN, 0);
    Press(GalleryTask::kToTitle);
    EXPECT_EQ(page->ViewIndex(), 0u);
    EXPECT_FALSE(gallery_->Leaving());

    ASSERT_TRUE(UntilIdle(page));
    EXPECT_TRUE(page->Flags() & AlbumPage::kShowingPicture);
    EXPECT_FALSE(page->Flags() & AlbumPage::kAppearing);
    EXPECT_FALSE(gallery_->Manager()->IsShow(page->PageButtons()));
    EXPECT_FALSE(gallery_->Manager()->IsShow(base));

    void* first = page->Viewer();
    frame_->OnLButtonUp(0, POINT{320, 240});
    EXPECT_EQ(page->ViewIndex(), 1u);
    EXPECT_NE(page->Viewer(), first);
    EXPECT_FALSE(page->Idle());  // until the second picture is in
    ASSERT_TRUE(UntilIdle(page));

    // After the last picture the viewer closes and the page comes back.
    frame_->OnKeyUp(VK_RETURN, 0);
    EXPECT_FALSE(page->Idle());
    EXPECT_TRUE(gallery_->Manager()->IsShow(base));
    EXPECT_TRUE(gallery_->Manager()->IsShow(page->PageButtons()));
    ASSERT_TRUE(UntilIdle(page));
    EXPECT_EQ(page->Viewer(), nullptr);
    EXPECT_EQ(page->Flags() & (AlbumPage::kPictureOpen | AlbumPage::kShowingPicture), 0u);
    EXPECT_EQ(page->Page(), 0);

    // Escape closes a viewer at once.
    Press(AlbumPage::kFirstSlot);
    ASSERT_TRUE(UntilIdle(page));
    frame_->OnKeyUp(VK_ESCAPE, 0);
    ASSERT_TRUE(UntilIdle(page));
    EXPECT_EQ(page->Viewer(), nullptr);
}

TEST_F(AlbumPageTest, AMissingPictureLeavesTheEntryClosed) {
    frame_->SetEventFlag(kMissingPicture, true);
    AlbumPage* page = Open({EntrySpec{{kMissingPicture}, 0}});
    ASSERT_NE(page, nullptr);
    Press(AlbumPage::kFirstSlot);
    EXPECT_EQ(page->Viewer(), nullptr);
    EXPECT_EQ(page->Flags() & (AlbumPage::kPictureOpen | AlbumPage::kMovieOpen), 0u);
    EXPECT_TRUE(page->Idle());
}

TEST_F(AlbumPageTest, AMovieEntryCoversTheWindowAndPushesTheMovieScreen) {
    frame_->SetSystemFlag(3, true);
    AlbumPage* page = Open({EntrySpec{{}, 3}});
    ASSERT_NE(page, nullptr);
    Press(AlbumPage::kFirstSlot);
    ASSERT_NE(page->Viewer(), nullptr);
    EXPECT_EQ(page->Flags() & 0x7F, AlbumPage::kMovieOpen | AlbumPage::kAppearing);
    unsigned count = 0;
    D3DPRIMITIVETYPE type{};
    ASSERT_EQ(gallery_->Manager()->GetPrimeInfo(page->Viewer(), &count, &type), 0u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(type, D3DPT_TRIANGLESTRIP);

    for (int i = 0; i < 40 && StackIds().back() != kMovie; ++i) Step();
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kGallery, kMovie}));
    EXPECT_EQ(Top().request.param, 3u + AlbumPage::kSkippableMovie);
    EXPECT_TRUE(page->Flags() & AlbumPage::kMovieRequested);

    // The movie ends: the gallery runs again and lifts the cover.
    Top().request.state = kTaskFinished;
    Step();
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kGallery}));
    EXPECT_FALSE(page->Flags() & AlbumPage::kMovieRequested);
    ASSERT_TRUE(UntilIdle(page));
    EXPECT_EQ(page->Viewer(), nullptr);
    EXPECT_EQ(page->Flags() & AlbumPage::kMovieOpen, 0u);
}

TEST_F(AlbumPageTest, GroupButtonsOpenTheirGroupAndBackReturnsToTheFirst) {
    frame_->SetEventFlag(1, true);
    AlbumPage* page = Open({EntrySpec{{1}, 0}});
    ASSERT_NE(page, nullptr);
    Press(251);
    EXPECT_EQ(page->Group(), 251);
    EXPECT_FALSE(page->Idle());  // until its page buttons have come in
    EXPECT_EQ(page->EntryCount(), 0u);  // a group without PARTS
    ASSERT_TRUE(UntilIdle(page));
    EXPECT_EQ(page->Slots()[0].current, nullptr);
    Press(AlbumPage::kBack);
    EXPECT_EQ(page->Group(), 250);
    ASSERT_TRUE(UntilIdle(page));
    EXPECT_EQ(page->EntryCount(), 1u);
    EXPECT_NE(page->Slots()[0].current, nullptr);
}

TEST_F(AlbumPageTest, AGroupThatCannotOpenLeavesTheGalleryUsable) {
    frame_->SetEventFlag(1, true);
    AlbumPage* page = Open({EntrySpec{{1}, 0}});
    ASSERT_NE(page, nullptr);
    const struct {
        const char* name;
        long group;
    } cases[] = {{"no section", 252}, {"no BASE", 253}, {"page buttons not there", 254}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Twice: the failed group can be pressed again.
        for (int i = 0; i < 2; ++i) {
            Press(c.group);
            EXPECT_EQ(page->Group(), -1);
            EXPECT_TRUE(page->Idle());
            EXPECT_EQ(page->PageButtons(), nullptr);
            EXPECT_EQ(page->EntryCount(), 0u);
        }
        // A good group opens again after it.
        Press(250);
        EXPECT_EQ(page->Group(), 250);
        ASSERT_TRUE(UntilIdle(page));
        EXPECT_EQ(page->EntryCount(), 1u);
    }
    Press(252);
    ASSERT_EQ(page->Group(), -1);
    Press(GalleryTask::kToTitle);
    EXPECT_TRUE(gallery_->Leaving());
}

struct SlotCase {
    const char* name;
    const char* thumbs;
    size_t slots;
};

class AlbumSlotsTest : public AlbumPageTest, public ::testing::WithParamInterface<SlotCase> {};

// Positions past the six slot buttons are not taken: their slots would lock the page buttons.
TEST_P(AlbumSlotsTest, SlotsAreTakenUpToTheSlotButtons) {
    frame_->SetEventFlag(1, true);
    // More entries than positions, all seen.
    AlbumPage* page = Open(std::vector<EntrySpec>(9, EntrySpec{{1}, 0}), GetParam().thumbs);
    ASSERT_NE(page, nullptr);
    const size_t slots = GetParam().slots;
    EXPECT_EQ(page->Slots().size(), slots);
    EXPECT_EQ(page->PageCount(), (9 + slots - 1) / slots);
    for (long id : {AlbumPage::kPreviousPage, AlbumPage::kNextPage, AlbumPage::kBack})
        EXPECT_FALSE(ButtonLocked(page->PageButtons(), id)) << id;
}

INSTANTIATE_TEST_SUITE_P(
    Positions, AlbumSlotsTest,
    ::testing::Values(
        SlotCase{"one", "{040,080}", 1}, SlotCase{"six", kSixSlots, 6},
        SlotCase{"seven", "{040,080}{240,080}{440,080}{040,240}{240,240}{440,240}{040,400}", 6},
        SlotCase{"nine", "{040,080}{240,080}{440,080}{040,240}{240,240}{440,240}{040,400}{240,400}{440,400}",
                 6}),
    [](const ::testing::TestParamInfo<SlotCase>& param) { return std::string(param.param.name); });

TEST_F(AlbumPageTest, AGroupWithoutItsButtonsFailsTheGallery) {
    WriteFile("album.tbl", "[ALBUM]\nPATH = \"dat\\zudat007.pak+\"\nENTRY = 250\n#250 = G\n"
                           "[BASE]\nBASE = 1\n#0 = gallery_base.rat\n[G]\nBASE = nothing.rat\n");
    UseBase("ENTRY = adv\n", {"ALBUM = album.tbl"});
    ASSERT_GT(frame_->GetBaseTbl().Open((dir_ / "base.tbl").c_str()), 0);
    frame_->RequestTask(TaskRequest{kGallery, kPushTask2, kTaskInit, 0});
    EXPECT_NE(frame_->OnUpdateFrame(0), 0);
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
}

}  // namespace
}  // namespace kivo::game::testing
