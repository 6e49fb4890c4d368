/*
 * Starts child processes and collects their exit status. Start records the process id and, where
 * available, a descriptor for it; Wait then relies on Reap, which turns the waitpid result into
 * the ended state and exit code. Release lets go of the current child on destruction, on move
 * assignment and before a new Start. Once a child is reaped, its id may be reused by the system,
 * so waiting and signalling both check the ended state first. The object has no lock, so calls on
 * it from several threads must be serialised.
 */
#include "platform/win32/Process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace {

int OpenPidFd(int pid) {
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    // With -1, Wait falls back to checking in short slices.
    return fd >= 0 ? static_cast<int>(fd) : -1;
#else
    (void)pid;
    return -1;
#endif
}

// exit(3) gives 3, and a child ended by SIGTERM (15) gives 143.
DWORD DecodeStatus(int status) {
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<DWORD>(WTERMSIG(status));
    return 0;
}

}  // namespace

TSpawnedProcess::~TSpawnedProcess() { Release(); }

// The member initialisers have already set pid_ and pidFd_ to -1, so the Release inside the
// assignment finds nothing to let go.
TSpawnedProcess::TSpawnedProcess(TSpawnedProcess&& other) noexcept { *this = std::move(other); }

TSpawnedProcess& TSpawnedProcess::operator=(TSpawnedProcess&& other) noexcept {
    if (this != &other) {
        Release();
        pid_ = other.pid_;
        pidFd_ = other.pidFd_;
        ended_ = other.ended_;
        exitCode_ = other.exitCode_;
        // Clearing the source keeps its destructor from closing the descriptor or reaping the
        // child that now belongs here.
        other.pid_ = -1;
        other.pidFd_ = -1;
        other.ended_ = false;
    }
    return *this;
}

void TSpawnedProcess::Release() {
    if (pidFd_ >= 0) ::close(pidFd_);
    pidFd_ = -1;
    if (pid_ > 0 && !ended_) {
        // The thread takes a copy of the id because it can outlive this object; it blocks until
        // the child ends.
        const int pid = pid_;
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    pid_ = -1;
    ended_ = false;
}

bool TSpawnedProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& workingFolder) {
    Release();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    // The entries point into the caller's strings, which must stay unchanged until the spawn call
    // returns.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the standard handles pass to the child: it must not hold our files (or the registry
    // store's lock) open while it runs.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The folder change happens in the child before the program is executed, so a relative program
    // path containing "/" is resolved from workingFolder.
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with default signal handling and an empty mask, whatever this process
    // blocks or ignores.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without these flags, the signal set and mask stored above would be ignored.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const bool search = program.find('/') == std::string::npos;
    const int rc = search
                       ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
                       : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawn returns its error number directly, so errno is not consulted.
        SetLastError(static_cast<DWORD>(rc));
        return false;
    }
    pid_ = pid;
    pidFd_ = OpenPidFd(pid);
    ended_ = false;
    exitCode_ = 0;
    return true;
}

// Needs a started child that has not been reaped: with pid_ at -1, waitpid would collect any child
// of this process. Returns false only when not blocking and the child still runs.
bool TSpawnedProcess::Reap(bool block) {
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
        if (r == pid_) {
            ended_ = true;
            exitCode_ = DecodeStatus(status);
            return true;
        }
        if (r == 0) return false;
        if (errno != EINTR) {
            // Reaped elsewhere (a SIGCHLD handler set to ignore children): report it as ended.
            ended_ = true;
            exitCode_ = 0;
            return true;
        }
    }
}

DWORD TSpawnedProcess::Wait(DWORD milliseconds) {
    if (pid_ <= 0) return WAIT_FAILED;
    if (ended_) return WAIT_OBJECT_0;
    if (milliseconds == INFINITE) {
        Reap(true);
        return WAIT_OBJECT_0;
    }
    if (pidFd_ >= 0) {
        pollfd p{pidFd_, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, static_cast<int>(milliseconds));
        } while (r < 0 && errno == EINTR);
        // Reap decides the result, not poll, and also collects the exit status.
        return Reap(false) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    // Without a process descriptor: look again in short slices.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Looking before checking the deadline means that Wait(0) still checks once.
        if (Reap(false)) return WAIT_OBJECT_0;
        if (std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Only sends the signal; the child still has to be waited for, and may handle SIGTERM and run on.
bool TSpawnedProcess::Terminate() {
    if (pid_ <= 0 || ended_) return false;
    return ::kill(pid_, SIGTERM) == 0;
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& workingFolder) {
    TSpawnedProcess process;
    if (!process.Start(program, arguments, workingFolder)) return -1;
    process.Wait(INFINITE);
    // Decoded statuses are never negative, so -1 can only mean that the start failed.
    return static_cast<int>(process.ExitCode());
}
