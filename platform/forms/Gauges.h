// A painted progress gauge with its percentage in the middle.
#pragma once

#include "platform/forms/Controls.h"

enum TGaugeKind { gkText, gkHorizontalBar, gkVerticalBar };

class TGauge : public TControl {
  public:
    explicit TGauge(TComponent* owner);
    int MinValue() const { return minValue_; }
    int MaxValue() const { return maxValue_; }
    int Progress() const { return progress_; }
    void SetMinValue(int value);
    void SetMaxValue(int value);
    void SetProgress(int value);  // clamped to MinValue .. MaxValue
    void AddProgress(int value) { SetProgress(progress_ + value); }
    // Whole percent, rounded down, as the gauge shows it.
    int PercentDone() const;
    void SetKind(TGaugeKind kind);
    void SetForeColor(TColor color);
    void SetBackColor(TColor color);
    void SetShowText(bool value);
    void Paint(TCanvas& canvas) override;

  private:
    int minValue_ = 0;
    int maxValue_ = 100;
    int progress_ = 0;
    TGaugeKind kind_ = gkHorizontalBar;
    TColor foreColor_ = clNavy;
    TColor backColor_ = clWhite;
    bool showText_ = true;
};
