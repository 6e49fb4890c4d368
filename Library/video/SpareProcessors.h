// Whether the processors this process may use have room for the coding thread's row helpers.
// Helpers preparing macroblocks ahead of the coding thread shorten the run only while some of
// those processors would otherwise be idle; on processors that are busy already they queue up
// beside the threads that feed the coding thread and cost more in all than they save it.
//
// Spare answers from the processors' own idle time (/proc/stat) since its previous look: yes
// when at least one processor's worth of it was idle. It looks at most every 100 ms and answers
// the last result in between; before it has two looks it answers from /proc/loadavg (fewer
// threads ready to run than processors online). One thread at a time.
#pragma once

#include <sched.h>

#include <chrono>
#include <cstdint>

class TSpareProcessors {
  public:
    bool Spare();

    // The idle (idle + iowait) and total ticks of the processors in Set, from /proc/stat text.
    static void SumTicks(const char* statText, const cpu_set_t& set, uint64_t& idle,
                         uint64_t& total);
    // At least one of Processors idle over the interval.
    static bool Decide(uint64_t idleTicks, uint64_t totalTicks, int32_t processors);

  private:
    std::chrono::steady_clock::time_point last_{};
    uint64_t idle_ = 0, total_ = 0;
    bool sampled_ = false;
    bool spare_ = false;
};
