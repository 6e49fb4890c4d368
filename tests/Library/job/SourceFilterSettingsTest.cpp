/*
 * Exercises the ghost reduction and colour correction settings of a video source. A ghost
 * reduction container holds items and one counter, from which a changed item draws its new DataID,
 * so the id tells whether settings differ from those seen before. The tests change items, then
 * turn the container into the filter list, which carries the values, the id and a pointer to the
 * line map. Further tests cover the line map's byte form, the bounds of colour parameters, deep
 * copies and reordering.
 */
#include "Library/job/SourceFilterSettings.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/vcl/SysUtils.h"

namespace {

TEST(GhostReduction, ChangesTakeNewDataIDsAndListReferencesMaps) {
    TMPEGEncodeJob_Source_Video_GhostReduction ghosts;
    auto& a = ghosts.Add();
    // The reference a stays in use after this second Add, so the test relies on Add leaving
    // earlier items where they are.
    auto& b = ghosts.Add();
    EXPECT_EQ(a.DataID(), 0);
    EXPECT_TRUE(a.Enabled());

    struct Step {
        const char* name;
        std::function<void()> change;
        bool takesId;
    };
    // The steps run in this order and build on each other: "same Method" repeats the value set
    // just before it, and the values left at the end are what the filter list is checked against.
    const Step steps[] = {
        {"same Enabled", [&] { a.SetEnabled(true); }, false},
        {"Enabled", [&] { a.SetEnabled(false); }, true},
        {"Method", [&] { a.SetMethod(VideoFilter_GhostReduction_Lum); }, true},
        {"same Method", [&] { a.SetMethod(VideoFilter_GhostReduction_Lum); }, false},
        {"Offset", [&] { a.SetOffset(3); }, true},
        {"Scale", [&] { a.SetScale(-4); }, true},
        {"Blur", [&] { a.SetBlur(2); }, true},
        {"map count", [&] { a.SetVerticalLineMapCount(720); }, true},
        {"same map count", [&] { a.SetVerticalLineMapCount(720); }, false},
        {"other item", [&] { b.SetBlur(1); }, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Reading NextDataID only peeks at the counter: the change that follows takes exactly this
        // value and leaves the counter one higher.
        const int32_t next = ghosts.NextDataID();
        const int32_t id = a.DataID();
        s.change();
        if (s.takesId) {
            EXPECT_EQ(a.DataID(), next);
            EXPECT_EQ(ghosts.NextDataID(), next + 1);
        } else {
            // Only a's own id is compared here, because the "other item" step may move the shared
            // counter on through b while a must stay as it was.
            EXPECT_EQ(a.DataID(), id);
        }
    }
    ASSERT_EQ(a.VerticalLineMap().size(), 720u);
    // New map entries start at 1.0; index 719 is the last of the 720.
    EXPECT_EQ(a.VerticalLineMap()[719], 1.0f);

    TVideoFilter_GhostReductionList list;
    ghosts.GetFilterList(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].Enabled);
    EXPECT_EQ(list[0].Method, VideoFilter_GhostReduction_Lum);
    EXPECT_EQ(list[0].Offset, 3);
    EXPECT_EQ(list[0].Scale, -4);
    // The list points into the item's own vector instead of holding a copy, so a list built
    // earlier can go stale once the map is resized or the item is gone.
    EXPECT_EQ(list[0].LineMap, a.VerticalLineMap().data());
    EXPECT_EQ(list[0].LineCount, 720);
    EXPECT_EQ(list[0].DataID, a.DataID());
    // An item whose map was never sized hands over a null pointer, not an empty array.
    EXPECT_EQ(list[1].LineMap, nullptr);
    EXPECT_EQ(list[1].Blur, 1);
}

TEST(GhostReduction, VerticalLineMapBytes) {
    TMPEGEncodeJob_Source_Video_GhostReduction ghosts;
    auto& item = ghosts.Add();
    item.SetVerticalLineMapCount(3);
    auto bytes = item.WriteVerticalLineMap();
    // A 4-byte count followed by three 4-byte floats: 4 + 3 * 4 = 16.
    ASSERT_EQ(bytes.size(), 16u);
    // The second float starts at byte 8, low byte first. 1.0 is 0x3F800000, so setting byte 11 to
    // 0x40 and byte 10 to 0 gives 0x40000000, which is 2.0.
    bytes[4 + 4 + 3] = 0x40;  // second value 2.0
    bytes[4 + 4 + 2] = 0x00;
    auto& other = ghosts.Add();
    other.ReadVerticalLineMap(bytes);
    ASSERT_EQ(other.VerticalLineMap().size(), 3u);
    EXPECT_EQ(other.VerticalLineMap()[1], 2.0f);

    // A count above 4096 reads as 4096 when the bytes are there.
    std::vector<uint8_t> big(4 + 5000 * 4, 0);
    big[0] = 0x88;
    big[1] = 0x13;  // 5000
    other.ReadVerticalLineMap(big);
    EXPECT_EQ(other.VerticalLineMap().size(), 4096u);

    // In turn: no bytes, fewer bytes than the count needs, a count of 2 with data for one value, a
    // count with its bits all set and no data, and a count of 4096 with no data. The last shows
    // that an allowed count is still checked against the bytes present.
    const std::vector<std::vector<uint8_t>> damaged = {
        {}, {1, 0, 0}, {2, 0, 0, 0, 1, 2, 3, 4}, {0xFF, 0xFF, 0xFF, 0xFF}, {0, 0x10, 0, 0}};
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(other.ReadVerticalLineMap(damaged[i]), EReadError);
        // The 4096 entries come from the read above, so a refused read must leave the map's size
        // alone.
        EXPECT_EQ(other.VerticalLineMap().size(), 4096u);
    }
}

TEST(ColorCorrection, CustomParamsAndFilterList) {
    TMPEGEncodeJob_Source_Video_ColorCorrection_Customs customs;
    auto& step = customs.Items.emplace_back();
    EXPECT_TRUE(step.Enabled);
    step.Method = VideoFilter_ColorCorrection_Method_Gamma;
    step.ColorSpace = VideoFilter_ColorCorrection_ColorSpace_HSV;
    // Valid indexes are 0 to 4. The writes at -1 and 5 are dropped and both read back as 0.0,
    // while index 4 keeps 1.5 + 4 = 5.5.
    for (int i : {-1, 0, 4, 5}) step.SetParam(i, 1.5 + i);
    EXPECT_EQ(step.GetParam(-1), 0.0);
    EXPECT_EQ(step.GetParam(0), 1.5);
    EXPECT_EQ(step.GetParam(4), 5.5);
    EXPECT_EQ(step.GetParam(5), 0.0);
    customs.Items.emplace_back().Enabled = false;

    TVideoFilter_ColorCorrectionList list;
    customs.GetFilterList(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].Enabled);
    EXPECT_EQ(list[0].Method, VideoFilter_ColorCorrection_Method_Gamma);
    EXPECT_EQ(list[0].ColorSpace, VideoFilter_ColorCorrection_ColorSpace_HSV);
    EXPECT_EQ(list[0].Values[4], 5.5L);
    EXPECT_FALSE(list[1].Enabled);
    TVideoFilter_ColorCorrectionList again;
    customs.GetFilterList(again);
    EXPECT_TRUE(SameColorCorrectionList(list, again));
}

}  // namespace

namespace {

TEST(GhostReduction, CopiesAreDeepAndCountOnTheirOwn) {
    TMPEGEncodeJob_Source_Video_GhostReduction original;
    original.Add().SetVerticalLineMapCount(4);
    TMPEGEncodeJob_Source_Video_GhostReduction copy = original;
    ASSERT_EQ(copy.Count(), 1);
    EXPECT_NE(copy.Items(0).VerticalLineMap().data(), original.Items(0).VerticalLineMap().data());
    const int32_t next = original.NextDataID();
    copy.Items(0).SetBlur(5);  // takes its id from the copy, not from the original
    EXPECT_EQ(original.NextDataID(), next);
    // The value next came from the original, so this also shows that the copy carries on from the
    // original's count instead of starting afresh.
    EXPECT_EQ(copy.NextDataID(), next + 1);
    EXPECT_EQ(original.Items(0).Blur(), 0);
}

TEST(GhostReduction, DeleteMoveAndSetMap) {
    TMPEGEncodeJob_Source_Video_GhostReduction g;
    // UniqueID serves as a label here, so the order after moving and deleting can be read back.
    for (int i = 0; i < 4; ++i) g.Add().UniqueID = i;
    g.Move(0, 2);  // 1 2 0 3
    g.Delete(3);   // 1 2 0
    g.Delete(7);   // outside: nothing
    g.Move(1, 5);  // outside: nothing
    ASSERT_EQ(3, g.Count());
    EXPECT_EQ(1, g.Items(0).UniqueID);
    EXPECT_EQ(2, g.Items(1).UniqueID);
    EXPECT_EQ(0, g.Items(2).UniqueID);

    auto& item = g.Items(0);
    item.SetVerticalLineMapCount(3);
    const int32_t before = item.DataID();
    item.SetVerticalLineMap({0.5f, 2.0f, 1.25f});  // same count: still a new DataID
    EXPECT_NE(before, item.DataID());
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::vector<float>{0.5f, 2.0f, 1.25f}), item.VerticalLineMap());
    // A map that is too long is cut to the limit, not refused.
    item.SetVerticalLineMap(std::vector<float>(5000, 1.5f));
    EXPECT_EQ(size_t(TMPEGEncodeJob_Source_Video_GhostReductionItem::kMaxMapCount),
              item.VerticalLineMap().size());
}

}  // namespace
