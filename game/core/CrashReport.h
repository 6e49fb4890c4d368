// Crash diagnostics: a fault signal that reaches the process (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGABRT) is described once, with the fault's EXCEPTION_* name, module, symbol,
// registers and call stack, and then the process ends by the same signal.
//
// The handler runs on an alternate stack, so a stack overflow is reported too (a fault at the
// stack's guard is named EXCEPTION_STACK_OVERFLOW). Until the report is on stderr it only calls
// async-signal-safe functions (module and symbol come from dladdr, whose answers were warmed at
// install, and the call stack from backtrace, first called at install); only after that does it
// look up source lines (libdw) and show the message box. It arms alarm() so that it cannot hang.
// No report exceeds kReportBytes - 1 characters.
#pragma once

#include <signal.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>

namespace kivo::game {

constexpr size_t kReportBytes = 2048;
constexpr size_t kTextBytes = 1024;

constexpr uint32_t kExceptionAccessViolation = 0xC0000005, kExceptionStackOverflow = 0xC00000FD;

struct CrashInfo {
    int signal = 0;
    const siginfo_t* info = nullptr;
    const ucontext_t* context = nullptr;
    uint32_t code = 0;  // the EXCEPTION_* code the signal maps to, 0 when none
};

// Returns 1 when the process is to end, 0 to pass the fault on (to the previous handler).
using CrashCallback = long (*)(const CrashInfo& info);

// With a callback: keeps it and, the first time, installs the handler for the fault signals
// (saving the handlers it replaces); 1. With null: puts the saved handlers back; 1.
uint32_t InstallCrashFilter(CrashCallback callback);
void RestoreCrashFilter();

// The code a signal maps to, and the constant's name for a code (null for codes without one).
uint32_t ExceptionCodeOf(int signal, const siginfo_t* info, const ucontext_t* context);
const char* ExceptionName(uint32_t code);

// Texts in one shared buffer of kTextBytes, valid until the next call; null without a context.
const char* DescribeFault(const CrashInfo& info);
const char* FormatRegisters(const CrashInfo& info);
// The call stack: the faulting address first, then each caller; null at the end.
const char* FirstStackLine(int options, const CrashInfo& info);
const char* WalkStack(int options, const CrashInfo& info);

// The game's report: assembles it, writes it to stderr, then shows it; returns 1.
long ShowCrashReport(const CrashInfo& info);

}  // namespace kivo::game
