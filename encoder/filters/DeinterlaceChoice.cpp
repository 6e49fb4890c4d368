/*
 * Sorts deinterlace types into frame and field types by one enum range test, on which the offered
 * list, the preview timeline and the position mapping all rest, so the field types must stay
 * contiguous in the enum.
 */
#include "encoder/filters/DeinterlaceChoice.h"

bool IsFieldDeinterlaceType(TVideoFilter_DeinterlaceType type) {
    return type >= VideoFilter_Deinterlace_Field_Double &&
           type <= VideoFilter_Deinterlace_Field_TopBottomFieldEx_Anime2;
}

std::vector<TVideoFilter_DeinterlaceType> ListedDeinterlaceTypes(bool userPatternActive) {
    std::vector<TVideoFilter_DeinterlaceType> types;
    for (int t = VideoFilter_Deinterlace_None;
         t <= VideoFilter_Deinterlace_Field_TopBottomFieldEx_Anime2; ++t) {
        const auto type = static_cast<TVideoFilter_DeinterlaceType>(t);
        if (userPatternActive && IsFieldDeinterlaceType(type)) continue;
        types.push_back(type);
    }
    return types;
}

int DeinterlaceListIndex(const std::vector<TVideoFilter_DeinterlaceType>& listed,
                         TVideoFilter_DeinterlaceType type) {
    for (size_t i = 0; i < listed.size(); ++i)
        if (listed[i] == type) return static_cast<int>(i);
    return 0;
}

TDeinterlaceTimeline DeinterlaceTimeline(TVideoFilter_DeinterlaceType type, int64_t frameCount,
                                         double frameRate) {
    // Five frames give fields 0 to 8, so the last frame, 4, still maps onto the last position, 8.
    // No frames give 0 rather than -1.
    if (IsFieldDeinterlaceType(type))
        return {frameCount > 0 ? 2 * frameCount - 1 : 0, frameRate * 2};
    return {frameCount, frameRate};
}

int64_t MapDeinterlacePosition(int64_t position, TVideoFilter_DeinterlaceType from,
                               TVideoFilter_DeinterlaceType to) {
    // Between two types of the same kind the position is unchanged: frame 3 becomes 6, then 3
    // again.
    const int64_t field = IsFieldDeinterlaceType(from) ? position : position * 2;
    return IsFieldDeinterlaceType(to) ? field : field / 2;
}
