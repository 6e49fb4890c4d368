// The track bar the encoder's forms place: a slider with a selection range drawn in its channel.
//
// Position, Min and Max go through one step: Position is clamped into Min..Max, a Min above Max
// or a Max below Min is ignored, and every change of Position fires OnChange, whether the
// program or the user made it. A user's scroll also fires OnScroll with its code after OnChange.
// With tsAuto the bar shows a tick every Frequency positions while Max - Min <= 10000 and none
// above. The selection is shown when SelRangeVisible and not both ends are 0.
// The bar paints its parent's background behind the channel and the ticks, aligned with the
// parent's own painting; with the focus, the outermost pixel ring holds the focus rectangle.
// The bar does not own anything but its widget; handlers may free other controls.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/forms/Controls.h"

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };
enum TTickStyle { tsNone, tsAuto, tsManual };
enum TTrackBarScrollCode {
    tbLineUp,
    tbLineDown,
    tbPageUp,
    tbPageDown,
    tbPosition,
    tbTrack,
    tbTop,
    tbBottom,
    tbEndScroll
};
using TQyTrackBarScrollEvent = std::function<void(TObject* Sender, TTrackBarScrollCode ScrollCode)>;

class QyTrackBarSlider;

class TQyTrackBar : public TWinControl {
  public:
    explicit TQyTrackBar(TComponent* owner);
    ~TQyTrackBar() override;

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetMin(int value);
    void SetMax(int value);
    void SetPosition(int value);
    int LineSize() const { return lineSize_; }
    void SetLineSize(int value);
    int PageSize() const { return pageSize_; }
    void SetPageSize(int value);
    int Frequency() const { return frequency_; }
    void SetFrequency(int value);
    int SelStart() const { return selStart_; }
    int SelEnd() const { return selEnd_; }
    void SetSelStart(int value);
    void SetSelEnd(int value);
    TTrackBarOrientation Orientation() const { return orientation_; }
    void SetOrientation(TTrackBarOrientation value);
    TTickMark TickMarks() const { return tickMarks_; }
    void SetTickMarks(TTickMark value);
    TTickStyle TickStyle() const { return tickStyle_; }
    void SetTickStyle(TTickStyle value);
    int ThumbLength() const { return thumbLength_; }
    void SetThumbLength(int value);
    bool SliderVisible() const { return sliderVisible_; }
    void SetSliderVisible(bool value);
    bool SelRangeVisible() const { return selRangeVisible_; }
    void SetSelRangeVisible(bool value);

    // What the bar shows now: ticks drawn (tsAuto within the 10000 range), the selection shown.
    bool TicksShown() const;
    bool SelectionShown() const;
    // How often the window was rebuilt since creation (style changes rebuild it).
    int RecreateCount() const { return recreateCount_; }

    // Fires OnScroll for codes 0..8.
    virtual void Scroll(int scrollCode);
    // A user's scroll: reads the position back from the slider, fires OnChange, then Scroll.
    void UserScrolled(int newPosition, int scrollCode);

    bool WantsKey(WORD key) const override;

    TNotifyEvent OnChange;
    TQyTrackBarScrollEvent OnScroll;

  private:
    void SetPositionMinMax(int position, int min, int max);
    void SendSelection();
    void RecreateWnd();
    void Changed();

    QyTrackBarSlider* slider_;
    int min_ = 0;
    int max_ = 10;
    int position_ = 0;
    int lineSize_ = 1;
    int pageSize_ = 2;
    int frequency_ = 1;
    int selStart_ = 0;
    int selEnd_ = 0;
    TTrackBarOrientation orientation_ = trHorizontal;
    TTickMark tickMarks_ = tmBottomRight;
    TTickStyle tickStyle_ = tsAuto;
    int thumbLength_ = 20;
    bool sliderVisible_ = true;
    bool selRangeVisible_ = true;
    bool ticksShown_ = true;
    bool selectionShown_ = false;
    int recreateCount_ = 0;
    bool sending_ = false;
};
