/*
 * Turns jog commands into a moving frame position and callbacks to the owner. Commands run at once
 * or wait in a queue from which Tick takes one at a time; ExecuteCommand offers each to the owner
 * first, then sets the speed, motion flags and states. Tick advances playPosition_, a fractional
 * frame number, by the elapsed time, and SetPosition shows the rounded frame. The timer is wanted
 * while motion runs or commands wait. SetPosition pauses running motion unless a tick is showing
 * its frame or an UpdateScope is open, so code that moves the frame during motion depends on these
 * two counters.
 */
#include "encoder/preview/JogCommandProcessor.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "encoder/preview/ThreadTimer.h"
#include "platform/forms/Forms.h"

namespace {

// Virtual-key codes of the keys that type "<", ">", "[", "]" on the usual layouts, and the
// keypad's decimal key.
constexpr WORD kKeyComma = 0xBC, kKeyPeriod = 0xBE, kKeyOpenBracket = 0xDB,
               kKeyCloseBracket = 0xDD, kKeyDecimal = 0x6E;

// While the update count is above zero, SetPosition stores the clamped frame and returns, without
// pausing motion or calling OnDisplayFrame. The destructor lowers the count even when a callback
// raises; a count left raised would suppress later displays.
struct UpdateScope {
    explicit UpdateScope(TJogCommandProcessor& processor) : p(processor) { p.BeginUpdate(); }
    ~UpdateScope() { p.EndUpdate(); }
    TJogCommandProcessor& p;
};

}  // namespace

TJogCommandProcessor::TJogCommandProcessor(TComponent* owner) : TComponent(owner) {
    Clock = [] {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    };
    ProcessMessages = [] { Application->ProcessMessages(); };
}

TJogCommandProcessor::~TJogCommandProcessor() { FreeTimer(); }

uint32_t TJogCommandProcessor::Now() const { return Clock(); }

bool TJogCommandProcessor::IsActive() const {
    return (motionFlags_ & kRunning) || !commands_.empty();
}

// The timer's callback holds this, so the destructor has to come through here. With the pointer
// cleared, a later StartTimer creates a new timer.
void TJogCommandProcessor::FreeTimer() {
    if (timer_) timer_->Detach();
    timer_ = nullptr;
    timerRunning_ = false;
}

// With UseTimerThread off only the flag changes, which whoever calls Tick can read through
// TimerRunning.
void TJogCommandProcessor::StartTimer() {
    if (UseTimerThread) {
        if (!timer_) timer_ = TThreadTimer::Create([this] { Tick(); });
        timer_->SetInterval(1);
    }
    timerRunning_ = true;
}

void TJogCommandProcessor::IdleTimer() {
    if (timer_) timer_->SetIdle();
    timerRunning_ = false;
}

void TJogCommandProcessor::UpdateTimer() {
    if (IsActive())
        StartTimer();
    else
        IdleTimer();
}

void TJogCommandProcessor::SetPosition(int64_t frame) {
    // The upper limit is applied first, so an empty source, whose last frame would be -1, still
    // gives 0.
    position_ = std::max<int64_t>(0, std::min(frameCount_ - 1, frame));
    if (updateCount_ > 0) return;
    // A move from outside a tick, such as one from the frame bar, pauses running motion first.
    if ((motionFlags_ & kRunning) && tickDepth_ == 0) {
        UpdateScope scope(*this);
        Stop();
    }
    // Stopped means standing at frame 0, so any other frame turns the state into paused.
    if (stopped_ && position_ != 0) {
        paused_ = true;
        stopped_ = false;
        PlayStates();
    }
    if (updateCount_ == 0) {
        // An owner that moves its frame bar in the callback may get back here; under the scope
        // that call only stores the position instead of displaying again.
        UpdateScope scope(*this);
        if (OnDisplayFrame) OnDisplayFrame(this);
    }
}

void TJogCommandProcessor::SetFrameInfo(long double frameRate, int64_t position,
                                        int64_t frameCount) {
    {
        UpdateScope scope(*this);
        frameRate_ = frameRate;
        // The count is set before the position because the clamp uses it.
        frameCount_ = std::max<int64_t>(0, frameCount);
        position_ = std::max<int64_t>(0, std::min(frameCount_ - 1, position));
    }
    Refresh();
}

void TJogCommandProcessor::Refresh() { SetPosition(position_); }

// Drops waiting commands too, and passes through OnRunImmediateJogCommand like other commands, so
// the owner can take it over.
void TJogCommandProcessor::Stop() { PostCommand({jcPause, 0, 0}, false); }

void TJogCommandProcessor::PostCommand(const TJogCommand& command, bool queued) {
    if (!queued) {
        commands_.clear();
        ExecuteCommand(command);
        return;
    }
    const TJogCommandKind k = command.Kind;
    // A transport command drops the steps waiting at the end of the queue; steps ahead of some
    // other waiting command stay.
    if (k <= jcForward || (k >= jcShuttle && k <= jcRepeatStepRelease) || k == jcSkipBackward ||
        k == jcSkipForward) {
        while (!commands_.empty() && commands_.back().Kind == jcStep) commands_.pop_back();
    }
    if (k == jcStep) {
        int pending = 0;
        for (auto it = commands_.rbegin(); it != commands_.rend() && it->Kind == jcStep; ++it)
            ++pending;
        // With 11 steps waiting the newest is replaced, so a held key cannot pile up more than 11.
        if (pending > 10) commands_.pop_back();
    }
    commands_.push_back(command);
    StartTimer();
}

void TJogCommandProcessor::SetIndicators(bool prev, bool backward, bool forward, bool next) {
    prevFrameState_ = prev;
    backwardState_ = backward;
    forwardState_ = forward;
    nextFrameState_ = next;
}

void TJogCommandProcessor::PlayStates() {
    if (OnPlayStates) OnPlayStates(this);
}

void TJogCommandProcessor::PlayStop() {
    if (OnPlayStop) OnPlayStop(this);
}

void TJogCommandProcessor::StartPlay() {
    // Play at the last frame starts over from 0. This comes first because SetPosition may pause
    // running motion, which would undo the states set below.
    if (position_ >= frameCount_ - 1) SetPosition(0);
    playing_ = true;
    paused_ = stopped_ = false;
    lastTickTime_ = Now();
    playPosition_ = static_cast<long double>(position_);
    // Zero stands for normal playback, which Tick runs at factor 1.
    speed_ = 0;
    motionFlags_ = kRunning;
    UpdateTimer();
    if (OnPlayStart) OnPlayStart(this, position_);
}

void TJogCommandProcessor::Pause() {
    PlayStop();
    paused_ = true;
    playing_ = stopped_ = false;
    SetIndicators(false, false, false, false);
    speed_ = 0;
    motionFlags_ = 0;
    UpdateTimer();
}

void TJogCommandProcessor::StopAndRewind() {
    PlayStop();
    // Pause clears kRunning, so the Refresh below does not pause again and overwrite stopped_.
    Pause();
    playing_ = paused_ = false;
    stopped_ = true;
    {
        UpdateScope scope(*this);
        SetPosition(0);
    }
    Refresh();
}

void TJogCommandProcessor::Shuttle(const TJogCommand& command) {
    PlayStop();
    if (command.Kind == jcSkipAndShuttle) {
        {
            UpdateScope scope(*this);
            // The owner performs the skip in OnRunImmediateJogCommand. A position it sets there is
            // only stored, and the Refresh after the scope shows it once.
            PostCommand({command.Amount > 0 ? jcSkipForward : jcSkipBackward, 0, 0}, false);
        }
        Refresh();
    }
    // A shuttle begun during playback leaves playing_ set and marks the motion, so that
    // jcShuttleRelease returns to normal speed instead of pausing.
    if (playing_) {
        motionFlags_ |= kResumeAfterShuttle;
    } else {
        lastTickTime_ = Now();
        playPosition_ = static_cast<long double>(position_);
        motionFlags_ &= ~kResumeAfterShuttle;
        playing_ = stopped_ = false;
        paused_ = true;
    }
    speed_ = command.Amount;
    motionFlags_ = (motionFlags_ | kRunning | kAccelerate) & ~kRepeatStep;
    shuttleStartTime_ = Now();
    // After a skip the picture stands for 500 ms before the shuttle moves it.
    startDelay_ = command.Kind == jcSkipAndShuttle ? 500 : 0;
    SetIndicators(false, command.Amount <= 0, command.Amount > 0, false);
    UpdateTimer();
}

void TJogCommandProcessor::ExecuteCommand(const TJogCommand& command) {
    bool handled = false;
    if (OnRunImmediateJogCommand) OnRunImmediateJogCommand(this, command, handled);
    // An owner that handles a command replaces the whole built-in action, including the PlayStates
    // call at the end.
    if (handled) return;
    switch (command.Kind) {
        case jcPlay: StartPlay(); break;
        case jcPause: Pause(); break;
        case jcStopAndRewind: StopAndRewind(); break;
        case jcReverse:
            // Pauses playback or fast forward. Otherwise each press adds one to the backward
            // speed: -1, -2, -3.
            if (speed_ > 0 || playing_) {
                Pause();
            } else {
                PlayStop();
                if (speed_ >= 0) speed_ = 0;
                lastTickTime_ = Now();
                playPosition_ = static_cast<long double>(position_);
                speed_ -= 1;
                motionFlags_ = kRunning;
                playing_ = paused_ = stopped_ = false;
                SetIndicators(false, true, false, false);
                UpdateTimer();
            }
            break;
        case jcForward:
            if (speed_ < 0) {
                Pause();
            } else if (paused_ || stopped_) {
                if (position_ < frameCount_ - 1)
                    StartPlay();
                else
                    Pause();
            } else {
                PlayStop();
                // During normal playback speed_ is 0, so it becomes 1 here and 2 below; the next
                // press gives 3.
                if (speed_ <= 0) speed_ = 1;
                lastTickTime_ = Now();
                playPosition_ = static_cast<long double>(position_);
                speed_ += 1;
                motionFlags_ = kRunning;
                playing_ = paused_ = stopped_ = false;
                SetIndicators(false, false, true, false);
                UpdateTimer();
            }
            break;
        case jcStep:
            {
                UpdateScope scope(*this);
                SetPosition(position_ + command.Amount);
            }
            Refresh();
            Pause();
            break;
        case jcShuttle:
        case jcSkipAndShuttle: Shuttle(command); break;
        case jcShuttleRelease:
            if (motionFlags_ & kResumeAfterShuttle) {
                if (OnPlayStart) OnPlayStart(this, position_);
                speed_ = 0;
                // Assigning the flags, not adding to them, also ends the shuttle's acceleration
                // and its resume mark.
                motionFlags_ = kRunning;
                SetIndicators(false, false, false, false);
            } else {
                Pause();
            }
            UpdateTimer();
            break;
        case jcRepeatStep:
            {
                UpdateScope scope(*this);
                SetPosition(position_ + command.Amount);
            }
            Refresh();
            // Read after Refresh, so the time spent showing the first step does not count towards
            // the 500 ms before repeating starts. Later steps come more than 50 ms apart.
            lastTickTime_ = Now();
            playPosition_ = static_cast<long double>(position_);
            speed_ = 0;
            motionFlags_ = kRunning | kRepeatStep;
            repeatDelay_ = 500;
            repeatInterval_ = 50;
            repeatStepAmount_ = command.Amount;
            playing_ = stopped_ = false;
            paused_ = true;
            SetIndicators(command.Amount <= 0, false, false, command.Amount > 0);
            UpdateTimer();
            break;
        case jcRepeatStepRelease: Pause(); break;
        default: return;  // the owner's kinds
    }
    PlayStates();
}

void TJogCommandProcessor::Tick() {
    const uint32_t now = Now();
    // Handlers run here may post commands or pause, so the queue and the motion flags are read
    // only afterwards.
    if (ProcessMessages) ProcessMessages();
    if (!commands_.empty()) {
        // Copied and removed before it runs, because executing it may clear the queue.
        const TJogCommand command = commands_.front();
        commands_.erase(commands_.begin());
        ExecuteCommand(command);
    }
    if (!IsActive()) {
        IdleTimer();
        return;
    }
    // Waiting commands alone keep the timer going; there is no motion to advance.
    if (!(motionFlags_ & kRunning)) return;
    long double d = speed_ != 0 ? speed_ : 1;
    if (motionFlags_ & kAccelerate) {
        // A shuttle doubles its speed at each of these times, scaled down by its own speed.
        for (const long double t : {10000.0L, 40000.0L, 160000.0L, 640000.0L, 2560000.0L}) {
            const long double elapsed = std::fabs(static_cast<long double>(
                static_cast<int64_t>(now) - static_cast<int64_t>(shuttleStartTime_)));
            // Each doubling shortens the next threshold. A shuttle at speed 1 reaches 2 after 10
            // s, 4 after 40000 / 2 = 20 s and 8 after 40 s; one at speed 2 doubles first after 5
            // s.
            if (d != 0 && elapsed > t / std::fabs(d)) d *= 2;
        }
    }
    // A command run above can stamp lastTickTime_ later than now, which was read at the start;
    // fabs keeps that small difference positive.
    const long double sinceLast = std::fabs(static_cast<long double>(
        static_cast<int64_t>(now) - static_cast<int64_t>(lastTickTime_)));
    if (motionFlags_ & kRepeatStep) {
        if (sinceLast > repeatDelay_) {
            playPosition_ += repeatStepAmount_;
            lastTickTime_ = now;
            repeatDelay_ = repeatInterval_;
        }
    } else {
        if (sinceLast > startDelay_) {
            // At 25 frames a second and factor 2, 20 ms add 2 * 20 / 40 = 1 frame. Fractions stay
            // in playPosition_, so short ticks add up.
            playPosition_ += d * sinceLast / (1000.0L / frameRate_);
            lastTickTime_ = now;
            startDelay_ = 0;
        }
        // Only at about normal speed can the owner correct the position, which it gets by
        // reference.
        if (std::fabs(d - 1) < 0.0001L && OnGetReferenceTime) OnGetReferenceTime(this, playPosition_);
    }
    bool end = false;
    if (playPosition_ < 0) {
        playPosition_ = 0;
        end = true;
    }
    if (playPosition_ > frameCount_ - 1) {
        playPosition_ = static_cast<long double>(frameCount_ - 1);
        end = true;
    }
    // Rounds to the nearest frame: 12.4 gives 12, 12.5 gives 13. For an empty source the clamp
    // above leaves -1, and -0.5 truncates to 0.
    const int32_t t = static_cast<int32_t>(std::trunc(playPosition_ + 0.5L));
    if (end || t != position_) {
        {
            UpdateScope scope(*this);
            SetPosition(t);
            // Motion ends at either end of the range; the Refresh below still shows that last
            // frame.
            if (t <= 0 || t >= frameCount_ - 1) Stop();
        }
        // A depth above zero tells SetPosition that playback itself is moving the frame, so it
        // does not pause.
        ++tickDepth_;
        try {
            Refresh();
        } catch (...) {
            // The depth goes back before anything else, and motion ends so that the next tick does
            // not try the same frame again.
            --tickDepth_;
            Stop();
            throw;
        }
        --tickDepth_;
    }
}

void TJogCommandProcessor::FormKeyDown(TObject*, WORD& key, TShiftState shift) {
    shift &= ssShift | ssAlt | ssCtrl;
    keyShift_ = shift;
    // Alt counts as Ctrl from here on; keyShift_ has already kept the real modifiers for
    // FormKeyPress.
    if (shift & ssAlt) shift = static_cast<TShiftState>((shift & ~ssAlt) | ssCtrl);
    if (shift == ssCtrl || shift == (ssCtrl | ssShift)) {
        // Comma and period work without Shift: Ctrl+comma becomes Ctrl+Shift+Left, one step back.
        if (key == kKeyComma) {
            key = VK_LEFT;
            shift = ssCtrl | ssShift;
        } else if (key == kKeyPeriod) {
            key = VK_RIGHT;
            shift = ssCtrl | ssShift;
        }
    }
    if (shift != (ssCtrl | ssShift)) return;
    WORD k = key == 'P' ? 'F' : key;
    TJogCommand command;
    switch (k) {
        case VK_LEFT: command = {jcStep, -1, 0}; break;
        case VK_RIGHT: command = {jcStep, 1, 0}; break;
        case 'A': command = {jcCutSelection, 0, 1}; break;
        case 'B': command = {jcReverse, 0, 0}; break;
        case 'D': command = {jcCutOutsideSelection, 0, 1}; break;
        case 'E': command = {jcSetEnd, 0, 0}; break;
        case 'F': command = {jcForward, 0, 0}; break;
        case 'G': command = {jcUndo, 0, 0}; break;
        case 'H': command = {jcSkipBackward, 0, 0}; break;
        case 'J': command = {jcSkipForward, 0, 0}; break;
        case 'K': command = {jcOwnerCommand20, 0, 0}; break;
        case 'Q': command = {jcSetStart, 0, 0}; break;
        case 'R': command = {jcGoEnd, 0, 0}; break;
        case 'S': command = {jcStopAndRewind, 0, 0}; break;
        case 'U': command = {jcPause, 0, 0}; break;
        case 'W': command = {jcGoStart, 0, 0}; break;
        default: return;
    }
    // Queued, so the command runs in a later tick and not inside the key event.
    PostCommand(command, true);
    key = 0;
}

void TJogCommandProcessor::FormKeyPress(TObject*, char16_t& key) {
    // Ctrl+Shift letters are jog keys; their characters must not reach the controls. The key
    // press follows its key down, whose shift state tells which modifiers are held.
    if ((keyShift_ & (ssShift | ssCtrl)) == (ssShift | ssCtrl)) key = 0;
}

void TJogCommandProcessor::FormKeyUp(TObject*, WORD& key, TShiftState shift) {
    keyShift_ = shift & (ssShift | ssAlt | ssCtrl);
    if ((shift & (ssShift | ssAlt | ssCtrl)) == (ssCtrl | ssShift)) key = 0;
}

void TJogCommandProcessor::ScrollBarKeyDown(TObject*, WORD& key, TShiftState shift) {
    TJogCommand command;
    switch (key) {
        case VK_LEFT:
        case VK_UP: command = {jcStep, -1, 0}; break;
        case VK_RIGHT:
        case VK_DOWN: command = {jcStep, 1, 0}; break;
        case VK_PRIOR: command = {jcStep, -10, 0}; break;
        case VK_NEXT: command = {jcStep, 10, 0}; break;
        case VK_SPACE: command = {playing_ ? jcPause : jcPlay, 0, 0}; break;
        case kKeyDecimal: command = {jcStopAndRewind, 0, 0}; break;
        case VK_DELETE: command = {jcCutSelection, 0, 0}; break;
        // With a modifier held, the brackets pass through unconsumed.
        case kKeyOpenBracket:
            if (shift & (ssShift | ssAlt | ssCtrl)) return;
            command = {jcSetStart, 0, 0};
            break;
        case kKeyCloseBracket:
            if (shift & (ssShift | ssAlt | ssCtrl)) return;
            command = {jcSetEnd, 0, 0};
            break;
        default: return;
    }
    // Runs at once and drops waiting commands, unlike the form's keys.
    PostCommand(command, false);
    key = 0;
}
