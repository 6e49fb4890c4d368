// Screens of the game are tasks kept on a stack in GameCore. A task changes the screen by posting
// a TaskRequest to the frame; the frame performs it at a defined point of its update (see
// GameFrame::OnUpdateFrame).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/WinUser.h"

namespace kivo::game {

class GameFrame;

// TaskEntry::request.state: what the driver does with the entry.
enum TaskState : uint32_t {
    kTaskIdle = 0,
    kTaskInit = 1,      // after this frame's Update, Init(entry) runs again
    kTaskIdle2 = 2,
    kTaskRunning = 3,
    kTaskCovered = 4,   // not drawn, and neither is anything below it
    kTaskFinished = 5,  // popped by the driver (pushed tasks only)
    kTaskFatal = 6,     // ends the run with 0x51FF0000
};

// Modes of a request: replace the stack, or push on top of the current task.
constexpr uint32_t kReplaceStack = 1, kPushTask = 2, kPushTask2 = 3;

struct TaskRequest {
    uint32_t taskId = 0;  // 1-22; 0 = none
    uint32_t mode = 0;
    uint32_t state = 0;
    uint32_t param = 0;
};

struct ClearParams {
    DWORD flags = 0;
    DWORD colour = 0;
    float z = 1.0f;
    DWORD stencil = 0;
};

class TaskBase;

struct TaskEntry {
    TaskRequest request;  // request.state is the live state of the task
    std::unique_ptr<TaskBase> task;
    ClearParams clear;    // restored when the task above this one is popped
    uint32_t screenMode = 0;  // 0 adventure, 1 battle
};

class TaskBase {
  public:
    explicit TaskBase(GameFrame* frame) : frame_(frame) {}
    virtual ~TaskBase() = default;
    TaskBase(const TaskBase&) = delete;
    TaskBase& operator=(const TaskBase&) = delete;

    // Receives the task's own entry, which stays valid while the task lives.
    virtual uint32_t Init(TaskEntry&) { return 0; }
    virtual uint32_t ValidateDevice(IDirect3DDevice9*) { return 0; }
    virtual uint32_t Update(float) { return 0; }
    virtual uint32_t Render() { return 0; }
    virtual uint32_t InvalidateDevice() { return 0; }
    virtual uint32_t OnIntervalEvent(DWORD) { return 0; }
    virtual void OnApp(UINT, WPARAM, LPARAM) {}
    virtual void OnChar(char, LPARAM) {}
    virtual int OnClose() { return -1; }  // -1 lets the window close, 0 keeps it
    virtual void OnCommand(WPARAM, LPARAM) {}
    virtual void OnDestroy() {}
    virtual void OnEndSession(BOOL) {}
    virtual void OnKeyDown(int, LPARAM) {}
    virtual void OnKeyUp(int, LPARAM) {}
    virtual void OnLButtonDblClk(UINT, POINT) {}
    virtual void OnLButtonDown(UINT, POINT) {}
    virtual void OnLButtonUp(UINT, POINT) {}
    virtual void OnMButtonUp(UINT, POINT) {}
    virtual void OnMButtonDblClk(UINT, POINT) {}
    virtual void OnMButtonDown(UINT, POINT) {}
    virtual void OnMouseWheel(UINT, short, POINT) {}
    virtual void OnMouseMove(UINT, POINT) {}
    virtual void OnRButtonDblClk(UINT, POINT) {}
    virtual void OnRButtonDown(UINT, POINT) {}
    virtual void OnRButtonUp(UINT, POINT) {}
    virtual void OnUser(UINT, WPARAM, LPARAM) {}

  protected:
    GameFrame* frame_;
};

}  // namespace kivo::game
