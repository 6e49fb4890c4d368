/*
 * Turns a fatal signal into a text report on stderr and, where someone is at the machine, a
 * message box. Handler packs the signal's arguments into a CrashInfo and passes it to the callback
 * kept at install; ShowCrashReport has that callback's signature and joins the texts of
 * DescribeFault, FormatRegisters and the stack functions. Those texts share g_text, so each must
 * be copied before the next is made. FirstStackLine has to run before WalkStack, since the frames
 * and the position in them are globals.
 */
#include "game/core/CrashReport.h"

#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <cstring>

#include "game/core/MessageBox.h"

namespace kivo::game {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr int kMaxFrames = 64;
// Both are alarm() limits: the first covers the handler and the report, the second replaces it
// while the message box waits for the user.
constexpr unsigned kReportSeconds = 5, kBoxSeconds = 300;

CrashCallback g_callback = nullptr;
bool g_installed = false;
// Parallel to kSignals: entry i holds the handler that kSignals[i] had before the install.
struct sigaction g_previous[kSignalCount];
// The source-line lookup after the report reads debug information and needs a deep stack.
alignas(16) char g_altStack[1024 * 1024];
char g_appName[256] = "";
char g_text[kTextBytes];
char g_report[kReportBytes];
void* g_frames[kMaxFrames];
int g_frameCount = 0, g_frameAt = 0;

// Appends to a fixed buffer and stops before its end: only whole pieces that fit are kept when
// asked (Fits), else as much as fits. Async-signal-safe.
struct Out {
    char* buf;
    size_t cap;
    size_t len = 0;

    // Needs a capacity of at least 1, as the terminator is written at once.
    Out(char* b, size_t c) : buf(b), cap(c) { buf[0] = '\0'; }
    // The strict comparison keeps a byte for the terminator: with cap 2048 and len 2040, 7 more
    // characters fit and 8 do not.
    bool Fits(size_t n) const { return len + n < cap; }
    // A null string adds nothing, so callers may pass a text function's result unchecked. Text
    // that is too long is cut, and the buffer stays terminated.
    Out& Str(const char* s) {
        while (s && *s && len + 1 < cap) buf[len++] = *s++;
        if (len < cap) buf[len] = '\0';
        return *this;
    }
    // Fills from the right and drops higher digits: Hex(0x33, 4) gives "0033". At most 16 digits
    // fit the local buffer.
    Out& Hex(uint64_t v, int digits) {
        char t[17];
        for (int i = digits - 1; i >= 0; --i, v >>= 4) t[i] = "0123456789ABCDEF"[v & 0xF];
        t[digits] = '\0';
        return Str(t);
    }
    // Collects the digits lowest first, pads with zeros up to minDigits, then reverses them:
    // Dec(18, 4) collects 8, 1, 0, 0 and appends "0018". A 64-bit value has at most 20 digits,
    // which leaves room for the terminator.
    Out& Dec(uint64_t v, int minDigits) {
        char t[21];
        int n = 0;
        do {
            t[n++] = char('0' + v % 10);
            v /= 10;
        } while (v || n < minDigits);
        char r[21];
        for (int i = 0; i < n; ++i) r[i] = t[n - 1 - i];
        r[n] = '\0';
        return Str(r);
    }
};

// A short write goes on with the remainder; an error or a zero result drops the rest.
void WriteAll(const char* s, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(STDERR_FILENO, s, n);
        if (w <= 0) return;
        s += w;
        n -= size_t(w);
    }
}

void WriteStr(const char* s) { WriteAll(s, std::strlen(s)); }

// Returns a pointer into its argument, so nothing is allocated and the result lives as long as the
// path. "/usr/lib/libc.so" gives "libc.so", a path without a slash comes back whole, and null
// stays null.
const char* BaseName(const char* path) {
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : path;
}

// Pc and Cs read through the context unchecked; callers test it for null first.
uint64_t Pc(const CrashInfo& i) { return uint64_t(i.context->uc_mcontext.gregs[REG_RIP]); }
uint16_t Cs(const CrashInfo& i) { return uint16_t(i.context->uc_mcontext.gregs[REG_CSGSFS]); }

// What dladdr knows of an address; the module's base name or null.
const char* ModuleOf(uint64_t pc, Dl_info& dl) {
    if (!dladdr(reinterpret_cast<void*>(pc), &dl) || !dl.dli_fname) return nullptr;
    // An empty file name is replaced by the program name that InstallCrashFilter stored.
    return dl.dli_fname[0] ? BaseName(dl.dli_fname) : g_appName;
}

// Writes the symbol and the distance from its start: pc 0x1012 in a symbol at 0x1000 gives
// "name()+0018 byte(s)". At the exact start no distance is written.
void AppendSymbol(Out& out, const Dl_info& dl, uint64_t pc) {
    if (!dl.dli_sname) return;
    const uint64_t displacement = pc - reinterpret_cast<uint64_t>(dl.dli_saddr);
    out.Str(dl.dli_sname);
    if (displacement) {
        out.Str("()+").Dec(displacement, 4).Str(" byte(s)");
    } else {
        out.Str(" ");
    }
}

// The fallback for signals whose code has no EXCEPTION_* name; SIGABRT takes this way, because
// ExceptionCodeOf gives it 0.
const char* SignalText(int sig) {
    switch (sig) {
        case SIGABRT: return "SIGABRT: the program called abort";
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGTRAP: return "SIGTRAP";
        default: return "";
    }
}

void Handler(int sig, siginfo_t* info, void* context) {
    ::alarm(kReportSeconds);  // whatever happens below, the process ends
    CrashInfo crash;
    crash.signal = sig;
    crash.info = info;
    crash.context = static_cast<const ucontext_t*>(context);
    crash.code = ExceptionCodeOf(sig, info, crash.context);
    if (crash.code == kExceptionStackOverflow) {
        static const char bang[] = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
        // Written before the callback runs, so an overflow is announced even if the callback
        // prints nothing.
        WriteStr(bang);
        WriteStr("EXCEPTION_STACK_OVERFLOW occurred\n");
        WriteStr(bang);
    }
    // Without a callback the result is 0, which passes the signal on.
    long result = g_callback ? g_callback(crash) : 0;
    // Finds the signal's slot in g_previous; an index equal to kSignalCount means there is no
    // saved handler, and the default action below is used.
    int index = 0;
    while (index < kSignalCount && kSignals[index] != sig) ++index;
    if (result == 0 && index < kSignalCount) {
        // Passed on: the previous handler sees the fault when the instruction runs again.
        sigaction(sig, &g_previous[index], nullptr);
        // A code of 0 or less marks a signal sent by software, such as raise or kill. No
        // instruction would fault again, so the signal is raised anew; it stays blocked until this
        // handler returns and then reaches the previous one.
        if (info->si_code <= 0) raise(sig);
        return;
    }
    // Must come before the raise, or the signal would enter this handler again.
    signal(sig, SIG_DFL);
    raise(sig);  // delivered when the handler returns: the process ends by the same signal
}

}  // namespace

uint32_t ExceptionCodeOf(int sig, const siginfo_t* info, const ucontext_t* context) {
    // A missing info counts as code 0, which selects the general result of each signal below, for
    // example 0x80000003 for SIGTRAP.
    const int code = info ? info->si_code : 0;
    switch (sig) {
        case SIGSEGV: {
            if (info && context) {
                // A fault just below the stack pointer is the stack running into its guard.
                const uint64_t sp = uint64_t(context->uc_mcontext.gregs[REG_RSP]);
                const uint64_t addr = reinterpret_cast<uint64_t>(info->si_addr);
                // Accepts addresses from 64 KiB below the stack pointer to 4095 bytes above it:
                // with sp 0x70000000 that is 0x6FFF0000 to 0x70000FFF. The offsets are added
                // rather than subtracted, so a small sp cannot wrap around. A null dereference
                // lies far below a normal stack and stays an access violation.
                if (addr + 65536 >= sp && addr < sp + 4096) return kExceptionStackOverflow;
            }
            return kExceptionAccessViolation;
        }
        case SIGBUS: return code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV: return 0xC0000094;
                case FPE_INTOVF: return 0xC0000095;
                case FPE_FLTDIV: return 0xC000008E;
                case FPE_FLTOVF: return 0xC0000091;
                case FPE_FLTUND: return 0xC0000093;
                case FPE_FLTRES: return 0xC000008F;
                case FPE_FLTINV: return 0xC0000090;
                case FPE_FLTSUB: return 0xC000008C;
                default: return 0xC0000090;
            }
        case SIGILL: return code == ILL_PRVOPC || code == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
        case SIGTRAP: return code == TRAP_TRACE ? 0x80000004 : 0x80000003;
        default: return 0;
    }
}

// Knows more codes than ExceptionCodeOf produces. Null, as for code 0, makes DescribeFault use
// SignalText instead.
const char* ExceptionName(uint32_t code) {
    switch (code) {
        case 0xC0000005: return "EXCEPTION_ACCESS_VIOLATION";
        case 0x80000002: return "EXCEPTION_DATATYPE_MISALIGNMENT";
        case 0x80000003: return "EXCEPTION_BREAKPOINT";
        case 0x80000004: return "EXCEPTION_SINGLE_STEP";
        case 0xC000008C: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
        case 0xC000008D: return "EXCEPTION_FLT_DENORMAL_OPERAND";
        case 0xC000008E: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
        case 0xC000008F: return "EXCEPTION_FLT_INEXACT_RESULT";
        case 0xC0000090: return "EXCEPTION_FLT_INVALID_OPERATION";
        case 0xC0000091: return "EXCEPTION_FLT_OVERFLOW";
        case 0xC0000092: return "EXCEPTION_FLT_STACK_CHECK";
        case 0xC0000093: return "EXCEPTION_FLT_UNDERFLOW";
        case 0xC0000094: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
        case 0xC0000095: return "EXCEPTION_INT_OVERFLOW";
        case 0xC0000096: return "EXCEPTION_PRIV_INSTRUCTION";
        case 0xC0000006: return "EXCEPTION_IN_PAGE_ERROR";
        case 0xC000001D: return "EXCEPTION_ILLEGAL_INSTRUCTION";
        case 0xC0000025: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
        case 0xC00000FD: return "EXCEPTION_STACK_OVERFLOW";
        case 0xC0000026: return "EXCEPTION_INVALID_DISPOSITION";
        case 0x80000001: return "EXCEPTION_GUARD_PAGE";
        case 0xC0000008: return "EXCEPTION_INVALID_HANDLE";
        default: return nullptr;
    }
}

uint32_t InstallCrashFilter(CrashCallback callback) {
    if (!callback) {
        // The old handlers return before the callback is cleared, so Handler is no longer
        // installed when g_callback becomes null.
        RestoreCrashFilter();
        g_callback = nullptr;
        return 1;
    }
    g_callback = callback;
    // A later call only swaps the callback. Saving again would put Handler itself into g_previous,
    // and a fault passed on would come straight back.
    if (g_installed) return 1;
    // Warm up what the handler calls: backtrace loads its unwinder, dladdr its tables.
    g_frameCount = backtrace(g_frames, kMaxFrames);
    Dl_info dl;
    dladdr(reinterpret_cast<void*>(&InstallCrashFilter), &dl);
    // readlink adds no terminator, hence the spare byte and the zero written below. g_text is only
    // scratch space here; if the link cannot be read, g_appName keeps its old content.
    const ssize_t n = ::readlink("/proc/self/exe", g_text, sizeof g_text - 1);
    if (n > 0) {
        g_text[n] = '\0';
        Out(g_appName, sizeof g_appName).Str(BaseName(g_text));
    }
    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    // An alternate stack belongs to the calling thread alone, so install from the thread whose
    // stack overflow is to be reported. It is set before the handlers that rely on it.
    sigaltstack(&stack, nullptr);
    struct sigaction action{};
    action.sa_sigaction = Handler;
    // SA_SIGINFO supplies the info and context arguments, SA_ONSTACK selects the alternate stack.
    // SA_NODEFER is left out, so the signal is blocked while its handler runs; the raise calls in
    // Handler count on that.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &g_previous[i]);
    g_installed = true;
    return 1;
}

void RestoreCrashFilter() {
    // Without an install g_previous holds nothing worth restoring, and a second call would undo
    // handlers set since the first.
    if (!g_installed) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed = false;
}

const char* DescribeFault(const CrashInfo& info) {
    if (!info.context) return nullptr;
    Out out(g_text, sizeof g_text);
    out.Str(" - app : ").Str(g_appName).Str("\n - type : ");
    const char* name = ExceptionName(info.code);
    // An abort has code 0 and no name, so the type line reads "SIGABRT: the program called abort".
    out.Str(name ? name : SignalText(info.signal));
    const uint64_t pc = Pc(info);
    Dl_info dl{};
    const char* module = ModuleOf(pc, dl);
    out.Str("\n - module : ").Str(module ? module : "<UNKNOWN>");
    out.Str("\n - address : ").Hex(Cs(info), 4).Str(":").Hex(pc, 16);
    if (module && dl.dli_sname) {
        out.Str("\n - pos : ");
        AppendSymbol(out, dl, pc);
    }
    return g_text;
}

const char* FormatRegisters(const CrashInfo& info) {
    if (!info.context) return nullptr;
    const greg_t* r = info.context->uc_mcontext.gregs;
    const uint64_t segments = uint64_t(r[REG_CSGSFS]);  // cs, gs, fs, ss: 16 bits each
    Out out(g_text, sizeof g_text);
    out.Str("RAX=").Hex(uint64_t(r[REG_RAX]), 16).Str("  RBX=").Hex(uint64_t(r[REG_RBX]), 16);
    out.Str("  RCX=").Hex(uint64_t(r[REG_RCX]), 16).Str("  RDX=").Hex(uint64_t(r[REG_RDX]), 16);
    out.Str("  RSI=").Hex(uint64_t(r[REG_RSI]), 16).Str("\nRDI=").Hex(uint64_t(r[REG_RDI]), 16);
    out.Str("  RBP=").Hex(uint64_t(r[REG_RBP]), 16).Str("  RSP=").Hex(uint64_t(r[REG_RSP]), 16);
    out.Str("  RIP=").Hex(uint64_t(r[REG_RIP]), 16).Str("  FLG=").Hex(uint64_t(r[REG_EFL]), 8);
    // The x86-64 context has no DS or ES, so both are printed as zero. The others are cut from the
    // packed value: 0x002B000000000033 gives CS 0033 and SS 002B.
    out.Str("\nCS=").Hex(segments & 0xFFFF, 4).Str("   DS=").Hex(0, 4);
    out.Str("  SS=").Hex(segments >> 48, 4).Str("  ES=").Hex(0, 4);
    out.Str("   FS=").Hex((segments >> 32) & 0xFFFF, 4).Str("  GS=").Hex((segments >> 16) & 0xFFFF, 4);
    return g_text;
}

namespace {
// Formats the current frame without moving on. Bit 0x2 of options adds the module and bit 0x4 the
// symbol; with neither, dladdr is not called and the line is the bare address.
const char* StackLine(int options, const CrashInfo& info) {
    if (!info.context || g_frameAt >= g_frameCount) return nullptr;
    const uint64_t pc = reinterpret_cast<uint64_t>(g_frames[g_frameAt]);
    Out out(g_text, sizeof g_text);
    // A return address carries no code segment, so every line shows the one from the crash
    // context.
    out.Str("").Hex(Cs(info), 4).Str(":").Hex(pc, 16);
    Dl_info dl{};
    const char* module = (options & 0x6) ? ModuleOf(pc, dl) : nullptr;
    if ((options & 0x2) && module) out.Str(", ").Str(module);
    if ((options & 0x4) && module && dl.dli_sname) {
        out.Str(", ");
        AppendSymbol(out, dl, pc);
    }
    return g_text;
}
}  // namespace

const char* FirstStackLine(int options, const CrashInfo& info) {
    if (!info.context) return nullptr;
    // The walk starts at the faulting instruction: frames of the handler itself are skipped.
    const uint64_t pc = Pc(info);
    g_frameCount = backtrace(g_frames, kMaxFrames);
    g_frameAt = 0;
    while (g_frameAt < g_frameCount && reinterpret_cast<uint64_t>(g_frames[g_frameAt]) != pc)
        ++g_frameAt;
    // The faulting address may be missing from the walk, for example when it lies beyond
    // kMaxFrames. The stack then shrinks to that single address, so the first line is still the
    // fault.
    if (g_frameAt == g_frameCount) {
        g_frames[0] = reinterpret_cast<void*>(pc);
        g_frameCount = 1;
        g_frameAt = 0;
    }
    return StackLine(options, info);
}

const char* WalkStack(int options, const CrashInfo& info) {
    // Steps first, then formats; past the last frame StackLine returns null, which ends the
    // caller's loop.
    ++g_frameAt;
    return StackLine(options, info);
}

// Can serve as the crash callback: its result of 1 makes Handler end the process by the signal's
// default action.
long ShowCrashReport(const CrashInfo& info) {
    Out out(g_report, sizeof g_report);
    out.Str("予期せぬエラーによりコルヴァネルLmは終了します。\n\nエラー情報：\n");
    out.Str(DescribeFault(info)).Str("\n");
    out.Str("\nレジスタ情報：\n").Str(FormatRegisters(info)).Str("\n");
    out.Str("\nスタック情報：\n");
    // Only whole lines go in, and the stack stops where the next line would not fit.
    for (const char* line = FirstStackLine(0, info); line; line = WalkStack(0, info)) {
        // Counts the newline too, so a line is never kept without its end.
        const size_t n = std::strlen(line) + 1;
        if (!out.Fits(n)) break;
        out.Str(line).Str("\n");
    }
    static const char caption[] = "RudevevAr - 予期されない致命的エラーの発生";
    WriteStr(caption);
    WriteStr("\n");
    WriteAll(g_report, out.len);

    // The report is on stderr: what follows may take locks and allocate. A fault in it ends the
    // process at once instead of reporting again.
    for (int sig : kSignals)
        if (sig != info.signal) signal(sig, SIG_DFL);
    const uint64_t pc = info.context ? Pc(info) : 0;
    static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo,
                                             nullptr, nullptr};
    // A null dwfl, from a missing context, a zero pc or a failed dwfl_begin, skips the lookup; the
    // report is already written by then.
    if (Dwfl* dwfl = pc ? dwfl_begin(&callbacks) : nullptr) {
        if (dwfl_linux_proc_report(dwfl, getpid()) == 0 && dwfl_report_end(dwfl, nullptr, nullptr) == 0)
            if (Dwfl_Module* module = dwfl_addrmodule(dwfl, pc))
                if (Dwfl_Line* line = dwfl_module_getsrc(module, pc)) {
                    int lineNo = 0;
                    if (const char* file = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr)) {
                        char source[kTextBytes];
                        Out(source, sizeof source).Str(" - source : ").Str(file).Str(", line ").Dec(uint64_t(lineNo), 4).Str("\n");
                        WriteStr(source);
                    }
                }
        // Frees the session and the file name obtained from it, so the source line has to be
        // written before this.
        dwfl_end(dwfl);
    }
    if (!Unattended()) {
        ::alarm(kBoxSeconds);
        // ShowCursor changes a counter and returns the new value; the pointer shows from 0 up.
        // Starting at -2, two calls bring it to 0 and end the loop.
        while (ShowCursor(TRUE) < 0) {
        }
        MessageBoxA(nullptr, g_report, caption, kMbOk | kMbIconError | kMbTaskModal | kMbTopmost);
    }
    return 1;
}

}  // namespace kivo::game
