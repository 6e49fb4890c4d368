// Moving a 24-bit picture between memory and a JPEG stream. Pictures are blue, green, red pixels
// with the address of the top row and a signed pitch (negative for bottom-up pictures); the
// library is driven in its blue, green, red order, so no pixel is swapped.
//
// Errors: a stream that is no JPEG picture, or a corrupt one, raises EJPEG "JPEG error #%d" (the
// library's message code); warnings (such as an early end, which the library completes) are not
// reported. The library object is destroyed in every case.
#pragma once

#include <cstdint>

#include "Library/stream/LargeStream.h"
#include "platform/dxpack/DIB.h"

VR_DECLARE_EXCEPTION(EJPEG, Exception);

// Reads the size from the header (from position 0). An empty stream gives 0 x 0.
void JPEGGetImageSize(TLargeStream& stream, int32_t& width, int32_t& height);

// Decodes the stream (from position 0) with the accurate integer inverse transform, plain
// upsampling and block smoothing. A picture of another size raises EInvalidGraphic "Cannot change
// the size of a JPEG image" before any row is written.
void JPEGDecompressRGB(TLargeStream& stream, int32_t width, int32_t height, uint8_t* bits,
                       ptrdiff_t pitch);

// Encodes the picture at the stream's position with the library's defaults and baseline tables
// at quality 1..100.
void JPEGCompressRGB(TLargeStream& stream, int32_t width, int32_t height, const uint8_t* bits,
                     ptrdiff_t pitch, uint8_t quality);
