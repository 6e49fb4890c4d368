// The task stack's driver: task switches and the per-frame update, scene and interval passes.
#include <malloc.h>

#include <cmath>

#include "engine/base/Log.h"
#include "game/core/GameCodes.h"
#include "game/core/GameFrame.h"
#include "game/core/TaskFactory.h"

namespace kivo::game {

// Keeps a copy in the single request slot, so a second request before the next update replaces the
// first. Nothing starts here: OnUpdateFrame takes the request up, and until then the caller can
// still change it through the returned pointer.
TaskRequest* GameFrame::RequestTask(const TaskRequest& request) {
    core_->request = request;
    return &core_->request;
}

// m indexes screenModes unchecked, so it must be a real mode index, not the 2 that StartTask
// resolves first. The stored mode takes the back buffer's current format before the device is
// switched to it.
uint32_t GameFrame::ChangeToScreenMode(uint32_t m) {
    core_->currentScreenMode = m;
    D3DDISPLAYMODE& mode = core_->screenModes[m];
    mode.Format = GetPresentParameters().BackBufferFormat;
    return static_cast<uint32_t>(ChangeScreenMode(mode));
}

uint32_t GameFrame::StartTask(const TaskRequest& request) {
    // Cleared first and set again only after a successful Init, so after any failure OnUpdateFrame
    // leaves the stack alone.
    flags_ &= ~frameflag::kTaskRuns;
    // The time a switch takes must not reach the next update's seconds.
    struct Clock {
        // The destructor restarts the clock on every way out, early returns and an exception from
        // Init included.
        GameFrame* f;
        bool stopped;
        ~Clock() { f->StartClock(stopped); }
    } clock{this, StopClock()};

    WriteStateIfChanged();

    ClearParams saved;
    GetDeviceClearParam(&saved.flags, &saved.colour, &saved.z, &saved.stencil);
    const ClearParams fresh{D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0};
    SetDeviceClearParam(fresh.flags, fresh.colour, fresh.z, fresh.stencil);
    FlushDebugStr();

    auto& tasks = core_->tasks;
    if (request.mode == kReplaceStack) {
        while (!tasks.empty()) tasks.pop_front();  // bottom up
        malloc_trim(0);
    } else if ((request.mode == kPushTask || request.mode == kPushTask2) && !tasks.empty()) {
        // The covered task's clear settings wait in its own entry; OnUpdateFrame puts them back
        // when the task above finishes.
        tasks.back().clear = saved;
    }

    uint32_t m = ScreenModeOf(request.taskId);
    // 2 means that the task takes whatever mode is current. It is resolved here so that the entry
    // records a real mode, which OnUpdateFrame can compare with after a pop.
    if (m == 2) {
        m = core_->currentScreenMode;
    } else if (m != core_->currentScreenMode) {
        if (const uint32_t r = ChangeToScreenMode(m)) return r;
    }

    std::unique_ptr<TaskBase> task = CreateTask(request.taskId, this);
    if (!task) {
        // An id of the table whose screen is not built yet has its own message.
        const bool known = request.taskId >= 1 && request.taskId <= kMaxTaskId;
        return known ? code::kTaskNotBuilt : code::kNoMemory;
    }
    // The entry goes onto the stack before Init because Init works on the stored entry, not on a
    // temporary one.
    tasks.push_back(TaskEntry{request, std::move(task), fresh, m});
    TaskEntry& entry = tasks.back();
    uint32_t r;
    try {
        r = entry.task->Init(entry);
    } catch (...) {
        tasks.pop_back();  // a task whose Init failed never stays on the stack
        throw;
    }
    if (r == 0) {
        flags_ |= frameflag::kTaskRuns;
        return 0;
    }
    tasks.pop_back();
    return r;
}

int32_t GameFrame::OnUpdateFrame(float elapsed) {
    auto& tasks = core_->tasks;
    // Tasks get whole milliseconds and the rest waits for the next frame; rounded away, a
    // frame shorter than half a millisecond would stop every animation. A hundredth of a
    // millisecond of slack keeps a float's 0.02 (19.9999995 ms) at 20.
    unspentSeconds_ += elapsed;
    // Two frames of 16.7 ms: the first gives 16 ms and keeps 0.7; the second has 17.4, gives 17
    // and keeps 0.4.
    const double given = std::floor(unspentSeconds_ * 1000.0 + 0.01) / 1000.0;
    // The slack can leave a tiny negative rest, which the next frame's time makes up for.
    unspentSeconds_ -= given;
    float seconds = static_cast<float>(given);
    // Runs again after each task switch, until a pass ends with no request waiting.
    for (;;) {
        if (core_->request.taskId != 0) {
            const TaskRequest request = core_->request;
            // The slot is emptied before StartTask, so a request made by the new task's Init
            // survives and is taken up by the next pass.
            core_->request = TaskRequest{};
            if (const uint32_t r = StartTask(request)) return static_cast<int32_t>(r);
            seconds = 0;  // the new task gets one update of no time at once
            continue;
        }
        if ((flags_ & frameflag::kTaskRuns) && !tasks.empty()) {
            CGMan::OnUpdateFrame(seconds);
            bool popped = false;
            // When a pushed task finishes, the one below is updated in this same frame, and may
            // finish in turn.
            for (;;) {
                TaskEntry& e = tasks.back();
                if (const uint32_t r = e.task->Update(seconds)) return static_cast<int32_t>(r);
                // Read after Update, which is where a task can change its own state.
                const uint32_t state = e.request.state;
                if (state == kTaskInit) return static_cast<int32_t>(e.task->Init(e));
                if (state == kTaskFatal) return static_cast<int32_t>(code::kUnexpected);
                if (state != kTaskFinished) break;
                // Only a pushed task may finish, since it has a caller to return to; any other
                // ends the update with an error.
                if (e.request.mode != kPushTask && e.request.mode != kPushTask2)
                    return static_cast<int32_t>(code::kBadState);
                // Saved before the pop destroys the entry; it becomes the param of the task below,
                // which is how a finished task hands back its result.
                const uint32_t param = e.request.param;
                tasks.pop_back();
                if (tasks.empty()) {
                    flags_ &= ~frameflag::kTaskRuns;
                    break;
                }
                TaskEntry& below = tasks.back();
                below.request.param = param;
                // Only a covered task is set running; any other state stays for the next turn of
                // this loop to act on.
                if (below.request.state == kTaskCovered) below.request.state = kTaskRunning;
                SetDeviceClearParam(below.clear.flags, below.clear.colour, below.clear.z,
                                    below.clear.stencil);
                popped = true;
            }
            // The screen mode is compared once, after all pops, so two tasks finishing in one
            // frame cause at most one switch, straight to the mode of the task that remains.
            if (popped && !tasks.empty() && tasks.back().screenMode != core_->currentScreenMode)
                if (const uint32_t r = ChangeToScreenMode(tasks.back().screenMode))
                    return static_cast<int32_t>(r);
        }
        // Update may have requested a task. It starts within this frame, and the time already
        // given out is set to zero so that it isn't counted twice.
        if (core_->request.taskId != 0) {
            seconds = 0;
            continue;
        }
        break;
    }
    // Rounded, not truncated: a float product just under 16 must still count as 16 ms.
    const auto ms = static_cast<uint32_t>(std::lround(seconds * 1000.0f));
    core_->systemMessage.Update(ms);
    return core_->gman.UpdateObjects(ms);
}

// Draws bottom to top. The topmost covered task also covers everything below it: with running,
// covered, running, only the third is drawn. The first error stops the remaining tasks, but gman
// still renders and the error is returned afterwards.
int32_t GameFrame::OnScene() {
    auto& tasks = core_->tasks;
    for (size_t i = tasks.size(); i-- > 0;) {
        if (tasks[i].request.state != kTaskCovered) continue;
        for (size_t j = 0; j < i; ++j) tasks[j].request.state = kTaskCovered;
        break;
    }
    uint32_t r = 0;
    for (size_t i = 0; i < tasks.size() && r == 0; ++i)
        if (tasks[i].request.state != kTaskCovered) r = tasks[i].task->Render();
    core_->gman.Render();
    return static_cast<int32_t>(r);
}

int32_t GameFrame::OnIntervalEvent(DWORD ticks) {
    TaskBase* t = RunningTask();
    return t ? static_cast<int32_t>(t->OnIntervalEvent(ticks)) : 0;
}

}  // namespace kivo::game
