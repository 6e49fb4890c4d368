// The deinterlace dialog's choice of type: which types its list offers, and how the preview's
// position and frame count follow a change between frame types (one picture per frame) and
// field types (one picture per field, twice the rate).
#pragma once

#include <cstdint>
#include <vector>

#include "Library/filter/Deinterlace.h"

// Types 11 .. 16 output one picture per field.
bool IsFieldDeinterlaceType(TVideoFilter_DeinterlaceType type);

// The listed types in order: all 17, or without the field types while a user-pattern inverse
// telecine is active (its output has no fields left to split).
std::vector<TVideoFilter_DeinterlaceType> ListedDeinterlaceTypes(bool userPatternActive);

// The list index of Type, or 0 ("None") when it is not listed.
int DeinterlaceListIndex(const std::vector<TVideoFilter_DeinterlaceType>& listed,
                         TVideoFilter_DeinterlaceType type);

// How the preview steps for a type over Count source frames at Rate.
struct TDeinterlaceTimeline {
    int64_t Count = 0;  // positions: Count frames, or 2 x Count - 1 fields
    double Rate = 0;    // positions per second
};
TDeinterlaceTimeline DeinterlaceTimeline(TVideoFilter_DeinterlaceType type, int64_t frameCount,
                                         double frameRate);

// The position after a type change: the old position as a field position (doubled after a
// frame type), then halved for a frame type. Field 7 to a frame type is frame 3; frame 3 back
// to a field type is field 6.
int64_t MapDeinterlacePosition(int64_t position, TVideoFilter_DeinterlaceType from,
                               TVideoFilter_DeinterlaceType to);
