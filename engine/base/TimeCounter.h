// Stopwatches in seconds over the performance counter or the millisecond clock.
//
// A counter runs from creation; Stop pauses it, Start resumes it, Reset zeroes it in either state.
// One counter belongs to one thread (no lock). Creating a counter binds the calling thread to the
// lowest processor of the process, so that the performance counter is always read on one core.
#pragma once

#include <cstdint>

#include "engine/base/FundaraApi.h"

enum CTIMECOUNTER_TYPE : int32_t {
    CTIMECOUNTER_PERFORMANCE = 0,  // QueryPerformanceCounter
    CTIMECOUNTER_MILLISECOND = 1,  // timeGetTime
    CTIMECOUNTER_DEFAULT = 0x7FFFFFFF,  // CTimeCounter::ms_DefaultType
};

namespace FundaraImpl {

// A time source; times in seconds.
class CTimer {
  public:
    virtual ~CTimer() = default;
    virtual void Start() = 0;
    virtual void Reset() = 0;
    virtual void Stop() = 0;
    virtual double GetTime() = 0;
    virtual double GetElapsedTime() = 0;
    virtual double GetAbsoluteTime() = 0;
};

}  // namespace FundaraImpl

class FUNDARA_API CTimeCounter {
  public:
    explicit CTimeCounter(CTIMECOUNTER_TYPE type = CTIMECOUNTER_DEFAULT);
    ~CTimeCounter();
    CTimeCounter(const CTimeCounter&) = delete;
    CTimeCounter& operator=(const CTimeCounter&) = delete;

    void Start();
    void Stop();
    void Reset();
    // Seconds since the last Reset, paused spans left out.
    float GetTime();
    // Seconds since the previous GetElapsedTime, Reset, Start or Stop; 0 while paused.
    float GetElapsedTime();
    // The source's clock: seconds since the system started.
    float GetAbsoluteTime();
    CTIMECOUNTER_TYPE GetTimerType() const { return type_; }
    // The source itself, for callers that need more than float precision.
    FundaraImpl::CTimer* Source() const { return timer_; }

    // Makes type the default (CTIMECOUNTER_DEFAULT stores the millisecond clock); returns type.
    static int SetDefaultTimerType(CTIMECOUNTER_TYPE type);

    static CTIMECOUNTER_TYPE ms_DefaultType;
    // Bit 0: the performance counter was probed; bit 1: it exists.
    static uint32_t ms_dwState;

  private:
    FundaraImpl::CTimer* CreateTimer(CTIMECOUNTER_TYPE type);
    static int Is(uint32_t bits);
    static void Set(uint32_t bits);
    static void Reset(uint32_t bits);

    FundaraImpl::CTimer* timer_ = nullptr;
    CTIMECOUNTER_TYPE type_;
};
