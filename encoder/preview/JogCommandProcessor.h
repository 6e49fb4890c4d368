// TJogCommandProcessor: the playback engine of the encoder's previews. It knows frame numbers,
// a frame count and a frame rate, never pictures: buttons, keys and the frame bar post jog
// commands; it keeps the current frame, plays both ways at several speeds, steps, shuttles and
// repeats steps while a button is held, and tells its owner when to show a frame
// (OnDisplayFrame) and when to update its buttons (OnPlayStates).
//
// Motion is driven by a TThreadTimer whose events run in the window thread; everything here
// runs in the window thread. Position is always within 0..max(0, FrameCount - 1).
// Tests replace the millisecond clock and the timer (UseTimerThread off) and call Tick.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/forms/Controls.h"

enum TJogCommandKind : uint8_t {
    jcPlay,
    jcPause,
    jcStopAndRewind,
    jcReverse,
    jcForward,
    jcStep,
    jcShuttle,
    jcShuttleRelease,
    jcRepeatStep,
    jcRepeatStepRelease,
    jcSetStart,
    jcGoStart,
    jcSetEnd,
    jcGoEnd,
    jcCutSelection,
    jcCutOutsideSelection,
    jcUndo,
    jcResetCuts,
    jcSkipBackward,
    jcSkipForward,
    jcOwnerCommand20,
    jcSkipAndShuttle,
};

struct TJogCommand {
    TJogCommandKind Kind = jcPlay;
    int32_t Amount = 0;  // frames for steps, speed for shuttles
    uint8_t Flag = 0;    // the owner's; built-in actions ignore it
};
using TJogCommandList = std::vector<TJogCommand>;

class TJogCommandProcessor;
class TThreadTimer;

using TJogCommandProcessor_RunImmediateJogCommandEvent =
    std::function<void(TObject* Sender, const TJogCommand& Command, bool& Handled)>;
using TJogCommandProcessor_PlayStartEvent =
    std::function<void(TObject* Sender, int64_t StartFrameNumber)>;
using TJogCommandProcessor_GetReferenceTimeEvent =
    std::function<void(TObject* Sender, long double& CurrentFrameNumber)>;

class TJogCommandProcessor : public TComponent {
  public:
    explicit TJogCommandProcessor(TComponent* owner);
    ~TJogCommandProcessor() override;

    void SetPosition(int64_t frame);
    void SetFrameInfo(long double frameRate, int64_t position, int64_t frameCount);
    void Refresh();
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate() { --updateCount_; }
    void PostCommand(const TJogCommand& command, bool queued);
    void Stop();
    void FreeTimer();

    void FormKeyDown(TObject* sender, WORD& key, TShiftState shift);
    void FormKeyPress(TObject* sender, char16_t& key);
    void FormKeyUp(TObject* sender, WORD& key, TShiftState shift);
    void ScrollBarKeyDown(TObject* sender, WORD& key, TShiftState shift);

    // The timer's callback: one queued command, then the playback advance.
    void Tick();

    int64_t Position() const { return position_; }
    int64_t FrameCount() const { return frameCount_; }
    long double FrameRate() const { return frameRate_; }
    long double Speed() const { return speed_; }
    const TJogCommandList& Commands() const { return commands_; }
    bool Playing() const { return playing_; }
    bool Paused() const { return paused_; }
    bool Stopped() const { return stopped_; }
    bool PrevFrameState() const { return prevFrameState_; }
    bool BackwardState() const { return backwardState_; }
    bool ForwardState() const { return forwardState_; }
    bool NextFrameState() const { return nextFrameState_; }
    // Running set or commands waiting: the timer is wanted.
    bool IsActive() const;
    // True while the timer ticks every millisecond (false: idle or none).
    bool TimerRunning() const { return timerRunning_; }

    TJogCommandProcessor_RunImmediateJogCommandEvent OnRunImmediateJogCommand;
    TNotifyEvent OnDisplayFrame;
    TNotifyEvent OnPlayStates;
    TJogCommandProcessor_PlayStartEvent OnPlayStart;
    TNotifyEvent OnPlayStop;
    TJogCommandProcessor_GetReferenceTimeEvent OnGetReferenceTime;

    // Milliseconds of a monotonic clock (the system's multimedia time by default).
    std::function<uint32_t()> Clock;
    // Lets the window thread serve its messages during a tick (Application's by default).
    std::function<void()> ProcessMessages;
    // Off: no timer thread is made; Tick is called by whoever drives the processor.
    bool UseTimerThread = true;

  private:
    enum : uint8_t { kRunning = 1, kAccelerate = 2, kResumeAfterShuttle = 4, kRepeatStep = 8 };

    void ExecuteCommand(const TJogCommand& command);
    void StartPlay();
    void Pause();
    void StopAndRewind();
    void Shuttle(const TJogCommand& command);
    void SetIndicators(bool prev, bool backward, bool forward, bool next);
    void PlayStates();
    void PlayStop();
    void StartTimer();
    void IdleTimer();
    void UpdateTimer();
    uint32_t Now() const;

    TJogCommandList commands_;
    long double frameRate_ = 0;
    int64_t position_ = 0;
    int64_t frameCount_ = 0;
    TThreadTimer* timer_ = nullptr;
    bool timerRunning_ = false;
    bool playing_ = false, paused_ = false, stopped_ = true;
    bool prevFrameState_ = false, backwardState_ = false, forwardState_ = false,
         nextFrameState_ = false;
    uint32_t lastTickTime_ = 0;
    long double playPosition_ = 0;
    long double speed_ = 0;
    uint8_t motionFlags_ = 0;
    uint32_t shuttleStartTime_ = 0;
    uint32_t startDelay_ = 0;
    uint32_t repeatDelay_ = 500, repeatInterval_ = 50;
    int32_t repeatStepAmount_ = 0;
    int32_t updateCount_ = 0;
    int32_t tickDepth_ = 0;
    TShiftState keyShift_ = 0;  // modifiers of the last key down or up
};
