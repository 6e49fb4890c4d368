// The message elements on a recording 2D device: a manager on a headless window with the demo
// font table, window and choice button sets written into a folder of the test process, ADV,
// ADV_STR and FACE tables from text, and the test itself as the scene's context, which records
// history entries, choices, click marker calls and click waits. Frames are stepped by hand: the
// manager updates, then every posted message goes to the elements in list order as the scene
// routes it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/buttonset/CRat.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/text/CGTextObj.h"
#include "game/adv/AdvElement.h"
#include "game/adv/AdvMessageContext.h"
#include "tests/engine/graphics2d/GManFixture.h"
#include "tests/engine/graphics2d/RatFiles.h"

namespace kivo::game::testing {

// The tables of the scene: two window layouts (3 and 4 text lines), choice windows for one and
// two answers, two speakers and a mini face format.
inline const char* const kAdvTable =
    "[ADV]\nPATH = win\\\n"
    "[PROMPT_WINDOW]\nBASE = prompt.rat\nTEXT = 40,300,30\nTEXT_LINES = 3\nSPEAKER = 40:270\n"
    "[TELOP_WINDOW]\nBASE = telop.rat\nTEXT = 60,100,40\nTEXT_LINES = 4\n"
    "[SELECT_WINDOW]\n#1 = SELECT_ONE\n#2 = SELECT_TWO\n"
    "[SELECT_ONE]\nBASE = select1.rat\nTEXT = 200,150,30\n"
    "[SELECT_TWO]\nBASE = select2.rat\nTEXT = 200,150,30\n";
inline const char* const kAdvStrTable = "[SPEAKER]\n#1 = Aoi\n#2 = Ren\n";
inline const char* const kFaceTable = "[MINIFACE]\nPATH = win\\\nBASE = mf%02d%02d%02d.tpc\n";

class AdvMessageFixture : public gman_test::GManFixture, public AdvMessageContext {
  protected:
    void SetUp() override {
        ASSERT_EQ(::chdir(VR_BIN_DIR), 0);
        InstallIPFProc();
        // One folder per test process: CTest runs the tests of this program side by side.
        folder_ = "advmsg_test_" + std::to_string(::getpid());
        ::mkdir(folder_.c_str(), 0755);
        ::mkdir((folder_ + "/win").c_str(), 0755);
        WriteData("win/base.tpc", gman_test::SolidPicture(64, 32));
        WriteData("win/btn.tpc", gman_test::SolidPicture(40, 20, 0xFFFFFFFF));
        WriteData("win/btnf.tpc", gman_test::SolidPicture(40, 20, 0xFF00FF00));
        WriteData("win/btnl.tpc", gman_test::SolidPicture(40, 20, 0xFF0000FF));
        WriteData("win/btnb.tpc", gman_test::SolidPicture(40, 20, 0xFF404040));
        WriteData("win/mf000102.tpc", gman_test::SolidPicture(16, 16));
        WriteData("win/prompt.rat", Window({142, 143}).Write());
        WriteData("win/telop.rat", Window({126, 127}).Write());
        WriteData("win/select1.rat", Window({135, 136, 137}).Write());
        WriteData("win/select2.rat", Window({135, 136}).Write());
        Start();
        ASSERT_EQ(man_->SetFontTable("dat\\zudat000.pak+font.tbl"), 1);
        UseTables(kAdvTable, kAdvStrTable, kFaceTable);
        settings_[msgsetting::kTextSpeed] = 1;
        settings_[msgsetting::kEnableEffect] = 1;
        SetAdvMessageContext(this);
    }

    void TearDown() override {
        SetInstantMode(list_, false);
        list_.Clear();
        SetAdvMessageContext(nullptr);
        for (const char* name :
             {"base.tpc", "btn.tpc", "btnf.tpc", "btnl.tpc", "btnb.tpc", "mf000102.tpc",
              "prompt.rat", "telop.rat", "select1.rat", "select2.rat"})
            std::remove((folder_ + "/win/" + name).c_str());
        ::rmdir((folder_ + "/win").c_str());
        ::rmdir(folder_.c_str());
        GManFixture::TearDown();
    }

    // A window picture: a base picture and one button per id, resting at frame 2 of 0-4.
    static rat_test::RatFile Window(std::initializer_list<int32_t> buttons) {
        rat_test::RatFile f;
        f.elements.push_back(rat_test::Element{"base.tpc", -1, 0, -1, 0, 0, {{0}, {4}}});
        int32_t y = 40;
        for (int32_t id : buttons) {
            rat_test::Key key{0};
            key.x = 300;
            key.y = y;
            y += 30;
            f.elements.push_back(rat_test::Element{"btn.tpc", 0, 0, id, 0, 0, {key}});
        }
        return f;
    }

    void WriteData(const std::string& name, const gman_test::Bytes& bytes) {
        std::ofstream out(folder_ + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    void UseTables(const std::string& adv, const std::string& advStr, const std::string& face) {
        ASSERT_GT(adv_.Open(gman_test::ToCMem(gman_test::Bytes(adv.begin(), adv.end()))), 0);
        ASSERT_GT(advStr_.Open(gman_test::ToCMem(gman_test::Bytes(advStr.begin(), advStr.end()))),
                  0);
        ASSERT_GT(face_.Open(gman_test::ToCMem(gman_test::Bytes(face.begin(), face.end()))), 0);
    }

    // One frame of ms: the manager updates and the posted messages reach the elements.
    void Frame(uint32_t ms = 50) {
        man_->UpdateObjects(ms);
        for (const MSG& m : TakeMessages()) {
            messages_.push_back(m);
            for (auto& element : list_.Items())
                if (element->OnMessage(m.message, static_cast<uint32_t>(m.wParam),
                                       static_cast<uint32_t>(m.lParam)))
                    break;
        }
        Prune();
    }
    // Frames until pred holds, at most limit; whether it came to hold.
    template <class Pred>
    bool FramesUntil(Pred pred, int limit = 200) {
        for (int i = 0; i < limit; ++i) {
            if (pred()) return true;
            Frame();
        }
        return pred();
    }
    // Drops the elements that are neither busy nor wanted any more, as the scene does.
    void Prune() {
        list_.Items().remove_if(
            [](const std::unique_ptr<AdvElement>& e) { return !e->IsBusy() && e->IsFinished(); });
    }
    template <class T>
    T* New() {
        return list_.Create<T>(nullptr);
    }

    static bool Shown(void* object) { return object && !Obj(object)->GetState(gobj::kHidden); }
    static CGTextObj* Text(void* object) { return static_cast<CGTextObj*>(Obj(object)); }
    // The glyph count of a text object; an empty text holds one space.
    static size_t Glyphs(void* object) { return Text(object)->GlyphCount(); }
    static uint32_t ButtonFlags(IRat* rat, long id) {
        auto* set = static_cast<CRat*>(Obj(rat->GetHandle()));
        CGButtonList* list = set->ListWithId(id);
        const CGButtonList::Entry* e = list ? list->Find(static_cast<int32_t>(id)) : nullptr;
        return e ? e->second->Flags() : 0;
    }

    // AdvMessageContext.
    AdvElementList& Elements() override { return list_; }
    CGMan& GMan() override { return *man_; }
    const CIdxRead& AdvTable() override { return adv_; }
    const CIdxRead& AdvStrTable() override { return advStr_; }
    const CIdxRead& FaceTable() override { return face_; }
    std::string ProgramFolder() override { return folder_ + "\\"; }
    uint32_t Setting(uint32_t id) override {
        const auto it = settings_.find(id);
        return it == settings_.end() ? 0 : it->second;
    }
    bool IsSkipping() override { return skipping_; }
    uint32_t ScaleTime(uint32_t ms) override {
        return skipping_ || Setting(msgsetting::kEnableEffect) == 0 ? 0 : ms;
    }
    void SelectFont(int index) override { fonts_.push_back(index); }
    void AddHistoryMessage(const std::string& speaker, const std::string& voice,
                           const std::vector<std::string>& lines) override {
        std::string entry = speaker + "|" + voice + "|";
        for (const std::string& line : lines) entry += line + "/";
        history_.push_back(entry);
    }
    void AddHistoryChoice(const std::string& answer) override { history_.push_back("> " + answer); }
    void Choose(uint32_t index) override { chosen_.push_back(index); }
    void MarkerSetVisible(bool visible) override {
        marker_.push_back(visible ? "visible" : "invisible");
    }
    void MarkerShow(bool show, bool instant) override {
        marker_.push_back(std::string(show ? "show" : "hide") + (instant ? " at once" : ""));
    }
    void MarkerSetRevealing(bool revealing) override {
        marker_.push_back(revealing ? "revealing" : "revealed");
    }
    void StartClickWait() override { ++clickWaits_; }

    std::string folder_;
    AdvElementList list_;
    CIdxRead adv_, advStr_, face_;
    std::map<uint32_t, uint32_t> settings_;
    bool skipping_ = false;
    std::vector<int> fonts_;
    std::vector<std::string> history_;
    std::vector<uint32_t> chosen_;
    std::vector<std::string> marker_;
    int clickWaits_ = 0;
    std::vector<MSG> messages_;
};

}  // namespace kivo::game::testing
