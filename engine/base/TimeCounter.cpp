/*
 * Keeps stopwatches in seconds over one of two clocks, chosen when a counter is built.
 * CTimeCounter forwards its calls to the timer that CreateTimer returns and narrows the results to
 * float; without a timer it answers 0. Both timers work with three time points: base_, from which
 * GetTime counts, last_, from which GetElapsedTime counts, and pausedAt_, where 0 means running.
 * The probe result in ms_dwState and the default type are shared by all counters.
 */
#include "engine/base/TimeCounter.h"

#include "platform/win32/GameTime.h"

namespace {

// Read once when the library is loaded; 0 when the machine has no performance counter.
const int64_t g_frequency = [] {
    int64_t frequency = 0;
    return QueryPerformanceFrequency(&frequency) ? frequency : int64_t{0};
}();

class PerformanceTimer : public FundaraImpl::CTimer {
  public:
    void Start() override {
        if (!g_frequency) return;
        const int64_t now = Now();
        // Moves base_ forward by the pause, so that span drops out of GetTime: base_ 100, stopped
        // at 400 and started at 900 gives base_ 600, and at 1000 GetTime covers 400 ticks.
        if (pausedAt_) base_ += now - pausedAt_;
        last_ = now;
        pausedAt_ = 0;
    }
    void Reset() override {
        if (!g_frequency) return;
        const int64_t now = Now();
        last_ = base_ = now;
        // A paused timer stays paused, but its pause now begins here: GetTime reads 0, and the
        // next Start adds only the span after this Reset.
        if (pausedAt_) pausedAt_ = now;
    }
    void Stop() override {
        if (!g_frequency) return;
        // A second Stop must not move pausedAt_, or the time between the two would count as
        // running.
        if (!pausedAt_) last_ = pausedAt_ = Now();
    }
    double GetTime() override {
        if (!g_frequency) return 0.0;
        return static_cast<double>((pausedAt_ ? pausedAt_ : Now()) - base_) / g_frequency;
    }
    double GetElapsedTime() override {
        if (!g_frequency || pausedAt_) return 0.0;
        const int64_t now = Now();
        const double elapsed = static_cast<double>(now - last_) / g_frequency;
        last_ = now;
        return elapsed;
    }
    double GetAbsoluteTime() override {
        return g_frequency ? static_cast<double>(Now()) / g_frequency : 0.0;
    }

  private:
    static int64_t Now() {
        int64_t count = 0;
        QueryPerformanceCounter(&count);
        return count;
    }
    int64_t pausedAt_ = 0, last_ = 0, base_ = 0;
};

class MillisecondTimer : public FundaraImpl::CTimer {
  public:
    void Start() override {
        const double now = Now();
        if (pausedAt_ != 0.0) base_ += now - pausedAt_;
        last_ = now;
        pausedAt_ = 0.0;
    }
    void Reset() override {
        const double now = Now();
        last_ = base_ = now;
        if (pausedAt_ != 0.0) pausedAt_ = now;
    }
    void Stop() override {
        if (pausedAt_ == 0.0) last_ = pausedAt_ = Now();
    }
    double GetTime() override { return (pausedAt_ != 0.0 ? pausedAt_ : Now()) - base_; }
    double GetElapsedTime() override {
        if (pausedAt_ != 0.0) return 0.0;
        const double now = Now();
        const double elapsed = now - last_;
        last_ = now;
        return elapsed;
    }
    double GetAbsoluteTime() override { return Now(); }

  private:
    static double Now() { return static_cast<double>(static_cast<uint32_t>(timeGetTime())) * 0.001; }
    double last_ = 0.0, base_ = 0.0, pausedAt_ = 0.0;
};

}  // namespace

CTIMECOUNTER_TYPE CTimeCounter::ms_DefaultType = CTIMECOUNTER_PERFORMANCE;
uint32_t CTimeCounter::ms_dwState = 0;

// timer_ is set in the body because CreateTimer writes type_. timer_ is declared first, so as an
// initializer it would run before type_(type), which would then overwrite the type chosen.
CTimeCounter::CTimeCounter(CTIMECOUNTER_TYPE type) : type_(type) { timer_ = CreateTimer(type); }

CTimeCounter::~CTimeCounter() { delete timer_; }

void CTimeCounter::Start() {
    if (timer_) timer_->Start();
}
void CTimeCounter::Stop() {
    if (timer_) timer_->Stop();
}
void CTimeCounter::Reset() {
    if (timer_) timer_->Reset();
}
float CTimeCounter::GetTime() { return timer_ ? static_cast<float>(timer_->GetTime()) : 0.0f; }
float CTimeCounter::GetElapsedTime() {
    return timer_ ? static_cast<float>(timer_->GetElapsedTime()) : 0.0f;
}
float CTimeCounter::GetAbsoluteTime() {
    return timer_ ? static_cast<float>(timer_->GetAbsoluteTime()) : 0.0f;
}

int CTimeCounter::SetDefaultTimerType(CTIMECOUNTER_TYPE type) {
    ms_DefaultType = type == CTIMECOUNTER_DEFAULT ? CTIMECOUNTER_MILLISECOND : type;
    return type;
}

int CTimeCounter::Is(uint32_t bits) { return (ms_dwState & bits) == bits; }
void CTimeCounter::Set(uint32_t bits) { ms_dwState |= bits; }
void CTimeCounter::Reset(uint32_t bits) { ms_dwState &= ~bits; }

FundaraImpl::CTimer* CTimeCounter::CreateTimer(CTIMECOUNTER_TYPE type) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    uintptr_t processMask = 0, systemMask = 0;
    // mask & (~mask + 1) keeps the lowest set bit: process mask 12 (binary 1100) gives 4, the
    // third processor.
    if (info.dwNumberOfProcessors > 1 &&
        GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask)
        SetThreadAffinityMask(GetCurrentThread(), processMask & (~processMask + 1));

    if (type == CTIMECOUNTER_DEFAULT) type = ms_DefaultType;
    // The first counter records the probe for all later ones. type is already resolved here, and
    // the nested call skips this branch because bit 0 is now set.
    if (!Is(1)) {
        Set(1);
        if (g_frequency) {
            Set(2);
            type_ = CTIMECOUNTER_PERFORMANCE;
        }
        return CreateTimer(type);
    }
    if (type == CTIMECOUNTER_PERFORMANCE && Is(2)) type_ = CTIMECOUNTER_PERFORMANCE;
    if (type == CTIMECOUNTER_MILLISECOND) type_ = CTIMECOUNTER_MILLISECOND;
    if (type == CTIMECOUNTER_PERFORMANCE) {
        if (Is(2)) return new PerformanceTimer;
        // Without a performance counter the millisecond clock stands in.
        type_ = CTIMECOUNTER_MILLISECOND;
        return new MillisecondTimer;
    }
    if (type == CTIMECOUNTER_MILLISECOND) return new MillisecondTimer;
    // Reached only with a value outside the enum; the public methods then answer 0.
    return nullptr;
}
