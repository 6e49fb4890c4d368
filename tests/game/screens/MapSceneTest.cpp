// The map screen on the real 2D library with the demo map: what opens for the play state (lit
// rooms, icons, clock, place, music), hovering rooms and floors, switching floors, picking a
// room, the menu and history flags, the toggles, and an event table in which nothing is offered.
#include "game/screens/MapScene.h"

#include "engine/graphics2d/input/CGButton.h"
#include "game/script/SaveSlots.h"
#include "tests/game/screens/ScreenFixture.h"
#include "tests/game/screens/ScreenPicture.h"

namespace kivo::game::testing {
namespace {

constexpr uint32_t kMap = 12;
constexpr uint32_t kEnableEffect = 0x9473E384;
constexpr uint32_t kDoneRoom10 = 0x21000101;

class MapSceneTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        UseBase("ENTRY = adv\n");
    }
    // Starts the frame on chapter `chapter`, route 0, at `minute` of day `day`, floor 151, with
    // heroine 0 in a good mood (icon value 5 gives state 1), and opens the map over task 1.
    MapScene* Open(uint32_t chapter = 1, uint32_t day = 3, uint32_t minute = 754,
                   uint32_t floor = 151) {
        if (Start() != 0) return nullptr;
        frame_->GetCore().GetSetting(kEnableEffect) = 0;
        const uint32_t header[kHeaderWords] = {chapter, 0, 0, 0, floor, 0};
        frame_->SetStateHeader(header);
        const uint32_t words[2] = {day, minute};
        frame_->SetStateWords(words);
        PlayData& data = frame_->GetCore().play.data;
        data.heroines.resize(6);
        data.heroines[0].words[3] = 2;
        Push(kMap, 0);
        auto* task = TopAs<MapTask>();
        return task ? &task->Scene() : nullptr;
    }
    static bool Locked(IRat* rat, long id) {
        auto* set = static_cast<CRat*>(static_cast<CGTexObj*>(rat->GetHandle()));
        CGButtonList* list = set->ListWithId(id);
        const CGButtonList::Entry* e = list ? list->Find(static_cast<int32_t>(id)) : nullptr;
        return e && (e->second->Flags() & button::kLocked);
    }
    // Steps until the floor set rests at its wait position.
    bool UntilFloorWaits(MapScene* scene) {
        return scene->Model()->FloorRat() && UntilWaiting(scene->Model()->FloorRat());
    }
};

TEST_F(MapSceneTest, OpensTheFloorWithLitRoomsIconsClockPlaceAndMusic) {
    MapScene* scene = Open();
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(Top().request.state, kTaskRunning);
    MapModel* model = scene->Model();
    // At 12:34 the captain's cabin (06:00-18:00) and the engine room are open, the mess
    // (18:00-06:00) is not.
    EXPECT_EQ(model->EventCount(), 2u);
    EXPECT_NE(model->FindEvent(10), nullptr);
    EXPECT_NE(model->FindEvent(20), nullptr);
    EXPECT_EQ(model->FindEvent(11), nullptr);
    EXPECT_THROW(model->GetEvent(11), std::out_of_range);
    EXPECT_THROW(model->GetFloor(150), std::out_of_range);
    EXPECT_EQ(model->FloorPicture(), "floor151.rat");
    IRat* floor = model->FloorRat();
    ASSERT_NE(floor, nullptr);
    EXPECT_TRUE(Locked(floor, 10));
    EXPECT_FALSE(Locked(floor, 11));
    // Two characters in room 10: the point list for two icons.
    ASSERT_EQ(model->ShownIcons().size(), 2u);
    RECT r[2];
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(scene->Manager()->GetRect(model->ShownIcons()[i], &r[i], 0));
    EXPECT_EQ(r[1].left - r[0].left, 40);
    EXPECT_EQ(r[0].top, r[1].top);

    // Day 3 centred in two places, 12 and 34.
    EXPECT_EQ(scene->Time()->Copies(0).size(), 1u);
    EXPECT_EQ(scene->Time()->Copies(1).size(), 2u);
    EXPECT_EQ(scene->Time()->Copies(2).size(), 2u);
    EXPECT_EQ(scene->Place()->Number(), 1);
    EXPECT_NE(scene->Place()->NamePicture(), nullptr);
    EXPECT_EQ(scene->Console()->Selected(), 151);
    EXPECT_TRUE(Locked(scene->Console()->Rat(), 151));
    EXPECT_EQ(scene->Music()->Current(), 2);
    EXPECT_NE(frame_->GetBgm().Name().find("tune02.ogg"), std::string::npos);
    EXPECT_FALSE(scene->Prompt()->Rat()->QueryButtonHandle(145) == nullptr);
    EXPECT_FALSE(ButtonEnabled(scene->Prompt()->Set(), 145));
}

// The demo map at rest, read back from the OpenGL device; kept as kivo-map.png.
TEST_F(MapSceneTest, PictureShowsTheFloorItsRoomsTheClockAndThePrompt) {
    MapScene* scene = Open();
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(UntilFloorWaits(scene));
    Steps(10);
    ScreenPicture picture;
    ASSERT_NO_FATAL_FAILURE(ReadScreen(*frame_, picture));
    KeepPicture(picture, "kivo-map.png");
    ASSERT_EQ(picture.width, 640);
    const auto white = [](uint32_t c) { return Red(c) > 200 && Green(c) > 200 && Blue(c) > 200; };
    const auto yellow = [](uint32_t c) { return Red(c) > 200 && Green(c) > 170 && Blue(c) < 170; };
    // The time window: day 3 in yellow at DATE_POS, 12:34 in white at HOUR_POS and MINUTE_POS.
    EXPECT_GT(picture.Count(452, 28, 480, 52, yellow), 10) << "day";
    EXPECT_GT(picture.Count(530, 28, 558, 52, white), 15) << "hour";
    EXPECT_GT(picture.Count(570, 28, 598, 52, white), 15) << "minutes";
    // Room 10 has an event (its button lit orange), room 11 none; two icons of character 0 and
    // 1 (red, blue) stand on room 10.
    EXPECT_GT(Red(picture.At(124, 124)), Blue(picture.At(124, 124)) + 80) << "lit room";
    EXPECT_GT(Blue(picture.At(324, 124)), Red(picture.At(324, 124))) << "room without event";
    EXPECT_GT(Red(picture.At(156, 184)), Blue(picture.At(156, 184)) + 80) << "first icon";
    EXPECT_GT(Blue(picture.At(196, 184)), Red(picture.At(196, 184)) + 80) << "second icon";
    // The prompt window's lines for the floor under the cursor.
    EXPECT_GT(picture.Count(110, 352, 300, 400, white), 50) << "prompt lines";
}

TEST_F(MapSceneTest, HoverShowsTheRoomsPromptOrTheFloorsLines) {
    MapScene* scene = Open();
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(UntilFloorWaits(scene));
    // With nothing focused the current floor's lines are shown.
    Step();
    EXPECT_EQ(scene->FocusedId(), 151);
    EXPECT_EQ(scene->Prompt()->Lines(), scene->Model()->GetFloor(151).lines);

    scene->Model()->FloorRat()->SetFocus(10, 0);
    Step();
    EXPECT_EQ(scene->FocusedId(), 10);
    const MapEvent& e = scene->Model()->GetEvent(10);
    EXPECT_EQ(scene->Prompt()->Lines(), e.lines);
    EXPECT_FALSE(scene->Prompt()->SpeakerName().empty());  // speaker 2 has a name
    EXPECT_NE(scene->Prompt()->SmallFace(), nullptr);        // face 10101
    EXPECT_EQ(scene->Popup()->Room(), 10);
    EXPECT_NE(scene->Popup()->Picture(), nullptr);
    // The lines past the first are cleared.
    EXPECT_EQ(scene->Prompt()->Lines()[1], "");

    scene->Model()->FloorRat()->SetFocus(IRat::INVALID_BTNID, 0);
    scene->Console()->Rat()->SetFocus(152, 0);
    Step();
    EXPECT_EQ(scene->FocusedId(), 152);
    EXPECT_EQ(scene->Prompt()->Lines(), scene->Model()->GetFloor(152).lines);
    EXPECT_EQ(scene->Prompt()->SpeakerName(), "");
    EXPECT_EQ(scene->Prompt()->SmallFace(), nullptr);
    EXPECT_EQ(scene->Popup()->Room(), -1);
    EXPECT_EQ(scene->Popup()->Picture(), nullptr);
}

TEST_F(MapSceneTest, AnotherFloorOpensAfterTheOldSetHasClosed) {
    MapScene* scene = Open();
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(UntilFloorWaits(scene));
    PressButton(152, scene->Console()->Set());
    Step(0);
    EXPECT_TRUE(scene->Model()->Changing());
    EXPECT_TRUE(scene->Model()->ShownIcons().empty());
    EXPECT_EQ(scene->CurrentFloor(), 152);
    EXPECT_EQ(scene->Place()->Number(), 2);
    // Back to 151 while 151's set is still closing: refused, nothing changes.
    EXPECT_FALSE(scene->Model()->SelectFloor(151));
    PressButton(151, scene->Console()->Set());
    Step(0);
    EXPECT_EQ(scene->CurrentFloor(), 152);
    EXPECT_EQ(scene->Console()->Selected(), 152);
    for (int i = 0; i < 60 && scene->Model()->Changing(); ++i) Step();
    ASSERT_FALSE(scene->Model()->Changing());
    EXPECT_EQ(scene->Model()->FloorPicture(), "floor152.rat");
    EXPECT_TRUE(Locked(scene->Model()->FloorRat(), 20));
    EXPECT_EQ(scene->Model()->ShownIcons().size(), 1u);
}

TEST_F(MapSceneTest, PickingALitRoomStoresTheFloorsAndStartsItsScenario) {
    MapScene* scene = Open();
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(UntilFloorWaits(scene));
    // Neither a command nor a lit room: ignored.
    for (const long id : {11L, 141L, 999L}) {
        PressButton(id, scene->Model()->FloorSet());
        Step(0);
        EXPECT_EQ(scene->Flags(), 0u) << id;
    }
    frame_->GetCore().play.data.header[4] = 77;
    PressButton(10, scene->Model()->FloorSet());
    Step(0);
    EXPECT_EQ(scene->Flags(), MapScene::kLeaving);
    EXPECT_EQ(scene->Scenario(), 0x10002);
    // Menu, history and quick save wait while leaving; a second pick does nothing.
    frame_->OnKeyDown(VK_ESCAPE, 0);
    frame_->OnKeyDown(VK_PRIOR, 0);
    PressButton(20, scene->Model()->FloorSet());
    Step(0);
    EXPECT_EQ(scene->Flags(), MapScene::kLeaving);
    EXPECT_EQ(scene->Scenario(), 0x10002);
    for (int i = 0; i < 80 && StackIds() != std::vector<uint32_t>{1}; ++i) Step();
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Top().request.param, 0x10002u);
    const PlayData& data = frame_->GetCore().play.data;
    EXPECT_EQ(data.header[4], 151u);
    EXPECT_EQ(data.header[5], 151u);  // the floor the map opened on
    const auto& flags = data.record.words;
    EXPECT_TRUE(std::binary_search(flags.begin(), flags.end(), kDoneRoom10));
}

TEST_F(MapSceneTest, MenuAndHistoryFlagsAndTheToggles) {
    MapScene* scene = Open();
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(UntilFloorWaits(scene));
    frame_->OnKeyDown(VK_PRIOR, 0);
    EXPECT_EQ(scene->Flags(), MapScene::kHistoryOpen);
    frame_->OnKeyDown(VK_ESCAPE, 0);  // ignored while the history is open
    EXPECT_EQ(scene->Flags(), MapScene::kHistoryOpen);
    Step(0);
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kMap, 11}));
    EXPECT_EQ(Top().request.mode, kPushTask);
    Top().request.state = kTaskFinished;
    Step();
    Step();
    EXPECT_EQ(scene->Flags(), 0u);

    frame_->GetBgm().Stop();
    frame_->OnKeyDown(VK_ESCAPE, 0);
    EXPECT_EQ(scene->Flags(), MapScene::kMenuOpen);
    Step(0);
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kMap, 13}));
    EXPECT_EQ(Top().request.param, 7u);
    EXPECT_EQ(frame_->GetCore().play.data.record.resumeTask, kMap);
    Top().request.state = kTaskFinished;
    Step();
    Step();
    EXPECT_EQ(scene->Flags(), 0u);
    EXPECT_TRUE(frame_->GetBgm().IsPlaying());  // the stopped music starts again

    for (const bool on : {true, false}) {
        frame_->OnKeyDown('A', 0);
        frame_->OnKeyDown('S', 0);
        EXPECT_EQ(scene->Holder()->GetExtraWords().autoMode, on ? 1u : 0u);
        EXPECT_EQ(scene->Holder()->GetExtraWords().skipMode, on ? 1u : 0u);
        EXPECT_EQ(Locked(scene->Prompt()->Rat(), 143), on);
        EXPECT_EQ(Locked(scene->Prompt()->Rat(), 142), on);
    }
}

TEST_F(MapSceneTest, QuickSaveKeepsTheFloorAndResumesTheMapButNotWhileLeaving) {
    MapScene* scene = Open();
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(UntilFloorWaits(scene));
    for (const bool leaving : {false, true}) {
        SCOPED_TRACE(leaving);
        if (leaving) {
            PressButton(10, scene->Model()->FloorSet());
            Step(0);
            ASSERT_EQ(scene->Flags(), MapScene::kLeaving);
        }
        SaveSlotMap::Instance().Erase(kQuickSaveSlot);
        frame_->OnKeyDown(VK_F10, 0);
        ASSERT_EQ(SaveSlotMap::Instance().Contains(kQuickSaveSlot), !leaving);
        if (leaving) break;
        const PlayData& saved = SaveSlotMap::Instance().Get(kQuickSaveSlot).image.data;
        EXPECT_EQ(saved.record.resumeTask, kMap);
        EXPECT_EQ(saved.record.resumable, 0u);
        EXPECT_EQ(saved.header[4], 151u);
    }
    SaveSlotMap::Instance().Erase(kQuickSaveSlot);
}

TEST_F(MapSceneTest, WithoutAnEventTheAdventureStartsAtOnceWithOnEmpty) {
    // An event table beside the program in which nothing passes, and a missing one (chapter 2).
    UseBase("ENTRY = adv\n", {"TBI = \"\""});
    WriteFile("TBI_0_01.TBL",
              "[COMMON]\nON_EMPTY = 0x21\n[1]\nROOM = 10\nTIME = \"01:00-02:00\"\n"
              "[2]\nROOM = 20\nTIME = \"00:00-24:00\"\nON_01 = 21000050\n");
    for (const auto& [chapter, expected] : {std::pair{1u, 0x21u}, std::pair{2u, 0u}}) {
        SCOPED_TRACE(chapter);
        // The map asks for the adventure task during its start, which replaces it at once.
        Open(chapter);
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
        EXPECT_EQ(Top().request.param, expected);
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

TEST_F(MapSceneTest, MissingTablesFailInit) {
    for (const std::string& replace : {std::string("MAP = \"dat\\none.tbl\""),
                                       std::string("ADV = \"dat\\none.tbl\"")}) {
        SCOPED_TRACE(replace);
        UseBase("ENTRY = adv\n", {replace});
        ASSERT_EQ(Start(), 0u);
        MapScene scene(frame_);
        TaskEntry entry;
        EXPECT_EQ(scene.Init(entry), 0xF1FFFFFFu);
        EXPECT_EQ(entry.request.state, kTaskInit);
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

TEST(MapNumberLayoutTest, AlignmentsAndClamping) {
    const struct {
        uint32_t value;
        NumberAlign align;
        std::vector<DigitPlace> places;
    } cases[] = {
        {3, NumberAlign::kCentred, {{3, 107}}},
        {12, NumberAlign::kRight, {{1, 100}, {2, 114}}},
        {1, NumberAlign::kRight, {{1, 114}}},
        {5, NumberAlign::kZeroPadded, {{0, 100}, {5, 114}}},
        {0, NumberAlign::kZeroPadded, {{0, 100}, {0, 114}}},
        {0, NumberAlign::kCentred, {{0, 107}}},
        {100, NumberAlign::kCentred, {{9, 100}, {9, 114}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(LayOutNumber(c.value, 2, 100, 14, c.align), c.places);
    }
}

}  // namespace
}  // namespace kivo::game::testing
