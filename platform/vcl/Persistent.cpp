// Persistent objects, collections and components.
#include "platform/vcl/Persistent.h"

#include "platform/vcl/IniFilesLocal.h"

std::string_view GetEnumName(const TEnumType& type, int64_t ordinal) {
    // Negative ordinals are refused before the cast to size_t, which would turn them into huge
    // indexes.
    if (ordinal < 0 || ordinal >= static_cast<int64_t>(type.Names.size())) return {};
    return type.Names[static_cast<size_t>(ordinal)];
}

// With names that differ only in case, the lowest ordinal wins.
int64_t GetEnumValue(const TEnumType& type, std::string_view name) {
    for (size_t i = 0; i < type.Names.size(); ++i)
        if (ini_detail::SameTextAscii(type.Names[i], name)) return static_cast<int64_t>(i);
    return -1;
}

// ---- TPersistent ------------------------------------------------------------------------------

void TPersistent::Assign(const TPersistent& source) { source.AssignTo(*this); }

// The end of the chain: reached when the target's Assign passed the request on and the source's
// class does not override AssignTo for it.
void TPersistent::AssignTo(TPersistent& dest) const {
    throw EConvertError("Cannot assign a " + std::string(ClassName()) + " to a " +
                        std::string(dest.ClassName()));
}

// The result points into the table behind Properties(), so that table must outlive the call.
const TPropInfo* FindPropInfo(const TPersistent& instance, std::string_view name) {
    for (const TPropInfo& p : instance.Properties())
        if (ini_detail::SameTextAscii(p.Name, name)) return &p;
    return nullptr;
}

// ---- TCollectionItem --------------------------------------------------------------------------

int TCollectionItem::Index() const { return collection_ ? collection_->IndexOf(this) : -1; }

void TCollectionItem::SetIndex(int index) {
    // Does nothing for an item outside a collection; otherwise Move checks the new index.
    if (collection_) collection_->Move(Index(), index);
}

// ---- TCollection ------------------------------------------------------------------------------

TCollection::~TCollection() {
    // Items must not see their collection while it is half destroyed.
    for (auto& item : items_) item->collection_ = nullptr;
}

// count is the first index refused. With 3 items, Items passes 3 and accepts 0 to 2, while Insert
// passes 4 and also accepts 3, the append position.
void TCollection::CheckIndex(int index, int count) const {
    if (index < 0 || index >= count)
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

TCollectionItem* TCollection::Items(int index) const {
    CheckIndex(index, Count());
    return items_[static_cast<size_t>(index)].get();
}

TCollectionItem* TCollection::Add() { return Insert(Count()); }

TCollectionItem* TCollection::Insert(int index) {
    CheckIndex(index, Count() + 1);
    std::unique_ptr<TCollectionItem> item = CreateItem();
    // Owner and ID are set before the item enters the list, so Update sees it complete. IDs keep
    // counting up, even after Clear, so a deleted item's ID is not handed out again.
    item->collection_ = this;
    item->id_ = nextId_++;
    TCollectionItem* raw = item.get();
    items_.insert(items_.begin() + index, std::move(item));
    Changed();
    return raw;
}

void TCollection::Delete(int index) {
    CheckIndex(index, Count());
    // Destroys the item; pointers to it obtained earlier are dead from here on.
    items_.erase(items_.begin() + index);
    Changed();
}

void TCollection::Clear() {
    if (items_.empty()) return;
    items_.clear();
    Changed();
}

void TCollection::Move(int curIndex, int newIndex) {
    CheckIndex(curIndex, Count());
    // Both indexes are checked before anything moves, so a bad one leaves the order intact.
    CheckIndex(newIndex, Count());
    if (curIndex == newIndex) return;
    std::unique_ptr<TCollectionItem> item = std::move(items_[static_cast<size_t>(curIndex)]);
    items_.erase(items_.begin() + curIndex);
    // newIndex is the final position, counted after the removal: in A B C D, Move(0, 2) first
    // leaves B C D, then gives B C A D.
    items_.insert(items_.begin() + newIndex, std::move(item));
    Changed();
}

int TCollection::IndexOf(const TCollectionItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
}

// An ID stays with its item through Move, unlike its index.
TCollectionItem* TCollection::FindItemID(int id) const {
    for (const auto& item : items_)
        if (item->id_ == id) return item.get();
    return nullptr;
}

void TCollection::EndUpdate() {
    // Nested calls report only at the outermost end: 2 to 1 is silent, 1 to 0 reports, even if
    // nothing changed. A surplus call is ignored.
    if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Changed() {
    if (updateCount_ == 0) Update(nullptr);
}

void TCollection::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TCollection*>(&source);
    if (!other) {
        // A source that is no collection may still know how to assign itself here, so the base
        // gets to ask it.
        TPersistent::Assign(source);
        return;
    }
    // Without this, Clear would destroy the very items about to be copied.
    if (other == this) return;
    BeginUpdate();
    try {
        Clear();
        // Add uses this collection's own CreateItem, so copies get its item class and new IDs. An
        // item's Assign may raise.
        for (int i = 0; i < other->Count(); ++i) Add()->Assign(*other->Items(i));
    } catch (...) {
        // Keeps the update count balanced, or later changes would never be reported. The old items
        // are gone by then, and those added so far remain.
        EndUpdate();
        throw;
    }
    EndUpdate();
}
