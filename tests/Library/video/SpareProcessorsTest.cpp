// Room for the row helpers: the idle ticks of the usable processors only (the summary line and
// processors outside the set left out, iowait counted as idle), and the one-processor rule.
#include <gtest/gtest.h>

#include <sched.h>

#include "Library/video/SpareProcessors.h"

namespace {

constexpr const char* kStat =
    "cpu  900 0 300 5000 100 0 0 0 0 0\n"
    "cpu0 100 0 50 800 20 0 0 0 0 0\n"
    "cpu1 400 0 100 100 0 0 0 0 0 0\n"
    "cpu2 200 0 50 2000 50 0 0 0 0 0\n"
    "cpu12 200 0 100 2100 30 10 10 0 0 0\n"
    "intr 123 4 5\n"
    "ctxt 99\n";

TEST(SpareProcessorsTest, TicksOfTheUsableProcessors) {
    struct TCase {
        std::initializer_list<int> cpus;
        uint64_t idle, total;
    } cases[] = {
        {{0}, 820, 970},
        {{1}, 100, 600},
        {{0, 2}, 2870, 3270},
        {{12}, 2130, 2450},
        {{3, 4}, 0, 0},  // not in the text
        {{900}, 0, 0},   // the summary line's first figure is no processor
    };
    for (const TCase& c : cases) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu : c.cpus) CPU_SET(cpu, &set);
        uint64_t idle = 1, total = 1;
        TSpareProcessors::SumTicks(kStat, set, idle, total);
        EXPECT_EQ(idle, c.idle) << *c.cpus.begin();
        EXPECT_EQ(total, c.total) << *c.cpus.begin();
    }
}

TEST(SpareProcessorsTest, SpareWhenOneProcessorsWorthIsIdle) {
    EXPECT_TRUE(TSpareProcessors::Decide(25, 100, 4));    // one of four idle
    EXPECT_FALSE(TSpareProcessors::Decide(24, 100, 4));   // just under one
    EXPECT_TRUE(TSpareProcessors::Decide(10, 100, 15));   // 1.5 of fifteen
    EXPECT_FALSE(TSpareProcessors::Decide(0, 100, 15));
    EXPECT_FALSE(TSpareProcessors::Decide(0, 0, 4));      // no interval yet
}

}  // namespace
