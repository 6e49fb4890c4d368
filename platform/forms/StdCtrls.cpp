/*
 * Wraps Qt widgets as the class library's standard controls. Each constructor creates its widget,
 * hands it to the base class and keeps a typed pointer; state is then read from the widget or from
 * fields beside it. Signals from the user are passed through Guarded to Click or to events such as
 * OnChange. In the check box, radio button, combo box and scroll bar, updating_ mutes the signal
 * handlers while code changes the widget. Afterwards the check box and radio button call Click
 * themselves, whereas the combo box stays silent.
 */
#include "platform/forms/StdCtrls.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <algorithm>

#include "platform/forms/Forms.h"
#include "platform/forms/FormsLocal.h"

using namespace forms_local;

// ---- TButton ----------------------------------------------------------------------------------

TButton::TButton(TComponent* owner)
    : TWinControl(owner, new QPushButton()), button_(static_cast<QPushButton*>(Widget())) {
    // Otherwise Qt would let a focused button in a dialog take over as the default one; here only
    // SetDefault decides that.
    button_->setAutoDefault(false);
    SetBounds(0, 0, 75, 25);
    QObject::connect(button_, &QPushButton::clicked,
                     [this] { Guarded(this, [this] { Click(); }); });
}

void TButton::SetCaption(std::string caption) {
    TControl::SetCaption(caption);
    button_->setText(Mnemonic(caption));
}

void TButton::SetDefault(bool value) {
    default_ = value;
    button_->setDefault(value);
}

void TButton::SetCancel(bool value) { cancel_ = value; }

// The form's modal result is set before TControl::Click, so code run by the click sees it and can
// still replace it.
void TButton::Click() {
    if (modalResult_ != mrNone)
        if (TForm* form = GetParentForm()) form->SetModalResult(modalResult_);
    TControl::Click();
}

bool TButton::WantsKey(WORD) const { return false; }

// ---- TLabel -----------------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner)
    : TControl(owner, new QLabel()), label_(static_cast<QLabel*>(Widget())) {
    // Keeps Qt from guessing that a caption containing tags is rich text.
    label_->setTextFormat(Qt::PlainText);
    SetColor(clBtnFace);
    ApplyAlignment();
    SetBounds(0, 0, 0, 13);
}

void TLabel::SetCaption(std::string caption) {
    TControl::SetCaption(caption);
    label_->setText(Q(caption));
    AdjustBounds();
}

void TLabel::SetAutoSize(bool value) {
    autoSize_ = value;
    AdjustBounds();
}

void TLabel::SetWordWrap(bool value) {
    wordWrap_ = value;
    label_->setWordWrap(value);
    AdjustBounds();
}

void TLabel::SetAlignment(TAlignment alignment) {
    alignment_ = alignment;
    ApplyAlignment();
}

void TLabel::SetLayout(TTextLayout layout) {
    layout_ = layout;
    ApplyAlignment();
}

// Qt mirrors left and right alignment in a right-to-left layout, so a left-justified label then
// hugs the right edge.
void TLabel::SetBiDiRightToLeft(bool value) {
    rightToLeft_ = value;
    label_->setLayoutDirection(value ? Qt::RightToLeft : Qt::LeftToRight);
    ApplyAlignment();
}

void TLabel::SetTransparent(bool value) { label_->setAutoFillBackground(!value); }

// Qt honours an "&" shortcut in a label only when it has a buddy and shows plain text.
void TLabel::SetFocusControl(TWinControl* control) {
    label_->setBuddy(control ? control->Widget() : nullptr);
    label_->setTextFormat(Qt::PlainText);
}

// Joins one horizontal and one vertical flag: taCenter with tlBottom gives AlignHCenter |
// AlignBottom.
void TLabel::ApplyAlignment() {
    Qt::Alignment a = alignment_ == taCenter         ? Qt::AlignHCenter
                      : alignment_ == taRightJustify ? Qt::AlignRight
                                                     : Qt::AlignLeft;
    a |= layout_ == tlCenter   ? Qt::AlignVCenter
         : layout_ == tlBottom ? Qt::AlignBottom
                               : Qt::AlignTop;
    label_->setAlignment(a);
}

void TLabel::FontChanged() {
    TControl::FontChanged();
    AdjustBounds();
}

// Fits the label to its text when autoSize_ is on. Without word wrap both width and height come
// from the measured text. With it the width is kept and only the height follows, so the text is
// measured against the current width, at least 1.
void TLabel::AdjustBounds() {
    if (!autoSize_ || !label_) return;
    // Measured as the canvas measures, so the layouts built from TextWidth agree with it.
    TCanvas canvas;
    canvas.Font.Assign(Font());
    TRect r = Bounds(0, 0, wordWrap_ ? std::max(1, Width()) : 0, 0);
    canvas.DrawText(Caption(), r,
                    DT_CALCRECT | DT_EXPANDTABS | (wordWrap_ ? DT_WORDBREAK : DT_SINGLELINE));
    SetBounds(Left(), Top(), wordWrap_ ? Width() : r.Width(), r.Height());
}

// ---- TEdit ------------------------------------------------------------------------------------

TEdit::TEdit(TComponent* owner)
    : TWinControl(owner, new QLineEdit()), edit_(static_cast<QLineEdit*>(Widget())) {
    SetBounds(0, 0, 121, 21);
    TControl::SetColor(clWindow);
    // textChanged covers typing and SetText alike, as the class library's OnChange does.
    QObject::connect(edit_, &QLineEdit::textChanged, [this](const QString& text) {
        // The base keeps a copy of the text, updated before OnChange runs. The qualified call
        // matters: TEdit's own SetCaption would write to the edit again.
        TControl::SetCaption(S(text));
        Guarded(this, [this] {
            if (OnChange) OnChange(this);
        });
    });
}

std::string TEdit::Caption() const { return S(edit_->text()); }

void TEdit::SetCaption(std::string caption) {
    const QString text = Q(caption);
    // The class library truncates nothing on assignment; MaxLength limits typing only.
    const int limit = edit_->maxLength();
    if (text.size() > limit) edit_->setMaxLength(static_cast<int>(text.size()));
    // Assigning the text already shown leaves the cursor and selection alone and fires nothing.
    if (text != edit_->text()) {
        edit_->setText(text);  // fires OnChange
    }
    if (text.size() > limit) edit_->setMaxLength(limit);
}

// Zero or less means no limit of the caller's own, for which Qt's default of 32767 is used;
// maxLength_ keeps the value as given.
void TEdit::SetMaxLength(int value) {
    maxLength_ = value;
    edit_->setMaxLength(value > 0 ? value : 32767);
}

bool TEdit::ReadOnly() const { return edit_->isReadOnly(); }
void TEdit::SetReadOnly(bool value) { edit_->setReadOnly(value); }
// Any non-zero value turns masking on, drawn with Qt's own mask character.
void TEdit::SetPasswordChar(char16_t value) {
    edit_->setEchoMode(value ? QLineEdit::Password : QLineEdit::Normal);
}
void TEdit::SelectAll() { edit_->selectAll(); }
// With nothing selected, the cursor position stands in for the start of the selection.
int TEdit::SelStart() const {
    return edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
}
int TEdit::SelLength() const { return static_cast<int>(edit_->selectedText().size()); }
void TEdit::SetSelStart(int value) { edit_->setCursorPosition(value); }
// Selects from the cursor onwards, so SetSelStart has to come first: start 2 and then length 3
// selects characters 2 to 4. The reverse order loses the selection, because moving the cursor
// clears it.
void TEdit::SetSelLength(int value) { edit_->setSelection(edit_->cursorPosition(), value); }

void TEdit::SetColor(TColor color) { TControl::SetColor(color); }

// ---- TMemo ------------------------------------------------------------------------------------

TMemo::TMemo(TComponent* owner)
    : TWinControl(owner, new QPlainTextEdit()), memo_(static_cast<QPlainTextEdit*>(Widget())) {
    SetBounds(0, 0, 185, 89);
    TControl::SetColor(clWindow);
    // Called in this constructor's body, where memo_ is set and a virtual call reaches TMemo's own
    // EventWidgets.
    InstallBridge();
    // Qt emits textChanged for typing and for text set by code, so SetCaption, Append and Clear
    // can fire OnChange too.
    QObject::connect(memo_, &QPlainTextEdit::textChanged, [this] {
        Guarded(this, [this] {
            if (OnChange) OnChange(this);
        });
    });
}

std::string TMemo::Caption() const { return S(memo_->toPlainText()); }

void TMemo::SetCaption(std::string caption) { memo_->setPlainText(Q(caption)); }

// Returns a copy; changing it does not touch the memo until it is given back to SetLines.
TStringList TMemo::Lines() const {
    TStringList lines;
    lines.SetText(Caption());
    return lines;
}

void TMemo::SetLines(const TStringList& lines) {
    std::string text;
    for (int i = 0; i < lines.Count(); ++i) {
        // Puts the break between lines only, so "a" and "b" become "a\nb" with no empty line added
        // at the end.
        if (i) text += '\n';
        text += lines[i];
    }
    SetCaption(text);
}

void TMemo::Append(const std::string& line) { memo_->appendPlainText(Q(line)); }
void TMemo::Clear() { memo_->clear(); }
bool TMemo::ReadOnly() const { return memo_->isReadOnly(); }
void TMemo::SetReadOnly(bool value) { memo_->setReadOnly(value); }
void TMemo::SetWordWrap(bool value) {
    memo_->setLineWrapMode(value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}
// Return starts a new line in an editable memo, so the memo claims it; a read-only one does not.
bool TMemo::WantsKey(WORD key) const { return key == VK_RETURN && !memo_->isReadOnly(); }
// The text area is a separate viewport widget inside the memo and receives the mouse events there.
std::vector<QWidget*> TMemo::EventWidgets() const { return {memo_, memo_->viewport()}; }

// ---- TCheckBox --------------------------------------------------------------------------------

namespace {

// Qt's own tri-state cycle differs from the class library's; the owner decides the next state.
class ThreeStateBox : public QCheckBox {
  public:
    // Holds a reference to the owner's flag, so a later change of allowGrayed_ applies to the next
    // click.
    explicit ThreeStateBox(const bool& allowGrayed) : allowGrayed_(allowGrayed) {}

  protected:
    // Qt calls this on a user's click. The cycle is unchecked, grayed, checked, unchecked, with
    // the grayed step skipped unless allowed. A box already grayed goes to checked either way.
    void nextCheckState() override {
        switch (checkState()) {
            case Qt::Unchecked:
                setCheckState(allowGrayed_ ? Qt::PartiallyChecked : Qt::Checked);
                break;
            case Qt::Checked:
                setCheckState(Qt::Unchecked);
                break;
            case Qt::PartiallyChecked:
                setCheckState(Qt::Checked);
                break;
        }
    }

  private:
    const bool& allowGrayed_;
};

}  // namespace

// allowGrayed_ is not yet initialised when the base is built. That is fine as long as
// ThreeStateBox only binds a reference to it and does not read it in its constructor.
TCheckBox::TCheckBox(TComponent* owner)
    : TWinControl(owner, new ThreeStateBox(allowGrayed_)),
      box_(static_cast<QCheckBox*>(Widget())) {
    SetBounds(0, 0, 97, 17);
    QObject::connect(box_, &QCheckBox::stateChanged, [this](int) {
        if (updating_) return;
        Guarded(this, [this] { Click(); });
    });
}

void TCheckBox::SetCaption(std::string caption) {
    TControl::SetCaption(caption);
    box_->setText(Mnemonic(caption));
}

// A grayed box counts as not checked; State tells the two apart.
bool TCheckBox::Checked() const { return box_->checkState() == Qt::Checked; }

void TCheckBox::SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }

TCheckBoxState TCheckBox::State() const {
    switch (box_->checkState()) {
        case Qt::Checked:
            return cbChecked;
        case Qt::PartiallyChecked:
            return cbGrayed;
        default:
            return cbUnchecked;
    }
}

// A change made by code also counts as a click. The signal is muted and Click called once
// afterwards, when the box already holds the new state; setting the current state does nothing.
void TCheckBox::SetState(TCheckBoxState state) {
    if (state == State()) return;
    updating_ = true;
    box_->setCheckState(state == cbChecked  ? Qt::Checked
                        : state == cbGrayed ? Qt::PartiallyChecked
                                            : Qt::Unchecked);
    updating_ = false;
    Click();
}

// ---- TRadioButton -----------------------------------------------------------------------------

TRadioButton::TRadioButton(TComponent* owner)
    : TWinControl(owner, new QRadioButton()), radio_(static_cast<QRadioButton*>(Widget())) {
    SetBounds(0, 0, 113, 17);
    QObject::connect(radio_, &QRadioButton::toggled, [this](bool on) {
        // When one button turns on, Qt turns its sibling off, which emits toggled(false). Ignoring
        // that leaves a single Click, from the button that was chosen.
        if (updating_ || !on) return;
        Guarded(this, [this] { Click(); });
    });
}

void TRadioButton::SetCaption(std::string caption) {
    TControl::SetCaption(caption);
    radio_->setText(Mnemonic(caption));
}

bool TRadioButton::Checked() const { return radio_->isChecked(); }

void TRadioButton::SetChecked(bool value) {
    if (value == radio_->isChecked()) return;
    updating_ = true;
    radio_->setChecked(value);  // Qt's auto-exclusive siblings turn off
    updating_ = false;
    if (value) Click();
}

// ---- TGroupBox --------------------------------------------------------------------------------

TGroupBox::TGroupBox(TComponent* owner)
    : TWinControl(owner, new QGroupBox()), box_(static_cast<QGroupBox*>(Widget())) {
    SetBounds(0, 0, 185, 105);
    SetTabStop(false);
}

void TGroupBox::SetCaption(std::string caption) {
    TControl::SetCaption(caption);
    box_->setTitle(Mnemonic(caption));
}

// ---- TComboBox --------------------------------------------------------------------------------

TComboBox::TComboBox(TComponent* owner)
    : TWinControl(owner, new QComboBox()), combo_(static_cast<QComboBox*>(Widget())) {
    // Otherwise Qt would add typed text to the list when the user presses Return.
    combo_->setInsertPolicy(QComboBox::NoInsert);
    SetStyle(csDropDown);
    SetBounds(0, 0, 145, 21);
    // Qt emits activated only for a choice by the user, so selecting an item from code fires
    // neither event. OnChange comes before OnSelect.
    QObject::connect(combo_, QOverload<int>::of(&QComboBox::activated), [this](int) {
        if (updating_) return;
        Guarded(this, [this] {
            if (OnChange) OnChange(this);
            if (OnSelect) OnSelect(this);
        });
    });
}

void TComboBox::SetStyle(TComboBoxStyle style) {
    style_ = style;
    updating_ = true;
    combo_->setEditable(style == csDropDown);
    updating_ = false;
    // Only an editable combo box has a line edit. textEdited reports typing but not text set by
    // code, so SetCaption and the item methods fire no OnChange through it.
    if (QLineEdit* edit = combo_->lineEdit()) {
        QObject::connect(edit, &QLineEdit::textEdited, [this](const QString&) {
            Guarded(this, [this] {
                if (OnChange) OnChange(this);
            });
        });
        TControl::SetColor(clWindow);
    }
    // Repeated on a style change because the line edit, which EventWidgets lists, comes and goes
    // with the style.
    InstallBridge();
}

std::string TComboBox::Caption() const { return S(combo_->currentText()); }

// Looks for an exact, case-sensitive match. An editable box shows the caption even when no item
// matches, and the index is set first because selecting an item overwrites the edit text. A box
// that cannot be edited keeps its selection when nothing matches.
void TComboBox::SetCaption(std::string caption) {
    updating_ = true;
    const int index = combo_->findText(Q(caption), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (combo_->isEditable()) {
        combo_->setCurrentIndex(index);
        combo_->setEditText(Q(caption));
    } else if (index >= 0) {
        combo_->setCurrentIndex(index);
    }
    updating_ = false;
}

int TComboBox::ItemCount() const { return combo_->count(); }
std::string TComboBox::Items(int index) const { return S(combo_->itemText(index)); }

void TComboBox::SetItems(const std::vector<std::string>& items) {
    updating_ = true;
    // Saved before clear(), which also empties the edit.
    const QString text = combo_->currentText();
    combo_->clear();
    for (const std::string& item : items) combo_->addItem(Q(item));
    // Qt selects the first item added to an empty box; this undoes it, so a new list starts with
    // nothing selected.
    combo_->setCurrentIndex(-1);
    if (combo_->isEditable()) combo_->setEditText(text);
    updating_ = false;
}

void TComboBox::AddItem(const std::string& item) {
    updating_ = true;
    // Adding to an empty box would make Qt select the new item. Putting back the old index, -1 in
    // that case, and the typed text keeps what the user sees unchanged.
    const int index = combo_->currentIndex();
    const QString text = combo_->currentText();
    combo_->addItem(Q(item));
    combo_->setCurrentIndex(index);
    if (combo_->isEditable()) combo_->setEditText(text);
    updating_ = false;
}

void TComboBox::ClearItems() {
    updating_ = true;
    combo_->clear();
    updating_ = false;
}

// With "Red" and "Blue" in the list and "Blue" picked, the result is 1; while the edit reads
// "Blues" it is -1, although Qt's current index is still 1.
int TComboBox::ItemIndex() const {
    const int index = combo_->currentIndex();
    // Typing over a picked item leaves no item selected, as in the class library.
    if (index >= 0 && combo_->isEditable() && combo_->currentText() != combo_->itemText(index))
        return -1;
    return index;
}

void TComboBox::SetItemIndex(int index) {
    updating_ = true;
    combo_->setCurrentIndex(index >= 0 && index < combo_->count() ? index : -1);
    // Needed when no item was selected to begin with: Qt then sees no change of index and would
    // leave the typed text standing.
    if (index < 0 && combo_->isEditable()) combo_->setEditText(QString());
    updating_ = false;
}

void TComboBox::SetDropDownCount(int count) {
    dropDownCount_ = count;
    combo_->setMaxVisibleItems(std::max(1, count));
}

// The limit lives in the line edit, so the call does nothing in a style without one; set the style
// first.
void TComboBox::SetMaxLength(int value) {
    if (QLineEdit* edit = combo_->lineEdit()) edit->setMaxLength(value > 0 ? value : 32767);
}

void TComboBox::SelectAll() {
    if (QLineEdit* edit = combo_->lineEdit()) edit->selectAll();
}

void TComboBox::SetColor(TColor color) { TControl::SetColor(color); }

// While the list is open, Return and Escape belong to it; once it is closed the combo box claims
// neither.
bool TComboBox::WantsKey(WORD key) const {
    return (key == VK_RETURN || key == VK_ESCAPE) && combo_->view()->isVisible();
}

std::vector<QWidget*> TComboBox::EventWidgets() const {
    std::vector<QWidget*> widgets{combo_};
    if (QLineEdit* edit = combo_->lineEdit()) widgets.push_back(edit);
    return widgets;
}

// ---- TScrollBar -------------------------------------------------------------------------------

TScrollBar::TScrollBar(TComponent* owner)
    : TWinControl(owner, new QScrollBar(Qt::Horizontal)), bar_(static_cast<QScrollBar*>(Widget())) {
    SetBounds(0, 0, 121, 17);
    ApplyRange();
    // Qt emits actionTriggered after moving sliderPosition but before updating the value, so
    // OnScroll can still change the outcome and comes before OnChange. At 10 with a step of 1, the
    // handler receives 11; if it sets pos to 20, the bar ends at 20.
    QObject::connect(bar_, &QScrollBar::actionTriggered, [this](int action) {
        TScrollCode code = scPosition;
        switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
                code = scLineDown;
                break;
            case QAbstractSlider::SliderSingleStepSub:
                code = scLineUp;
                break;
            case QAbstractSlider::SliderPageStepAdd:
                code = scPageDown;
                break;
            case QAbstractSlider::SliderPageStepSub:
                code = scPageUp;
                break;
            case QAbstractSlider::SliderToMinimum:
                code = scTop;
                break;
            case QAbstractSlider::SliderToMaximum:
                code = scBottom;
                break;
            case QAbstractSlider::SliderMove:
                code = scTrack;
                break;
            default:
                code = scPosition;
                break;
        }
        int pos = bar_->sliderPosition();
        Guarded(this, [&] {
            if (OnScroll) OnScroll(this, code, pos);
        });
        if (pos != bar_->sliderPosition()) bar_->setSliderPosition(pos);
    });
    QObject::connect(bar_, &QScrollBar::valueChanged, [this](int) {
        if (updating_) return;
        Guarded(this, [this] {
            if (OnChange) OnChange(this);
        });
    });
}

void TScrollBar::SetKind(TScrollBarKind kind) {
    kind_ = kind;
    bar_->setOrientation(kind == sbHorizontal ? Qt::Horizontal : Qt::Vertical);
}

// Turns Min, Max and PageSize into Qt's range. Min 0, Max 99 and PageSize 10 give a last position
// of 99 - 9 = 90; a page larger than the range leaves Min as the only position. Qt may move the
// value to fit, which is muted here and reported by one OnChange once the range and page step are
// both in place.
void TScrollBar::ApplyRange() {
    // The class library's Max is the last position the page may start at plus PageSize - 1.
    updating_ = true;
    const int old = bar_->value();
    bar_->setRange(min_, std::max(min_, max_ - std::max(0, pageSize_ - 1)));
    bar_->setPageStep(std::max(1, pageSize_));
    updating_ = false;
    if (bar_->value() != old && OnChange) OnChange(this);
}

int TScrollBar::Min() const { return min_; }
// The class library's Max, not Qt's maximum, which ApplyRange lowers by PageSize - 1.
int TScrollBar::Max() const { return max_; }
int TScrollBar::Position() const { return bar_->value(); }

void TScrollBar::SetMin(int value) {
    min_ = value;
    ApplyRange();
}
void TScrollBar::SetMax(int value) {
    max_ = value;
    ApplyRange();
}
void TScrollBar::SetPageSize(int value) {
    pageSize_ = value;
    ApplyRange();
}
// The range goes first, since Qt would clamp the new position to the old one. OnChange can fire
// twice: once if the old value no longer fits, and once for the move.
void TScrollBar::SetParams(int position, int min, int max) {
    min_ = min;
    max_ = max;
    ApplyRange();
    SetPosition(position);
}

// Qt limits the value to the range set by ApplyRange, so with Max 99 and PageSize 10 a request for
// 95 ends at 90.
void TScrollBar::SetPosition(int value) {
    if (value == bar_->value()) return;
    bar_->setValue(value);  // valueChanged fires OnChange
}

void TScrollBar::SetSmallChange(int value) { bar_->setSingleStep(value); }
void TScrollBar::SetLargeChange(int value) { bar_->setPageStep(value); }
