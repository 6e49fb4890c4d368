// The string grid: a table of text cells, optionally edited in place.
//
// Cells are addressed (column, row) from the top-left. Setting Cells fires nothing. With
// Editing on, the user types into a cell and each change fires OnSetEditText; with
// AlwaysShowEditor the focused cell shows its editor at once. Moving to another cell fires
// OnSelectCell first (it may refuse the move).
#pragma once

#include <functional>
#include <string>

#include "platform/forms/Controls.h"

class QTableWidget;

using TSelectCellEvent = std::function<void(TObject* Sender, int ACol, int ARow, bool& CanSelect)>;
using TSetEditEvent =
    std::function<void(TObject* Sender, int ACol, int ARow, const std::string& Value)>;

class TStringGrid : public TWinControl {
  public:
    explicit TStringGrid(TComponent* owner);
    ~TStringGrid() override;

    int ColCount() const;
    int RowCount() const;
    void SetColCount(int value);
    void SetRowCount(int value);
    void SetDefaultColWidth(int value);
    void SetDefaultRowHeight(int value);

    std::string Cells(int col, int row) const;
    void SetCells(int col, int row, const std::string& text);  // fires nothing

    bool Editing() const { return editing_; }
    void SetEditing(bool value);
    bool AlwaysShowEditor() const { return alwaysShowEditor_; }
    void SetAlwaysShowEditor(bool value);

    int Col() const;
    int Row() const;
    // Moves the focus cell as the user's arrow keys do: OnSelectCell first.
    void SelectCell(int col, int row);
    // What the in-place editor does when the user types: sets the text and fires
    // OnSetEditText. Refused (false) while editing is off or the grid is disabled.
    bool EditCell(int col, int row, const std::string& text);

    bool WantsKey(WORD key) const override;
    std::vector<QWidget*> EventWidgets() const override;

    TSelectCellEvent OnSelectCell;
    TSetEditEvent OnSetEditText;

  private:
    void ApplyEditTriggers();
    QTableWidget* table_;
    bool editing_ = false;
    bool alwaysShowEditor_ = false;
    int updating_ = 0;
};
