// The deinterlace dialog's type list and the preview position across frame and field types.
#include <gtest/gtest.h>

#include "encoder/filters/DeinterlaceChoice.h"

namespace {

// Checks how the choice of a deinterlace type affects the type list and the preview timeline.
// Frame types keep one position per frame, while field types count fields, two to a frame.
// Positions, counts and rates therefore have to be converted when the choice crosses from one
// group to the other.
TEST(DeinterlaceChoice, PositionFollowsATypeChange) {
    struct Case {
        const char* name;
        int64_t position;
        TVideoFilter_DeinterlaceType from, to;
        int64_t want;
    };
    // Going to frames halves the position and drops the remainder, 7 / 2 = 3; going to fields
    // doubles it, 3 * 2 = 6. A round trip from an odd field thus ends one field earlier.
    const Case cases[] = {
        {"field 7 to a frame type is frame 3", 7, VideoFilter_Deinterlace_Field_Double,
         VideoFilter_Deinterlace_Double, 3},
        {"frame 3 back to a field type is field 6", 3, VideoFilter_Deinterlace_Double,
         VideoFilter_Deinterlace_Field_Double, 6},
        {"frame to frame keeps the frame", 5, VideoFilter_Deinterlace_None,
         VideoFilter_Deinterlace_TopFieldEx, 5},
        {"field to field keeps the field", 9, VideoFilter_Deinterlace_Field_TopBottomField,
         VideoFilter_Deinterlace_Field_TopBottomFieldEx_Anime2, 9},
        {"field 0 to frames is frame 0", 0, VideoFilter_Deinterlace_Field_DoubleEx,
         VideoFilter_Deinterlace_None, 0},
        {"type 10 is still a frame type", 4, VideoFilter_Deinterlace_DoubleEx,
         VideoFilter_Deinterlace_Field_DoubleEx, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, MapDeinterlacePosition(c.position, c.from, c.to));
    }
}

TEST(DeinterlaceChoice, UserPatternLeavesOutTheFieldTypes) {
    const auto all = ListedDeinterlaceTypes(false);
    ASSERT_EQ(17u, all.size());
    EXPECT_EQ(VideoFilter_Deinterlace_Field_TopBottomFieldEx_Anime2, all.back());
    const auto listed = ListedDeinterlaceTypes(true);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(VideoFilter_Deinterlace_DoubleEx, listed.back());
    for (auto type : listed) EXPECT_FALSE(IsFieldDeinterlaceType(type)) << int(type);
    // A job whose type is not listed opens on "None".
    EXPECT_EQ(0, DeinterlaceListIndex(listed, VideoFilter_Deinterlace_Field_Double));
    EXPECT_EQ(9, DeinterlaceListIndex(listed, VideoFilter_Deinterlace_Double));
    // Field_Double comes after DoubleEx, the last frame type at index 10, so the shorter list is
    // the first part of the full one.
    EXPECT_EQ(11, DeinterlaceListIndex(all, VideoFilter_Deinterlace_Field_Double));
}

TEST(DeinterlaceChoice, FieldTypesDoubleTheTimeline) {
    struct Case {
        TVideoFilter_DeinterlaceType type;
        int64_t frames;
        int64_t wantCount;
        double wantRate;
    };
    // A field type has 2 * frames - 1 positions: 10 frames give 19 and 1 gives 1. No frames must
    // give 0, not -1. The rate doubles whatever the count is.
    const Case cases[] = {
        {VideoFilter_Deinterlace_None, 10, 10, 29.97},
        {VideoFilter_Deinterlace_DoubleEx, 10, 10, 29.97},
        {VideoFilter_Deinterlace_Field_Double, 10, 19, 59.94},
        {VideoFilter_Deinterlace_Field_TopBottomFieldEx_Anime2, 1, 1, 59.94},
        {VideoFilter_Deinterlace_Field_Double, 0, 0, 59.94},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " frames " << c.frames);
        const TDeinterlaceTimeline t = DeinterlaceTimeline(c.type, c.frames, 29.97);
        EXPECT_EQ(c.wantCount, t.Count);
        EXPECT_DOUBLE_EQ(c.wantRate, t.Rate);
    }
}

}  // namespace
