// Noise-reduction kernels: weighted means in which a neighbour's weight T - d falls with its
// squared colour distance d (sum of the squared byte differences) from the pixel filtered, with
// T = Strength x 10 clamped to 0..1000; the pixel itself always weighs T. Strength 0 changes
// nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "Library/filter/FilterImage.h"

struct TPixelPrimitives;

namespace filter {

// Progress of a run: before each row whose index is a multiple of 16 a kernel calls Report with
// Done and Total, and after every row adds 1 to Done.
struct TKernelProgress {
    int32_t Done = 0;
    int32_t Total = 0;
    std::function<void(int32_t done, int32_t total)> Report;
};

// Integer sums, or (NoiseFloat) single-precision sums with every weight divided by 10 and the
// quotient truncated, as processors with SSE compute them.
enum class TNoiseSet : uint8_t { Integer, Float };
TNoiseSet NoiseKernelSet(uint8_t cpuFlags);

// Filters Target in place over a square window of radius Range (1..10), reading a 32-bit copy
// made with the table's RGB24ToRGB32. FieldBased takes window rows from the pixel's own field.
void NoiseReduce2D(const TFilterImage& target, int32_t strength, int32_t range, bool fieldBased,
                   const TPixelPrimitives& primitives, TNoiseSet set,
                   TKernelProgress* progress = nullptr);

// Writes into Target the blend of Source with whichever of Previous and Next is present (at
// least one). WindowMode takes, for each neighbour frame, the largest distance over the 5 x 5
// window (rows of the pixel's field when FieldBased) around the pixel.
void NoiseReduce3D(const TFilterImage& target, const TFilterImage& source,
                   const TFilterImage* previous, const TFilterImage* next, int32_t strength,
                   bool windowMode, bool fieldBased, TKernelProgress* progress = nullptr);

}  // namespace filter
