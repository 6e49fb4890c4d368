/*
 * Collects facts about the machine into one text and, as a separate step, stores a text on disk.
 * Each section helper returns a finished block, from its heading to its last newline, and
 * EnvironmentReport joins the blocks with blank lines and ends with the clock figures its caller
 * has already measured. An empty value is printed as "unknown", so a fact that cannot be read does
 * not stop the report.
 */
#include "game/rigprobe/EnvironmentReport.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kivo::rigprobe {
namespace {

// The value of the first line of a /proc file that starts with `key`, trimmed; empty when none.
std::string ProcValue(const char* file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Skips the blanks after the colon: "MemTotal:   1024 kB" gives "1024 kB". When only
        // blanks follow, the result is empty, which Line prints as "unknown".
        const size_t start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return {};
}

std::string Line(const char* key, const std::string& value) {
    return std::string(key) + " = " + (value.empty() ? "unknown" : value) + "\n";
}

std::string SystemSection() {
    std::string s = "[System]\n";
    utsname u{};
    if (uname(&u) == 0) {
        s += Line("Kernel", std::string(u.sysname) + " " + u.release);
        s += Line("Machine", u.machine);
    }
    s += Line("Processors", std::to_string(std::thread::hardware_concurrency()));
    return s;
}

std::string ProcessorSection() {
    std::string s = "[Processor]\n";
    s += Line("Name", ProcValue("/proc/cpuinfo", "model name"));
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::string features;
    // __get_cpuid returns 0 when the processor lacks the leaf, so the feature bits are tested only
    // after it succeeds.
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) {
        if ((d & bit_SSE2) != 0) features += " SSE2";
        if ((c & bit_SSE3) != 0) features += " SSE3";
        if ((c & bit_SSE4_1) != 0) features += " SSE4.1";
        if ((c & bit_AVX) != 0) features += " AVX";
    }
    // Each name was added with a space in front, so " SSE2 SSE3" becomes "SSE2 SSE3". The empty
    // case is split off because substr(1) throws on an empty string.
    s += Line("Features", features.empty() ? std::string() : features.substr(1));
    // A counter that runs at one rate in every power state (leaf 0x80000007, EDX bit 8).
    const bool invariant = __get_cpuid(0x80000007, &a, &b, &c, &d) != 0 && (d & (1u << 8)) != 0;
    s += Line("Invariant time-stamp counter", invariant ? "yes" : "no");
#endif
    return s;
}

std::string MemorySection() {
    std::string s = "[Memory]\n";
    s += Line("Total", ProcValue("/proc/meminfo", "MemTotal"));
    s += Line("Available", ProcValue("/proc/meminfo", "MemAvailable"));
    return s;
}

std::string DisplaySection() {
    std::string s = "[Display]\n";
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // "none" means the variable is unset; one that is set but empty is printed as "unknown".
    s += Line("X display", x != nullptr ? x : "none");
    s += Line("Wayland display", wayland != nullptr ? wayland : "none");
    return s;
}

}  // namespace

std::string EnvironmentReport(const ClockCheck& clocks) {
    return "Rigprobe environment report\n\n" + SystemSection() + "\n" + ProcessorSection() + "\n" +
           MemorySection() + "\n" + DisplaySection() + "\n" + ClockSection(clocks);
}

bool WriteReport(const std::string& path, const std::string& text) {
    // Two copies of the game started at once each write their own, and the later one stands.
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".new";
    {
        // The temporary file lies beside the target, which keeps the later rename within one
        // directory. The inner block closes the stream before that rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // Flushing inside the test brings out errors of buffered data while the earlier report is
        // still untouched.
        if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    // The rename puts the full text in place in one step; if it fails, the earlier report stays
    // and the temporary file is removed.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace kivo::rigprobe
