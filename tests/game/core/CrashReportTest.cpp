// The crash report in forked children: each fault is named, reported on stderr within the
// report's size, and the child ends by the fault's signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "game/core/CrashReport.h"

namespace kivo::game {
namespace {

// Provokes real faults in forked children, so that the test process itself survives them. RunChild
// sends the child's stderr through a pipe and hands back the text with the signal that ended the
// child; ReportOf then cuts the report out of that text for the checks. The last test forks
// nothing and asks the naming and formatting functions directly. The volatile globals keep the
// compiler from working out a fault in advance or dropping it.
volatile int* volatile g_null = nullptr;
volatile int g_zero = 0;
volatile int g_sink = 0;

// The faults are the point: the undefined-behaviour checker must not stop them first.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void WriteThroughNull() { *g_null = 1; }
[[gnu::noinline, gnu::no_sanitize("undefined")]] int DivideByZero() { return 7 / g_zero; }
// Called with 1, the depth only grows, so the end of the recursion is not reached before the stack
// runs out. The volatile buffer makes each frame large, and adding pad[0] after the inner call
// keeps it from becoming a tail call, which would use no stack.
[[gnu::noinline]] int Recurse(int depth) {
    volatile char pad[512];
    pad[0] = char(depth);
    return depth > 0 ? Recurse(depth + 1) + pad[0] : 0;
}

struct Child {
    // Stays 0 when the child ended by an exit, whatever its exit code.
    int signal = 0;
    std::string err;
};

// Runs fault in a child with the crash filter installed; returns its end and its stderr.
template <typename Fault>
Child RunChild(Fault fault, bool install = true) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // Stderr is redirected before the filter is installed, so whatever the crash handling
        // writes there lands in the pipe.
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        setenv("KIVO_UNATTENDED", "1", 1);
        // With install false the fault function sets up its own handlers, as the test for removing
        // the filter needs.
        if (install) InstallCrashFilter(ShowCrashReport);
        fault();
        // Reached only when the fault did not end the child. _exit skips the exit handlers and
        // buffered output inherited from the parent, and the parent then sees signal 0.
        _exit(0);
    }
    // The parent must drop its copy of the write end, or the read loop would never see the end of
    // the pipe.
    close(pipeFds[1]);
    Child c;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) c.err.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    // The wait comes after the pipe is drained; a child with more output than the pipe holds would
    // otherwise block on its write while the parent waits for it.
    waitpid(pid, &status, 0);
    c.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return c;
}

// The report: from the caption's next line up to the source line or the end.
std::string ReportOf(const std::string& err) {
    const size_t start = err.find("予期せぬエラー");
    if (start == std::string::npos) return {};
    const size_t end = err.find(" - source : ", start);
    return err.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(CrashReportTest, FaultsAreNamedAndReportedWithinTheLimit) {
    const struct {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers and fit in one
        // table.
        void (*fault)();
        int signal;
        const char* type;
        const char* module;
        bool banner;
    } cases[] = {
        {"null write", [] { WriteThroughNull(); }, SIGSEGV, "EXCEPTION_ACCESS_VIOLATION",
         "kivo_crash_report_test", false},
        {"divide by zero", [] { g_sink = DivideByZero(); }, SIGFPE, "EXCEPTION_INT_DIVIDE_BY_ZERO",
         "kivo_crash_report_test", false},
        {"abort", [] { std::abort(); }, SIGABRT, "SIGABRT", "libc.so", false},
        {"stack overflow", [] { g_sink = Recurse(1); }, SIGSEGV, "EXCEPTION_STACK_OVERFLOW",
         "kivo_crash_report_test", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Child child = RunChild(c.fault);
        EXPECT_EQ(child.signal, c.signal);
        const std::string report = ReportOf(child.err);
        ASSERT_FALSE(report.empty()) << child.err;
        EXPECT_LT(report.size(), kReportBytes);
        EXPECT_NE(report.find(std::string(" - type : ") + c.type), std::string::npos) << report;
        EXPECT_NE(report.find(std::string(" - module : ") + c.module), std::string::npos) << report;
        EXPECT_NE(report.find("RIP="), std::string::npos);
        EXPECT_NE(report.find("スタック情報：\n"), std::string::npos);
        // The banner is looked for in the whole stderr, as ReportOf drops what comes before the
        // caption. The comparison works both ways: the stack overflow must have the banner and the
        // other faults must not.
        EXPECT_EQ(child.err.find("EXCEPTION_STACK_OVERFLOW occurred") != std::string::npos, c.banner);
    }
}

TEST(CrashReportTest, RemovingTheFilterRestoresThePreviousHandler) {
    const Child child = RunChild([] {
        struct sigaction mine {};
        // The handler has to leave by _exit, since returning from it would run the faulting write
        // again.
        mine.sa_handler = [](int) { _exit(42); };
        sigaction(SIGSEGV, &mine, nullptr);
        InstallCrashFilter(ShowCrashReport);
        // The filter went in over the child's own handler, so taking it out must bring that
        // handler back for the write that follows.
        InstallCrashFilter(nullptr);
        WriteThroughNull();
    }, false);
    EXPECT_EQ(child.signal, 0);  // the child's own handler ended it with _exit
    EXPECT_EQ(ReportOf(child.err), "");
}

TEST(CrashReportTest, NamesOfCodes) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"}, {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
        {0x80000003, "EXCEPTION_BREAKPOINT"},       {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
        {0xE06D7363, nullptr},                      {0, nullptr}};
    for (auto [code, name] : cases) {
        SCOPED_TRACE(code);
        // A null name in the table means that the code must have no name, so it is compared as a
        // pointer and not as text.
        if (name)
            EXPECT_STREQ(ExceptionName(code), name);
        else
            EXPECT_EQ(ExceptionName(code), nullptr);
    }
    // A default CrashInfo holds no fault, and both functions answer it with null instead of an
    // empty text.
    EXPECT_EQ(DescribeFault(CrashInfo{}), nullptr);
    EXPECT_EQ(FormatRegisters(CrashInfo{}), nullptr);
}

}  // namespace
}  // namespace kivo::game
