// The parameter screen on the real 2D library with the demo tables: faces and bars from the
// heroine records, the list ending at picture number 0, the pieces fading in after the frame,
// closing by button and by Escape, and the tables' faults.
#include "game/screens/ParamTask.h"

#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

constexpr uint32_t kParam = 16;

HeroineParam Heroine(int32_t word0, int32_t value, int32_t progress, int32_t maximum) {
    HeroineParam p;
    p.words[0] = static_cast<uint32_t>(word0);
    p.words[3] = static_cast<uint32_t>(value);
    p.words[4] = static_cast<uint32_t>(progress);
    p.words[5] = static_cast<uint32_t>(maximum);
    return p;
}

TEST(ParamTaskLevels, FaceLevelAndPiecesAtTheirEdges) {
    const struct {
        int32_t value;
        int level;
    } faces[] = {{-5, 1}, {-1, 1}, {0, 2}, {1, 2}, {2, 3}, {3, 3}, {4, 4}, {1000, 4}};
    for (const auto& f : faces) {
        SCOPED_TRACE(f.value);
        EXPECT_EQ(ParamTask::FaceLevel(f.value), f.level);
    }
    const struct {
        int32_t progress, maximum;
        int pieces;
    } bars[] = {{7, 14, 5}, {30, 10, 10}, {0, 10, 0}, {-3, 10, 0}, {9, 10, 9}, {1, 11, 0},
                {3, 0, 10},  // a maximum below 1 counts as 1
                {3, -4, 10}, {0x7FFFFFFF, 1, 10}, {-0x7FFFFFFF, 1, 0}};
    for (const auto& b : bars) {
        SCOPED_TRACE(::testing::Message() << b.progress << " of " << b.maximum);
        EXPECT_EQ(ParamTask::PieceCount(b.progress, b.maximum), b.pieces);
    }
}

class ParamTaskTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        UseBase("ENTRY = adv\n");
        ASSERT_EQ(Start(), 0u);
    }
    void SetHeroines(std::initializer_list<HeroineParam> heroines) {
        frame_->SetHeroineCount(static_cast<uint32_t>(heroines.size()));
        uint32_t i = 0;
        for (const HeroineParam& h : heroines) ASSERT_EQ(frame_->SetHeroineParam(i++, h), 0u);
    }
    ParamTask* Open() {
        Push(kParam, 0);
        return TopAs<ParamTask>();
    }
    bool UntilIdle(ParamTask* t, int limit = 80) {
        for (int i = 0; i < limit; ++i) {
            if (t->Flags() & ParamTask::kIdle) return true;
            Step();
        }
        return false;
    }
    bool UntilPopped(int limit = 120) {
        for (int i = 0; i < limit && StackIds().size() > 1; ++i) Step();
        return StackIds() == std::vector<uint32_t>{1};
    }
    // Rewrites the demo base table with the parameter table named `table` (written to the test
    // folder from `text`) and reopens it.
    void UseParamTable(const std::string& text) {
        WriteFile("param.tbl", text);
        UseBase("ENTRY = adv\n", {"PARAM = param.tbl"});
        ASSERT_GT(frame_->GetBaseTbl().Open((dir_ / "base.tbl").c_str()), 0);
    }
};

TEST_F(ParamTaskTest, BuildsOneElementPerHeroineUntilPictureNumberZero) {
    // The demo table names heroines 0 and 1 only; the third record has no picture number, so
    // its face (number 0) cannot be opened and the list ends there, the fourth never shown.
    SetHeroines({Heroine(0, 3, 7, 14), Heroine(ParamTask::kUnmet, 4, 9, 10), Heroine(0, 1, 5, 5),
                 Heroine(0, 1, 5, 5)});
    ParamTask* t = Open();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Top().request.state, kTaskRunning);
    ASSERT_EQ(t->Elements().size(), 2u);
    EXPECT_EQ(t->Elements()[0].pieces.size(), 5u);  // 7 of 14
    EXPECT_EQ(t->Elements()[1].pieces.size(), 0u);  // not met yet: face 10, no bar
    CGMan& m = *t->Manager();
    for (const ParamElement& e : t->Elements()) {
        EXPECT_EQ(m.GetPriority(e.face), ParamTask::kFacePriority);
        for (void* piece : e.pieces) {
            EXPECT_EQ(m.GetPriority(piece), ParamTask::kPiecePriority);
            EXPECT_FALSE(m.IsShow(piece));  // they appear after the frame
        }
    }
}

TEST_F(ParamTaskTest, PiecesAppearAfterTheFrameAndTheScreenClosesByButtonOrEscape) {
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "close button");
        SetHeroines({Heroine(0, 0, 30, 10), Heroine(0, -1, 2, 10)});
        ParamTask* t = Open();
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->Elements().size(), 2u);
        EXPECT_EQ(t->Elements()[0].pieces.size(), 10u);
        EXPECT_EQ(t->Elements()[1].pieces.size(), 2u);
        // Escape before the screen takes input does nothing.
        frame_->OnKeyDown(VK_ESCAPE, 0);
        Step();
        ASSERT_TRUE(UntilIdle(t));
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1, kParam}));
        Steps(20);  // the longest piece takes 500 ms
        for (const ParamElement& e : t->Elements())
            for (void* piece : e.pieces) EXPECT_TRUE(t->Manager()->IsShow(piece));
        Entry(0).request.param = 7;
        if (byEscape)
            frame_->OnKeyDown(VK_ESCAPE, 0);
        else
            PressButton(ParamTask::kCloseButton, t->Background());
        Step();
        EXPECT_FALSE(t->Flags() & ParamTask::kIdle);
        ASSERT_TRUE(UntilPopped());
        EXPECT_EQ(Entry(0).request.param, 0u);
    }
}

TEST_F(ParamTaskTest, TableFaults) {
    SetHeroines({Heroine(0, 0, 5, 10)});
    const std::string good =
        "[PARAM]\nPATH = \"dat\\zudat007.pak+\"\nBASE = param_base.rat\nBASE2 = param_bg2.tpc\n"
        "FACE = \"face%02d_%02d.tpc\"\nBAR = \"bar%02d_%02d.tpc\"\n#0 = 1\n";
    const auto without = [&good](const std::string& line) {
        std::string text = good;
        text.erase(text.find(line), line.size());
        return text;
    };
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        const char* name;
        std::string table;  // empty: no table file at all
        uint32_t result;
    } cases[] = {
        {"no table file", "", kNoInterface},
        {"no PARAM section", replaced("[PARAM]", "[OTHER]"), kNoInterface},
        {"no FACE", without("FACE = \"face%02d_%02d.tpc\"\n"), kMissingEntry},
        {"no BAR", without("BAR = \"bar%02d_%02d.tpc\"\n"), kMissingEntry},
        {"unusable face format", replaced("face%02d_%02d", "face%s_%02d"), kMissingEntry},
        {"bar piece missing", replaced("bar%02d_%02d", "nobar%02d_%02d"), kNoInterface},
        {"background missing", replaced("param_bg2", "nothing"), kNoInterface},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_ / "param.tbl");
        if (c.table.empty()) {
            UseBase("ENTRY = adv\n", {"PARAM = param.tbl"});
            ASSERT_GT(frame_->GetBaseTbl().Open((dir_ / "base.tbl").c_str()), 0);
        } else {
            UseParamTable(c.table);
        }
        frame_->RequestTask(TaskRequest{kParam, kPushTask2, kTaskInit, 0});
        EXPECT_EQ(static_cast<uint32_t>(frame_->OnUpdateFrame(0)), c.result);
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
    }
    // The good table opens.
    UseParamTable(good);
    Push(kParam, 0);
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1, kParam}));
}

TEST_F(ParamTaskTest, WithoutABaseTableEntryInitFails) {
    UseBase("ENTRY = adv\n", {"PARAM = "});
    std::string text;
    // Drop the PARAM lines of both depth sections.
    {
        std::ifstream in(dir_ / "base.tbl");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("PARAM = ", 0) != 0) text += line + "\n";
    }
    WriteFile("base.tbl", text);
    ASSERT_GT(frame_->GetBaseTbl().Open((dir_ / "base.tbl").c_str()), 0);
    frame_->RequestTask(TaskRequest{kParam, kPushTask2, kTaskInit, 0});
    EXPECT_EQ(static_cast<uint32_t>(frame_->OnUpdateFrame(0)), kMissingEntry);
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
}

}  // namespace
}  // namespace kivo::game::testing
