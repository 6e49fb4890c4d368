// Standard controls: buttons, labels, edits, memos, check boxes, radio buttons, group boxes,
// combo boxes and scroll bars.
//
// Programmatic changes fire as in the class library: setting an edit's or memo's Text fires
// OnChange; setting Checked fires OnClick (a radio button only when it becomes checked); a scroll
// bar's Position fires OnChange. Setting a combo box's ItemIndex or Text fires nothing.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/Controls.h"
#include "platform/vcl/Classes.h"

class QPushButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QCheckBox;
class QRadioButton;
class QGroupBox;
class QComboBox;
class QScrollBar;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

class TButton : public TWinControl {
  public:
    explicit TButton(TComponent* owner);
    void SetCaption(std::string caption) override;
    // The form's Enter and Escape buttons; a button may be both.
    bool Default() const { return default_; }
    void SetDefault(bool value);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool value);
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult result) { modalResult_ = result; }
    // Sets the form's modal result (when this one is not zero), then fires OnClick.
    void Click() override;
    bool ClicksItself() const override { return true; }
    bool WantsKey(WORD key) const override;

  private:
    QPushButton* button_;
    bool default_ = false;
    bool cancel_ = false;
    TModalResult modalResult_ = 0;
};

class TLabel : public TControl {
  public:
    explicit TLabel(TComponent* owner);
    void SetCaption(std::string caption) override;
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    void SetAlignment(TAlignment alignment);
    void SetLayout(TTextLayout layout);
    void SetBiDiRightToLeft(bool value);
    void SetTransparent(bool value);
    void SetFocusControl(TWinControl* control);
    TAlignment Alignment() const { return alignment_; }
    bool RightToLeft() const { return rightToLeft_; }

  protected:
    void FontChanged() override;

  private:
    void AdjustBounds();
    void ApplyAlignment();
    QLabel* label_;
    bool autoSize_ = true;
    bool wordWrap_ = false;
    bool rightToLeft_ = false;
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
};

class TEdit : public TWinControl {
  public:
    explicit TEdit(TComponent* owner);
    std::string Caption() const override;
    void SetCaption(std::string caption) override;  // fires OnChange when the text changes
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int value);  // 0: no limit
    bool ReadOnly() const;
    void SetReadOnly(bool value);
    void SetPasswordChar(char16_t value);
    void SelectAll();
    int SelStart() const;
    int SelLength() const;
    void SetSelStart(int value);
    void SetSelLength(int value);
    void SetColor(TColor color) override;
    TNotifyEvent OnChange;

  private:
    QLineEdit* edit_;
    int maxLength_ = 0;
};

class TMemo : public TWinControl {
  public:
    explicit TMemo(TComponent* owner);
    std::string Caption() const override;
    void SetCaption(std::string caption) override;  // fires OnChange
    // A copy of the lines; SetLines replaces them (firing OnChange).
    TStringList Lines() const;
    void SetLines(const TStringList& lines);
    void Append(const std::string& line);  // adds a line, firing OnChange
    void Clear();
    bool ReadOnly() const;
    void SetReadOnly(bool value);
    void SetWordWrap(bool value);
    bool WantsKey(WORD key) const override;
    std::vector<QWidget*> EventWidgets() const override;
    TNotifyEvent OnChange;

  private:
    QPlainTextEdit* memo_;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TWinControl {
  public:
    explicit TCheckBox(TComponent* owner);
    void SetCaption(std::string caption) override;
    // True only in the checked state (a grayed box is not checked).
    bool Checked() const;
    void SetChecked(bool value);  // fires OnClick when it changes
    TCheckBoxState State() const;
    void SetState(TCheckBoxState state);  // fires OnClick when it changes
    // A user's click goes unchecked -> grayed -> checked -> unchecked when set, else between
    // checked and unchecked (a grayed box becomes checked). The program may set any state.
    bool AllowGrayed() const { return allowGrayed_; }
    void SetAllowGrayed(bool value) { allowGrayed_ = value; }
    bool ClicksItself() const override { return true; }

  private:
    QCheckBox* box_;
    bool updating_ = false;
    bool allowGrayed_ = false;
};

class TRadioButton : public TWinControl {
  public:
    explicit TRadioButton(TComponent* owner);
    void SetCaption(std::string caption) override;
    bool Checked() const;
    // Checking unchecks the radio buttons beside it and fires OnClick.
    void SetChecked(bool value);
    bool ClicksItself() const override { return true; }

  private:
    QRadioButton* radio_;
    bool updating_ = false;
};

class TGroupBox : public TWinControl {
  public:
    explicit TGroupBox(TComponent* owner);
    void SetCaption(std::string caption) override;

  private:
    QGroupBox* box_;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TWinControl {
  public:
    explicit TComboBox(TComponent* owner);
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle style);
    std::string Caption() const override;
    void SetCaption(std::string caption) override;  // fires nothing
    // Items as text; changing them keeps no selection.
    int ItemCount() const;
    std::string Items(int index) const;
    void SetItems(const std::vector<std::string>& items);
    void AddItem(const std::string& item);
    void ClearItems();
    int ItemIndex() const;
    void SetItemIndex(int index);  // fires nothing
    int DropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int count);
    void SetMaxLength(int value);
    void SelectAll();
    void SetColor(TColor color) override;
    bool WantsKey(WORD key) const override;
    std::vector<QWidget*> EventWidgets() const override;
    // User changes: typing (OnChange) and picking from the list (OnChange, then OnSelect).
    TNotifyEvent OnChange;
    TNotifyEvent OnSelect;

  private:
    QComboBox* combo_;
    TComboBoxStyle style_ = csDropDown;
    int dropDownCount_ = 8;
    bool updating_ = false;
};

enum TScrollBarKind { sbHorizontal, sbVertical };
enum TScrollCode {
    scLineUp,
    scLineDown,
    scPageUp,
    scPageDown,
    scPosition,
    scTrack,
    scTop,
    scBottom,
    scEndScroll
};
using TScrollEvent = std::function<void(TObject* Sender, TScrollCode ScrollCode, int& ScrollPos)>;

class TScrollBar : public TWinControl {
  public:
    explicit TScrollBar(TComponent* owner);
    TScrollBarKind Kind() const { return kind_; }
    void SetKind(TScrollBarKind kind);
    int Min() const;
    int Max() const;
    int Position() const;
    int PageSize() const { return pageSize_; }
    void SetMin(int value);
    void SetMax(int value);
    void SetPosition(int value);  // fires OnChange when it changes
    void SetPageSize(int value);
    void SetParams(int position, int min, int max);
    void SetSmallChange(int value);
    void SetLargeChange(int value);
    TNotifyEvent OnChange;
    TScrollEvent OnScroll;

  private:
    void ApplyRange();
    QScrollBar* bar_;
    TScrollBarKind kind_ = sbHorizontal;
    int min_ = 0;
    int max_ = 100;
    int pageSize_ = 0;
    bool updating_ = false;
};
