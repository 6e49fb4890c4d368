// The clipping dialog's two pictures: the clip view (the source less its unmasked margins, with
// the masked margins painted in the fill colour) and the output view (the frame the encoder
// receives, through the job's own arrangement and resizer). Margins larger than the picture
// give an empty clip view; nothing is ever drawn outside a picture.
#pragma once

#include <cstdint>

#include "Library/job/ImageArrange.h"
#include "platform/dxpack/DIB.h"

// Size after clipping: only unmasked margins count; may be 0 or negative.
void ClippedSize(const TMPEGEncodeJob_Source_Video_Clipping& clipping, int32_t width,
                 int32_t height, int32_t& clippedWidth, int32_t& clippedHeight);

// result becomes the clipped source (24 bits); empty when a clipped side is 0 or less.
// fillColor: red in the low byte.
void DrawClipView(TDIB& result, const TDIB& source,
                  const TMPEGEncodeJob_Source_Video_Clipping& clipping, uint32_t fillColor);

struct TClipOutputFrame {
    int32_t Width = 0, Height = 0;  // the MPEG settings' frame size
    double OutputAspect = 1;        // pixel aspects, height over width
    double SourceAspect = 1;
    bool Interlaced = false;
};

// result becomes the output frame for source (which is not changed).
void DrawOutputView(TDIB& result, const TDIB& source,
                    const TMPEGEncodeJob_Source_Video_Clipping& clipping,
                    const TMPEGEncodeJob_Source_Video_ImageArrange& arrange,
                    const TClipOutputFrame& frame);
