/*
 * Presents a QTableWidget as a string grid, turning the table's signals into OnSetEditText and
 * OnSelectCell. Both signals also fire for changes made by code, so methods that alter the table
 * raise updating_ around the change and the slots return early while it is not zero. It is a
 * counter, so such sections can nest. The grid's methods and handlers take column before row,
 * while the table's calls take row first.
 */
#include "platform/forms/Grids.h"

#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>

#include "platform/forms/FormsLocal.h"

using namespace forms_local;

TStringGrid::TStringGrid(TComponent* owner)
    : TWinControl(owner, new QTableWidget()), table_(static_cast<QTableWidget*>(Widget())) {
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setColumnCount(5);
    table_->setRowCount(5);
    TControl::SetColor(clWindow);
    SetBounds(0, 0, 320, 120);
    ApplyEditTriggers();
    InstallBridge();
    QObject::connect(table_, &QTableWidget::itemChanged, [this](QTableWidgetItem* item) {
        if (updating_) return;
        const int col = item->column(), row = item->row();
        // Position and text are copied before the handler runs, so it does not depend on the item
        // afterwards.
        const std::string text = S(item->text());
        Guarded(this, [&] {
            if (OnSetEditText) OnSetEditText(this, col, row, text);
        });
    });
    QObject::connect(table_, &QTableWidget::currentCellChanged,
                     [this](int row, int col, int, int) {
                         // Qt reports -1 when no cell is current, for example after the table
                         // loses its last row.
                         if (updating_ || row < 0 || col < 0) return;
                         bool allow = true;
                         Guarded(this, [&] {
                             if (OnSelectCell) OnSelectCell(this, col, row, allow);
                         });
                         if (alwaysShowEditor_ && editing_ && Enabled())
                             if (QTableWidgetItem* item = table_->item(row, col))
                                 table_->editItem(item);
                     });
}

// Raised with no matching decrement, since signals from the table should no longer call the
// handlers once destruction has begun.
TStringGrid::~TStringGrid() { ++updating_; }

int TStringGrid::ColCount() const { return table_->columnCount(); }
int TStringGrid::RowCount() const { return table_->rowCount(); }

void TStringGrid::SetColCount(int value) {
    // Removing the column of the current cell moves the current cell, which would otherwise be
    // reported as a selection by the user.
    ++updating_;
    table_->setColumnCount(value);
    --updating_;
}

void TStringGrid::SetRowCount(int value) {
    ++updating_;
    table_->setRowCount(value);
    --updating_;
}

void TStringGrid::SetDefaultColWidth(int value) {
    table_->horizontalHeader()->setDefaultSectionSize(value);
}

void TStringGrid::SetDefaultRowHeight(int value) {
    // A header has a minimum section size that can exceed a small row height, so it is lowered
    // before the default is set.
    table_->verticalHeader()->setMinimumSectionSize(1);
    table_->verticalHeader()->setDefaultSectionSize(value);
}

std::string TStringGrid::Cells(int col, int row) const {
    // A cell that was never filled has no item and reads as empty text.
    const QTableWidgetItem* item = table_->item(row, col);
    return item ? S(item->text()) : std::string();
}

void TStringGrid::SetCells(int col, int row, const std::string& text) {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return;
    ++updating_;
    QTableWidgetItem* item = table_->item(row, col);
    if (!item) {
        // Items are made on first use, and setItem hands their ownership to the table.
        item = new QTableWidgetItem();
        table_->setItem(row, col, item);
    }
    // Equal text is left alone, so the table is not made to update for nothing.
    if (S(item->text()) != text) item->setText(Q(text));
    --updating_;
}

void TStringGrid::ApplyEditTriggers() {
    if (!editing_) {
        table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table_->closePersistentEditor(table_->currentItem());
        return;
    }
    // AllEditTriggers includes a change of the current cell, so an editor opens on arrival; the
    // other set waits for a double click, the edit key or typing.
    table_->setEditTriggers(alwaysShowEditor_ ? QAbstractItemView::AllEditTriggers
                                              : QAbstractItemView::DoubleClicked |
                                                    QAbstractItemView::EditKeyPressed |
                                                    QAbstractItemView::AnyKeyPressed);
}

void TStringGrid::SetEditing(bool value) {
    editing_ = value;
    ApplyEditTriggers();
}

void TStringGrid::SetAlwaysShowEditor(bool value) {
    alwaysShowEditor_ = value;
    ApplyEditTriggers();
}

// With no current cell Qt gives -1, which is reported as 0, so 0 does not prove that a cell is
// selected.
int TStringGrid::Col() const { return std::max(0, table_->currentColumn()); }
int TStringGrid::Row() const { return std::max(0, table_->currentRow()); }

void TStringGrid::SelectCell(int col, int row) {
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return;
    bool allow = true;
    // The handler is asked before the move and can refuse it through allow. The counter is raised
    // only afterwards, so an exception from the handler leaves it balanced, and the move itself
    // does not ask again.
    if (OnSelectCell) OnSelectCell(this, col, row, allow);
    if (!allow) return;
    ++updating_;
    table_->setCurrentCell(row, col);
    --updating_;
}

bool TStringGrid::EditCell(int col, int row, const std::string& text) {
    if (!editing_ || !Enabled()) return false;
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount()) return false;
    SetCells(col, row, text);
    // SetCells silences the table's signal, so the handler is called here, once, even if the text
    // was already the same.
    if (OnSetEditText) OnSetEditText(this, col, row, text);
    return true;
}

bool TStringGrid::WantsKey(WORD key) const {
    return key != VK_RETURN && key != VK_ESCAPE;
}

// A Qt scroll area gets its mouse input through the viewport, so both widgets are listed. The
// outer one comes first, the order KeyTarget relies on when it searches from the end.
std::vector<QWidget*> TStringGrid::EventWidgets() const { return {table_, table_->viewport()}; }
