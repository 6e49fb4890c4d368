/*
 * Shows a check list on a QListWidget, with one integer kept per row in objects_. A change of a
 * check mark, by a click or through ToggleByUser, arrives as the list's itemChanged signal, which
 * selects the row and then fires OnClickCheck. AddItem, SetItem and SetChecked raise the updating_
 * counter around their edits, so that those changes stay silent. objects_ runs parallel to the
 * rows and has to change together with them.
 */
#include "platform/forms/CheckLst.h"

#include <QListWidget>

#include "platform/forms/FormsLocal.h"

using namespace forms_local;

TCheckListBox::TCheckListBox(TComponent* owner)
    : TWinControl(owner, new QListWidget()), list_(static_cast<QListWidget*>(Widget())) {
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    list_->viewport()->setMouseTracking(true);
    TControl::SetColor(clWindow);
    SetBounds(0, 0, 121, 97);
    InstallBridge();
    QObject::connect(list_, &QListWidget::itemChanged, [this](QListWidgetItem* item) {
        if (updating_) return;
        // The row is made current before the event, so a handler can learn from ItemIndex which
        // check mark changed.
        ++updating_;
        list_->setCurrentItem(item);
        --updating_;
        Guarded(this, [this] {
            if (OnClickCheck) OnClickCheck(this);
        });
    });
}

TCheckListBox::~TCheckListBox() { ++updating_; }

int TCheckListBox::Count() const { return list_->count(); }

std::string TCheckListBox::Items(int index) const {
    const QListWidgetItem* item = list_->item(index);
    return item ? S(item->text()) : std::string();
}

intptr_t TCheckListBox::Objects(int index) const {
    return index >= 0 && index < Count() ? objects_[static_cast<size_t>(index)] : 0;
}

void TCheckListBox::AddItem(const std::string& text, intptr_t object) {
    ++updating_;
    auto* item = new QListWidgetItem(Q(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    item->setSizeHint(QSize(0, itemHeight_));
    list_->addItem(item);
    objects_.push_back(object);
    --updating_;
}

void TCheckListBox::SetItem(int index, const std::string& text) {
    if (QListWidgetItem* item = list_->item(index)) {
        ++updating_;
        item->setText(Q(text));
        --updating_;
    }
}

void TCheckListBox::Clear() {
    ++updating_;
    list_->clear();
    objects_.clear();
    --updating_;
}

bool TCheckListBox::Checked(int index) const {
    const QListWidgetItem* item = list_->item(index);
    return item && item->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int index, bool value) {
    if (QListWidgetItem* item = list_->item(index)) {
        ++updating_;
        item->setCheckState(value ? Qt::Checked : Qt::Unchecked);
        --updating_;
    }
}

int TCheckListBox::ItemIndex() const { return list_->currentRow(); }

void TCheckListBox::SetItemIndex(int index) {
    ++updating_;
    list_->setCurrentRow(index);
    --updating_;
}

void TCheckListBox::SetItemHeight(int value) {
    itemHeight_ = value;
    for (int i = 0; i < Count(); ++i) list_->item(i)->setSizeHint(QSize(0, value));
}

// With three rows, a point below them gives -1 if existing is true and 2, the last row, if it is
// false.
int TCheckListBox::ItemAtPos(TPoint point, bool existing) const {
    const QListWidgetItem* item = list_->itemAt(QPoint(point.X, point.Y));
    if (item) return list_->row(item);
    if (existing || Count() == 0) return -1;
    return Count() - 1;
}

TRect TCheckListBox::ItemRect(int index) const {
    const QListWidgetItem* item = list_->item(index);
    if (!item) return {};
    const QRect r = list_->visualItemRect(item);
    // QRect's right and bottom are the last pixels inside, so a row from 0 with width 121 reports
    // 120; adding 1 gives the exclusive edge.
    return {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

void TCheckListBox::ToggleByUser(int index) {
    if (!Enabled() || index < 0 || index >= Count()) return;
    QListWidgetItem* item = list_->item(index);
    // itemChanged selects it and fires OnClickCheck.
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// Mouse events arrive at the viewport and keys at the list, so both are named.
std::vector<QWidget*> TCheckListBox::EventWidgets() const { return {list_, list_->viewport()}; }

// Leaves Escape to the form's dialog keys, while Return stays with the list.
bool TCheckListBox::WantsKey(WORD key) const { return key != VK_ESCAPE; }
