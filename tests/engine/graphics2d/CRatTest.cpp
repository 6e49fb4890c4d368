// Button sets written by the test into a folder beside the program: the timeline and its
// messages, events and colour keys, child sets, the facades and refused files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/buttonset/CRat.h"
#include "engine/graphics2d/buttonset/GObjImageCache.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/scrollbar/CGScrollBar.h"
#include "tests/engine/graphics2d/InputFixture.h"
#include "tests/engine/graphics2d/RatFiles.h"

using input_test::Msg;
using input_test::Msgs;
using rat_test::Element;
using rat_test::Key;
using rat_test::RatFile;

namespace {

TEST(DataNamesTest, FoldersAndSafeNames) {
    const struct {
        const char* name;
        const char* folder;
    } folders[] = {
        {"dat\\zudat001.pak+menu.rat", "dat\\zudat001.pak+"},
        {"dat\\sets\\menu.rat", "dat\\sets\\"},
        {"menu.rat", ""},
        {"\\menu.rat", ""},            // a separator in the first position does not count
        {"\x83\x5C\x83\x5C.rat", ""},  // trail bytes that look like separators
        {"a\\\x83\x5C.rat", "a\\"},
    };
    for (const auto& f : folders) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(FolderPrefix(f.name), f.folder);
    }
    const struct {
        const char* name;
        bool safe;
    } names[] = {
        {"btn.tpc", true},      {"sets\\btn.tpc", true},    {"a.pak+b.tpc", true},
        {"..\\btn.tpc", false}, {"sets\\..\\b.tpc", false}, {"a.pak+..", false},
        {"\\etc\\b", false},    {"/etc/b", false},          {"c:b.tpc", false},
        {"..b.tpc", true},      {"\x83\x5C..", true},       {"", false},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(IsSafeDataName(n.name), n.safe);
    }
}

class CRatTest : public input_test::InputFixture {
  protected:
    void SetUp() override {
        ASSERT_EQ(::chdir(VR_BIN_DIR), 0);
        InstallIPFProc();
        // One folder per test process: CTest runs the tests of this program side by side.
        folder_ = "rat_test_" + std::to_string(::getpid());
        ::mkdir(folder_.c_str(), 0755);
        Write("btn.tpc", input_test::ButtonPicture());
        Write("btnf.tpc", input_test::ButtonPicture());
        Write("pic.tpc", gman_test::SolidPicture(20, 20));
        InputFixture::SetUp();
    }

    void TearDown() override {
        InputFixture::TearDown();
        for (const char* name : {"btn.tpc", "btnf.tpc", "pic.tpc", "menu.rat", "long.rat",
                                 "events.rat", "child.rat", "parent.rat", "plain.rat", "self.rat"})
            std::remove((folder_ + "/" + name).c_str());
        ::rmdir(folder_.c_str());
    }

    void Write(const std::string& name, const gman_test::Bytes& bytes) {
        std::ofstream out(folder_ + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    CRat* Open(const std::string& name, const RatFile& file) {
        Write(name, file.Write());
        const std::string path = folder_ + "\\" + name;
        return static_cast<CRat*>(man_->OpenGObj(path.c_str(), 1));
    }

    // Updates of 100 ms (one frame at 10 frames/s) until the set posts 0x4845 or n passed.
    int UpdatesUntilTimeline(int n) {
        for (int i = 1; i <= n; ++i) {
            man_->UpdateObjects(100);
            for (const MSG& m : TakeMessages())
                if (m.message == 0x4845) return i;
        }
        return -1;
    }

    std::string folder_;

    static RatFile Menu() {
        RatFile f;
        f.elements.push_back(Element{"pic.tpc", -1, 0, -1, 10, 10, {Key{0}, Key{4}}});
        f.elements.push_back(Element{
            "btn.tpc", 0, 0x2000, 1, 0, 0, {Key{0, 0xFFFFFFFF, 0, 0, 0, 100, 100, -1, 100, 100}}});
        f.elements.push_back(Element{
            "btn.tpc", 0, 0, 2, 0, 0, {Key{0, 0xFFFFFFFF, 0, 0, 0, 100, 100, -1, 100, 200}}});
        return f;
    }
};

TEST_F(CRatTest, WaitsForAClickThenPlaysToTheEndAndHides) {
    CRat* set = Open("menu.rat", Menu());
    ASSERT_NE(set, nullptr) << std::hex << man_->GetLastError();
    IRat* rat = man_->GetRatInterface(set);
    ASSERT_NE(rat, nullptr);
    EXPECT_EQ(rat->GetEndPos(), 5);
    EXPECT_EQ(rat->GetWaitPos(), 2);
    EXPECT_EQ(rat->GetNumButton(), 2);
    // Showing at load evaluated frame 0; one frame per update reaches frame 2.
    EXPECT_EQ(UpdatesUntilTimeline(10), 2);
    EXPECT_EQ(rat->GetPos(), 2);
    EXPECT_TRUE(set->AnimFlags() & rat::kWaiting);
    Move(105, 105);
    Down(105, 105);
    Up(105, 105);
    EXPECT_EQ(Posted(), (Msgs{Msg{0x484A, 1, 1}, Msg{0x48AB, 1, reinterpret_cast<intptr_t>(set)}}));
    EXPECT_EQ(rat->Play(), 0);
    Move(106, 105);
    EXPECT_EQ(rat->GetFocus(), -1);          // unregistered while playing on
    EXPECT_EQ(UpdatesUntilTimeline(10), 4);  // 3, 4, 5, then the end is found
    EXPECT_EQ(rat->IsShow(), 0);
    EXPECT_EQ(rat->Release(), 0);
}

// A layer key that names no anchor element (here one past the elements, and one of an element
// that anchors nothing) leaves the element in no layer: the set loads, and that element is never
// animated, while the others follow their keys.
TEST_F(CRatTest, ElementsOfNoLayerLoadAndAreNeverAnimated) {
    for (const int32_t key : {7, 1, -5}) {
        SCOPED_TRACE(key);
        RatFile f = Menu();
        f.elements[2].layer = key;
        CRat* set = Open("menu.rat", f);
        ASSERT_NE(set, nullptr) << std::hex << man_->GetLastError();
        IRat* rat = man_->GetRatInterface(set);
        ASSERT_NE(rat, nullptr);
        ASSERT_EQ(UpdatesUntilTimeline(10), 2);
        // The state images are the set's own objects, not the manager's handles.
        const auto cornerOf = [&](long id) {
            float r[4] = {};
            static_cast<CGTexObj*>(rat->QueryButtonHandle(id))->GetRect(r, 1);
            return std::make_pair(r[0], r[1]);
        };
        EXPECT_EQ(cornerOf(1), std::make_pair(100.0f, 100.0f));  // in the anchor's layer: its key
        EXPECT_EQ(cornerOf(2), std::make_pair(0.0f, 0.0f));      // in no layer: where it loaded
        rat->Release();
        man_->CloseGObj(set);
    }
}

// The manager hands effects 1 and 2 to a set unchanged: 2 plays a waiting set on to its end,
// 1 restarts it from frame 0 towards the wait.
TEST_F(CRatTest, ManagerEffectsDriveTheTimeline) {
    CRat* set = Open("menu.rat", Menu());
    ASSERT_NE(set, nullptr) << std::hex << man_->GetLastError();
    IRat* rat = man_->GetRatInterface(set);
    ASSERT_NE(rat, nullptr);
    ASSERT_EQ(UpdatesUntilTimeline(10), 2);
    ASSERT_TRUE(set->AnimFlags() & rat::kWaiting);
    EXPECT_EQ(man_->SetEffect(set, GOBJ_EFFECT_FADEOUT, 100, 0, 0), 0u);
    EXPECT_FALSE(set->AnimFlags() & rat::kWaiting);
    EXPECT_EQ(UpdatesUntilTimeline(10), 4);
    EXPECT_EQ(rat->IsShow(), 0);
    EXPECT_EQ(man_->SetEffect(set, GOBJ_EFFECT_FADEIN, 100, 0, 0), 0u);
    EXPECT_EQ(rat->GetPos(), 0);
    EXPECT_NE(rat->IsShow(), 0);
    EXPECT_EQ(UpdatesUntilTimeline(10), 2);
    EXPECT_TRUE(set->AnimFlags() & rat::kWaiting);
    rat->Release();
}

// A loop length of 0 loads; the update, looping track included, still ends each frame.
TEST_F(CRatTest, ALoopLengthOfZeroLoadsAndPlays) {
    RatFile f = Menu();
    f.loop = 0;
    f.elements[0].flags = 8;  // the plain picture's track loops
    CRat* set = Open("menu.rat", f);
    ASSERT_NE(set, nullptr) << std::hex << man_->GetLastError();
    EXPECT_EQ(UpdatesUntilTimeline(10), 2);
    IRat* rat = man_->GetRatInterface(set);
    ASSERT_NE(rat, nullptr);
    EXPECT_EQ(rat->Play(), 0);
    EXPECT_EQ(UpdatesUntilTimeline(10), 4);
    EXPECT_EQ(rat->IsShow(), 0);
    rat->Release();
}

TEST_F(CRatTest, AnUpdateAdvancesAtMostThreeFrames) {
    RatFile f = Menu();
    f.wait = 50;
    f.last = 60;
    CRat* set = Open("long.rat", f);
    ASSERT_NE(set, nullptr);
    man_->UpdateObjects(100);
    man_->UpdateObjects(100000);
    IRat* rat = man_->GetRatInterface(set);
    EXPECT_EQ(rat->GetPos(), 4);  // 1 + 3
    rat->Release();
}

TEST_F(CRatTest, EventsFireOncePassedAndColourKeysInterpolatePerByte) {
    RatFile f;
    f.wait = 10;
    f.last = 10;
    Element e{"pic.tpc", -1, 0, -1, 0, 0, {}};
    e.keys = {Key{0, 0xFF000000, 0, 0, 0, 100, 100, 7}, Key{2, 0xFFFFFFFF, 0, 0, 0, 100, 100, 8},
              Key{4, 0xFFFFFFFF, 0, 0, 0, 100, 100, 9}};
    f.elements.push_back(e);
    Element looping{"pic.tpc", -1, 0, -1, 0, 0, {}};
    looping.flags = 8;
    looping.keys = {Key{0, 0xFFFFFFFF, 0, 0, 0, 100, 100, 20},
                    Key{5, 0xFFFFFFFF, 0, 0, 0, 100, 100, 21}};
    f.elements.push_back(looping);
    CRat* set = Open("events.rat", f);
    ASSERT_NE(set, nullptr);
    std::vector<intptr_t> events;
    for (int i = 0; i < 12; ++i) {
        man_->UpdateObjects(100);
        for (const MSG& m : TakeMessages())
            if (m.message == 0x4849) events.push_back(static_cast<intptr_t>(m.wParam));
    }
    // 8 once when frame 2 lies behind; 7 and 9 never (start key, last key); the loop key 20
    // from the second loop on, 21 once per loop.
    EXPECT_EQ(std::count(events.begin(), events.end(), 8), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), 7), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), 9), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), 21), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), 20), 1);

    IRat* rat = man_->GetRatInterface(set);
    rat->SetPos(1);
    rat->Show(1);
    const CGTexObj* picture = set->Data().elements[0].picture;
    EXPECT_EQ(picture->GetDiffuseColor(), 0xFF808080u);
    rat->Release();
}

TEST_F(CRatTest, ChildSetsFollowAndTheFacadeSearchesThem) {
    RatFile child;
    child.wait = 0;
    child.elements.push_back(
        Element{"btnf.tpc", -1, 0, 5, 0, 0, {Key{0, 0xFFFFFFFF, 0, 0, 0, 100, 100, -1, 300, 300}}});
    Write("child.rat", child.Write());
    RatFile parent = Menu();
    parent.elements.push_back(Element{"child.rat", -1, 0, -1, 0, 0, {}});
    CRat* set = Open("parent.rat", parent);
    ASSERT_NE(set, nullptr) << std::hex << man_->GetLastError();
    ASSERT_EQ(set->Data().childSets.size(), 1u);
    IRat* rat = man_->GetRatInterface(set);
    EXPECT_EQ(rat->GetNumButton(), 3);
    EXPECT_EQ(rat->EnumButtonID(0), 1);
    EXPECT_EQ(rat->EnumButtonID(2), 5);
    EXPECT_EQ(rat->EnumButtonID(3), -1);
    EXPECT_NE(rat->QueryButtonHandle(5), nullptr);
    EXPECT_EQ(rat->EnableButton(5, 0), 0);
    EXPECT_EQ(rat->EnableButton(99, 0), static_cast<long>(0xF1FFFFFFu));
    EXPECT_EQ(rat->LockButton(1, 1), static_cast<long>(0xF1FFFFFFu));  // no 'l' image
    EXPECT_EQ(rat->SetFocus(5, 0), 0);  // the set's own list only: nothing happens
    EXPECT_EQ(rat->GetFocus(), -1);
    EXPECT_EQ(rat->SetFocus(2, 0), 0);
    EXPECT_EQ(rat->GetFocus(), 2);
    rat->Stop();
    EXPECT_EQ(set->Data().childSets[0]->AnimFlags() & (rat::kToWait | rat::kToEnd), 0u);
    EXPECT_EQ(man_->CopyGObj(set, 1), nullptr);  // sets with buttons cannot be copied
    rat->Release();
}

TEST_F(CRatTest, ScrollBarsInsideASetAreReachedByTheirId) {
    RatFile f;
    f.wait = 0;
    f.elements.push_back(Element{"pic.tpc", -1, 0, -1, 0, 0, {}});
    CRat* plain = Open("plain.rat", f);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(man_->GetScrollbarInterface(plain, 100), nullptr);
    void* bar = man_->OpenGObj("dat\\zudat001.pak+list.sba", 1);
    ASSERT_NE(bar, nullptr);
    IScrollBar* facade = man_->GetScrollbarInterface(bar, 0);
    ASSERT_NE(facade, nullptr);
    EXPECT_EQ(facade->GetID(), 100);
    EXPECT_EQ(facade->SetPos(500), 0);
    EXPECT_EQ(facade->ViewBegin(), 90);
    unsigned lo, hi, page;
    EXPECT_EQ(facade->GetRange(lo, hi, page), 0);
    EXPECT_EQ(hi, 100u);
    facade->Release();
    void* copy = man_->CopyGObj(plain, 1);  // no buttons: a deep copy
    EXPECT_NE(copy, nullptr);
}

TEST_F(CRatTest, BrokenFilesFailToLoad) {
    auto patched = [](const RatFile& f, size_t at, std::vector<uint8_t> bytes) {
        gman_test::Bytes b = f.Write();
        for (size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
        return b;
    };
    RatFile self = Menu();
    self.elements.push_back(Element{"self.rat", -1, 0, -1, 0, 0, {}});
    RatFile rate0 = Menu();
    rate0.rate = 0;
    RatFile dup = Menu();
    dup.elements[2].id = 1;
    RatFile parent = Menu();
    parent.elements[0].file = "..\\btn.tpc";
    RatFile absolute = Menu();
    absolute.elements[0].file = "\\tmp\\btn.tpc";
    RatFile missing = Menu();
    missing.elements[0].file = "none.tpc";
    const RatFile good = Menu();
    const size_t tracks = 24 + 56 * 3;
    gman_test::Bytes noTerminator = good.Write();
    for (int i = 0; i < 32; ++i) noTerminator[24 + i] = 'a';
    gman_test::Bytes shortData = good.Write();
    shortData.resize(shortData.size() - 5);
    const struct {
        const char* what;
        gman_test::Bytes data;
    } cases[] = {
        {"contains itself", self.Write()},
        {"frame rate 0", rate0.Write()},
        {"duplicate button id", dup.Write()},
        {"parent folder", parent.Write()},
        {"absolute name", absolute.Write()},
        {"missing picture", missing.Write()},
        {"name without terminator", noTerminator},
        {"element index past the elements", patched(good, tracks, {9, 0, 0, 0})},
        {"key count past the data", patched(good, tracks + 4, {0xFF, 0xFF, 0xFF, 0x0F})},
        {"element count past the data", patched(good, 20, {0xFF, 0xFF, 0, 0})},
        {"truncated", shortData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write("self.rat", c.data);
        EXPECT_EQ(man_->OpenGObj((folder_ + "\\self.rat").c_str(), 1), nullptr);
        EXPECT_EQ(man_->GetLastError(), 0xF1FFFFFFu);
        EXPECT_EQ(man_->EnumGObj(0), nullptr);
    }
}

}  // namespace
