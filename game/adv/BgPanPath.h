// The straight line along which the background pans: from a start to an end point over a
// duration, giving the position for the time elapsed so far. The pan element moves the
// background to each position it gives.
#pragma once

#include <cstdint>

namespace kivo::game {

struct PanPoint {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const PanPoint&) const = default;
};

class BgPanPath {
  public:
    // A duration below 1 ms is taken as 1 ms, so the end is reached at the first step.
    void Start(PanPoint from, PanPoint to, uint32_t durationMs);
    // Advances by ms (never past the end) and gives the position, rounded to the nearest pixel.
    PanPoint Step(uint32_t ms);
    bool IsBusy() const { return elapsedMs_ != durationMs_; }
    void Finish() { elapsedMs_ = durationMs_; }

  private:
    PanPoint from_, to_;
    uint32_t elapsedMs_ = 0;
    uint32_t durationMs_ = 1;
};

}  // namespace kivo::game
