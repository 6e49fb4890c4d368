/*
 * Puts a QTreeWidget and a QListWidget behind a tree control and a list box that report a changed
 * current entry through OnChange. The tree keeps two structures in step: TTreeNode objects owned
 * through roots_ and children_, and Qt items owned by the widget, joined by item_. Selection flows
 * from Qt's signal back to a node, so SetSelected just moves Qt's current item and the handler
 * updates selected_. The flags clearing_ and filling_ mute the handlers while Qt's contents and
 * the parallel data disagree.
 */
#include "platform/forms/TreeView.h"

#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "platform/forms/FormsLocal.h"

using forms_local::Q;
using forms_local::S;

namespace {

// Entries without this role yield an invalid QVariant, which toBool reads as false, so ordinary
// text entries need no mark.
constexpr int kSeparatorRole = Qt::UserRole + 1;

// Draws the list box's entries as the class library's owner-drawn list does.
class EntryDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect cell = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(cell, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
        if (index.data(kSeparatorRole).toBool()) {
            // For a cell with top 20 and height 16, middle is 28 and the band covers pixel rows 27
            // and 28.
            const int middle = cell.top() + cell.height() / 2;
            painter->fillRect(QRect(cell.left(), middle - 1, cell.width(), 2),
                              option.palette.brush(QPalette::Mid));
            return;
        }
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(cell.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                          index.data(Qt::DisplayRole).toString());
    }
};

}  // namespace

void TTreeNode::Expand() { item_->setExpanded(true); }
bool TTreeNode::Expanded() const { return item_->isExpanded(); }
void TTreeNode::MakeVisible() { tree_->tree_->scrollToItem(item_); }

// The icon is built here from the images present now, so call SetImages first. An index outside
// the list is still stored but gives an empty icon.
void TTreeNode::SetImageIndex(int index) {
    imageIndex_ = index;
    const auto& images = tree_->images_;
    item_->setIcon(0, index >= 0 && index < static_cast<int>(images.size())
                          ? QIcon(QPixmap::fromImage(images[static_cast<size_t>(index)]))
                          : QIcon());
}

void TTreeView::SetImages(std::vector<QImage> images) {
    images_ = std::move(images);
    tree_->setIconSize(QSize(16, 16));
}

TTreeView::TTreeView(TComponent* owner)
    : TWinControl(owner, new QTreeWidget()), tree_(static_cast<QTreeWidget*>(Widget())) {
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    SetBounds(0, 0, 121, 97);
    InstallBridge();
    QObject::connect(tree_, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        if (clearing_) return;
        TTreeNode* found = nullptr;
        // Searches the whole tree for the node holding Qt's item. A null current item matches no
        // node, so found stays null and the selection becomes empty.
        const std::function<void(const std::vector<std::unique_ptr<TTreeNode>>&)> find =
            [&](const std::vector<std::unique_ptr<TTreeNode>>& nodes) {
                for (const auto& n : nodes) {
                    if (n->item_ == current) found = n.get();
                    find(n->children_);
                }
            };
        find(roots_);
        if (found == selected_) return;
        selected_ = found;
        forms_local::Guarded(this, [this] {
            if (OnChange) OnChange(this);
        });
    });
}

TTreeView::~TTreeView() {
    // Stays set, so the handler no longer searches roots_ or fires OnChange while the control is
    // torn down.
    clearing_ = true;
    tree_->clear();
}

TTreeNode* TTreeView::Add(TTreeNode* parent, const std::string& text, void* data) {
    auto node = std::make_unique<TTreeNode>();
    node->text_ = text;
    node->data_ = data;
    node->parent_ = parent;
    node->tree_ = this;
    // The constructor's parent argument appends the item and gives its ownership to the Qt tree;
    // the node merely borrows it.
    node->item_ = parent ? new QTreeWidgetItem(parent->item_) : new QTreeWidgetItem(tree_);
    node->item_->setText(0, Q(text));
    TTreeNode* raw = node.get();
    (parent ? parent->children_ : roots_).push_back(std::move(node));
    return raw;
}

void TTreeView::Clear() {
    // Removing items can move Qt's current item, so the handler is muted and selected_ is reset by
    // hand. Node pointers returned by Add are invalid afterwards.
    clearing_ = true;
    tree_->clear();
    roots_.clear();
    selected_ = nullptr;
    clearing_ = false;
}

void TTreeView::SetSelected(TTreeNode* node) { tree_->setCurrentItem(node ? node->item_ : nullptr); }

TListBox::TListBox(TComponent* owner)
    : TWinControl(owner, new QListWidget()), list_(static_cast<QListWidget*>(Widget())) {
    // setItemDelegate takes no ownership; the list frees the delegate as its QObject parent.
    list_->setItemDelegate(new EntryDelegate(list_));
    SetBounds(0, 0, 121, 97);
    TControl::SetColor(clWindow);
    InstallBridge();
    QObject::connect(list_, &QListWidget::currentRowChanged, [this](int) {
        if (filling_) return;
        forms_local::Guarded(this, [this] {
            if (OnChange) OnChange(this);
        });
    });
}

void TListBox::Clear() {
    filling_ = true;
    list_->clear();
    objects_.clear();
    filling_ = false;
}

int TListBox::Add(const std::string& text, void* object) {
    // Inserting may change Qt's current row before objects_ has its matching slot, so OnChange is
    // held back.
    filling_ = true;
    list_->addItem(Q(text));
    filling_ = false;
    objects_.push_back(object);
    return Count() - 1;
}

int TListBox::AddSeparator() {
    // The null object keeps objects_ aligned with the rows, so a separator uses up an index like a
    // text entry.
    const int index = Add("", nullptr);
    list_->item(index)->setData(kSeparatorRole, true);
    return index;
}

int TListBox::Count() const { return list_->count(); }
std::string TListBox::Items(int index) const { return S(list_->item(index)->text()); }
void* TListBox::Objects(int index) const { return objects_.at(index); }
bool TListBox::IsSeparator(int index) const { return list_->item(index)->data(kSeparatorRole).toBool(); }
int TListBox::ItemIndex() const { return list_->currentRow(); }
void TListBox::SetItemIndex(int index) { list_->setCurrentRow(index); }
