// Starting outside programs: an argument vector handed to posix_spawn, never a shell, so the
// text of an argument reaches the child unchanged whatever it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/Windows.h"

// A started child process. Destroying the object of a child that has not been waited for leaves
// the child running and reaps it in the background, so no zombie stays behind.
class TSpawnedProcess {
  public:
    TSpawnedProcess() = default;
    ~TSpawnedProcess();
    TSpawnedProcess(TSpawnedProcess&& other) noexcept;
    TSpawnedProcess& operator=(TSpawnedProcess&& other) noexcept;
    TSpawnedProcess(const TSpawnedProcess&) = delete;
    TSpawnedProcess& operator=(const TSpawnedProcess&) = delete;

    // Starts program with arguments (argv[1..]; argv[0] is the program as given). A program
    // without "/" is looked up in PATH. workingFolder, when not empty, is the child's current
    // folder. The child gets the parent's environment and standard handles;
    // no other descriptor stays open in it. Returns false and
    // sets the last error (an errno value) when the program cannot be started: missing, not
    // executable, or the folder cannot be entered.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& workingFolder = std::string());

    bool Running() const { return pid_ > 0 && !ended_; }
    int Pid() const { return pid_; }

    // Waits up to milliseconds (INFINITE: without limit) for the child to end. WAIT_OBJECT_0
    // when it has ended (also when it had ended before), WAIT_TIMEOUT when it still runs,
    // WAIT_FAILED when nothing was started.
    DWORD Wait(DWORD milliseconds);
    // The exit status of an ended child; a child ended by a signal gives 128 + the signal.
    // STILL_ACTIVE while it runs.
    DWORD ExitCode() const { return ended_ ? exitCode_ : STILL_ACTIVE; }
    // Sends SIGTERM to a running child.
    bool Terminate();

  private:
    bool Reap(bool block);
    void Release();

    int pid_ = -1;
    int pidFd_ = -1;  // a descriptor to poll for the child's end, where the kernel has one
    bool ended_ = false;
    DWORD exitCode_ = 0;
};

// Starts program and waits for it; returns its exit code, or -1 (last error set) when it cannot
// be started.
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& workingFolder = std::string());
