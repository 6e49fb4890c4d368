// A GameFrame on the recording adapter, a headless window and the loopback sound output, started
// from tables written into a folder of its own (with the demo data linked in as "dat"), running
// recording test tasks in place of the game's screens.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "game/core/GameFrame.h"
#include "game/core/TaskFactory.h"
#include "platform/d3d9/D3DRecording.h"
#include "platform/dsound/SoundOutput.h"
#include "platform/win32/WindowBackend.h"

namespace kivo::game::testing {

// What a test task of one id does; unset hooks keep the defaults (Init sets state 3).
struct TaskScript {
    // Replaces the default wholly: a hook that wants the task to run must set the entry's
    // request.state itself.
    std::function<uint32_t(TaskEntry&)> init;
    std::function<uint32_t(TaskEntry&, float)> update;
    std::function<uint32_t()> render;
    int close = -1;
};

// The scripts are what a test puts in and the events are what it reads out, in the order in which
// the frame made the calls.
struct TaskLog {
    std::map<uint32_t, TaskScript> scripts;
    std::vector<std::string> events;
    void Note(const std::string& e) { events.push_back(e); }
};

// The static of an inline function is one object for the whole program, so tasks made through bare
// factory functions reach the same log as the test. It outlives each test, hence the reset in
// SetUp.
inline TaskLog& Log() {
    static TaskLog log;
    return log;
}

class TestTask : public TaskBase {
  public:
    TestTask(GameFrame* frame, uint32_t id) : TaskBase(frame), id_(id) {}
    ~TestTask() override { Log().Note("end " + std::to_string(id_)); }
    uint32_t Init(TaskEntry& e) override {
        // Update passes this entry on to its hook, so Init must have run first and the entry must
        // stay at its address.
        entry_ = &e;
        Log().Note("init " + std::to_string(id_) + " param " + std::to_string(e.request.param));
        // Looking up an id without a script creates an empty one, whose unset hooks lead to the
        // defaults.
        const TaskScript& s = Log().scripts[id_];
        if (s.init) return s.init(e);
        e.request.state = kTaskRunning;
        return 0;
    }
    uint32_t Update(float seconds) override {
        // Only a step of exactly zero is marked: "update 22 0" against "update 22". The events
        // thus do not depend on the real frame time.
        Log().Note("update " + std::to_string(id_) + (seconds == 0 ? " 0" : ""));
        const TaskScript& s = Log().scripts[id_];
        return s.update ? s.update(*entry_, seconds) : 0;
    }
    uint32_t Render() override {
        Log().Note("render " + std::to_string(id_));
        const TaskScript& s = Log().scripts[id_];
        return s.render ? s.render() : 0;
    }
    int OnClose() override { return Log().scripts[id_].close; }
    void OnKeyDown(int key, LPARAM) override { Log().Note("key " + std::to_string(key)); }
    void OnLButtonDown(UINT, POINT) override { Log().Note("click " + std::to_string(id_)); }
    void OnMouseMove(UINT, POINT p) override {
        Log().Note("move " + std::to_string(id_) + " " + std::to_string(p.x) + "," +
                   std::to_string(p.y));
    }
    void OnUser(UINT msg, WPARAM, LPARAM) override { Log().Note("user " + std::to_string(msg)); }
    // Only the low word is the command id; the high word of a WM_COMMAND parameter carries other
    // data and is masked off.
    void OnCommand(WPARAM w, LPARAM) override { Log().Note("command " + std::to_string(w & 0xFFFF)); }
    // One tick value gets a nonzero answer, so a test can tell that the task's result came back.
    uint32_t OnIntervalEvent(DWORD ticks) override { return ticks == 99 ? 7 : 0; }

  private:
    uint32_t id_;
    TaskEntry* entry_ = nullptr;
};

// With the id as a template argument, each id has a factory function of its own that takes only
// the frame, as the table's entries require.
template <uint32_t Id>
std::unique_ptr<TaskBase> MakeTestTask(GameFrame* frame) {
    return std::make_unique<TestTask>(frame, Id);
}

// Every id 1-22 except `missing` gets a test task.
template <size_t... I>
TaskTable TestTable(uint32_t missing, std::index_sequence<I...>) {
    // The index pack starts at 0 and the ids at 1, so index 0 fills slot 1 and index 21 fills slot
    // 22.
    TaskTable t;
    ((t.makers[I + 1] = MakeTestTask<I + 1>), ...);
    // Runs after the fill, which would otherwise overwrite the gap. Zero means that no id is left
    // out.
    if (missing) t.makers[missing] = nullptr;
    return t;
}

// SetUp chooses the back ends, the task table and the files but creates no frame; the test calls
// Start itself, so it can change any of them first.
class GameFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        dir_ = std::filesystem::temp_directory_path() /
               ("kivo-frame-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers of an earlier run must go first, as creating the "dat" link would throw if it
        // already existed.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // remove_all deletes the link and does not follow it, so the demo data survives TearDown.
        std::filesystem::create_directory_symlink(std::string(VR_BIN_DIR) + "/dat", dir_ / "dat");
        kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless);
        kivo::SelectSoundOutput(kivo::SoundOutputKind::Loopback);
        kivo::d3d::UseRecordingAdapter(Adapter());
        previousTable_ = SetTaskTable(TestTable(0, std::make_index_sequence<kMaxTaskId>()));
        Log() = TaskLog{};
        GameFrame::ResetScreenShotNumbering();
        WriteFile("base.tbl", BaseTable(""));
        WriteFile("sys_snd.tbl",
                  "[Zu_SYSSOUND]\nPATH = \"dat\\zudat002.pak+\"\n#0 = se_pcm.wav\n#1 = se_ima.wav\n");
        WriteFile("config.ini", "[CONFIG]\nSOUND_RATE = 22050\n");
    }
    void TearDown() override {
        // The frame goes first, while the test table, the adapter and the folder are still in
        // place. It is null when the test never started one.
        if (frame_) GameFrame::ReleaseInstance();
        frame_ = nullptr;
        SetTaskTable(previousTable_);
        kivo::d3d::UseOpenGLAdapter();
        std::filesystem::remove_all(dir_);
    }

    // The typical adapter, whose driver also lists its default rate (0) for the game's sizes.
    static kivo::d3d::VirtualAdapterConfig Adapter() {
        kivo::d3d::VirtualAdapterConfig config = kivo::d3d::TypicalAdapterConfig();
        // The rate 0 modes are added to every display format of the first adapter, on top of the
        // modes it already has.
        for (auto& display : config.adapters[0].displayFormats)
            for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {640u, 768u}})
                display.modes.push_back({w, h, 0, display.format});
        return config;
    }
    // The extra text is placed before the [TEX32] heading, so its lines belong to the [BASE]
    // section.
    static std::string BaseTable(const std::string& extraBase) {
        return "[BASE]\nSYSDATA = \"save\\system.dat\"\nSYS_SND = sys_snd.tbl\n" + extraBase +
               "\n[TEX32]\nFONT = \"dat\\zudat000.pak+font.tbl\"\n"
               "CURSOR = \"dat\\zudat000.pak+cursor.tan\"\n"
               "[TEX16]\nFONT = \"dat\\zudat000.pak+font.tbl\"\n"
               "CURSOR = \"dat\\zudat000.pak+cursor.tan\"\n"
               "[FONT]\n#0 = FONT_SYS\n[FONT_SYS]\nTYPE = IPAGothic\nHEIGHT = 16\nSMOOTH = 0\n";
    }
    void WriteFile(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // Starts the frame: the entry task (or the title) runs afterwards.
    uint32_t Start() {
        CIdxRead config, base;
        // A table that does not open returns a code of its own before a frame exists, so a failing
        // start shows which file was at fault.
        if (!config.Open((dir_ / "config.ini").c_str())) return 0xDEAD0001;
        if (!base.Open((dir_ / "base.tbl").c_str())) return 0xDEAD0002;
        frame_ = GameFrame::CreateInstance();
        frame_->SetDataFolder(dir_.string() + "/");
        state_ = tagD3DAppCreateState();
        state_.WndClass.lpszClassName = "GameFrameTest";
        state_.lpszTitle = "game-frame";
        state_.bFullScreen = FALSE;
        // Init receives the address of a member, not of a local, so the state remains valid after
        // Start returns.
        return frame_->Init(&state_, config, base);
    }
    std::vector<uint32_t> StackIds() const {
        std::vector<uint32_t> ids;
        for (const TaskEntry& e : frame_->GetCore().tasks) ids.push_back(e.request.taskId);
        return ids;
    }

    std::filesystem::path dir_;
    GameFrame* frame_ = nullptr;
    tagD3DAppCreateState state_;
    TaskTable previousTable_;
};

}  // namespace kivo::game::testing
