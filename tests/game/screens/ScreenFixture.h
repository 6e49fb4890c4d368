// The game frame on a real window under Xvfb (SDL and OpenGL), with the demo data set and the
// screens of game/screens in the task table; ids without a screen here keep the recording test
// tasks. Tests step the frame by hand: posted messages are dispatched, then one update runs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "engine/base/MMTimer.h"
#include "engine/graphics2d/buttonset/CRat.h"
#include "engine/graphics2d/buttonset/IRat.h"
#include "game/core/TaskFactory.h"
#include "game/screens/DialogTask.h"
#include "game/screens/ScreenCommon.h"
#include "game/screens/ScreenTasks.h"
#include "platform/win32/GameTime.h"
#include "tests/game/core/GameFrameFixture.h"

namespace kivo::game::testing {

// Task ids the screen tests push and expect.
constexpr uint32_t kGallery = 2, kEnding = 6, kMovie = 14, kSimulator = 20, kTitle = 22;

// The timer service on the manual clock for one test: it dispatches only when the test moves the
// clock, so a screen's timer is seen through what the real service does with its event. The
// frame's clock must be the millisecond one ("USE_MULTIMEDIA_TIMER = yes" in config.ini).
class ManualTimerClock {
  public:
    ManualTimerClock() { kivo::InstallManualClock(1000); }
    ~ManualTimerClock() { kivo::RemoveManualClock(); }
    ManualTimerClock(const ManualTimerClock&) = delete;
    ManualTimerClock& operator=(const ManualTimerClock&) = delete;
    // Moves the clock on and waits until the service has dispatched at the new time. Needs a
    // live CMMTimer; Advance(0) puts the service's time on the manual clock before a timer is set.
    static void Advance(uint32_t ms) {
        FundaraImpl::WaitForTimerRunning();
        const uint64_t done = FundaraImpl::TimerDispatchCount();
        kivo::AdvanceManualClock(ms);
        FundaraImpl::WaitForTimerDispatches(done + 1);
    }
};

class ScreenTest : public GameFrameTest {
  protected:
    void SetUp() override {
        GameFrameTest::SetUp();
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
        // SDL would take SIGTERM and SIGINT for a quit request that only the game's own message
        // loop acts on: a test that steps the frame by hand would run on past a time limit's
        // signal. Without SDL's handlers the signal ends the test program.
        ::setenv("SDL_NO_SIGNAL_HANDLERS", "1", 0);
        ASSERT_TRUE(kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl));
        kivo::d3d::UseOpenGLAdapter();
        WriteFile("config.ini", "[SCREEN_ADV]\nREFRESH_RATE = 60\n");
        RegisterScreenTasks();
        std::ifstream in(std::string(VR_BIN_DIR) + "/dat/zu_base.tbl", std::ios::binary);
        demoBase_.assign(std::istreambuf_iterator<char>(in), {});
        ASSERT_FALSE(demoBase_.empty());
        UseBase("");
    }

    // The demo base table with lines added to its BASE section and each `KEY = ` line named in
    // replace given the value that follows it ("KEY = value", every section).
    void UseBase(const std::string& baseLines, std::initializer_list<std::string> replace = {}) {
        std::istringstream in(demoBase_);
        std::string text, line;
        while (std::getline(in, line)) {
            for (const std::string& r : replace)
                if (line.compare(0, r.find('=') + 1, r, 0, r.find('=') + 1) == 0) line = r;
            text += line + "\n";
            if (line == "[BASE]") text += baseLines;
        }
        WriteFile("base.tbl", text);
    }
    // Whether button id of the set takes input (its disabled bit is clear).
    static bool ButtonEnabled(void* set, long id) {
        auto* rat = static_cast<CRat*>(static_cast<CGTexObj*>(set));
        CGButtonList* list = rat->ListWithId(id);
        if (!list) return false;
        const CGButtonList::Entry* e = list->Find(static_cast<int32_t>(id));
        return e && !(e->second->Flags() & button::kDisabled);
    }

    // Dispatches what was posted to the window, runs one update of `seconds` and dispatches
    // what that update posted.
    void Step(float seconds = 0.05f) {
        Pump();
        ASSERT_EQ(frame_->OnUpdateFrame(seconds), 0);
        Pump();
    }
    void Steps(int n, float seconds = 0.05f) {
        for (int i = 0; i < n; ++i) Step(seconds);
    }
    static void Pump() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }
    void Post(UINT msg, WPARAM w, LPARAM l) { PostMessageA(*frame_, msg, w, l); }
    void PressButton(long id, void* set) {
        Post(kButtonPressed, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(set));
    }

    TaskEntry& Top() { return frame_->GetCore().tasks.back(); }
    TaskEntry& Entry(size_t i) { return frame_->GetCore().tasks.at(i); }
    template <class T>
    T* TopAs() {
        return dynamic_cast<T*>(Top().task.get());
    }
    // Pushes task id over whatever runs (as a screen would ask for it) and lets it start.
    void Push(uint32_t id, uint32_t param, uint32_t mode = kPushTask2) {
        frame_->RequestTask(TaskRequest{id, mode, kTaskInit, param});
        Step(0);
    }
    // Steps until the set rests at its wait position (it is shown and its timeline stopped
    // there), at most `limit` steps.
    bool UntilWaiting(IRat* rat, int limit = 60) {
        for (int i = 0; i < limit; ++i) {
            if (rat->IsShow() && rat->GetPos() == rat->GetWaitPos()) return true;
            Step();
        }
        return false;
    }

    // The dialog on top: waits for its buttons, presses `button` on its set and steps until it
    // has been popped. False when the dialog never got there.
    bool AnswerDialog(long button) {
        auto* dialog = TopAs<DialogTask>();
        if (!dialog) return false;
        IRat* rat = dialog->Screen().Manager()->GetRatInterface(dialog->Screen().Picture());
        if (!rat) return false;
        const size_t depth = frame_->GetCore().tasks.size();
        const bool waited = UntilWaiting(rat);
        PressButton(button, dialog->Screen().Picture());
        rat->Release();
        for (int i = 0; i < 80 && frame_->GetCore().tasks.size() == depth &&
                        Top().request.taskId == 5;
             ++i)
            Step();
        return waited && !(frame_->GetCore().tasks.size() == depth && Top().request.taskId == 5);
    }

    // Runs a shell command line of fixed text (no outside input) and returns its output.
    static std::string RunTool(const std::string& command) {
        std::string out;
        FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
        if (!p) return out;
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
        return out;
    }

    std::string demoBase_;
};

}  // namespace kivo::game::testing
