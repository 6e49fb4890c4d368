// The tree view and the owner-drawn list box of the common controls.
//
// Events: OnChange fires when the selected node or entry changes, whether the user or the
// program changes it (the class library's tree view does the same); Clear fires nothing. The
// list box draws its separator entries itself: a band in the button-shadow colour across the
// middle of the cell; text entries are drawn 2, 1 pixels into the cell.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "platform/forms/Controls.h"

class QTreeWidget;
class QTreeWidgetItem;
class QListWidget;

class TTreeView;

class TTreeNode {
  public:
    const std::string& Text() const { return text_; }
    void* Data() const { return data_; }
    TTreeNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(children_.size()); }
    TTreeNode* Item(int index) const { return children_.at(index).get(); }
    // The node's picture from the tree's images (also when selected); -1 for none.
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    void Expand();
    bool Expanded() const;
    void MakeVisible();

  private:
    friend class TTreeView;
    std::string text_;
    void* data_ = nullptr;
    TTreeNode* parent_ = nullptr;
    TTreeView* tree_ = nullptr;
    QTreeWidgetItem* item_ = nullptr;
    int imageIndex_ = -1;
    std::vector<std::unique_ptr<TTreeNode>> children_;
};

class TTreeView : public TWinControl {
  public:
    explicit TTreeView(TComponent* owner);
    ~TTreeView() override;
    // Adds a node as the last child of parent (nil: a top-level node).
    TTreeNode* Add(TTreeNode* parent, const std::string& text, void* data = nullptr);
    void Clear();
    int Count() const { return static_cast<int>(roots_.size()); }
    TTreeNode* Item(int index) const { return roots_.at(index).get(); }
    TTreeNode* Selected() const { return selected_; }
    void SetSelected(TTreeNode* node);
    // The pictures nodes show by their image index.
    void SetImages(std::vector<QImage> images);
    TNotifyEvent OnChange;

  private:
    friend class TTreeNode;
    std::vector<QImage> images_;
    QTreeWidget* tree_;
    std::vector<std::unique_ptr<TTreeNode>> roots_;
    TTreeNode* selected_ = nullptr;
    bool clearing_ = false;
};

class TListBox : public TWinControl {
  public:
    explicit TListBox(TComponent* owner);
    void Clear();
    // Appends an entry; a separator entry has no text and no object.
    int Add(const std::string& text, void* object);
    int AddSeparator();
    int Count() const;
    std::string Items(int index) const;
    void* Objects(int index) const;
    bool IsSeparator(int index) const;
    int ItemIndex() const;
    void SetItemIndex(int index);  // fires OnChange when it changes
    TNotifyEvent OnChange;

  private:
    QListWidget* list_;
    std::vector<void*> objects_;
    bool filling_ = false;
};
