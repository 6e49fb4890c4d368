// The game family's clocks: the multimedia timer calls, the millisecond clock and thread
// affinity, plus a manual clock that tests install to drive time by hand.
//
// timeGetTime counts milliseconds since boot (CLOCK_MONOTONIC), wrapping at 2^32. A multimedia
// timer sets its event (TIME_CALLBACK_EVENT_SET) every period from one platform thread; periodic
// timers only. While the manual clock is installed, timeGetTime reads it instead, the platform
// thread stops ticking and every AdvanceManualClock ticks each timer once after moving the time.
#pragma once

#include <cstdint>

#include "platform/win32/Windows.h"

using MMRESULT = UINT;
constexpr MMRESULT TIMERR_NOERROR = 0, TIMERR_NOCANDO = 97;
constexpr UINT TIME_ONESHOT = 0x0, TIME_PERIODIC = 0x1, TIME_CALLBACK_EVENT_SET = 0x10;

struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};

DWORD timeGetTime();
MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
// Only TIME_PERIODIC | TIME_CALLBACK_EVENT_SET with an event handle as the user value is
// supported; anything else gives 0 (no timer). The event is set from the platform's tick thread.
MMRESULT timeSetEvent(UINT delayMs, UINT resolutionMs, void* eventHandle, uintptr_t user,
                      UINT flags);
MMRESULT timeKillEvent(MMRESULT timerId);

HANDLE GetCurrentThread();
// Binds the calling thread (GetCurrentThread) to the processors in the mask; returns the previous
// mask, or 0 with ERROR_INVALID_PARAMETER for a mask outside the process's processors.
uintptr_t SetThreadAffinityMask(HANDLE thread, uintptr_t mask);

namespace kivo {

// Installs the manual clock at the given millisecond reading, or moves it there when installed.
void InstallManualClock(uint32_t startMs);
// Moves the manual clock forward (wrapping at 2^32 as the real one does), then ticks every
// multimedia timer once.
void AdvanceManualClock(uint32_t milliseconds);
// Back to the real clock; the tick thread resumes.
void RemoveManualClock();
bool ManualClockInstalled();

}  // namespace kivo
