// The flat speed button: a painted button that can stay down, alone or in a group.
#pragma once

#include <QImage>

#include "platform/forms/Controls.h"

class TSpeedButton : public TControl {
  public:
    explicit TSpeedButton(TComponent* owner);
    void SetCaption(std::string caption) override;
    // Buttons of one parent with the same non-zero GroupIndex act as radio buttons.
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int value) { groupIndex_ = value; }
    bool Down() const { return down_; }
    // Setting Down fires nothing; pressing a grouped button puts it down and the others up.
    void SetDown(bool value);
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool value) { allowAllUp_ = value; }
    void SetFlat(bool value);
    void SetGlyph(const QImage& glyph);
    void Click() override;
    void Paint(TCanvas& canvas) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

  private:
    int groupIndex_ = 0;
    bool down_ = false;
    bool allowAllUp_ = false;
    bool flat_ = false;
    bool pressed_ = false;
    QImage glyph_;
};
