/*
 * Implements two paint-box buttons, one for tool bars and one that acts like a label, on a shared
 * base. The base turns mouse events into state_ and calls Pressed on a completed press; each
 * derived class decides there how down_ changes and then raises Click. down_ is the lasting
 * position, while state_ is what gets painted and may differ during a drag. Hovered flat buttons
 * register with a single polling manager, which notices when the cursor has gone. Setters store a
 * value and repaint, and caption changes also renew the keyboard shortcut.
 */
#include "encoder/controls/QyButtons.h"

#include <QApplication>
#include <QCursor>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <QWidget>
#include <algorithm>

#include "platform/forms/Forms.h"

// ---- Mouse enter/leave manager ----------------------------------------------------------------

TQyMouseEnterLeaveManager::TQyMouseEnterLeaveManager() {
    ControlUnderCursor = []() -> TControl* {
        // Disabled controls count: widgetAt finds them too.
        QWidget* widget = QApplication::widgetAt(QCursor::pos());
        return widget ? TControl::FromWidget(widget) : nullptr;
    };
    timer_ = std::make_unique<TTimer>(nullptr);
    // Polling finds a departed cursor within about 50 ms, even when the control received no leave
    // event.
    timer_->SetInterval(50);
    timer_->OnTimer = [this](TObject*) { Poll(); };
}

TQyMouseEnterLeaveManager::~TQyMouseEnterLeaveManager() = default;

void TQyMouseEnterLeaveManager::AddControl(TControl* control) {
    // A control is listed once, so repeated enter events do no harm.
    if (!Contains(control)) controls_.push_back(control);
}

void TQyMouseEnterLeaveManager::RemoveControl(TControl* control) {
    // Both lists hold plain pointers, so a control has to go from each of them.
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
    handled_.erase(std::remove(handled_.begin(), handled_.end(), control), handled_.end());
}

bool TQyMouseEnterLeaveManager::Contains(const TControl* control) const {
    return std::find(controls_.begin(), controls_.end(), control) != controls_.end();
}

void TQyMouseEnterLeaveManager::Poll() {
    // Without a control under the cursor this is null, and every registered control is treated as
    // left.
    TControl* under = ControlUnderCursor ? ControlUnderCursor() : nullptr;
    handled_.clear();
    // Last to first; a leave handler unregisters its control, so the index is checked each time.
    for (int i = static_cast<int>(controls_.size()) - 1; i >= 0; --i) {
        // Handlers may shrink the list by more than one. If three controls are listed and the
        // handler at index 2 removes two, index 1 is skipped and the loop goes on with index 0.
        if (i >= static_cast<int>(controls_.size())) continue;
        TControl* control = controls_[static_cast<size_t>(i)];
        if (std::find(handled_.begin(), handled_.end(), control) != handled_.end()) continue;
        handled_.push_back(control);
        if (control != under) {
            control->MouseLeave();
            RemoveControl(control);
        }
    }
}

// Created on first use and shared by all buttons of the program.
TQyMouseEnterLeaveManager& GetMouseEnterLeaveManager() {
    static TQyMouseEnterLeaveManager manager;
    return manager;
}

// ---- Shared button behaviour ------------------------------------------------------------------

TQyButtonBase::TQyButtonBase(TComponent* owner) : TPaintBox(owner) {}

TQyButtonBase::~TQyButtonBase() {
    // The manager doesn't own its controls; without this the next poll would call a destroyed
    // button.
    if (mouseInControl_) GetMouseEnterLeaveManager().RemoveControl(this);
}

void TQyButtonBase::UpdateAccelerator() {
    const std::string caption = Caption();
    // "&x" gives Alt+X; "&&" and a caption without a mark give nothing.
    const QKeySequence key =
        AcceleratorShown() ? QKeySequence::mnemonic(QString::fromStdString(caption)) : QKeySequence();
    // Covers a caption that lost its mark: the old shortcut is deleted, or it would go on firing.
    if (key.isEmpty()) {
        delete accelerator_;
        accelerator_ = nullptr;
        return;
    }
    if (!accelerator_) {
        // Parented to the button's widget, so Qt deletes the shortcut together with it.
        accelerator_ = new QShortcut(Widget());
        QObject::connect(accelerator_, &QShortcut::activated, [this] {
            try {
                AcceleratorPressed();
            } catch (...) {
                // An exception must not travel through Qt's signal dispatch, so it ends here in
                // the application's handler.
                Application->HandleException(this);
            }
        });
    }
    accelerator_->setKey(key);
}

void TQyButtonBase::SetDownDepth(int value) { downDepth_ = value, Invalidate(); }
void TQyButtonBase::SetDownColor(TColor value) { downColor_ = value, Invalidate(); }
void TQyButtonBase::SetDownTextColor(TColor value) { downTextColor_ = value, Invalidate(); }
void TQyButtonBase::SetHighlightColor(TColor value) { highlightColor_ = value, Invalidate(); }
void TQyButtonBase::SetHighlightTextColor(TColor value) {
    highlightTextColor_ = value;
    Invalidate();
}
void TQyButtonBase::SetLookEdgeStyle(TQyButtonLookEdgeStyle value) {
    lookEdgeStyle_ = value;
    Invalidate();
}
void TQyButtonBase::SetTransparent(bool value) { transparent_ = value, Invalidate(); }

void TQyButtonBase::SetMargin(int value) {
    // -1 is the lowest accepted value; the speed button centres its content for it. Smaller values
    // are ignored and the old margin stays.
    if (value < -1) return;
    margin_ = value;
    Invalidate();
}

// Brings state_ in line with Enabled(). down_ is not touched while the button is disabled, so a
// button that was down returns to qbsExclusive when enabled again. Ending the drag means a later
// mouse-up can't count as a press.
void TQyButtonBase::UpdateState() {
    if (!Enabled()) {
        state_ = qbsDisabled;
        dragging_ = false;
    } else if (state_ == qbsDisabled) {
        state_ = down_ ? qbsExclusive : qbsUp;
    }
}

void TQyButtonBase::SetEnabled(bool enabled) {
    TPaintBox::SetEnabled(enabled);
    // Must run before the MouseLeave call: it clears dragging_, and MouseLeave does nothing during
    // a drag.
    UpdateState();
    if (!enabled && mouseInControl_) MouseLeave();
    Invalidate();
}

void TQyButtonBase::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
    TPaintBox::MouseDown(button, shift, x, y);
    if (button != mbLeft || !Enabled()) return;
    // Here the press itself is the click. dragging_ is never set, so the later move and release
    // events are ignored.
    if (singleDownClick_) {
        Pressed();
        return;
    }
    // A button that is already down keeps its exclusive look until the mouse moves or is released.
    if (!down_) state_ = qbsDown;
    dragging_ = true;
    Invalidate();
}

void TQyButtonBase::MouseMove(TShiftState shift, int x, int y) {
    TPaintBox::MouseMove(shift, x, y);
    if (!dragging_ || singleDownClick_) return;
    // Dragging off the button shows its lasting position again, and dragging back shows it
    // pressed; down_ doesn't change meanwhile.
    const TQyButtonState shown = Inside(x, y) ? qbsDown : (down_ ? qbsExclusive : qbsUp);
    if (shown != state_) {
        state_ = shown;
        Invalidate();
    }
}

void TQyButtonBase::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
    TPaintBox::MouseUp(button, shift, x, y);
    if (!dragging_ || singleDownClick_) return;
    // Cleared before Pressed, so click handlers find the drag finished.
    dragging_ = false;
    if (Inside(x, y)) {
        Pressed();
    } else {
        // Releasing outside cancels the press: no click, and the look goes back to what down_
        // says.
        state_ = down_ ? qbsExclusive : qbsUp;
        Invalidate();
    }
}

void TQyButtonBase::MouseEnter() {
    TPaintBox::MouseEnter();
    // Only flat, enabled buttons track hovering, and a second enter event changes nothing.
    if (!Flat() || !Enabled() || mouseInControl_) return;
    mouseInControl_ = true;
    // Without a hover edge or highlight colour the button looks the same, so the repaint is saved.
    if ((lookEdgeStyle_ & pbleMouseInControl) || highlightColor_ != clNone) Invalidate();
    GetMouseEnterLeaveManager().AddControl(this);
}

void TQyButtonBase::MouseLeave() {
    TPaintBox::MouseLeave();
    if (!mouseInControl_ || dragging_) return;
    mouseInControl_ = false;
    if ((lookEdgeStyle_ & pbleMouseInControl) || highlightColor_ != clNone) Invalidate();
    GetMouseEnterLeaveManager().RemoveControl(this);
}

// Paints background and edge and returns the rectangle left for the content. textColor comes in
// with the caller's default and is replaced only when a matching colour is set. Pressed wins over
// hovering, and hovering over the free look.
TRect TQyButtonBase::PaintFace(TCanvas& canvas, TColor& textColor) {
    UpdateState();
    TRect r = ClientRect();
    const bool pressed = state_ == qbsDown || state_ == qbsExclusive;
    // clNone means "not set": the down colours fall back to the highlight colours, and those to
    // the plain look.
    const TColor downFill = downColor_ != clNone ? downColor_ : highlightColor_;
    const TColor downText = downTextColor_ != clNone ? downTextColor_ : highlightTextColor_;
    TColor fill = clNone;
    uint8_t edgeBit;
    if (pressed) {
        // A transparent button without a colour fills nothing, so whatever lies behind it stays
        // visible.
        fill = downFill != clNone ? downFill : (transparent_ ? clNone : Color());
        if (downText != clNone) textColor = downText;
        edgeBit = pbleDown;
    } else if (mouseInControl_ && Enabled()) {
        fill = highlightColor_ != clNone ? highlightColor_ : (transparent_ ? clNone : Color());
        if (highlightTextColor_ != clNone) textColor = highlightTextColor_;
        edgeBit = pbleMouseInControl;
    } else {
        fill = transparent_ ? clNone : Color();
        edgeBit = pbleFree;
    }
    if (fill != clNone) {
        canvas.Brush.Color = fill;
        canvas.Brush.Style = bsSolid;
        canvas.FillRect(r);
    }
    // lookEdgeStyle_ is a set of bits, one for each situation in which an edge is drawn.
    if (lookEdgeStyle_ & edgeBit) {
        // Sunken when pressed, raised otherwise: light and dark sides swap.
        const TColor light = pressed ? clBtnShadow : clWhite;
        const TColor dark = pressed ? clWhite : clBtnShadow;
        canvas.Pen.Color = light;
        canvas.MoveTo(r.Left, r.Bottom - 1);
        canvas.LineTo(r.Left, r.Top);
        canvas.LineTo(r.Right - 1, r.Top);
        canvas.Pen.Color = dark;
        canvas.LineTo(r.Right - 1, r.Bottom - 1);
        canvas.LineTo(r.Left, r.Bottom - 1);
    }
    // One pixel on each side is kept for the edge. A 22 by 23 face gives (1, 1, 21, 22); pressed
    // with a depth of 1 the whole rectangle moves to (2, 2, 22, 23).
    r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    if (pressed) r = {r.Left + downDepth_, r.Top + downDepth_, r.Right + downDepth_, r.Bottom + downDepth_};
    return r;
}

// ---- Speed button -----------------------------------------------------------------------------

TQySpeedButton::TQySpeedButton(TComponent* owner) : TQyButtonBase(owner) {
    SetBounds(0, 0, 22, 23);
    SetColor(clBtnFace);
}

void TQySpeedButton::SetCaption(std::string caption) {
    TQyButtonBase::SetCaption(std::move(caption));
    UpdateAccelerator();
    Invalidate();
}

// The shortcut raises Click directly and not through Pressed, so it leaves down_ as it is. The
// checks keep a button on a hidden page from reacting.
void TQySpeedButton::AcceleratorPressed() {
    if (Enabled() && Visible() && Parent() && Parent()->Showing()) Click();
}

// A group consists of the speed buttons with the same non-zero index under one parent. Index 0
// means no group, so nobody is told.
void TQySpeedButton::Broadcast() {
    if (groupIndex_ == 0 || !Parent()) return;
    for (int i = 0; i < Parent()->ControlCount(); ++i)
        if (auto* other = dynamic_cast<TQySpeedButton*>(Parent()->Controls(i));
            other && other != this && other->groupIndex_ == groupIndex_)
            other->GroupChanged(this);
}

void TQySpeedButton::GroupChanged(TQySpeedButton* sender) {
    // Only one button of a group may be down, so this one gives way to the sender. down_ is
    // written directly because SetDown would refuse to release it without allowAllUp_.
    if (sender->down_ && down_) {
        down_ = false;
        state_ = qbsUp;
        Invalidate();
    }
    // Copied on every notice, which keeps the setting equal throughout the group.
    allowAllUp_ = sender->allowAllUp_;
}

void TQySpeedButton::SetGroupIndex(int value) {
    if (value == groupIndex_) return;
    groupIndex_ = value;
    // Joining a group while down releases the member that was down there, and the new group takes
    // over this button's allowAllUp_.
    Broadcast();
}

void TQySpeedButton::SetAllowAllUp(bool value) {
    if (value == allowAllUp_) return;
    allowAllUp_ = value;
    Broadcast();
}

void TQySpeedButton::SetDown(bool value) {
    // A button outside a group can't stay down.
    if (groupIndex_ == 0) value = false;
    if (value == down_) return;
    if (down_ && !allowAllUp_) return;  // the group keeps one button down
    down_ = value;
    if (value) {
        state_ = qbsExclusive;
        Invalidate();
        // Sent after down_ is set, because GroupChanged reads it from the sender. Going up
        // concerns no other button, so that branch sends nothing.
        Broadcast();
    } else {
        state_ = qbsUp;
        Invalidate();
    }
}

void TQySpeedButton::Pressed() {
    if (groupIndex_ == 0) {
        state_ = qbsUp;
        Invalidate();
    } else {
        SetDown(!down_);
        if (!down_) state_ = qbsUp;
        Invalidate();
    }
    // Comes last, so a click handler already reads the new down position.
    Click();
}

void TQySpeedButton::DblClick() {
    if (down_) TQyButtonBase::DblClick();
}

void TQySpeedButton::SetGlyph(const QImage& glyph) { glyph_ = glyph, Invalidate(); }
// Paint divides the strip's width by this number, so it can't be zero, and there are four states
// to choose a picture for.
void TQySpeedButton::SetNumGlyphs(int value) { numGlyphs_ = std::clamp(value, 1, 4), Invalidate(); }
void TQySpeedButton::SetLayout(TQyButtonLayout value) { layout_ = value, Invalidate(); }
void TQySpeedButton::SetSpacing(int value) { spacing_ = value, Invalidate(); }
void TQySpeedButton::SetLookStyle(TQyButtonLookStyle value) { lookStyle_ = value, Invalidate(); }

void TQySpeedButton::Paint(TCanvas& canvas) {
    TColor textColor = Enabled() ? clBtnText : clGrayText;
    TRect r;
    if (lookStyle_ == pblsStandard) {
        // PaintFace does this in the other branch; here state_ has to be refreshed before it is
        // read.
        UpdateState();
        const bool pressed = state_ == qbsDown || state_ == qbsExclusive;
        canvas.Brush.Color = clBtnFace;
        canvas.Brush.Style = bsSolid;
        canvas.FillRect(ClientRect());
        canvas.Pen.Color = pressed ? clBtnShadow : clWhite;
        canvas.MoveTo(0, Height() - 1);
        canvas.LineTo(0, 0);
        canvas.LineTo(Width() - 1, 0);
        canvas.Pen.Color = pressed ? clWhite : clBtnShadow;
        canvas.LineTo(Width() - 1, Height() - 1);
        canvas.LineTo(0, Height() - 1);
        // Only the left and top edges move by the depth here; right and bottom stay inside the
        // frame.
        r = {1 + (pressed ? DownDepth() : 0), 1 + (pressed ? DownDepth() : 0), Width() - 1,
             Height() - 1};
    } else {
        r = PaintFace(canvas, textColor);
    }
    // A button that stays down shows a checkered face, unless a down colour or the highlight
    // under the mouse already marks it.
    const bool downColourShown =
        lookStyle_ == pblsFlat && (DownColor() != clNone || HighlightColor() != clNone);
    if (state_ == qbsExclusive && !downColourShown && !(lookStyle_ == pblsFlat && MouseInControl()) &&
        !SingleDownClick() && r.Width() > 0 && r.Height() > 0) {
        QImage dither(r.Width(), r.Height(), QImage::Format_RGB32);
        const QRgb face = ToQColor(clBtnFace).rgb(), light = QColor(Qt::white).rgb();
        // The pattern depends on the position in the button, not in the image: with r at (2, 2)
        // the first pixel has an even sum and takes the face colour, its neighbour the light one.
        for (int y = 0; y < dither.height(); ++y)
            for (int x = 0; x < dither.width(); ++x)
                dither.setPixel(x, y, ((r.Left + x + r.Top + y) & 1) ? light : face);
        canvas.Draw(r.Left, r.Top, dither);
    }
    // The glyph strip: up, disabled, down, exclusive.
    QImage glyph;
    if (!glyph_.isNull()) {
        const int w = glyph_.width() / numGlyphs_;
        // A state without its own picture uses the first one. In a 40-pixel strip of two, disabled
        // takes columns 20 to 39, while down stays with columns 0 to 19.
        int index = 0;
        if (state_ == qbsDisabled && numGlyphs_ > 1) index = 1;
        if (state_ == qbsDown && numGlyphs_ > 2) index = 2;
        if (state_ == qbsExclusive && numGlyphs_ > 3) index = 3;
        glyph = glyph_.copy(index * w, 0, w, glyph_.height());
    }
    const std::string caption = Caption();
    const int textW = caption.empty() ? 0 : canvas.TextWidth(caption);
    const int textH = caption.empty() ? 0 : canvas.TextHeight(caption);
    // Spacing counts only between two things, so a lone glyph or caption is centred exactly.
    const int gap = glyph.isNull() || caption.empty() ? 0 : spacing_;
    const bool horizontal = layout_ == blGlyphLeft || layout_ == blGlyphRight;
    const int totalW = horizontal ? glyph.width() + gap + textW : std::max(glyph.width(), textW);
    const int totalH = horizontal ? std::max(glyph.height(), textH) : glyph.height() + gap + textH;
    // For a glyph of 16, a gap of 4 and a text of 30 the block is 50 wide; in a rectangle of 80 it
    // starts 15 from the left. A margin of 0 or more replaces that distance in every layout.
    const int left = Margin() < 0 ? r.Left + (r.Width() - totalW) / 2 : r.Left + Margin();
    const int top = r.Top + (r.Height() - totalH) / 2;
    // These positions suit the glyph on the left; the layouts below overwrite them. With the
    // numbers above and the glyph on the right, the text starts at 15 and the glyph at 15 + 30 + 4
    // = 49.
    int gx = left, gy = top + (totalH - glyph.height()) / 2, tx = left + glyph.width() + gap,
        ty = top + (totalH - textH) / 2;
    if (layout_ == blGlyphRight) tx = left, gx = left + textW + gap;
    if (layout_ == blGlyphTop)
        gx = left + (totalW - glyph.width()) / 2, gy = top, tx = left + (totalW - textW) / 2,
        ty = top + glyph.height() + gap;
    if (layout_ == blGlyphBottom)
        tx = left + (totalW - textW) / 2, ty = top, gx = left + (totalW - glyph.width()) / 2,
        gy = top + textH + gap;
    if (!glyph.isNull()) canvas.Draw(gx, gy, glyph);
    if (!caption.empty()) {
        canvas.Font.Assign(Font());
        canvas.Font.SetColor(textColor);
        // A clear brush keeps the text from covering the face or the checkered pattern with its
        // own background.
        canvas.Brush.Style = bsClear;
        canvas.TextOut(tx, ty, caption);
    }
}

// ---- Label button -----------------------------------------------------------------------------

TQyLabelButton::TQyLabelButton(TComponent* owner) : TQyButtonBase(owner) {
    SetBounds(0, 0, 65, 17);
    SetColor(clBtnFace);
    // The edge appears only while the button is down, so otherwise it looks like a plain label.
    SetLookEdgeStyle(pbleDown);
    SetMargin(0);
}

// Unlike the speed button there is no group, so both directions are always allowed.
void TQyLabelButton::SetDown(bool value) {
    if (value == down_) return;
    down_ = value;
    state_ = value ? qbsExclusive : qbsUp;
    Invalidate();
}

void TQyLabelButton::Pressed() {
    SetDown(!down_);
    Click();
}

void TQyLabelButton::SetCaption(std::string caption) {
    TQyButtonBase::SetCaption(std::move(caption));
    // The base must have the new caption first, since the shortcut and the size are both derived
    // from it.
    UpdateAccelerator();
    AdjustBounds();
    Invalidate();
}

void TQyLabelButton::SetFocusControl(TWinControl* control) {
    focusControl_ = control;
    focusWidget_ = control ? control->Widget() : nullptr;
}

// The shortcut acts as a label's does: it moves the focus to the linked control and neither clicks
// nor toggles.
void TQyLabelButton::AcceleratorPressed() {
    TWinControl* target = FocusControl();
    if (target && Enabled() && showAccelChar_ && target->CanFocus()) target->SetFocus();
}

void TQyLabelButton::SetAlignment(TAlignment value) { alignment_ = value, Invalidate(); }
void TQyLabelButton::SetAutoSize(bool value) { autoSize_ = value, AdjustBounds(); }
void TQyLabelButton::SetWordWrap(bool value) { wordWrap_ = value, AdjustBounds(); }
void TQyLabelButton::SetShowAccelChar(bool value) {
    showAccelChar_ = value;
    UpdateAccelerator();
    Invalidate();
}

void TQyLabelButton::AdjustBounds() {
    if (!autoSize_) return;
    const std::string caption = GetLabelText();
    // An empty caption, or a lone accelerator mark, is measured as one blank.
    const bool blank = caption.empty() || (showAccelChar_ && caption == "&");
    const std::string_view text = blank ? std::string_view(" ") : std::string_view(caption);
    // Serves only to measure text, so one pixel is enough.
    QImage scratch(1, 1, QImage::Format_RGB32);
    TCanvas canvas(scratch);
    canvas.Font.Assign(Font());
    // When wrapping, the present width is the limit and only the height follows from the text;
    // otherwise the width is measured as well.
    TRect r{0, 0, wordWrap_ ? Width() : 0, 0};
    canvas.DrawText(text, r, DT_CALCRECT | DT_EXPANDTABS | (wordWrap_ ? DT_WORDBREAK : 0) |
                                 (showAccelChar_ ? 0 : DT_NOPREFIX));
    // Two pixels for the edge that PaintFace takes off, plus the margin on both sides: a margin of
    // 3 adds 8 in all.
    const int extra = 2 + (Margin() > 0 ? 2 * Margin() : 0);
    const int width = r.Width() + extra, height = r.Height() + extra;
    // Right-aligned buttons keep their right edge.
    const int left = alignment_ == taRightJustify ? Left() + Width() - width : Left();
    // A right-aligned button at 100 that shrinks from 65 to 45 pixels moves to 120, so its right
    // edge stays at 165.
    SetBounds(left, Top(), width, height);
}

void TQyLabelButton::Paint(TCanvas& canvas) {
    TColor textColor = Enabled() ? Font().Color() : clGrayText;
    TRect r = PaintFace(canvas, textColor);
    if (Margin() > 0) r = {r.Left + Margin(), r.Top + Margin(), r.Right, r.Bottom};
    // The same tab, wrap and prefix flags as in AdjustBounds, so the text is drawn as it was
    // measured.
    uint32_t flags = DT_EXPANDTABS | (wordWrap_ ? DT_WORDBREAK : 0) |
                     (showAccelChar_ ? 0 : DT_NOPREFIX);
    flags |= alignment_ == taCenter ? DT_CENTER : alignment_ == taRightJustify ? DT_RIGHT : DT_LEFT;
    canvas.Font.Assign(Font());
    canvas.Brush.Style = bsClear;
    const std::string text = GetLabelText();
    if (!Enabled()) {
        // Embossed: the highlight one pixel down and right, then the shadow.
        TRect shifted{r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
        canvas.Font.SetColor(clWhite);
        canvas.DrawText(text, shifted, flags);
        canvas.Font.SetColor(clBtnShadow);
    } else {
        canvas.Font.SetColor(textColor);
    }
    // For a disabled button this is the second pass, which lays the shadow over the white copy.
    canvas.DrawText(text, r, flags);
}
