/*
 * Starts the desktop's opener for a target, or hands the target to a hook. Program name and hook
 * sit in one state object behind a mutex, and readers copy them out under the lock.
 */
#include "encoder/notice/ShellOpen.h"

#include <mutex>

namespace {

struct OpenerState {
    std::mutex lock;
    std::string program = "xdg-open";
    std::function<void(const std::string&)> hook;
};

OpenerState& State() {
    static OpenerState state;
    return state;
}

}  // namespace

void SetShellOpenProgram(const std::string& program) {
    std::lock_guard guard(State().lock);
    State().program = program;
}

std::string ShellOpenProgram() {
    std::lock_guard guard(State().lock);
    return State().program;
}

void SetShellOpenHook(std::function<void(const std::string& target)> hook) {
    std::lock_guard guard(State().lock);
    State().hook = std::move(hook);
}

TSpawnedProcess StartShellOpen(const std::string& target) {
    TSpawnedProcess process;
    process.Start(ShellOpenProgram(), {target});
    return process;
}

bool ShellOpen(const std::string& target) {
    std::function<void(const std::string&)> hook;
    {
        // Copied so that the hook runs unlocked: it may call the setters here, which take the same
        // non-recursive mutex.
        std::lock_guard guard(State().lock);
        hook = State().hook;
    }
    if (hook) {
        hook(target);
        return true;
    }
    // The opener runs on by itself; the dropped process object reaps it when it ends.
    return StartShellOpen(target).Pid() > 0;
}
