// Field-by-field comparison of the streaming tests' root objects.
#pragma once

#include <gtest/gtest.h>

#include "tests/platform/vcl/StreamedClasses.h"

namespace streamed {

// Floats are compared exactly, not within a tolerance, so a stream must carry them without any
// loss.
inline void ExpectSame(const TRoot& a, const TRoot& b) {
    EXPECT_EQ(a.Text, b.Text);
    EXPECT_EQ(a.Count, b.Count);
    EXPECT_EQ(a.Big, b.Big);
    EXPECT_EQ(a.Enabled, b.Enabled);
    EXPECT_EQ(a.Shade, b.Shade);
    EXPECT_EQ(a.Ratio, b.Ratio);
    EXPECT_EQ(a.Inner.Width, b.Inner.Width);
    EXPECT_EQ(a.Inner.Locked, b.Inner.Locked);
    EXPECT_EQ(a.Inner.Table, b.Inner.Table);
    EXPECT_EQ(a.Inner.Quality, b.Inner.Quality);
    // Unequal counts end this function here, before the loop could index past the shorter list.
    // The caller carries on, and Size is then not compared.
    ASSERT_EQ(a.Points.Count(), b.Points.Count());
    for (int i = 0; i < a.Points.Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.Points.Items(i)->X, b.Points.Items(i)->X);
        EXPECT_EQ(a.Points.Items(i)->Y, b.Points.Items(i)->Y);
        EXPECT_EQ(a.Points.Items(i)->Label, b.Points.Items(i)->Label);
    }
    EXPECT_EQ(a.Size, b.Size);
}

}  // namespace streamed
