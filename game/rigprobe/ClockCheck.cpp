#include "game/rigprobe/ClockCheck.h"

#include <time.h>

#include <cmath>
#include <cstdio>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace kivo::rigprobe {
namespace {

uint64_t MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(t.tv_nsec);
}

void SleepNs(uint64_t ns) {
    timespec t{static_cast<time_t>(ns / 1'000'000'000u), static_cast<long>(ns % 1'000'000'000u)};
    while (nanosleep(&t, &t) != 0) {
    }
}

struct Reading {
    uint64_t ticks = 0, ns = 0;
};

// The counter between two readings of the monotonic clock, which it is taken to be at the middle
// of. A busy machine may pause the process between the readings; the pair that lay closest
// together of a few is kept, so that a pause does not pass for a change of the counter's rate.
Reading ReadTogether(const ClockSource& s) {
    constexpr int kTries = 8;
    constexpr uint64_t kCloseNs = 20'000;
    Reading best;
    uint64_t bestGap = ~uint64_t{0};
    for (int i = 0; i < kTries && bestGap > kCloseNs; ++i) {
        const uint64_t before = s.monotonicNs();
        const uint64_t ticks = s.counter();
        const uint64_t after = s.monotonicNs();
        const uint64_t gap = after >= before ? after - before : ~uint64_t{0};
        if (gap < bestGap) {
            bestGap = gap;
            best = Reading{ticks, before + gap / 2};
        }
    }
    return best;
}

ClockInterval Measure(const ClockSource& s, uint64_t ns) {
    const Reading start = ReadTogether(s);
    s.waitNs(ns);
    const Reading end = ReadTogether(s);
    ClockInterval i;
    i.nanoseconds = end.ns > start.ns ? end.ns - start.ns : 0;
    i.ticks = end.ticks > start.ticks ? end.ticks - start.ticks : 0;
    return i;
}

std::string Describe(const char* name, const ClockInterval& i) {
    char line[160];
    std::snprintf(line, sizeof line, "%s = %.3f ms, %llu ticks, %.3f MHz\n", name,
                  static_cast<double>(i.nanoseconds) / 1e6,
                  static_cast<unsigned long long>(i.ticks), i.Mhz());
    return line;
}

}  // namespace

ClockSource SystemClocks() {
#if defined(__x86_64__) || defined(__i386__)
    return ClockSource{[] { return static_cast<uint64_t>(__rdtsc()); }, MonotonicNs, SleepNs};
#else
    return ClockSource{[] { return uint64_t{0}; }, MonotonicNs, SleepNs};
#endif
}

ClockCheck MeasureClocks(const ClockSource& source, uint64_t firstNs, uint64_t secondNs) {
    ClockCheck check;
    check.first = Measure(source, firstNs);
    check.second = Measure(source, secondNs);
    const double rate = check.first.Mhz();
    if (rate > 0.0 && check.second.nanoseconds > 0 && check.second.ticks > 0) {
        // The counter's time of the second interval at the first interval's rate, against the
        // monotonic time of it.
        const double counterNs = static_cast<double>(check.second.ticks) * 1000.0 / rate;
        const double ns = static_cast<double>(check.second.nanoseconds);
        check.disagreement = std::fabs(counterNs - ns) / ns;
    }
    return check;
}

std::string ClockSection(const ClockCheck& check) {
    std::string s = "[Processor clock]\n";
    s += Describe("Interval 1", check.first);
    s += Describe("Interval 2", check.second);
    char line[200];
    std::snprintf(line, sizeof line, "Disagreement = %.2f %%\n", check.disagreement * 100.0);
    s += line;
    if (check.Warns()) {
        std::snprintf(line, sizeof line,
                      "WARNING(time-stamp counter): %.3f MHz over %.3f ms, %.3f MHz over %.3f ms, "
                      "%.2f %% apart; use the multimedia timer\n",
                      check.first.Mhz(), static_cast<double>(check.first.nanoseconds) / 1e6,
                      check.second.Mhz(), static_cast<double>(check.second.nanoseconds) / 1e6,
                      check.disagreement * 100.0);
        s += line;
    } else {
        s += "Result = the time-stamp counter keeps time\n";
    }
    return s;
}

}  // namespace kivo::rigprobe
