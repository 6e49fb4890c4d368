// The picture formats of the still-image reader, decoded from a whole file held in memory into a
// 24-bit blue, green, red picture given by the address of its top row and a signed pitch:
// BMP (through TDIB), PPM of type P6 (any maximum value, scaled to 8 bits), TGA (uncompressed
// and run-length, true-colour and colour-mapped) and JPEG.
//
// Every size read from a header is checked in 64 bits against kMaxDimension and
// kMaxPictureBytes before anything is allocated. Malformed or truncated data raises
// EGraphicReaderError (or the BMP and JPEG readers' own errors); nothing reads past the data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vcl/SysUtils.h"

VR_DECLARE_EXCEPTION(EGraphicReaderError, Exception);

enum class TGraphicKind : uint8_t { kBMP = 0, kPPM = 1, kTGA = 2, kJPEG = 3 };

constexpr int64_t kGraphicMaxDimension = 32768;
// 24-bit pixels of one picture.
constexpr int64_t kGraphicMaxPictureBytes = int64_t{1} << 30;

// Width and height when the data is a picture of that kind; raises otherwise.
void ProbeGraphic(TGraphicKind kind, const uint8_t* data, size_t size, int32_t& width,
                  int32_t& height);

class TDIB;

// Decodes a picture of that kind that must be width x height; rows at bits + row x pitch.
// scratch, when given, is the BMP picture reused from call to call (its memory is kept).
void DecodeGraphic(TGraphicKind kind, const uint8_t* data, size_t size, int32_t width,
                   int32_t height, uint8_t* bits, ptrdiff_t pitch, TDIB* scratch = nullptr);

// Throws EGraphicReaderError unless 0 < width, height <= kGraphicMaxDimension and the picture
// fits kGraphicMaxPictureBytes.
void CheckPictureSize(int64_t width, int64_t height);
