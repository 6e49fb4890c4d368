/*
 * Keeps the class library's pages and list items in step with a Qt tab widget and tree widget. A
 * page or item has the same position in its vector as in the Qt widget, so insertions, removals
 * and moves change both. Changes made from code raise updating_ first, which makes the handlers of
 * Qt's signals return early; what gets through is taken as the user's doing and turned into
 * events. shownIndex_ and lastSelection_ hold the last known state, against which user changes are
 * compared.
 */
#include "platform/forms/ComCtrls.h"

#include <QHeaderView>
#include <QIcon>
#include <QPixmap>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <algorithm>

#include "platform/forms/FormsLocal.h"

using namespace forms_local;

// ---- TTabSheet --------------------------------------------------------------------------------

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner, new QWidget()) {
    Widget()->setAutoFillBackground(true);
    SetTabStop(false);
}

// Leaves the page control while it still exists. If the page control is destroyed first, its
// destructor sets pageControl_ to null, so no call reaches a page list that is already gone.
TTabSheet::~TTabSheet() {
    BeginDestroy();
    DestroyComponents();
    if (pageControl_) pageControl_->RemovePage(this);
}

// The old control lets go before the new one takes over. SetParent runs InsertControl, whose
// virtual PlaceChild ends in AddPage, which adds the tab.
void TTabSheet::SetPageControl(TPageControl* pageControl) {
    if (pageControl == pageControl_) return;
    if (pageControl_) pageControl_->RemovePage(this);
    SetParent(nullptr);
    pageControl_ = pageControl;
    if (pageControl) SetParent(pageControl);  // PlaceChild adds the tab
}

void TTabSheet::SetCaption(std::string caption) {
    TControl::SetCaption(caption);
    if (pageControl_) pageControl_->tabs_->setTabText(PageIndex(), Mnemonic(caption));
}

TTabSheet* AddTabSheet(TComponent* owner, TPageControl* pages, const char* name,
                       const char* caption, int helpContext) {
    auto* sheet = new TTabSheet(owner);
    sheet->SetName(name);
    sheet->SetPageControl(pages);
    sheet->SetCaption(caption);
    if (helpContext != 0) sheet->SetHelpContext(helpContext);
    return sheet;
}

int TTabSheet::PageIndex() const {
    if (!pageControl_) return -1;
    const auto& pages = pageControl_->pages_;
    return static_cast<int>(std::find(pages.begin(), pages.end(), this) - pages.begin());
}

// Qt sizes a page when it is shown, so a hidden sheet's widget may still have an old size. The
// width is then estimated as the page control's less 8 pixels: the initial 289 gives 281.
// ClientHeight also takes off the tab bar.
int TTabSheet::ClientWidth() const {
    if (pageControl_ && !Widget()->isVisible()) return std::max(0, pageControl_->Width() - 8);
    return Widget()->width();
}

int TTabSheet::ClientHeight() const {
    if (pageControl_ && !Widget()->isVisible())
        return std::max(
            0, pageControl_->Height() - pageControl_->tabs_->tabBar()->sizeHint().height() - 8);
    return Widget()->height();
}

void TTabSheet::SetTabVisible(bool value) {
    if (pageControl_) pageControl_->tabs_->setTabVisible(PageIndex(), value);
}

// ---- TPageControl -----------------------------------------------------------------------------

namespace {

// Lets OnChanging refuse a tab the user clicks before Qt switches to it.
class TabBarFilter : public QObject {
  public:
    explicit TabBarFilter(TPageControl* control, QTabWidget* tabs)
        : control_(control), tabs_(tabs) {}
    // Returning true swallows the press, so the tab bar never sees it and the page stays. Presses
    // beside the tabs (index -1) or on the current tab pass without asking.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress) return false;
        const auto* e = static_cast<QMouseEvent*>(event);
        const int index = tabs_->tabBar()->tabAt(e->position().toPoint());
        if (index < 0 || index == tabs_->currentIndex()) return false;
        bool allow = true;
        Guarded(control_, [&] {
            if (control_->OnChanging) control_->OnChanging(control_, allow);
        });
        return !allow;
    }

  private:
    TPageControl* control_;
    QTabWidget* tabs_;
};

}  // namespace

TPageControl::TPageControl(TComponent* owner)
    : TWinControl(owner, new QTabWidget()), tabs_(static_cast<QTabWidget*>(Widget())) {
    SetBounds(0, 0, 289, 193);
    auto* filter = new TabBarFilter(this, tabs_);
    filter->setParent(tabs_);  // a plain QObject: Qt's parent frees it with the widget
    tabs_->tabBar()->installEventFilter(filter);
    QObject::connect(tabs_, &QTabWidget::currentChanged, [this](int index) {
        // Qt also signals when code adds, removes or selects pages; updating_ silences those. The
        // index is stored before OnChange, so a page chosen by the handler is not overwritten
        // here.
        if (updating_ || index == shownIndex_) return;
        shownIndex_ = index;
        Guarded(this, [this] {
            if (OnChange) OnChange(this);
        });
    });
}

// Owned sheets go first, while pages_ still exists for RemovePage. Sheets owned elsewhere are
// deleted later by ~TWinControl, after pages_ is gone, so their back pointers are cleared here.
TPageControl::~TPageControl() {
    BeginDestroy();
    DestroyComponents();
    updating_ = true;
    for (TTabSheet* page : pages_) page->pageControl_ = nullptr;
}

void TPageControl::PlaceChild(TControl* control) {
    if (auto* page = dynamic_cast<TTabSheet*>(control))
        AddPage(page);
    else
        TWinControl::PlaceChild(control);
}

void TPageControl::AddPage(TTabSheet* page) {
    page->pageControl_ = this;
    // Qt makes the first page added the current one and signals it at once; updating_ keeps that
    // quiet, and shownIndex_ goes from -1 to 0.
    updating_ = true;
    pages_.push_back(page);
    tabs_->addTab(page->Widget(), Mnemonic(page->Caption()));
    shownIndex_ = tabs_->currentIndex();
    updating_ = false;
}

void TPageControl::RemovePage(TTabSheet* page) {
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it == pages_.end()) return;
    updating_ = true;
    tabs_->removeTab(static_cast<int>(it - pages_.begin()));
    pages_.erase(it);
    // The index must follow the shift. With pages A, B, C, D and C current (2), removing A makes
    // it 1; a kept 2 would swallow the OnChange for the user's click on D, now at 2.
    shownIndex_ = tabs_->currentIndex();
    updating_ = false;
    page->pageControl_ = nullptr;
}

TTabSheet* TPageControl::ActivePage() const {
    const int index = tabs_->currentIndex();
    return index >= 0 && index < PageCount() ? pages_[index] : nullptr;
}

void TPageControl::SetActivePage(TTabSheet* page) {
    const auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it != pages_.end()) SetActivePageIndex(static_cast<int>(it - pages_.begin()));
}

int TPageControl::ActivePageIndex() const { return tabs_->currentIndex(); }

// An index out of range is ignored. shownIndex_ is set by hand, because the signal that otherwise
// does it is silenced.
void TPageControl::SetActivePageIndex(int index) {
    if (index < 0 || index >= PageCount()) return;
    updating_ = true;
    tabs_->setCurrentIndex(index);
    shownIndex_ = index;
    updating_ = false;
}

// ---- TListItem --------------------------------------------------------------------------------

namespace {

constexpr int kItemRole = Qt::UserRole + 1;

}  // namespace

// Copies the item's whole state to its Qt row. updating_ is raised because the setters make the
// tree signal itemChanged, which UserItemChanged would otherwise examine as a user's click.
void TListItem::Refresh() {
    if (!item_) return;
    ++listView_->updating_;
    item_->setText(0, Q(caption_));
    for (size_t i = 0; i < subItems_.size(); ++i)
        item_->setText(static_cast<int>(i) + 1, Q(subItems_[i]));
    // Blanks columns left from a longer list: when three sub-items shrink to one, column 1 is
    // rewritten and columns 2 and 3 are emptied.
    for (int c = static_cast<int>(subItems_.size()) + 1; c < item_->columnCount(); ++c)
        item_->setText(c, QString());
    const auto& images = listView_->images_;
    item_->setIcon(0, imageIndex_ >= 0 && imageIndex_ < static_cast<int>(images.size())
                          ? QIcon(QPixmap::fromImage(images[static_cast<size_t>(imageIndex_)]))
                          : QIcon());
    if (listView_->checkboxes_) {
        item_->setFlags(item_->flags() | Qt::ItemIsUserCheckable);
        item_->setCheckState(0, checked_ ? Qt::Checked : Qt::Unchecked);
    } else {
        item_->setFlags(item_->flags() & ~Qt::ItemIsUserCheckable);
        // Qt draws a check box as long as this role holds a value, even an unchecked one, so the
        // value itself is removed. checked_ keeps the mark for when check boxes are turned on
        // again.
        item_->setData(0, Qt::CheckStateRole, QVariant());
    }
    --listView_->updating_;
}

void TListItem::SetImageIndex(int value) {
    if (imageIndex_ == value) return;
    imageIndex_ = value;
    Refresh();
}

void TListItem::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    Refresh();
    listView_->Changed(this, ctText);
}

void TListItem::SetSubItems(std::vector<std::string> subItems) {
    subItems_ = std::move(subItems);
    Refresh();
    listView_->Changed(this, ctText);
}

// Gaps are filled with empty texts: index 2 on an item without sub-items gives three, the first
// two empty. Index 0 is the column after the caption; a negative index is ignored.
void TListItem::SetSubItem(int index, std::string text) {
    if (index < 0) return;
    if (static_cast<size_t>(index) >= subItems_.size()) subItems_.resize(index + 1);
    subItems_[index] = std::move(text);
    Refresh();
    listView_->Changed(this, ctText);
}

void TListItem::SetChecked(bool value) {
    if (value == checked_) return;
    checked_ = value;
    Refresh();
    listView_->Changed(this, ctState);
}

bool TListItem::Selected() const { return item_ && item_->isSelected(); }

// NoUpdate moves the focus without touching the selection. lastSelection_ is rebuilt at the end
// because the silenced signal did not do it; otherwise the user's next click would report this
// change as well.
void TListItem::SetSelected(bool value) {
    if (!item_) return;
    ++listView_->updating_;
    if (value && !listView_->multiSelect_) listView_->tree_->clearSelection();
    item_->setSelected(value);
    if (value) listView_->tree_->setCurrentItem(item_, 0, QItemSelectionModel::NoUpdate);
    --listView_->updating_;
    listView_->lastSelection_.clear();
    for (const auto& item : listView_->items_.items_)
        if (item->Selected()) listView_->lastSelection_.push_back(item.get());
}

bool TListItem::Focused() const { return item_ && listView_->tree_->currentItem() == item_; }

void TListItem::SetFocused(bool value) {
    if (!item_) return;
    ++listView_->updating_;
    listView_->tree_->setCurrentItem(value ? item_ : nullptr, 0, QItemSelectionModel::NoUpdate);
    --listView_->updating_;
}

int TListItem::Index() const { return listView_->items_.IndexOf(this); }

void TListItem::MakeVisible(bool) {
    if (item_) listView_->tree_->scrollToItem(item_);
}

// The item is destroyed by this call, so nothing may use it afterwards.
void TListItem::Delete() { listView_->items_.Delete(Index()); }

// ---- TListItems -------------------------------------------------------------------------------

TListItem* TListItems::Add() { return Insert(Count()); }

TListItem* TListItems::Insert(int index) {
    if (index < 0 || index > Count())
        throw EListError(Format("List index out of bounds (%d)", {index}));
    auto item = std::unique_ptr<TListItem>(new TListItem(listView_));
    TListItem* raw = item.get();
    raw->item_ = new QTreeWidgetItem();
    // The row carries a pointer back to its TListItem, from which ItemFromQt answers. The
    // unique_ptr keeps that address unchanged when the vector grows or Move shifts the item.
    raw->item_->setData(0, kItemRole,
                        QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(raw)));
    raw->item_->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    ++listView_->updating_;
    listView_->tree_->insertTopLevelItem(index, raw->item_);
    --listView_->updating_;
    raw->Refresh();
    items_.insert(items_.begin() + index, std::move(item));
    return raw;
}

void TListItems::Delete(int index) {
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", {index}));
    TListItem* item = items_[index].get();
    if (listView_->OnDeletion) listView_->OnDeletion(listView_, item);
    // The handler may have changed the list; find the item again.
    const int now = IndexOf(item);
    if (now < 0) return;
    auto& last = listView_->lastSelection_;
    // A freed item must not stay in the remembered selection, or the next user change would hand
    // its address to the handlers.
    last.erase(std::remove(last.begin(), last.end(), item), last.end());
    ++listView_->updating_;
    // Deleting the Qt row takes it out of the tree; it goes before the TListItem that its stored
    // pointer names.
    delete item->item_;
    --listView_->updating_;
    items_.erase(items_.begin() + now);
}

void TListItems::Clear() {
    // Goes through Delete so that OnDeletion announces the items, and asks Count again each round
    // because a handler may change the list.
    BeginUpdate();
    while (Count() > 0) Delete(0);
    EndUpdate();
}

int TListItems::IndexOf(const TListItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
}

// newIndex is the place after the item has been taken out: moving 0 to 2 in A, B, C, D gives B, C,
// A, D. A bad index throws before anything changes.
void TListItems::Move(int curIndex, int newIndex) {
    if (curIndex < 0 || curIndex >= Count() || newIndex < 0 || newIndex >= Count())
        throw EListError(Format("List index out of bounds (%d)",
                                {curIndex < 0 || curIndex >= Count() ? curIndex : newIndex}));
    if (curIndex == newIndex) return;
    auto item = std::move(items_[curIndex]);
    items_.erase(items_.begin() + curIndex);
    QTreeWidget* tree = listView_->tree_;
    ++listView_->updating_;
    // Taking a row out of the tree loses its selection and focus, so both are read first and put
    // back afterwards.
    const bool selected = item->item_->isSelected();
    const bool current = tree->currentItem() == item->item_;
    tree->takeTopLevelItem(curIndex);
    tree->insertTopLevelItem(newIndex, item->item_);
    item->item_->setSelected(selected);
    if (current) tree->setCurrentItem(item->item_, 0, QItemSelectionModel::NoUpdate);
    --listView_->updating_;
    items_.insert(items_.begin() + newIndex, std::move(item));
}

void TListItems::BeginUpdate() { listView_->tree_->setUpdatesEnabled(false); }
void TListItems::EndUpdate() { listView_->tree_->setUpdatesEnabled(true); }

// ---- TListView --------------------------------------------------------------------------------

TListView::TListView(TComponent* owner)
    : TWinControl(owner, new QTreeWidget()),
      tree_(static_cast<QTreeWidget*>(Widget())),
      items_(this) {
    tree_->setRootIsDecorated(false);
    tree_->setUniformRowHeights(true);
    tree_->setAllColumnsShowFocus(true);
    tree_->setItemsExpandable(false);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setColumnCount(0);
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionsMovable(false);
    TControl::SetColor(clWindow);
    SetBounds(0, 0, 250, 150);
    // Needed again here: during the TControl constructor the virtual EventWidgets still meant
    // TControl's own, which names just the outer widget. Now the viewport is included.
    InstallBridge();
    QObject::connect(tree_, &QTreeWidget::itemChanged,
                     [this](QTreeWidgetItem* item, int) { UserItemChanged(item); });
    QObject::connect(tree_, &QTreeWidget::itemSelectionChanged, [this] { UserSelectionChanged(); });
}

TListView::~TListView() {
    BeginDestroy();
    // Handlers free their items' data here, as the class library announces every item.
    if (OnDeletion)
        for (const auto& item : items_.items_) Guarded(this, [&] { OnDeletion(this, item.get()); });
    // Stays raised, so the clearing below reaches no handler.
    ++updating_;
    tree_->clear();
    items_.items_.clear();
    DestroyComponents();
}

void TListView::AddColumn(const TListColumn& column) {
    columns_.push_back(column);
    const int count = ColumnCount();
    tree_->setColumnCount(count);
    QTreeWidgetItem* header = tree_->headerItem();
    header->setText(count - 1, Q(column.Caption));
    const Qt::Alignment align = column.Alignment == taRightJustify ? Qt::AlignRight
                                : column.Alignment == taCenter     ? Qt::AlignHCenter
                                                                   : Qt::AlignLeft;
    header->setTextAlignment(count - 1, align | Qt::AlignVCenter);
    tree_->setColumnWidth(count - 1, column.Width);
    for (const auto& item : items_.items_) {
        item->item_->setTextAlignment(count - 1, align | Qt::AlignVCenter);
        item->Refresh();
    }
}

void TListView::SetColumnWidth(int index, int width) {
    columns_.at(index).Width = width;
    tree_->setColumnWidth(index, width);
}

void TListView::SetCheckboxes(bool value) {
    checkboxes_ = value;
    for (const auto& item : items_.items_) item->Refresh();
}

void TListView::SetMultiSelect(bool value) {
    multiSelect_ = value;
    tree_->setSelectionMode(value ? QAbstractItemView::ExtendedSelection
                                  : QAbstractItemView::SingleSelection);
}

void TListView::SetRowSelect(bool value) { tree_->setAllColumnsShowFocus(value); }
void TListView::SetReadOnly(bool) {}
void TListView::SetHideSelection(bool) {}
void TListView::SetShowColumnHeaders(bool value) { tree_->setHeaderHidden(!value); }

void TListView::SetImages(std::vector<QImage> images) {
    images_ = std::move(images);
    tree_->setIconSize(QSize(16, 16));
    for (const auto& item : items_.items_) item->Refresh();
}

// Null for no row, otherwise the pointer that Insert stored; it holds because a row is removed
// before its item is freed.
TListItem* TListView::ItemFromQt(const QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    return reinterpret_cast<TListItem*>(item->data(0, kItemRole).value<quintptr>());
}

TListItem* TListView::Selected() const {
    // The focused item when it is selected, else the first selected one.
    if (TListItem* focused = ItemFocused(); focused && focused->Selected()) return focused;
    for (const auto& item : items_.items_)
        if (item->Selected()) return item.get();
    return nullptr;
}

int TListView::SelCount() const {
    return static_cast<int>(std::count_if(items_.items_.begin(), items_.items_.end(),
                                          [](const auto& item) { return item->Selected(); }));
}

int TListView::ItemIndex() const {
    TListItem* item = Selected();
    return item ? item->Index() : -1;
}

// An index out of range, such as -1, leaves nothing selected. SetSelected rebuilds lastSelection_
// in the other case, so only the empty case clears it by hand.
void TListView::SetItemIndex(int index) {
    ++updating_;
    tree_->clearSelection();
    --updating_;
    if (index >= 0 && index < items_.Count()) {
        items_.Item(index)->SetSelected(true);
        items_.Item(index)->SetFocused(true);
    } else {
        lastSelection_.clear();
    }
}

TListItem* TListView::ItemFocused() const { return ItemFromQt(tree_->currentItem()); }

void TListView::SetItemFocused(TListItem* item) {
    if (item)
        item->SetFocused(true);
    else {
        ++updating_;
        tree_->setCurrentItem(nullptr);
        --updating_;
    }
}

// Client points count from the tree's corner, header included, while itemAt wants viewport points.
// With a header 24 pixels high and no frame, y = 10 becomes -14, lies outside the viewport and
// gives null.
TListItem* TListView::GetItemAt(int x, int y) const {
    QWidget* viewport = tree_->viewport();
    const QPoint p = viewport->mapFrom(tree_, QPoint(x, y));
    if (!viewport->rect().contains(p)) return nullptr;
    return ItemFromQt(tree_->itemAt(p));
}

TRect TListView::ItemRect(const TListItem* item) const {
    if (!item || !item->item_) return {};
    const QRect r = tree_->visualItemRect(item->item_);
    const QPoint topLeft = tree_->viewport()->mapTo(tree_, r.topLeft());
    return Bounds(topLeft.x(), topLeft.y(), r.width(), r.height());
}

// In a Qt scroll area mouse events arrive at the viewport and keys at the outer widget, so both
// are listed.
std::vector<QWidget*> TListView::EventWidgets() const { return {tree_, tree_->viewport()}; }

bool TListView::WantsKey(WORD) const { return false; }

void TListView::Changed(TListItem* item, TItemChange change) {
    if (OnChange) OnChange(this, item, change);
}

// itemChanged comes for other changes of a row's data too, so the check state is compared with
// checked_ and just a real toggle goes on. checked_ is set before the event, so handlers read the
// new value.
void TListView::UserItemChanged(QTreeWidgetItem* qitem) {
    if (updating_) return;
    TListItem* item = ItemFromQt(qitem);
    if (!item || !checkboxes_) return;
    const bool checked = qitem->checkState(0) == Qt::Checked;
    if (checked == item->checked_) return;
    item->checked_ = checked;
    Guarded(this, [&] { Changed(item, ctState); });
}

// Qt says only that the selection changed; the difference from lastSelection_ tells which items.
// Going from A, B to B, C reports A as deselected, then C as selected, and B not at all.
void TListView::UserSelectionChanged() {
    if (updating_) return;
    std::vector<TListItem*> now;
    for (const auto& item : items_.items_)
        if (item->Selected()) now.push_back(item.get());
    const std::vector<TListItem*> before = lastSelection_;
    // Stored before the handlers run: one that calls SetSelected rebuilds lastSelection_, while
    // the loops go on with their own copies.
    lastSelection_ = now;
    Guarded(this, [&] {
        for (TListItem* item : before)
            if (std::find(now.begin(), now.end(), item) == now.end()) {
                if (OnChange) OnChange(this, item, ctState);
                if (OnSelectItem) OnSelectItem(this, item, false);
            }
        for (TListItem* item : now)
            if (std::find(before.begin(), before.end(), item) == before.end()) {
                if (OnChange) OnChange(this, item, ctState);
                if (OnSelectItem) OnSelectItem(this, item, true);
            }
    });
}
