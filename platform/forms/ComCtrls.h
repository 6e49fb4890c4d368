// Common controls: the page control with its tab sheets, and the list view in report style.
//
// Events: setting ActivePage or ItemIndex fires nothing; a user's tab change fires OnChanging
// (which may refuse) and OnChange. A list item's check mark fires OnChange (ctState) whether the
// user or the program changes it; its text fires OnChange (ctText). Every item removed (Delete,
// Clear, the list view's destruction) is announced by OnDeletion before it goes, so handlers
// can free its Data.
#pragma once

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Controls.h"
#include "platform/forms/StdCtrls.h"

class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

class TPageControl;

class TTabSheet : public TWinControl {
  public:
    explicit TTabSheet(TComponent* owner);
    ~TTabSheet() override;
    TPageControl* PageControl() const { return pageControl_; }
    // Puts the sheet on a page control as its last page (nil takes it off).
    void SetPageControl(TPageControl* pageControl);
    void SetCaption(std::string caption) override;
    int PageIndex() const;
    int ClientWidth() const override;
    int ClientHeight() const override;
    void SetTabVisible(bool value);
    void WidgetResized() override { AlignControls(); }

  private:
    friend class TPageControl;
    TPageControl* pageControl_ = nullptr;
};

// A sheet owned by owner, named and captioned, put on pages as its last page, with its help
// context when one is given: how every form builds its pages.
TTabSheet* AddTabSheet(TComponent* owner, TPageControl* pages, const char* name,
                       const char* caption, int helpContext = 0);

using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

class TPageControl : public TWinControl {
  public:
    explicit TPageControl(TComponent* owner);
    ~TPageControl() override;
    int PageCount() const { return static_cast<int>(pages_.size()); }
    TTabSheet* Pages(int index) const { return pages_.at(index); }
    TTabSheet* ActivePage() const;
    void SetActivePage(TTabSheet* page);  // fires nothing
    int ActivePageIndex() const;
    void SetActivePageIndex(int index);  // fires nothing
    TNotifyEvent OnChange;
    TTabChangingEvent OnChanging;

  protected:
    void PlaceChild(TControl* control) override;

  private:
    friend class TTabSheet;
    void AddPage(TTabSheet* page);
    void RemovePage(TTabSheet* page);
    QTabWidget* tabs_;
    std::vector<TTabSheet*> pages_;
    int shownIndex_ = -1;
    bool updating_ = false;
};

class TListView;
class TListItems;

class TListItem {
  public:
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);  // fires OnChange (ctText)
    // Column texts after the first.
    const std::vector<std::string>& SubItems() const { return subItems_; }
    void SetSubItems(std::vector<std::string> subItems);
    void SetSubItem(int index, std::string text);
    bool Checked() const { return checked_; }
    void SetChecked(bool value);  // fires OnChange (ctState) when it changes
    void* Data() const { return data_; }
    void SetData(void* data) { data_ = data; }
    bool Selected() const;
    void SetSelected(bool value);  // fires nothing
    bool Focused() const;
    void SetFocused(bool value);
    int Index() const;
    int ImageIndex() const { return imageIndex_; }
    // The picture of the list view's images shown before the caption (-1: none).
    void SetImageIndex(int value);
    TListView* ListView() const { return listView_; }
    void MakeVisible(bool partialOK);
    // Removes the item from its list (OnDeletion first).
    void Delete();

  private:
    friend class TListView;
    friend class TListItems;
    explicit TListItem(TListView* listView) : listView_(listView) {}
    void Refresh();
    TListView* listView_;
    QTreeWidgetItem* item_ = nullptr;
    std::string caption_;
    std::vector<std::string> subItems_;
    bool checked_ = false;
    void* data_ = nullptr;
    int imageIndex_ = -1;
};

class TListItems {
  public:
    int Count() const { return static_cast<int>(items_.size()); }
    TListItem* Item(int index) const { return items_.at(index).get(); }
    TListItem* operator[](int index) const { return Item(index); }
    TListItem* Add();
    TListItem* Insert(int index);
    void Delete(int index);
    void Clear();
    int IndexOf(const TListItem* item) const;
    // Moves an item to another position, keeping its data and state (nothing is deleted).
    void Move(int curIndex, int newIndex);
    void BeginUpdate();
    void EndUpdate();

  private:
    friend class TListView;
    friend class TListItem;
    explicit TListItems(TListView* listView) : listView_(listView) {}
    TListView* listView_;
    std::vector<std::unique_ptr<TListItem>> items_;
};

struct TListColumn {
    std::string Caption;
    int Width = 50;
    TAlignment Alignment = taLeftJustify;
};

enum TItemChange { ctText, ctImage, ctState };
using TLVChangeEvent = std::function<void(TObject* Sender, TListItem* Item, TItemChange Change)>;
using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;
using TLVDeletedEvent = std::function<void(TObject* Sender, TListItem* Item)>;

// A list view in report style: columns, optional check boxes, whole-row selection.
class TListView : public TWinControl {
  public:
    explicit TListView(TComponent* owner);
    ~TListView() override;

    TListItems& Items() { return items_; }
    const TListItems& Items() const { return items_; }
    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    const TListColumn& Column(int index) const { return columns_.at(index); }
    void AddColumn(const TListColumn& column);
    void SetColumnWidth(int index, int width);

    bool Checkboxes() const { return checkboxes_; }
    void SetCheckboxes(bool value);
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool value);
    void SetRowSelect(bool value);
    void SetReadOnly(bool value);
    void SetHideSelection(bool value);
    void SetShowColumnHeaders(bool value);
    // The pictures the items' image indexes name (16 x 16).
    void SetImages(std::vector<QImage> images);

    TListItem* Selected() const;
    int SelCount() const;
    int ItemIndex() const;
    void SetItemIndex(int index);  // fires nothing
    TListItem* ItemFocused() const;
    void SetItemFocused(TListItem* item);
    // The item at a client point (rows only; the header is not the list), or nil.
    TListItem* GetItemAt(int x, int y) const;
    // The item's rectangle in client coordinates.
    TRect ItemRect(const TListItem* item) const;
    TListItem* ItemFromQt(const QTreeWidgetItem* item) const;

    std::vector<QWidget*> EventWidgets() const override;
    bool WantsKey(WORD key) const override;

    TLVChangeEvent OnChange;
    TLVSelectItemEvent OnSelectItem;
    TLVDeletedEvent OnDeletion;

  private:
    friend class TListItem;
    friend class TListItems;
    void Changed(TListItem* item, TItemChange change);
    void UserItemChanged(QTreeWidgetItem* item);
    void UserSelectionChanged();
    QTreeWidget* tree_;
    TListItems items_;
    std::vector<TListColumn> columns_;
    std::vector<QImage> images_;
    std::vector<TListItem*> lastSelection_;
    bool checkboxes_ = false;
    bool multiSelect_ = false;
    int updating_ = 0;
};
