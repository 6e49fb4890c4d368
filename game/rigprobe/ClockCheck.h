// The processor-clock check of the environment report: the time-stamp counter is measured against
// the monotonic clock over two intervals. The first interval gives the counter's rate; over the
// second, the time the counter tells at that rate and the time the monotonic clock tells must
// agree within 10 percent, or the counter cannot time the game's frames (it changes speed with
// the processor's clock, or differs between processors) and the report carries a warning. Each
// end of an interval reads the counter between two readings of the monotonic clock and keeps the
// closest of a few such pairs, so that the process being paused there is not taken for a change
// of rate.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kivo::rigprobe {

// Where the check reads its clocks; the program's own reads the processor and the system.
struct ClockSource {
    std::function<uint64_t()> counter;      // time-stamp counter ticks
    std::function<uint64_t()> monotonicNs;  // the monotonic clock in nanoseconds
    std::function<void(uint64_t)> waitNs;   // lets about that many nanoseconds pass
};

// The machine's time-stamp counter, monotonic clock and sleep.
[[nodiscard]] ClockSource SystemClocks();

struct ClockInterval {
    uint64_t nanoseconds = 0;  // by the monotonic clock
    uint64_t ticks = 0;        // by the counter
    [[nodiscard]] double Mhz() const {
        return nanoseconds > 0 ? static_cast<double>(ticks) * 1000.0 / static_cast<double>(nanoseconds)
                               : 0.0;
    }
};

struct ClockCheck {
    ClockInterval first, second;
    // How far the second interval's counter time is off the monotonic time, as a share of it
    // (0.1 = 10 percent). 1 when either interval saw no time or no ticks.
    double disagreement = 1.0;
    [[nodiscard]] bool Warns() const { return disagreement > 0.10; }
};

// Measures the two intervals (firstNs, then secondNs long).
[[nodiscard]] ClockCheck MeasureClocks(const ClockSource& source, uint64_t firstNs = 50'000'000,
                                       uint64_t secondNs = 100'000'000);

// The report's section: the figures of both intervals, and "WARNING(" with them when the check
// warns.
[[nodiscard]] std::string ClockSection(const ClockCheck& check);

}  // namespace kivo::rigprobe
