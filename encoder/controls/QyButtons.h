// The painted buttons the encoder's forms place, and the service that tells them the mouse left.
//
// TQySpeedButton: a glyph-and-caption button that can stay down, alone or in a group of its
// parent's buttons with the same non-zero GroupIndex (at most one down; with AllowAllUp off, one
// always stays down once one was). The flat look highlights under the mouse.
// TQyLabelButton: a label that behaves as a button: pressing (releasing inside, or the press
// itself with SingleDownClick) toggles Down and clicks; it is always flat.
// Accelerators: Alt with the caption's "&" letter, while the button's window is active, clicks
// an enabled, visible speed button whose parent is showing, and moves the focus to an enabled
// label button's FocusControl (while ShowAccelChar is on and that control can take the focus).
// TQyMouseEnterLeaveManager: buttons under the mouse register with it; every 50 ms it tells each
// one the cursor is no longer over that it left, so a quick move out of the window still clears
// the highlight. Reached through GetMouseEnterLeaveManager.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/StdCtrls.h"

enum TQyButtonLookStyle : uint8_t { pblsStandard, pblsFlat };
enum TQyButtonLookEdge : uint8_t { pbleFree = 1, pbleDown = 2, pbleMouseInControl = 4 };
using TQyButtonLookEdgeStyle = uint8_t;  // a set of TQyButtonLookEdge bits
enum TQyButtonState : uint8_t { qbsUp, qbsDisabled, qbsDown, qbsExclusive };
enum TQyButtonLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

class QShortcut;

class TQyMouseEnterLeaveManager {
  public:
    TQyMouseEnterLeaveManager();
    ~TQyMouseEnterLeaveManager();
    void AddControl(TControl* control);
    void RemoveControl(TControl* control);
    bool Contains(const TControl* control) const;
    // One poll, as the 50 ms timer runs it.
    void Poll();
    // The control under the cursor, disabled ones counted (the window system's by default).
    std::function<TControl*()> ControlUnderCursor;

  private:
    std::vector<TControl*> controls_;
    std::vector<TControl*> handled_;
    std::unique_ptr<TTimer> timer_;
};

TQyMouseEnterLeaveManager& GetMouseEnterLeaveManager();

// What both buttons share: states, colours, the flat look's edges and the mouse tracking.
class TQyButtonBase : public TPaintBox {
  public:
    explicit TQyButtonBase(TComponent* owner);
    ~TQyButtonBase() override;

    bool Down() const { return down_; }
    int DownDepth() const { return downDepth_; }
    void SetDownDepth(int value);
    TColor DownColor() const { return downColor_; }
    void SetDownColor(TColor value);
    TColor DownTextColor() const { return downTextColor_; }
    void SetDownTextColor(TColor value);
    TColor HighlightColor() const { return highlightColor_; }
    void SetHighlightColor(TColor value);
    TColor HighlightTextColor() const { return highlightTextColor_; }
    void SetHighlightTextColor(TColor value);
    TQyButtonLookEdgeStyle LookEdgeStyle() const { return lookEdgeStyle_; }
    void SetLookEdgeStyle(TQyButtonLookEdgeStyle value);
    int Margin() const { return margin_; }
    // Values below -1 are refused.
    void SetMargin(int value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);
    bool SingleDownClick() const { return singleDownClick_; }
    void SetSingleDownClick(bool value) { singleDownClick_ = value; }
    bool MouseInControl() const { return mouseInControl_; }
    TQyButtonState State() const { return state_; }

    void SetEnabled(bool enabled) override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseMove(TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseEnter() override;
    void MouseLeave() override;

  protected:
    // The release inside (or the press with SingleDownClick): toggles or sets Down, clicks.
    virtual void Pressed() = 0;
    virtual bool Flat() const { return true; }
    // The caption's accelerator pressed.
    virtual void AcceleratorPressed() = 0;
    virtual bool AcceleratorShown() const { return true; }
    // Follows the caption (and whether its accelerator shows) with the window's shortcut.
    void UpdateAccelerator();
    // The look of Paint steps 1-4: fills, picks the text colour and draws the edge; returns the
    // content rectangle.
    TRect PaintFace(TCanvas& canvas, TColor& textColor);
    void UpdateState();
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < Width() && y < Height(); }

    bool down_ = false;
    TQyButtonState state_ = qbsUp;
    bool dragging_ = false;
    bool mouseInControl_ = false;

  private:
    int downDepth_ = 1;
    TColor downColor_ = clNone, downTextColor_ = clNone;
    TColor highlightColor_ = clNone, highlightTextColor_ = clNone;
    TQyButtonLookEdgeStyle lookEdgeStyle_ = pbleDown | pbleMouseInControl;
    int margin_ = -1;
    bool transparent_ = true;
    bool singleDownClick_ = false;
    QShortcut* accelerator_ = nullptr;  // a child of the widget, freed with it
};

class TQySpeedButton : public TQyButtonBase {
  public:
    explicit TQySpeedButton(TComponent* owner);

    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int value);
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool value);
    void SetDown(bool value);
    const QImage& Glyph() const { return glyph_; }
    void SetGlyph(const QImage& glyph);
    int NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int value);
    TQyButtonLayout Layout() const { return layout_; }
    void SetLayout(TQyButtonLayout value);
    int Spacing() const { return spacing_; }
    void SetSpacing(int value);
    TQyButtonLookStyle LookStyle() const { return lookStyle_; }
    void SetLookStyle(TQyButtonLookStyle value);

    void SetCaption(std::string caption) override;
    void Paint(TCanvas& canvas) override;
    void DblClick() override;

  protected:
    void Pressed() override;
    void AcceleratorPressed() override;
    bool Flat() const override { return lookStyle_ == pblsFlat; }

  private:
    // Another button of the group went down (or changed the group's AllowAllUp).
    void GroupChanged(TQySpeedButton* sender);
    void Broadcast();

    int groupIndex_ = 0;
    bool allowAllUp_ = false;
    QImage glyph_;
    int numGlyphs_ = 1;
    TQyButtonLayout layout_ = blGlyphLeft;
    int spacing_ = 4;
    TQyButtonLookStyle lookStyle_ = pblsStandard;
};

class TQyLabelButton : public TQyButtonBase {
  public:
    explicit TQyLabelButton(TComponent* owner);

    void SetDown(bool value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    bool ShowAccelChar() const { return showAccelChar_; }
    void SetShowAccelChar(bool value);
    // Nil once the control is freed.
    TWinControl* FocusControl() const { return focusWidget_ ? focusControl_ : nullptr; }
    void SetFocusControl(TWinControl* control);

    void SetCaption(std::string caption) override;
    void Paint(TCanvas& canvas) override;
    // Sizes the button to its caption when AutoSize is on.
    void AdjustBounds();

  protected:
    void Pressed() override;
    void AcceleratorPressed() override;
    bool AcceleratorShown() const override { return showAccelChar_; }
    virtual std::string GetLabelText() const { return Caption(); }

  private:
    TAlignment alignment_ = taLeftJustify;
    bool autoSize_ = true;
    bool wordWrap_ = false;
    bool showAccelChar_ = true;
    TWinControl* focusControl_ = nullptr;
    QPointer<QWidget> focusWidget_;  // goes when the focus control does
};
