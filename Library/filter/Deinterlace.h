// Frame deinterlacing and the block difference of two pictures, the pixel work behind the video
// filter's deinterlace step and its scene-change measurement.
#pragma once

#include <cstdint>

#include "Library/filter/FilterImage.h"

enum TVideoFilter_DeinterlaceType : uint8_t {
    VideoFilter_Deinterlace_None = 0,
    VideoFilter_Deinterlace_TopField = 1,
    VideoFilter_Deinterlace_TopFieldEx = 2,
    VideoFilter_Deinterlace_TopFieldEx_Anime = 3,
    VideoFilter_Deinterlace_TopFieldEx_Anime2 = 4,
    VideoFilter_Deinterlace_BottomField = 5,
    VideoFilter_Deinterlace_BottomFieldEx = 6,
    VideoFilter_Deinterlace_BottomFieldEx_Anime = 7,
    VideoFilter_Deinterlace_BottomFieldEx_Anime2 = 8,
    VideoFilter_Deinterlace_Double = 9,
    VideoFilter_Deinterlace_DoubleEx = 10,
    VideoFilter_Deinterlace_Field_Double = 11,
    VideoFilter_Deinterlace_Field_DoubleEx = 12,
    VideoFilter_Deinterlace_Field_TopBottomField = 13,
    VideoFilter_Deinterlace_Field_TopBottomFieldEx = 14,
    VideoFilter_Deinterlace_Field_TopBottomFieldEx_Anime = 15,
    VideoFilter_Deinterlace_Field_TopBottomFieldEx_Anime2 = 16,
};

namespace filter {

// Applies the frame kernel of Type (1 to 10; 0 and the field types 11 to 16 do nothing) to
// Picture in place. Previous and Next are the neighbouring frames of the same size, or null;
// the adaptive kernels fall back as their descriptions say when one is missing. The Top types
// rebuild rows 1, 3, 5 ...; the Bottom types rows 0, 2, 4 ... TopFieldFirst chooses which
// neighbour pairs with the picture: for the rebuilt parity equal to the field order, the picture
// and the previous frame, else the next frame and the picture.
void DeinterlaceImage(TVideoFilter_DeinterlaceType type, const TFilterImage& picture,
                      const TFilterImage* previous, const TFilterImage* next, bool topFieldFirst,
                      TKernelSet set);

constexpr int32_t kDifferenceNone = 0x7FFFFFFF;

// The change between two pictures of equal size: the smallest over a 4 x 4 grid of cells of the
// summed squared byte differences beyond 16, divided by 128. kDifferenceNone when no cell can be
// measured (cells narrower than 8 pixels, pictures under 4 pixels wide or high). CellArea, when
// given, receives the cell's pixel count.
int32_t ImageDifference(const TFilterImage& a, const TFilterImage& b, TKernelSet set,
                        int32_t* cellArea = nullptr);

}  // namespace filter
