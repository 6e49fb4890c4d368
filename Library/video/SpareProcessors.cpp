/*
 * Judges spare capacity from the growth of kernel tick counters between two looks. Spare reads the
 * affinity set and /proc/stat, SumTicks reduces the text to two totals, and Decide weighs their
 * increases; FewerReadyThanOnline answers when there is no usable pair of looks.
 */
#include "Library/video/SpareProcessors.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::chrono::milliseconds kInterval{100};

// Threads ready to run (the running figure of /proc/loadavg, this process's own among them)
// fewer than the processors online.
bool FewerReadyThanOnline() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr) return false;
    double load[3];
    int running = 0, total = 0;
    // All five fields must convert: "0.50 0.40 0.30 3/412" gives running = 3. A failed read ends
    // up as no spare processor.
    const bool read = std::fscanf(f, "%lf %lf %lf %d/%d", &load[0], &load[1], &load[2], &running,
                                  &total) == 5;
    std::fclose(f);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return read && online > 0 && running < online;
}

}  // namespace

void TSpareProcessors::SumTicks(const char* text, const cpu_set_t& set, uint64_t& idle,
                                uint64_t& total) {
    idle = total = 0;
    for (const char* line = text; line != nullptr && *line != '\0';) {
        int cpu = -1;
        unsigned long long v[8] = {};
        // Per-processor lines only ("cpuN ..."); the first line ("cpu  ...") sums them all.
        const bool perProcessor = std::strncmp(line, "cpu", 3) == 0 &&
                                  std::isdigit(static_cast<unsigned char>(line[3]));
        if (perProcessor &&
            std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1],
                        &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) == 9 &&
            cpu >= 0 && cpu < CPU_SETSIZE && CPU_ISSET(cpu, &set)) {
            // Eight fields are summed; the guest times after them are left out because the kernel
            // already counts them in user time.
            for (unsigned long long x : v) total += x;
            idle += v[3] + v[4];
        }
        line = std::strchr(line, '\n');
        if (line != nullptr) ++line;
    }
}

bool TSpareProcessors::Decide(uint64_t idleTicks, uint64_t totalTicks, int32_t processors) {
    // The total covers all processors, so total / processors is one processor's share. With 4
    // processors and 40 ticks, 10 idle ticks pass (40 >= 40) and 9 do not (36).
    return totalTicks > 0 && double(idleTicks) * processors >= double(totalTicks);
}

bool TSpareProcessors::Spare() {
    const auto now = std::chrono::steady_clock::now();
    if (sampled_ && now - last_ < kInterval) return spare_;
    cpu_set_t set;
    CPU_ZERO(&set);
    std::string text;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        if (std::FILE* f = std::fopen("/proc/stat", "r")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            std::fclose(f);
        }
    }
    if (text.empty()) {
        // Forgetting the old sample makes the next successful look start a new pair, and lets the
        // next call retry without waiting for the interval.
        sampled_ = false;
        return FewerReadyThanOnline();
    }
    uint64_t idle = 0, total = 0;
    SumTicks(text.c_str(), set, idle, total);
    // The differences are unsigned, so a total that has not grown, as after the affinity set
    // shrinks, goes to the fallback instead of wrapping round.
    spare_ = sampled_ && total > total_ ? Decide(idle - idle_, total - total_, CPU_COUNT(&set))
                                        : FewerReadyThanOnline();
    sampled_ = true;
    last_ = now;
    idle_ = idle;
    total_ = total;
    return spare_;
}
