// The inverse-telecine dialog's pattern edits over a TProcess24fpsData (one entry per field
// position: output flag, deinterlace type, copy flag): the typed pattern language, the 3:2
// sequence, the audio-sync check, the deinterlace step tables and the position walks.
//
// Positions outside 0 .. Count-1 are never touched; every function here works on data.Count().
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "Library/ivtc/Process24fps.h"

namespace telecine {

// Up/Down: the family steps; Ctrl+Up/Ctrl+Down: the variant steps; indexed by type 0 .. 16.
extern const std::array<uint8_t, 17> kPreviousFamily;
extern const std::array<uint8_t, 17> kNextFamily;
extern const std::array<uint8_t, 17> kPreviousVariant;
extern const std::array<uint8_t, 17> kNextVariant;
// The type a step table gives for a type; a type outside the tables maps to 0 (None).
uint8_t StepType(const std::array<uint8_t, 17>& table, uint8_t type);

// The typed pattern from position "from" to the last, read cyclically: "0" not output, "1"
// output, "2" output as a copy, each optionally followed by a deinterlace code (N E O D F, and
// the two-letter MD ME MO MF AD AE AO AF, any case). Returns the positions written; an "A" or "M"
// at the very end of the pattern stops the fill after its own step.
int32_t FillPattern(TProcess24fpsData& data, int32_t from, const std::string& pattern);

// The 3:2 sequence 1 0 0 1 0 laid from the current position on: continued from the next position
// with its phase moved one step (previous: +1, next: -1) when the five positions after the
// current one match some phase with at most one difference, else restarted at the current one.
void Insert32(TProcess24fpsData& data, int32_t current, bool previous);

// The first position where the output count strays from ratio x positions / 2 (more than 1 at an
// output position, more than 2 elsewhere), or -1 when none does.
int32_t CheckSync(const TProcess24fpsData& data, long double ratio);

// Output positions before p (p itself not counted).
int32_t OutputIndexBefore(const TProcess24fpsData& data, int32_t p);
int32_t OutputCount(const TProcess24fpsData& data);
// The position of output frame n; the last output position when there are fewer; -1 when none.
int32_t OutputPosition(const TProcess24fpsData& data, int32_t n);
// The position whose picture output position p shows: for a copy the nearest earlier output
// position that is no copy (p itself when none exists).
int32_t PicturePosition(const TProcess24fpsData& data, int32_t p);
// From current in direction (+1/-1), the nth output position, or the first / last position.
int32_t StepToOutput(const TProcess24fpsData& data, int32_t current, int direction, int nth);
// Zeroes all three bytes of every entry from position from on.
void ClearFrom(TProcess24fpsData& data, int32_t from);
// Sets the deinterlace type from position from on.
void SetTypeFrom(TProcess24fpsData& data, int32_t from, uint8_t type);

// Target rates: FrameRate1 x 10000 + FrameRate2 for 2/5, 1/2, 4/5, 1/1, 2/1.
inline constexpr std::array<int32_t, 5> kTargetRates{20005, 10002, 40005, 10001, 20001};
// "%.5g fps" of the fraction times the source rate (a rate within 0.1 of a whole number shown as
// that number).
std::string TargetRateText(int32_t rate1, int32_t rate2, long double sourceRate);
// The fraction each telecine type leaves: 4/5 for the 24 fps types, 1/1 for 30 fps, 2/1 for 60.
void TelecineTypeRate(int type, int32_t& rate1, int32_t& rate2);

}  // namespace telecine
