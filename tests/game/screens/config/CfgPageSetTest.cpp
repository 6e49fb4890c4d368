/*
 * These tests check how a set of configuration pages is created, ordered, shown and offered
 * events, using fake pages that write each request to a log. Creators are registered under names
 * once for the process; the set looks them up by the id made from the name and keeps one page per
 * id. Events go through the pages in ascending id until one accepts, while showing and locking
 * reach them all. The last tests cover the reading of the default page list from a table and the
 * sorted list of tested screen modes.
 */
#include "game/screens/config/CfgPageSet.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/archive/FileNameHash.h"

using namespace kivo::game::zu_config;

namespace {

// A page that records what the manager asks of it; its objects are the addresses of its tag.
struct FakePage : CfgPage {
    FakePage(CfgManagerHolder* holder, std::string tag, std::vector<std::string>* log)
        : CfgPage(holder), tag_(std::move(tag)), log_(log) {}
    // Destruction is logged too, so a test can see when the set drops a page. The log must outlive
    // the page for this reason.
    ~FakePage() override { if (log_) log_->push_back(tag_ + ":destroyed"); }
    bool IsShown() override { return shown; }
    void Show(bool show, bool immediate) override {
        shown = show;
        // An immediate change carries a "!": "B:hide!" is a hide without effect time, "A:show" a
        // normal show.
        log_->push_back(tag_ + (show ? ":show" : ":hide") + (immediate ? "!" : ""));
    }
    void LockInput(bool lock) override { locked = lock; }
    // The address of the tag serves as the page's one object, which is unique to each living page.
    bool HasObject(void* handle) override { return handle == &tag_; }
    bool OnUser(uint32_t msg, uintptr_t, uintptr_t) override {
        // Logged before the answer is known, so the log lists each page that was offered the
        // event, including those that declined it.
        log_->push_back(tag_ + ":user");
        return msg == handles;
    }
    bool OnKeyDown(uint32_t key, uint32_t) override {
        log_->push_back(tag_ + ":key");
        return key == handles;
    }
    void* Object() { return &tag_; }
    CfgManagerHolder* Holder() const { return holder_; }

    bool shown = true;
    bool locked = false;
    // The one message or key code this page accepts. Tests send non-zero codes, so 0 makes the
    // page decline them.
    uint32_t handles = 0;
    std::string tag_;
    std::vector<std::string>* log_;
};

// Creators receive only the holder, so the log of the running test reaches them through this
// global; the fixture sets it before each test and clears it afterwards.
std::vector<std::string>* g_log = nullptr;

CfgPage* MakeA(CfgManagerHolder* h) { return new FakePage(h, "A", g_log); }
CfgPage* MakeB(CfgManagerHolder* h) { return new FakePage(h, "B", g_log); }
// A registered creator that yields no page, for the case where the lookup works but creation does
// not.
CfgPage* MakeNone(CfgManagerHolder*) { return nullptr; }

// Registered once for the whole binary, as the pages do from their static initialisers.
const bool kRegistered = RegisterCfgPage("TestPageA", MakeA) && RegisterCfgPage("TestPageB", MakeB) &&
                         RegisterCfgPage("TestPageNone", MakeNone);

// Owns the log, the holder and the set under test. Members are destroyed in reverse order, so the
// set and its pages go before the log and holder they point to.
class CfgPageSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kRegistered);
        g_log = &log_;
    }
    void TearDown() override {
        // Destroys the pages while the log they write to on destruction still exists.
        set_.Clear();
        g_log = nullptr;
    }
    // The cast is valid because these tests put nothing but FakePage objects into the set.
    FakePage* Page(const char* name) { return static_cast<FakePage*>(set_.Find(name)); }

    std::vector<std::string> log_;
    CfgManagerHolder holder_;
    CfgPageSet set_;
};

TEST(CfgPageRegistry, FirstRegistrationWins) {
    ASSERT_TRUE(kRegistered);
    // A second registration under a taken name is refused and leaves the first creator in place,
    // as the next line checks. A null creator is refused as well.
    EXPECT_FALSE(RegisterCfgPage("TestPageA", MakeB));
    EXPECT_EQ(FindCfgPageCreator(MakeStrID("TestPageA")), &MakeA);
    EXPECT_EQ(FindCfgPageCreator(MakeStrID("NoSuchPage")), nullptr);
    EXPECT_FALSE(RegisterCfgPage("TestPageC", nullptr));
}

TEST_F(CfgPageSetTest, DefaultPagesCreatedInListOrderHiddenWhenZero) {
    // Five entries give two pages: the unregistered name and the creator that returns null are
    // skipped, and the second TestPageA adds nothing.
    set_.CreateDefaultPages({{"TestPageB", 0}, {"Unregistered", 1}, {"TestPageNone", 1},
                             {"TestPageA", 1}, {"TestPageA", 0}},
                            &holder_);
    ASSERT_EQ(set_.Size(), 2u);
    // A page listed with 1 gets no Show call, as it starts out shown. The single entry also proves
    // that the repeated TestPageA with 0 neither hid the first page nor built a second one, whose
    // removal would have logged "A:destroyed".
    EXPECT_EQ(log_, (std::vector<std::string>{"B:hide!"}));
    EXPECT_FALSE(Page("TestPageB")->shown);
    EXPECT_TRUE(Page("TestPageA")->shown) << "a repeated name keeps the first page";
    EXPECT_EQ(Page("TestPageA")->Holder(), &holder_);

    // Visiting order is ascending page id, whatever the list order.
    log_.clear();
    set_.ShowAll(true, false);
    // The ids are computed from the names, so the expected order is worked out here and not
    // assumed to be alphabetical.
    const bool aFirst = MakeStrID("TestPageA") < MakeStrID("TestPageB");
    EXPECT_EQ(log_, (aFirst ? std::vector<std::string>{"A:show", "B:show"}
                            : std::vector<std::string>{"B:show", "A:show"}));
}

TEST_F(CfgPageSetTest, InsertKeepsThePagePresent) {
    CfgPage* first = set_.Insert(7, std::make_unique<FakePage>(&holder_, "first", &log_));
    // The id is taken, so the set returns the page it already has and destroys the newcomer at
    // once.
    CfgPage* kept = set_.Insert(7, std::make_unique<FakePage>(&holder_, "second", &log_));
    EXPECT_EQ(kept, first);
    EXPECT_EQ(log_, (std::vector<std::string>{"second:destroyed"}));
    // A null page is not stored, and id 8 stays free; the size remains 1.
    EXPECT_EQ(set_.Insert(8, nullptr), nullptr);
    EXPECT_EQ(set_.Size(), 1u);
}

TEST_F(CfgPageSetTest, EventsStopAtTheFirstPageThatHandlesThem) {
    auto* low = static_cast<FakePage*>(set_.Insert(1, std::make_unique<FakePage>(&holder_, "low", &log_)));
    auto* high = static_cast<FakePage*>(set_.Insert(2, std::make_unique<FakePage>(&holder_, "high", &log_)));
    struct Case {
        const char* name;
        uint32_t lowHandles, highHandles;
        bool handled;
        std::vector<std::string> offered;
    };
    // The event sent is 9, so a page with 9 accepts it and one with 0 passes it on. In the first
    // case "high" would accept too, but is never asked.
    const Case cases[] = {
        {"first handles", 9, 9, true, {"low:user"}},
        {"second handles", 0, 9, true, {"low:user", "high:user"}},
        {"none handles", 0, 0, false, {"low:user", "high:user"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        low->handles = c.lowHandles;
        high->handles = c.highHandles;
        log_.clear();
        EXPECT_EQ(set_.OfferUser(9, 0, 0), c.handled);
        EXPECT_EQ(log_, c.offered);
    }
    // "low" still has 0 from the last case, so the key 13 passes it and is accepted by the second
    // page.
    high->handles = 13;
    EXPECT_TRUE(set_.OfferKeyDown(13, 0));
    set_.LockAll(true);
    EXPECT_TRUE(low->locked && high->locked);
}

// Closing needs three things at once: the finished object belongs to a page of the set, no page is
// still shown, and closing has not begun already. Each failing case breaks just one of them.
TEST_F(CfgPageSetTest, EffectEndClosesOnlyWhenEveryPageHasHidden) {
    auto* a = static_cast<FakePage*>(set_.Insert(1, std::make_unique<FakePage>(&holder_, "a", &log_)));
    auto* b = static_cast<FakePage*>(set_.Insert(2, std::make_unique<FakePage>(&holder_, "b", &log_)));
    // Its address serves as a handle that no page recognises.
    int foreign = 0;
    struct Case {
        const char* name;
        void* handle;
        bool aShown, bShown, closingBegun;
        bool closes;
    };
    const Case cases[] = {
        {"last page hidden", a->Object(), false, false, false, true},
        {"other page still shown", a->Object(), false, true, false, false},
        {"object of no page", &foreign, false, false, false, false},
        {"after closing began", b->Object(), false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a->shown = c.aShown;
        b->shown = c.bShown;
        EXPECT_EQ(set_.ShouldClose(c.handle, c.closingBegun), c.closes);
    }
}

TEST(CfgDefaultPages, ReadsEveryKeyWithItsValue) {
    // The process id in the name keeps test processes running at the same time from sharing the
    // file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("kivo-cfgpages-" + std::to_string(::getpid()) + ".txt");
    std::ofstream(file) << "[DEFAULT_PAGES]\nVideoSettings = 0\nBackground = 1\nGeneralSettings = 1\n"
                           "[OTHER]\nResolutionTester = 1\n";
    CIdxRead table;
    ASSERT_NE(table.Open(file.string().c_str()), 0);
    const std::vector<DefaultPage> list = ReadDefaultPages(table);
    std::filesystem::remove(file);
    std::map<std::string, int> read;
    // The map makes the comparison independent of the order in which keys are read. It would also
    // merge a repeated name, which is why the size of the list is checked separately below.
    for (const DefaultPage& p : list) read[p.name] = p.visible;
    EXPECT_EQ(read, (std::map<std::string, int>{{"Background", 1}, {"GeneralSettings", 1},
                                                {"VideoSettings", 0}}));
    EXPECT_EQ(list.size(), 3u);

    // A table that was never opened gives an empty list and no error.
    CIdxRead empty;
    EXPECT_TRUE(ReadDefaultPages(empty).empty());
}

TEST(CfgTestedModes, SortedWithoutDuplicates) {
    TestedModes modes;
    // 800 by 600 comes twice and is kept once. The order is by width, then height, so 800 by 480
    // goes before 800 by 600 although it was inserted last.
    const std::pair<int32_t, int32_t> inserts[] = {{800, 600}, {640, 480}, {800, 600}, {800, 480}};
    for (const auto& [w, h] : inserts) modes.Insert(w, h);
    EXPECT_EQ(modes.Modes(), (std::vector<std::pair<int32_t, int32_t>>{{640, 480}, {800, 480}, {800, 600}}));
    EXPECT_TRUE(modes.Contains(800, 480));
    // Width and height are not interchangeable: the same numbers swapped are another mode.
    EXPECT_FALSE(modes.Contains(480, 800));
}

}  // namespace
