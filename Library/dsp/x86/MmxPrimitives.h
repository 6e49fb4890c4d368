// The MMX set and the MMX-extension set, written with SSE2 intrinsics; every routine accepts
// any alignment. Results are the plain set's except where the layers deviate by contract
// (LayerReferences.h): RGB to YUV in 13-bit arithmetic, the truncating 4:2:0 chroma of the
// packed conversions, RGB24ToRGB32's zero fourth byte, BlockHasCoefs' non-zero value, and
// (MMX extension) the three-average diagonal SADs.
//
// Three of the layers' limits are lifted here so that results never depend on the processor:
// MaxLevel accepts Count 1 (it reads one block only), SquaredExcess and SquaredExcess3 include
// a Count remainder beyond their 16- and 8-pixel groups, and the RGB to YUV conversions work
// through a fixed buffer in pieces, so rows of any width convert. Copy8_HalfV/H and the other
// pair-wise predictions accept any Rows.
#pragma once

#include <cstdint>

#include "Library/dsp/PixelPrimitives.h"

namespace dsp::mmx {

// Writes the MMX set's entries (and MaxLevel_UseFloat := false).
void FillMMXEntries(TPixelPrimitives& table);
// The conversion entries alone (92-94, 97-99, 102, 103, 105-108, 110-112; MmxConvert.cpp).
void FillMMXConvertEntries(TPixelPrimitives& table);
// The MMX-extension set's YUY2 conversions (107-109), which share the MMX set's arithmetic.
void FillMMXExtConvertEntries(TPixelPrimitives& table);

}  // namespace dsp::mmx

namespace dsp::mmxext {

// Writes the MMX-extension set's entries (and MaxLevel_UseFloat := false).
void FillMMXExtEntries(TPixelPrimitives& table);

}  // namespace dsp::mmxext
