// The scoped hourglass: shown while one lives, the earlier pointer back however it ends.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <stdexcept>

#include "FormsTestSupport.h"
#include "platform/forms/Forms.h"

namespace {

using WaitCursorTest = FormsTest;

// The pointer the application's windows show over their own: none, or its shape.
int OverrideShape() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : -1;
}

TEST_F(WaitCursorTest, ShownWhileAliveAndRestoredOnEveryWayOut) {
    (void)Application.operator->();
    ASSERT_EQ(OverrideShape(), -1);
    {
        TWaitCursor outer;
        EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
        EXPECT_TRUE(TWaitCursor::Shown());
        {
            TWaitCursor inner;
            EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
        }
        // The inner one ending leaves the outer one's hourglass.
        EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
        EXPECT_TRUE(TWaitCursor::Shown());
    }
    EXPECT_EQ(OverrideShape(), -1);
    EXPECT_FALSE(TWaitCursor::Shown());

    // A step that throws gives the pointer back as well.
    EXPECT_THROW(
        {
            TWaitCursor wait;
            throw std::runtime_error("step failed");
        },
        std::runtime_error);
    EXPECT_EQ(OverrideShape(), -1);

    // A pointer some control set before comes back, not the default one.
    QGuiApplication::setOverrideCursor(QCursor(Qt::SplitHCursor));
    {
        TWaitCursor wait;
        EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
    }
    EXPECT_EQ(OverrideShape(), Qt::SplitHCursor);
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace
