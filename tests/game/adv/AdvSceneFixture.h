// The adventure scene on a running game frame (recording device, headless window, loopback
// sound): adventure tables written into the test's folder, scenario scripts assembled from
// source by the script assembler, the adventure task as tasks 1 and 15 and recording test tasks
// for every other screen. Tests step the frame by hand.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/adv/AdvScene.h"
#include "game/adv/AdvTask.h"
#include "game/core/TaskFactory.h"
#include "game/script/SaveSlots.h"
#include "tests/game/core/GameFrameFixture.h"

namespace kivo::game::testing {

// The id of the story script the scene tests write.
constexpr uint32_t kStory = 0x100;

// The story script: body, then a click wait (so the scene stops there), then the return.
inline std::string StoryScript(const std::string& body) {
    return "script 0x100 key 0x1234 entry 1\n" + body + "    CMD clickwait\n    RET\n";
}

class AdvSceneTest : public GameFrameTest {
  protected:
    void SetUp() override {
        GameFrameTest::SetUp();
        TaskTable table = GetTaskTable();
        table.makers[1] = MakeAdvTask;
        table.makers[15] = MakeAdvTask;
        SetTaskTable(table);
        SaveSlotMap::Instance().Clear();
        WriteFile("adv.tbl",
                  "[ADV]\nPATH = \"dat\\zudat001.pak+\"\n"
                  "[PROMPT_WINDOW]\nBASE = menu.rat\nTEXT = \"40,360,24\"\nWAIT = pic_t8ab.tpc\n"
                  "AUTO = pic_t4ab.tpc\n"
                  "[TELOP_WINDOW]\nBASE = menu.rat\nTEXT = \"40,60,24\"\nWAIT = pic_t1ab.tpc\n"
                  "AUTO = pic_t4ab.tpc\n"
                  "[SELECT_WINDOW]\n#2 = SELECT2\n[SELECT2]\nBASE = menu.rat\nTEXT = \"200,200,40\"\n"
                  "[FONT]\n#0 = ADV_F0\n[ADV_F0]\nTYPE = IPAGothic\nHEIGHT = 20\n");
        WriteFile("adv_str.tbl",
                  "[CHAPTER]\n#65536 = \"chapter one\"\n#65538 = \"chapter one, route 2\"\n"
                  "[MOVIE]\n#3 = \"opening\"\n[SLG]\n#1 = \"stage one\"\n[SPEAKER]\n#1 = \"Aki\"\n");
        WriteFile("adv_snd.tbl", "[SE]\n");
        WriteFile("bg.tbl", "[BG]\n");
        WriteFile("face.tbl", "[FACE]\n");
        std::filesystem::create_directories(dir_ / "scen");
    }
    void TearDown() override {
        SaveSlotMap::Instance().Clear();
        GameFrameTest::TearDown();
    }

    static std::string AdvBase(const std::string& extra = "") {
        const std::string tex = "ADV = adv.tbl\nBG = bg.tbl\nFACE = face.tbl\n";
        std::string base = BaseTable(
            "ADV_STR = adv_str.tbl\nADV_SND = adv_snd.tbl\nSCENARIO = scen\n"
            "SCE_ID = scenario.tbl\nQSAVE = \"save\\quick.dat\"\n" + extra);
        for (const char* section : {"[TEX32]\n", "[TEX16]\n"}) {
            const size_t at = base.find(section);
            base.insert(at + std::string(section).size(), tex);
        }
        return base;
    }

    // Assembles source (the assembler's text) into the scenario folder; false when it fails.
    bool UseScript(const std::string& source) {
        WriteFile("scen/story.txt", source);
        const std::string command = std::string("python3 '") + VR_SOURCE_DIR + "/scripts/isbasm' -o '" +
                                    (dir_ / "scen").string() + "' '" + (dir_ / "scen/story.txt").string() +
                                    "' > /dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }

    // Starts the frame and the scene: a new play from script (task 15) or a resumed one (0).
    // The scene's first update (0 ms) runs in the same frame; its result is returned.
    int32_t StartScene(uint32_t script, const std::string& extraBase = "") {
        WriteFile("base.tbl", AdvBase(extraBase));
        if (Start() != 0) return -1;
        return EnterScene(script);
    }
    int32_t EnterScene(uint32_t script) {
        frame_->RequestTask(TaskRequest{script != 0 ? 15u : 1u, kReplaceStack, kTaskInit, script});
        return frame_->OnUpdateFrame(0);
    }

    // One frame of seconds; the frame's result.
    int32_t Step(float seconds = 0.05f) {
        Pump();
        const int32_t r = frame_->OnUpdateFrame(seconds);
        Pump();
        return r;
    }
    static void Pump() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }

    AdvScene* SceneOrNull() {
        for (TaskEntry& e : frame_->GetCore().tasks)
            if (auto* task = dynamic_cast<AdvTask*>(e.task.get())) return &task->Scene();
        return nullptr;
    }
    AdvScene& Scene() { return *SceneOrNull(); }
    uint32_t TopId() { return frame_->GetCore().tasks.back().request.taskId; }
    TaskEntry& SceneEntry() {
        for (TaskEntry& e : frame_->GetCore().tasks)
            if (dynamic_cast<AdvTask*>(e.task.get())) return e;
        return frame_->GetCore().tasks.front();
    }
    // The recording test task on top finishes; the scene resumes under it.
    void FinishTop(uint32_t param = 0) {
        TaskEntry& top = frame_->GetCore().tasks.back();
        top.request.param = param;
        top.request.state = kTaskFinished;
    }
    void Key(int key) { frame_->OnKeyDown(key, 0); }
};

}  // namespace kivo::game::testing
