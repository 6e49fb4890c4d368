// The track bar offscreen: range clamping and refused ranges, automatic ticks across the 10000
// boundary, the selection, OnChange on every position change and a user's scroll codes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLinearGradient>
#include <QPalette>
#include <QSlider>
#include <string>
#include <vector>

#include "encoder/controls/QyTrackBar.h"
#include "platform/forms/Forms.h"

namespace {

struct BarFixture : ::testing::Test {
    // The application (and its Qt side) exists before the first widget.
    static TQyTrackBar& MakeBar() {
        Application.operator->();
        return *new TQyTrackBar(nullptr);
    }
    BarFixture() {
        bar.OnChange = [this](TObject*) { events.push_back("change " + std::to_string(bar.Position())); };
        bar.OnScroll = [this](TObject*, TTrackBarScrollCode code) {
            events.push_back("scroll " + std::to_string(code));
        };
    }
    QSlider& Slider() { return *static_cast<QSlider*>(bar.Widget()); }
    ~BarFixture() override { delete &bar; }
    TQyTrackBar& bar = MakeBar();
    std::vector<std::string> events;
};

TEST_F(BarFixture, DefaultsAsStreamed) {
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 10);
    EXPECT_EQ(bar.LineSize(), 1);
    EXPECT_EQ(bar.PageSize(), 2);
    EXPECT_EQ(bar.ThumbLength(), 20);
    EXPECT_EQ(bar.Width(), 150);
    EXPECT_EQ(bar.Height(), 45);
    EXPECT_TRUE(bar.TicksShown());
    EXPECT_FALSE(bar.SelectionShown());
}

TEST_F(BarFixture, PositionClampsAndFiresOnChangeOnlyWhenItMoves) {
    bar.SetPosition(7);
    bar.SetPosition(7);
    bar.SetPosition(50);
    bar.SetPosition(-3);
    EXPECT_EQ(events, (std::vector<std::string>{"change 7", "change 10", "change 0"}));
    EXPECT_EQ(Slider().value(), 0);
}

TEST_F(BarFixture, RangeChangesMoveThePositionOrAreRefused) {
    bar.SetPosition(8);
    events.clear();
    bar.SetMax(5);  // pulls the position in
    EXPECT_EQ(bar.Position(), 5);
    bar.SetMin(6);  // above Max: ignored
    EXPECT_EQ(bar.Min(), 0);
    bar.SetMax(-1);  // below Min: ignored
    EXPECT_EQ(bar.Max(), 5);
    bar.SetMin(2);
    EXPECT_EQ(bar.Min(), 2);
    EXPECT_EQ(Slider().minimum(), 2);
    EXPECT_EQ(Slider().maximum(), 5);
    EXPECT_EQ(events, (std::vector<std::string>{"change 5"}));
}

TEST_F(BarFixture, AutomaticTicksStopAboveTenThousand) {
    bar.SetMax(20000);
    EXPECT_FALSE(bar.TicksShown());
    EXPECT_EQ(Slider().tickPosition(), QSlider::NoTicks);
    const int rebuilt = bar.RecreateCount();
    EXPECT_EQ(rebuilt, 1);
    bar.SetMax(15000);  // still above: no rebuild
    EXPECT_EQ(bar.RecreateCount(), rebuilt);
    bar.SetMax(5000);
    EXPECT_EQ(bar.RecreateCount(), rebuilt + 1);
    EXPECT_TRUE(bar.TicksShown());
    EXPECT_EQ(Slider().tickPosition(), QSlider::TicksBelow);
    bar.SetTickStyle(tsManual);
    EXPECT_FALSE(bar.TicksShown());
}

TEST_F(BarFixture, SelectionClearedOnlyWhenBothEndsAreZero) {
    bar.SetSelEnd(4);
    EXPECT_TRUE(bar.SelectionShown());
    bar.SetSelStart(2);
    EXPECT_TRUE(bar.SelectionShown());
    bar.SetSelRangeVisible(false);
    EXPECT_FALSE(bar.SelectionShown());
    bar.SetSelRangeVisible(true);
    bar.SetSelStart(0);
    bar.SetSelEnd(0);
    EXPECT_FALSE(bar.SelectionShown());
}

TEST_F(BarFixture, UserScrollFiresChangeThenScrollWithItsCode) {
    struct Case {
        QAbstractSlider::SliderAction action;
        int position;
        int code;
    };
    const Case cases[] = {
        {QAbstractSlider::SliderSingleStepAdd, 1, tbLineDown},
        {QAbstractSlider::SliderPageStepAdd, 3, tbPageDown},
        {QAbstractSlider::SliderSingleStepSub, 2, tbLineUp},
        {QAbstractSlider::SliderToMaximum, 10, tbBottom},
        {QAbstractSlider::SliderPageStepSub, 8, tbPageUp},
        {QAbstractSlider::SliderToMinimum, 0, tbTop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        events.clear();
        Slider().triggerAction(c.action);
        EXPECT_EQ(bar.Position(), c.position);
        EXPECT_EQ(events, (std::vector<std::string>{"change " + std::to_string(c.position),
                                                    "scroll " + std::to_string(c.code)}));
    }
}

TEST_F(BarFixture, OrientationSwapsTheSides) {
    bar.SetOrientation(trVertical);
    EXPECT_EQ(bar.Width(), 45);
    EXPECT_EQ(bar.Height(), 150);
    EXPECT_EQ(Slider().orientation(), Qt::Vertical);
}

TEST(QyTrackBarLook, PaintsItsParentsBackgroundAlignedWithTheParent) {
    Application.operator->();
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 120);
    // A themed page: a gradient across the parent, so a misaligned fill shows.
    QLinearGradient gradient(0, 0, 300, 0);
    gradient.setColorAt(0, QColor(20, 200, 40));
    gradient.setColorAt(1, QColor(220, 30, 180));
    QPalette palette = form.Widget()->palette();
    palette.setBrush(QPalette::Window, QBrush(gradient));
    form.Widget()->setPalette(palette);
    form.Widget()->setAutoFillBackground(true);
    auto* bar = new TQyTrackBar(&form);
    bar->SetParent(&form);
    bar->SetBounds(90, 30, 150, 45);
    form.Show();
    form.Widget()->activateWindow();
    QApplication::processEvents();

    bar->Hide();
    const QImage page = form.Widget()->grab().toImage();
    bar->Show();
    auto pageAt = [&](int x, int y) { return page.pixel(bar->Left() + x, bar->Top() + y); };
    auto barImage = [&] { return bar->Widget()->grab().toImage(); };

    // Corners and edges lie outside the channel, the thumb and the ticks.
    const QPoint outer[] = {{0, 0}, {149, 0}, {0, 44}, {149, 44}, {75, 0}};
    const QPoint inner[] = {{1, 1}, {148, 1}, {1, 43}, {148, 43}, {75, 1}};
    QImage shown = barImage();
    for (const QPoint& p : outer) {
        SCOPED_TRACE(testing::Message() << "without focus at " << p.x() << "," << p.y());
        EXPECT_EQ(shown.pixel(p), pageAt(p.x(), p.y()));
    }

    // With the focus, the focus rectangle takes the outermost ring; inside, the page goes on.
    bar->SetFocus();
    QApplication::processEvents();
    ASSERT_TRUE(bar->Focused());
    shown = barImage();
    for (const QPoint& p : inner) {
        SCOPED_TRACE(testing::Message() << "with focus at " << p.x() << "," << p.y());
        EXPECT_EQ(shown.pixel(p), pageAt(p.x(), p.y()));
    }
    int ringDiffers = 0;
    for (int x = 0; x < 150; ++x) ringDiffers += shown.pixel(x, 0) != pageAt(x, 0);
    EXPECT_GT(ringDiffers, 0);
    form.Hide();
}

}  // namespace
