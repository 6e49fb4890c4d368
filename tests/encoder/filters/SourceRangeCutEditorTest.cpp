/*
 * Checks the editing of a cut list, the ordered source ranges that make up the output, on a
 * 100-frame source without any real video. Start, end and current frame count output positions,
 * while the ranges hold source frames, so each expected result translates between the two. A cut
 * or a reset stores the state before it in a single history entry, and undo swaps that entry with
 * the present state. Tables cover the cuts and the selection mark; the other tests follow one
 * editor through a sequence of calls.
 */
#include "encoder/filters/SourceRangeCutEditor.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/vcl/SysUtils.h"

namespace {

using List = TVideoReader_SourceRangeList;

// A 100-frame video (source frames 0..99) with an optional cut list and selection.
TSourceRangeCutEditor Editor(List cuts, int64_t start, int64_t end, int64_t current) {
    // The source limits are set before the cut list. An empty list means the whole source, and an
    // end of -1 means up to the last output frame.
    TSourceRangeCutEditor e;
    e.SetSource(0, 99);
    e.SetCutList(std::move(cuts));
    e.StartFrame = start;
    e.EndFrame = end;
    e.CurrentFrame = current;
    return e;
}

// Turns a list into text such as [0,9][20,99], so one comparison covers count, order and limits,
// and a failure prints both lists.
std::string Describe(const List& l) {
    std::ostringstream s;
    for (const TSourceRange& r : l) s << '[' << r.First << ',' << r.Last << ']';
    return s.str();
}

}  // namespace

// Take the list {50..59, 0..9} with output 5 to 14 cut. Positions 5 to 9 are source 55 to 59 and
// 10 to 14 are source 0 to 4, so {50..54, 5..9} remains and position 19 moves back by ten to 9.
// When the selection is kept, the start is subtracted and the result limited: 80 - 10 = 70 becomes
// 9, and 3 - 10 becomes 0.
TEST(SourceRangeCutEditorTest, CutsMoveTheCurrentFrameAndKeepAtLeastOneFrame) {
    const struct {
        const char* name;
        List cuts;
        int64_t start, end, current;
        bool keep;
        List expected;
        int64_t position;
    } cases[] = {
        {"whole source cut leaves its first frame", {}, 0, -1, 50, false, {{0, 0}}, 0},
        {"whole cut of a cut list leaves the first kept frame", {{40, 49}, {10, 19}}, 0, -1, 5,
         false, {{40, 40}}, 0},
        {"current after the selection moves back by its length", {}, 10, 19, 50, false,
         {{0, 9}, {20, 99}}, 40},
        {"current inside the selection lands on its start", {}, 10, 19, 15, false,
         {{0, 9}, {20, 99}}, 10},
        {"current before the selection stays", {}, 10, 19, 3, false, {{0, 9}, {20, 99}}, 3},
        {"positions count through the cut list", {{50, 59}, {0, 9}}, 5, 14, 19, false,
         {{50, 54}, {5, 9}}, 9},
        {"open end reaches the last output frame", {}, 90, -1, 95, false, {{0, 89}}, 89},
        {"keeping the selection shifts the current frame", {}, 10, 19, 15, true, {{10, 19}}, 5},
        {"keeping limits the current frame to the new count", {}, 10, 19, 80, true, {{10, 19}},
         9},
        {"keeping limits a frame before the selection to 0", {}, 10, 19, 3, true, {{10, 19}}, 0},
        {"keeping across two kept ranges", {{50, 59}, {0, 9}}, 5, 14, 0, true,
         {{55, 59}, {0, 4}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSourceRangeCutEditor e = Editor(c.cuts, c.start, c.end, c.current);
        const int64_t p = e.Cut(c.keep);
        EXPECT_EQ(Describe(e.CutList()), Describe(c.expected));
        EXPECT_EQ(p, c.position);
        EXPECT_EQ(e.CurrentFrame, c.position);
        // A cut consumes the selection, and 0 with -1 selects the whole new output.
        EXPECT_EQ(e.StartFrame, 0);
        EXPECT_EQ(e.EndFrame, -1);
        ASSERT_EQ(e.History().size(), 1u);
        // The entry holds the state before the cut, with the current frame not yet moved.
        EXPECT_EQ(Describe(e.History()[0].CutList), Describe(c.cuts));
        EXPECT_EQ(e.History()[0].CurrentFrame, c.current);
    }
}

TEST(SourceRangeCutEditorTest, ASelectionEndingBeforeItsStartChangesNothing) {
    TSourceRangeCutEditor e = Editor({{0, 49}}, 30, 20, 25);
    // Both modes use the same editor, which works only because a refused cut leaves the list, the
    // selection and the history as they were.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        try {
            e.Cut(keep);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& x) {
            EXPECT_STREQ(x.what(), "Area is not specified properly.");
        }
        EXPECT_EQ(Describe(e.CutList()), "[0,49]");
        EXPECT_FALSE(e.CanUndo());
        EXPECT_EQ(e.StartFrame, 30);
        EXPECT_EQ(e.CurrentFrame, 25);
    }
}

TEST(SourceRangeCutEditorTest, UndoSwapsWithItsSingleEntry) {
    TSourceRangeCutEditor e = Editor({}, 10, 19, 50);
    // There is nothing to undo yet, so the call reports false.
    EXPECT_FALSE(e.Undo());
    e.Cut(false);
    // Changes the state after the cut, so that the second undo can show that the first one stored
    // the state it replaced.
    e.StartFrame = 3;  // a selection made after the cut
    e.Undo();
    EXPECT_TRUE(e.CutList().empty());
    EXPECT_EQ(e.StartFrame, 10);
    EXPECT_EQ(e.EndFrame, 19);
    EXPECT_EQ(e.CurrentFrame, 50);
    EXPECT_EQ(e.OutputFrameCount(), 100);
    // The second undo brings back the state after the cut, selection included.
    ASSERT_TRUE(e.Undo());
    EXPECT_EQ(Describe(e.CutList()), "[0,9][20,99]");
    EXPECT_EQ(e.StartFrame, 3);
    EXPECT_EQ(e.EndFrame, -1);
    EXPECT_EQ(e.CurrentFrame, 40);
    EXPECT_EQ(e.History().size(), 1u);

    // A second cut drops the older entry: undo reaches only the state before it.
    e.StartFrame = 0;
    // Cutting output 0 to 9 leaves [20,99]. The undo returns to [0,9][20,99] and not to the uncut
    // source, since the entry from the first cut has been replaced.
    e.EndFrame = 9;
    e.Cut(false);
    e.Undo();
    EXPECT_EQ(Describe(e.CutList()), "[0,9][20,99]");
}

TEST(SourceRangeCutEditorTest, ResetGoesBackToTheSourceFrameThatWasCurrent) {
    TSourceRangeCutEditor e = Editor({{50, 59}, {0, 9}}, 2, 4, 12);
    // Position 12 is the third frame of the second range, which is source frame 2. Without cuts,
    // source and output positions are the same, so 2 is also the new position.
    EXPECT_EQ(e.ResetCuts(), 2);
    EXPECT_TRUE(e.CutList().empty());
    EXPECT_EQ(e.StartFrame, 0);
    EXPECT_EQ(e.EndFrame, -1);
    EXPECT_EQ(e.OutputFrameCount(), 100);
    // A reset can be undone like a cut, with the old position and selection.
    ASSERT_TRUE(e.Undo());
    EXPECT_EQ(Describe(e.CutList()), "[50,59][0,9]");
    EXPECT_EQ(e.CurrentFrame, 12);
    EXPECT_EQ(e.StartFrame, 2);
}

TEST(SourceRangeCutEditorTest, SelectionMarkFollowsStartAndEnd) {
    const struct {
        int64_t start, end, frame;
        bool selected;
    } cases[] = {{10, 20, 9, false}, {10, 20, 10, true}, {10, 20, 20, true},
                 {10, 20, 21, false}, {10, -1, 99, true}, {0, -1, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " @" << c.frame);
        TSourceRangeCutEditor e = Editor({}, c.start, c.end, 0);
        EXPECT_EQ(e.IsSelected(c.frame), c.selected);
    }
    // Without a source there are no output frames, so even the default selection marks nothing.
    TSourceRangeCutEditor none;
    EXPECT_FALSE(none.IsSelected(0));
    EXPECT_EQ(none.OutputFrameCount(), 0);
}
