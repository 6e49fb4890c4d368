/*
 * Builds dialogue tables as text, reads them back, and plays the resulting battle scenes with
 * fixed time steps. The table tests go from text through CIdxRead to ReadDemoTables and compare
 * the parsed records or the name of the missing piece. The scene tests write the same text to
 * files, call LoadTables, then Begin, then Update: a start delay passes first, then records are
 * shown until the scene ends. The demo and the world share the flags that hold the battle and
 * suspend units and input, so most scene tests check those flags as well as the demo's own state.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/BattleDemo.h"
#include "game/battle/hud/ConsoleMessage.h"
#include "game/battle/hud/DemoActor.h"
#include "game/battle/hud/MessageWindow.h"
#include "game/battle/hud/RMenu.h"
#include "game/battle/hud/ShortCutPanel.h"
#include "game/battle/hud/DemoTables.h"
#include "tests/game/battle/hud/HudPieceFixture.h"

namespace kivo::game::test {
namespace {

// Row 1 announces three faces but only two have a path, so the third must come out as an empty
// string.
const char kFaces[] = "[DemoFaceSet]\n#1 = 3\n#100 = \"face0.tpc\"\n#101 = \"face1.tpc\"\n";

// Name 0 prefixes continuation lines; record rows as the table gives them.
std::string Record(int j, const char* speaker, const char* row9, const char* line1,
                   const char* line2 = nullptr, const char* voice = nullptr) {
    // Records lie ten rows apart from row 100, so the first text line of record 1 is in row 115.
    const int k = 100 + 10 * j;
    auto row = [k](int n, const std::string& v) {
        return "#" + std::to_string(k + n) + " = \"" + v + "\"\n";
    };
    std::string t = row(0, speaker) + row(1, "10,20,300") + "#" + std::to_string(k + 2) + " = 1\n" +
                    row(4, "255,128,0") + row(5, line1);
    // Optional rows are left out entirely when null, so the reader's own defaults are what the
    // tests see, such as "NULL" for a voice.
    if (row9 != nullptr) t += row(9, row9);
    if (line2 != nullptr) t += row(6, line2);
    if (voice != nullptr) t += row(3, voice);
    return t;
}

std::string DemoTable(const std::string& startRecords, int startCount, int eventMs = 4000) {
    std::string t = "[Name]\n#0 = \"- \"\n#1 = \"Aki: \"\n#2 = \"Ben: \"\n";
    t += "[DEMO_START]\n#1 = \"start.ogg\"\n#10 = " + std::to_string(startCount) +
         "\n#20 = " + std::to_string(eventMs) + "\n" + startRecords;
    // A missing event section fails the whole load, so each later event gets a one-record stub
    // spoken by unit 2. Tests that play event 6 rely on this stub.
    for (int e = 1; e < kDemoEvents; ++e) {
        t += std::string("[") + kDemoEventSections[e] + "]\n#10 = 1\n#20 = 1000\n" +
             Record(0, "0x0002", "500,0,1,2", "end of battle");
    }
    return t;
}

// At least one hex digit must follow the 0x prefix, and no more than four are used: 0x12345 gives
// 0x1234. Text without the prefix or without a digit gives 0xFFFF.
TEST(DemoSpeakerIds, HexCodes) {
    const struct {
        const char* text;
        uint16_t id;
    } cases[] = {{"0x0001", 1},  {"0x1f", 0x1F},   {"0XABCD", 0xABCD}, {"0x12345", 0x1234},
                 {"0x", 0xFFFF}, {"12", 0xFFFF}, {"", 0xFFFF},         {"0xzz", 0xFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseSpeakerId(c.text), c.id);
    }
}

class DemoTablesTest : public ::testing::Test {
  protected:
    bool Read(const std::string& faces, const std::string& demo, std::string* missing = nullptr) {
        CIdxRead f, d;
        CMem fm, dm;
        std::memcpy(fm.Alloc(static_cast<unsigned>(faces.size())), faces.data(), faces.size());
        std::memcpy(dm.Alloc(static_cast<unsigned>(demo.size())), demo.data(), demo.size());
        // A failure here leaves the missing text empty, so a case that expects a named piece can't
        // pass by accident on unparsable text.
        if (f.Open(fm) <= 0 || d.Open(dm) <= 0) return false;
        return ReadDemoTables(f, d, DemoPathBase{"/root/", "msg/", "snd/"}, &tables_, missing);
    }
    DemoTables tables_;
};

TEST_F(DemoTablesTest, RecordsLinesAndNames) {
    // With the prefix "Aki: " the first line is 5 + 44 = 49 characters, one over the limit, so it
    // loses its last letter.
    const std::string records =
        Record(0, "0x0001", "1500,2000,3,1", "This line is long enough to pass forty-eight", "more")
        + Record(1, "0x0002", "100,0,0,0", "continued") + Record(2, "0x0003", "100,0,0,9", "far");
    ASSERT_TRUE(Read(kFaces, DemoTable(records, 3)));
    ASSERT_EQ(tables_.facePaths.size(), 3u);
    EXPECT_EQ(tables_.facePaths[1], "/root/msg/face1.tpc");
    EXPECT_EQ(tables_.facePaths[2], "");
    const DemoEvent& e = tables_.events[0];
    EXPECT_EQ(e.soundPath, "/root/snd/start.ogg");
    EXPECT_FLOAT_EQ(e.eventTime, 4.0f);
    ASSERT_EQ(e.records.size(), 3u);
    const DemoRecord& r = e.records[0];
    EXPECT_EQ(r.speakerId, 1);
    EXPECT_EQ(r.faceIndex, 1);
    EXPECT_EQ(r.voiceFile, "NULL");
    EXPECT_EQ(r.colour, 0xFFFF8000u);
    EXPECT_FLOAT_EQ(r.holdTime, 1.5f);
    EXPECT_FLOAT_EQ(r.speakerTime, 2.0f);
    EXPECT_EQ(r.voiceChannel, 3u);
    EXPECT_NEAR(r.yaw, 10.0f * 0.017453292f, 1e-6f);
    EXPECT_FLOAT_EQ(r.distance, 300.0f);
    EXPECT_EQ(r.lines[0].size(), 48u);  // "Aki: " and the text, cut at 48
    EXPECT_EQ(r.lines[0], std::string("Aki: This line is long enough to pass forty-eigh"));
    EXPECT_EQ(r.lines[1], "- more");
    EXPECT_EQ(r.lines[2], "");
    EXPECT_EQ(e.records[1].lines[0], "- continued");  // name index 0: the continuation prefix
    EXPECT_EQ(e.records[2].lines[0], "Aki: far");     // beyond the names: name 1
    EXPECT_EQ(tables_.events[6].records.size(), 1u);
    EXPECT_EQ(tables_.events[6].soundPath, "NULL");
}

TEST_F(DemoTablesTest, MissingPiecesFailTheLoad) {
    // Each broken table lacks one thing, and the message must name it by section and absolute row:
    // row 104 is the colour of record 0, 100 + 4. Counts outside their range are refused, not
    // clamped.
    const std::string good = Record(0, "0x0001", "100,0,0,1", "hello");
    const struct {
        const char* name;
        std::string faces, demo;
        const char* missing;
    } cases[] = {
        {"no face section", "[Other]\n#1 = 1\n", DemoTable(good, 1), "section DemoFaceSet"},
        {"no name section", kFaces, "[DEMO_START]\n#10 = 0\n", "section Name"},
        {"a missing event", kFaces,
         "[Name]\n#0 = \"-\"\n[DEMO_START]\n#10 = 0\n", "section DEMO_GENOCIDE"},
        {"no speaker row", kFaces, DemoTable("#104 = \"1,2,3\"\n#105 = \"x\"\n", 1),
         "DEMO_START row 100"},
        {"no colour row", kFaces, DemoTable("#100 = \"0x1\"\n#105 = \"x\"\n", 1),
         "DEMO_START row 104"},
        {"no first line", kFaces, DemoTable("#100 = \"0x1\"\n#104 = \"1,2,3\"\n", 1),
         "DEMO_START row 105"},
        {"negative record count", kFaces, DemoTable("", -1), "DEMO_START record count within 0 .. 1024"},
        {"huge face count", "[DemoFaceSet]\n#1 = 99999999\n", DemoTable(good, 1),
         "a face count within 0 .. 4096"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string missing;
        EXPECT_FALSE(Read(c.faces, c.demo, &missing));
        EXPECT_EQ(missing, c.missing);
    }
}

class BattleDemoTest : public HudTest {
  protected:
    void SetUp() override {
        StartWorld();
        // A fatal failure inside StartWorld only returns from StartWorld, so it has to be checked
        // for here.
        ASSERT_FALSE(HasFatalFailure());
        layout_.texts[{"Message", 1}] = "msg/";
        layout_.texts[{"Paths", 24}] = "snd/";
        layout_.texts[{"Paths", 27}] = "voice/";
        layout_.paths[{"Message", 5}] = WritePicture("msg/window.tpc", 400, 80, 100, 0);
        WritePicture("msg/face1.tpc", 64, 64, 20, 4);
        // The last arguments are the unit ids that the speaker codes 0x0001 and 0x0002 refer to.
        aki_ = MakeUnit(world_.get(), 0x40, 1);
        ben_ = MakeUnit(world_.get(), 0x40, 2);
        ASSERT_NE(aki_, nullptr);
        ASSERT_NE(ben_, nullptr);
        // Equal to the step the tests pass to Update. A quarter is exact in binary, so the timers
        // add up without rounding and limits can be tested to the very step.
        world_->smoothedFrameTime = 0.25f;
        demo_ = BattleDemo::Create(world_.get());
        ASSERT_NE(demo_, nullptr);
        world_->demoHandle = demo_->handle;
    }
    void Load(const std::string& records, int count, int eventMs = 4000) {
        const std::string faces = WriteFile("faces.tbl", std::string(kFaces));
        const std::string demo = WriteFile("demo.tbl", DemoTable(records, count, eventMs));
        ASSERT_EQ(demo_->LoadTables(faces.c_str(), demo.c_str()), 1u);
    }
    // Updates of 0.25 s until the scene has begun.
    void RunDelay() {
        for (int i = 0; i < 10; ++i) demo_->Update(0.25f);  // 2.5 s: not yet
        ASSERT_EQ(demo_->currentEvent, -1);
        // The delay must be exceeded, not just reached: ten steps make exactly 2.5 s, and the
        // eleventh starts the scene.
        demo_->Update(0.25f);
    }
    SlgUnit* aki_ = nullptr;
    SlgUnit* ben_ = nullptr;
    BattleDemo* demo_ = nullptr;
};

TEST_F(BattleDemoTest, OpeningSceneStartsTwoAndAHalfSecondsAfterBegin) {
    Load(Record(0, "0x0001", "1000,0,0,1", "hello"), 1);
    world_->battleHeld = 1;
    ASSERT_EQ(demo_->Begin(0), 1u);
    EXPECT_EQ(world_->demoRunning, 1u);
    EXPECT_EQ(aki_->modeWord, 512u);  // suspended
    EXPECT_FLOAT_EQ(demo_->bandSpeed, 4.0f);
    RunDelay();
    EXPECT_EQ(demo_->currentEvent, 0);
    EXPECT_EQ(world_->demoPending, 1u);  // written before the scene began in that update
    EXPECT_EQ(sound_.log[0], "open " + std::string(world_->hostRecord.dataRoot) + "snd/start.ogg");
    EXPECT_NE(demo_->face, nullptr);
}

TEST_F(BattleDemoTest, RecordStaysForItsHoldTimeOrItsVoicePlusHalfASecond) {
    // The 20 s event time lies far beyond this run, so only the hold time and the voice decide
    // when the record changes.
    Load(Record(0, "0x0001", "1000,0,0,1", "one", nullptr, "v1.wav") +
             Record(1, "0x0002", "1000,0,0,1", "two"),
         2, 20000);
    ASSERT_EQ(demo_->Begin(0), 1u);
    RunDelay();
    ASSERT_EQ(demo_->recordIndex, 0u);
    const uint32_t voice = demo_->voice;
    ASSERT_NE(voice, 0u);
    // The voice plays on past the 1 s hold time: the record stays, its timer set back to
    // hold - 0.5 whenever it passes the hold time (the tenth update does so).
    for (int i = 0; i < 10; ++i) demo_->Update(0.25f);
    EXPECT_EQ(demo_->recordIndex, 0u);
    // The update that started the record already put 0.25 on the timer. It therefore passes 1.0 at
    // 1.25 on updates 4, 7 and 10, and falls back to 0.5 each time.
    EXPECT_FLOAT_EQ(demo_->timer, 0.5f);
    // From 0.5 the next steps give 0.75, 1.0 and 1.25. Only the third is above the hold time, so
    // the record changes there.
    sound_.End(voice);
    // Half a second more, then the next record.
    demo_->Update(0.25f);
    demo_->Update(0.25f);
    EXPECT_EQ(demo_->recordIndex, 0u);
    demo_->Update(0.25f);
    EXPECT_EQ(demo_->recordIndex, 1u);
}

TEST_F(BattleDemoTest, BattleHeldClearsAtTheEndOfTheOpeningSceneOnly) {
    Load(Record(0, "0x0001", "500,0,0,1", "hi"), 1, 1000);
    world_->battleHeld = 1;
    ASSERT_EQ(demo_->Begin(0), 1u);
    RunDelay();
    // The step limit keeps a scene that never ends from hanging the test; the assertion after the
    // loop then reports it.
    for (int i = 0; i < 8 && demo_->currentEvent != -1; ++i) demo_->Update(0.25f);
    ASSERT_EQ(demo_->currentEvent, -1);
    EXPECT_EQ(world_->battleHeld, 0u);
    EXPECT_EQ(world_->demoRunning, 0u);
    EXPECT_EQ(world_->inputSuspend, 0u);
    EXPECT_EQ(aki_->modeWord, 0u);  // resumed
    EXPECT_FLOAT_EQ(demo_->bandSpeed, -4.0f);
    // An end scene closes the bands again and leaves the battle held.
    ASSERT_EQ(demo_->Begin(6), 1u);
    EXPECT_FLOAT_EQ(demo_->bandSpeed, 4.0f);
    EXPECT_EQ(aki_->lastOrder, 0u);
    RunDelay();
    for (int i = 0; i < 12 && demo_->currentEvent != -1; ++i) demo_->Update(0.25f);
    ASSERT_EQ(demo_->currentEvent, -1);
    EXPECT_EQ(world_->battleHeld, 1u);
    EXPECT_EQ(world_->inputSuspend, 1u);
    EXPECT_EQ(world_->demoRunning, 0u);
    EXPECT_FLOAT_EQ(demo_->bandSpeed, 4.0f);
}

TEST_F(BattleDemoTest, EscapeDuringTheDelayEndsTheSceneAtItsFirstUpdate) {
    // Five seconds of record and nine of event leave the skip request as the only thing that can
    // end the scene this early.
    Load(Record(0, "0x0001", "5000,0,0,1", "long"), 1, 9000);
    ASSERT_EQ(demo_->Begin(0), 1u);
    demo_->Update(0.25f);
    world_->stageActive = 1;
    EXPECT_EQ(world_->OnEscape(), 1u);  // the demo takes Escape while it runs
    EXPECT_EQ(demo_->skipRequested, 1u);
    // With the update before Escape this makes ten steps, 2.5 s, so the request still waits for
    // the delay to pass.
    for (int i = 0; i < 9; ++i) demo_->Update(0.25f);
    EXPECT_EQ(world_->battleHeld, 1u);
    demo_->Update(0.25f);  // Play, and the scene ends in the same update
    // The index is -1 before a scene starts as well as after it ends, so the hold going from 1 to
    // 0 is what proves that the scene ran.
    EXPECT_EQ(demo_->currentEvent, -1);
    EXPECT_EQ(world_->battleHeld, 0u);
}

TEST_F(BattleDemoTest, BandsFollowTheirSpeed) {
    Load(Record(0, "0x0001", "500,0,0,1", "hi"), 1);
    // The picture between the bands is 640 x 0.60240966 = 385.54 high, which leaves 47.23 for each
    // band.
    EXPECT_FLOAT_EQ(demo_->bandTop, (480.0f - 640.0f * 0.60240966f) / 2.0f);
    EXPECT_FLOAT_EQ(demo_->bandBottom, 480.0f - demo_->bandTop);
    // From 0 the first step gives 4.0 x 0.1 = 0.4, and the alpha checked below is 0.4 x 255 = 102.
    demo_->bandLevel = 0.0f;
    ASSERT_EQ(demo_->Begin(0), 1u);
    world_->smoothedFrameTime = 0.1f;
    demo_->Update(0.1f);
    EXPECT_FLOAT_EQ(demo_->bandLevel, 0.4f);
    EXPECT_NE(man_->IsShow(demo_->bands), 0);
    EXPECT_EQ(man_->GetDiffuseColor(demo_->bands) >> 24, 102u);
    demo_->bandSpeed = -4.0f;
    demo_->Update(0.1f);
    // The first step back already reaches 0. This one would give -0.4, so it shows that the level
    // is clamped and the bands stay hidden.
    demo_->Update(0.1f);
    EXPECT_FLOAT_EQ(demo_->bandLevel, 0.0f);
    EXPECT_EQ(man_->IsShow(demo_->bands), 0);
}

TEST_F(BattleDemoTest, SceneWithoutLiveSpeakerShowsNothingAndEndsAtItsEventTime) {
    Load(Record(0, "0x0009", "500,0,0,1", "nobody here"), 1, 2000);
    ASSERT_EQ(demo_->Begin(0), 1u);
    RunDelay();
    ASSERT_EQ(demo_->currentEvent, 0);
    EXPECT_EQ(demo_->face, nullptr);
    // No unit has id 9, so the only record is passed over and the index already stands past the
    // end.
    EXPECT_EQ(demo_->recordIndex, 1u);
    for (int i = 0; i < 7; ++i) demo_->Update(0.25f);  // 1.75 s of 2
    EXPECT_EQ(demo_->currentEvent, 0);
    demo_->Update(0.25f);
    demo_->Update(0.25f);
    EXPECT_EQ(demo_->currentEvent, -1);
    EXPECT_EQ(world_->battleHeld, 0u);
}

TEST_F(BattleDemoTest, UnreadableTablesReleaseTheBattle) {
    const std::string missing = (dir_ / "none.tbl").string();
    const std::string faces = WriteFile("faces.tbl", std::string(kFaces));
    const std::string table = WriteFile("demo.tbl", DemoTable(Record(0, "0x0001", "500,0,0,1", "hi"), 1));
    // Tables in the old binary forms are refused by the reader; they count as unreadable.
    const std::string oldFaces = WriteFile("old_faces.tbl", std::string("IDX2\x01\x00\x00\x00", 8));
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    const std::string oldTable = WriteFile("old_demo.tbl", std::string("IIDX\x00\x00\x00\x00", 8));
    const std::string oldTable3 = WriteFile("old3_demo.tbl", std::string("IDX3", 4));
    const struct {
        const char* name;
        std::string faces, table;
    } cases[] = {
        {"missing files", missing, missing},
        {"old-form face set", oldFaces, table},
        {"old-form demo table", faces, oldTable},
        {"old-form demo table (third form)", faces, oldTable3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Raised again for each case, so that the 0 afterwards can only come from this failed
        // load.
        world_->battleHeld = 1;
        EXPECT_EQ(demo_->LoadTables(c.faces.c_str(), c.table.c_str()), 0u);
        EXPECT_EQ(world_->battleHeld, 0u);
        EXPECT_EQ(demo_->loaded, 0u);
        // Without tables Begin must refuse and leave the battle free, since no scene would ever
        // come to release it.
        EXPECT_EQ(demo_->Begin(0), 0u);
        EXPECT_EQ(world_->battleHeld, 0u);
    }
}

TEST_F(BattleDemoTest, DemoActorBuildsTheHudOnceAndStartsTheOpeningScene) {
    const std::string faces = WriteFile("faces.tbl", std::string(kFaces));
    const std::string table = WriteFile("demo.tbl", DemoTable(Record(0, "0x0001", "500,0,0,1", "hi"), 1));
    std::snprintf(world_->stage.demoPathA, sizeof world_->stage.demoPathA, "%s", faces.c_str());
    std::snprintf(world_->stage.demoPathB, sizeof world_->stage.demoPathB, "%s", table.c_str());
    world_->battleHeld = 1;
    DemoActor* actor = DemoActor::Create(world_.get());
    ASSERT_NE(actor, nullptr);
    // Copied now because the actor is gone after the update, and reading its handle then would
    // touch freed memory.
    const SlgHandle actorHandle = actor->handle;
    world_->Update(0.016f);
    EXPECT_EQ(world_->GetObject(actorHandle), nullptr);  // ran once and finished
    EXPECT_NE(dynamic_cast<ConsoleMessage*>(world_->GetObject(world_->console)), nullptr);
    EXPECT_NE(dynamic_cast<RMenu*>(world_->GetObject(world_->orderMenu)), nullptr);
    EXPECT_NE(dynamic_cast<ShortCutPanel*>(world_->GetObject(world_->shortcutPanel)), nullptr);
    EXPECT_NE(dynamic_cast<MessageWindow*>(world_->GetObject(world_->messageWindow)), nullptr);
    EXPECT_NE(world_->GetObject(world_->fieldGrid), nullptr);
    EXPECT_NE(world_->blankText, nullptr);
    auto* demo = dynamic_cast<BattleDemo*>(world_->GetObject(world_->demoHandle));
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(demo->loaded, 1u);
    // The scene has been asked for, but its start delay is still running after a single 0.016 s
    // update.
    EXPECT_EQ(demo->pending, 1u);
    EXPECT_EQ(world_->demoRunning, 1u);
    world_->ReleaseScreenResources();
}

}  // namespace
}  // namespace kivo::game::test
