// Entry names in table order, and a check that each field sits at its entry number.
#include "Library/dsp/PixelPrimitives.h"

// The list is expanded twice, once into compile-time position checks and once into the name array,
// so both come from the same lines. A new or moved entry has to change here, in TPixelPrimitives
// and, if the total changes, in kPixelPrimitiveCount. Keep the lines in ascending order without
// gaps: the number is used only by the position check, while a name lands in the array purely by
// its place in the list. Do not put // comments between the entries, because the trailing
// backslash would join the following lines to the comment.
#define VR_PIXEL_PRIMITIVE_ENTRIES(X)              \
    X(EndSIMD, 0)                                  \
    X(SAD16x16, 1)                                 \
    X(SAD16x16_HalfV, 2)                           \
    X(SAD16x16_HalfH, 3)                           \
    X(SAD16x16_HalfHV, 4)                          \
    X(SAD16x8, 5)                                  \
    X(SAD16x8_HalfV, 6)                            \
    X(SAD16x8_HalfH, 7)                            \
    X(SAD16x8_HalfHV, 8)                           \
    X(SAD48x16_RGB, 9)                             \
    X(SAD16x16_Block, 10)                          \
    X(SSD16x16, 11)                                \
    X(SSD16x16_HalfV, 12)                          \
    X(SSD16x16_HalfH, 13)                          \
    X(SSD16x16_HalfHV, 14)                         \
    X(SSD16x8, 15)                                 \
    X(SSD16x8_HalfV, 16)                           \
    X(SSD16x8_HalfH, 17)                           \
    X(SSD16x8_HalfHV, 18)                          \
    X(SSD16x16_Block, 19)                          \
    X(BeginSSD4x4_Word, 20)                        \
    X(SSD4x4_Word, 21)                             \
    X(MinSSD4x4_Word, 22)                          \
    X(Reserved23, 23)                              \
    X(SSD12x4_Word, 24)                            \
    X(Sum4x4, 25)                                  \
    X(Sum4x2, 26)                                  \
    X(Sum2x2_Word, 27)                             \
    X(SumRGB4x4, 28)                               \
    X(Copy16, 29)                                  \
    X(Copy16_HalfV, 30)                            \
    X(Copy16_HalfH, 31)                            \
    X(Copy16_HalfHV, 32)                           \
    X(Copy8, 33)                                   \
    X(Copy8_HalfV, 34)                             \
    X(Copy8_HalfH, 35)                             \
    X(Copy8_HalfHV, 36)                            \
    X(Average16, 37)                               \
    X(Average16_HalfV, 38)                         \
    X(Average16_HalfH, 39)                         \
    X(Average16_HalfHV, 40)                        \
    X(Average8, 41)                                \
    X(Average8_HalfV, 42)                          \
    X(Average8_HalfH, 43)                          \
    X(Average8_HalfHV, 44)                         \
    X(Fetch16x16, 45)                              \
    X(Fetch16x16_HalfV, 46)                        \
    X(Fetch16x16_HalfH, 47)                        \
    X(Fetch16x16_HalfHV, 48)                       \
    X(Fetch16x8_Field, 49)                         \
    X(Fetch16x8_Field_HalfV, 50)                   \
    X(Fetch16x8_Field_HalfH, 51)                   \
    X(Fetch16x8_Field_HalfHV, 52)                  \
    X(AverageBlocks16x16, 53)                      \
    X(SumAndSquares8x8, 54)                        \
    X(DiffStats8x8, 55)                            \
    X(DiffStats8x8_Block16, 56)                    \
    X(DiffStats8x8_Block32, 57)                    \
    X(MaxLevel_UseFloat, 58)                       \
    X(MaxLevel, 59)                                \
    X(MaxLevel_Float, 60)                          \
    X(MaxLevel_FloatCoef, 61)                      \
    X(Quantize_UseFloat, 62)                       \
    X(Quantize, 63)                                \
    X(Quantize_Float, 64)                          \
    X(Quantize_FloatCoef, 65)                      \
    X(DequantIntra1_UseFloat, 66)                  \
    X(DequantIntra1, 67)                           \
    X(DequantIntra1_Float, 68)                     \
    X(DequantIntra2_UseFloat, 69)                  \
    X(DequantIntra2, 70)                           \
    X(DequantIntra2_Float, 71)                     \
    X(DequantNonIntra1_UseFloat, 72)               \
    X(DequantNonIntra1, 73)                        \
    X(DequantNonIntra1_Float, 74)                  \
    X(DequantNonIntra2_UseFloat, 75)               \
    X(DequantNonIntra2, 76)                        \
    X(DequantNonIntra2_Float, 77)                  \
    X(DequantNonIntra1_Coef, 78)                   \
    X(DequantNonIntra2_Coef, 79)                   \
    X(LoadBlock, 80)                               \
    X(LoadDiffBlock, 81)                           \
    X(StoreBlock, 82)                              \
    X(FillBlock, 83)                               \
    X(AddBlock, 84)                                \
    X(AddBlockConst, 85)                           \
    X(BlockHasCoefs, 86)                           \
    X(ForwardDCT, 87)                              \
    X(ForwardDCT_Float, 88)                        \
    X(ForwardDCT_FloatOut, 89)                     \
    X(InverseDCT, 90)                              \
    X(InverseDCT_DC, 91)                           \
    X(RGB24ToYUV420, 92)                           \
    X(RGB24ToYUV422, 93)                           \
    X(RGB24ToYUV444, 94)                           \
    X(YUV420ToRGB24, 95)                           \
    X(YUV422ToRGB24, 96)                           \
    X(RGB32ToYUV420, 97)                           \
    X(RGB32ToYUV422, 98)                           \
    X(RGB32ToYUV444, 99)                           \
    X(YUV420ToRGB32, 100)                          \
    X(YUV422ToRGB32, 101)                          \
    X(UYVYToYUV420, 102)                           \
    X(UYVYToYUV422, 103)                           \
    X(UYVYToYUV444, 104)                           \
    X(YUV420ToUYVY, 105)                           \
    X(YUV422ToUYVY, 106)                           \
    X(YUY2ToYUV420, 107)                           \
    X(YUY2ToYUV422, 108)                           \
    X(YUY2ToYUV444, 109)                           \
    X(YUV420ToYUY2, 110)                           \
    X(YUV422ToYUY2, 111)                           \
    X(RGB24ToRGB32, 112)                           \
    X(ChromaDownsampleH, 113)                      \
    X(ChromaDownsampleV, 114)                      \
    X(PictureActivityRatio, 115)                   \
    X(PictureVarianceRatio, 116)                   \
    X(SquaredExcess, 117)                          \
    X(SquaredExcess3, 118)                         \
    X(FastSearch_FrameSearch, 119)                 \
    X(FastSearch_FieldSearch_Frame, 120)           \
    X(FastSearch_FieldSearch_Field, 121)           \
    X(FastZoomSearch_FrameSearch, 122)             \
    X(FastZoomSearch_FieldSearch_Frame, 123)       \
    X(FastZoomSearch_FieldSearch_Field, 124)       \
    X(ZoomSearch_FrameSearch, 125)                 \
    X(ZoomSearch_FieldSearch_Frame, 126)           \
    X(ZoomSearch_FieldSearch_Field, 127)           \
    X(RGBZoomSearch_FrameSearch, 128)              \
    X(MotionEstimateSearch_FrameSearch, 129)       \
    X(MotionEstimateSearch_FieldSearch_Frame, 130) \
    X(MotionEstimateSearch_FieldSearch_Field, 131) \
    X(Reserved132, 132)                            \
    X(Reserved133, 133)

// A field passes when its byte offset equals its number times the pointer size: SAD16x8, number 5,
// must sit at byte 40 with 8-byte pointers and at byte 20 with 4-byte ones. The flag fields fit
// this rule because their type is aligned to a pointer and so fills a whole cell. The stringized
// name becomes the error text, and the semicolon belongs to the macro because the list puts no
// separators between entries.
#define VR_CHECK_OFFSET(name, index) \
    static_assert(offsetof(TPixelPrimitives, name) == (index) * sizeof(void*), #name);
// Expands to one assertion per entry and produces no run-time code. EntryCell finds a cell by the
// same multiplication, so these checks are what let the table be walked by number. A field
// inserted before Copy16, for example, would move it to cell 30 while the list still says 29, and
// the build would stop there and at each later entry.
VR_PIXEL_PRIMITIVE_ENTRIES(VR_CHECK_OFFSET)
#undef VR_CHECK_OFFSET

namespace dsp {
namespace {

// Drops the number and turns the field name into a string literal; the comma left after the last
// entry is allowed in an initializer list.
#define VR_ENTRY_NAME(name, index) #name,
// The explicit bound catches only one kind of mismatch. Too many list lines fail to compile, but
// too few would leave null pointers at the end of the array, so the list must supply exactly
// kPixelPrimitiveCount names.
constexpr const char* kEntryNames[kPixelPrimitiveCount] = {
    VR_PIXEL_PRIMITIVE_ENTRIES(VR_ENTRY_NAME)};
#undef VR_ENTRY_NAME

}  // namespace

// The returned text is a string literal with static lifetime, so callers may keep the pointer and
// must not free it.
const char* EntryName(int index) {
    // The index is signed, so both ends are tested before the array is read: -1 and 134 give "?",
    // while 0 gives "EndSIMD" and 133 gives "Reserved133". Reserved and flag cells have names like
    // any other, so a name says nothing about whether the entry can be called; IsFlagEntry and
    // IsOptionalEntry tell those apart.
    return index >= 0 && index < kPixelPrimitiveCount ? kEntryNames[index] : "?";
}

}  // namespace dsp
