// TList and TStringList.
#include "platform/vcl/Classes.h"

#include <algorithm>

namespace {

// Implements two index-checked lists over vectors: one of plain pointers, one of strings that each
// carry an object pointer. Removing an item leaves whatever its pointer refers to alone. In the
// string list CompareStrings defines order and equality for both searching and default sorting, so
// a change of case sensitivity re-sorts a sorted list. New strings reach the list through
// AddObject, which lets Find choose the place when sorted, or through InsertObject when unsorted.
// The line and comma formats are built from the items and parsed back through Add.
constexpr const char* kListIndexError = "List index out of bounds (%d)";
constexpr const char* kSortedListError = "Operation not allowed on sorted list";
constexpr const char* kDuplicateString = "String list does not allow duplicates";

// Changes only A to Z, for example 65 to 97; bytes from 0x80 up pass unchanged. Folding to lower
// case also puts '_' (95) before the letters.
unsigned char FoldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace

// ---- TList ------------------------------------------------------------------------------------

void TList::CheckIndex(int index, int count) const {
    if (index < 0 || index >= count) throw EListError(Format(kListIndexError, {index}));
}

int TList::Add(void* item) {
    items_.push_back(item);
    return Count() - 1;
}

void TList::Insert(int index, void* item) {
    // One more than the count is allowed, so an index equal to Count() appends.
    CheckIndex(index, Count() + 1);
    items_.insert(items_.begin() + index, item);
}

void TList::Delete(int index) {
    CheckIndex(index, Count());
    items_.erase(items_.begin() + index);
}

// Removes only the first matching pointer and returns the index it had, or -1 when there is none.
int TList::Remove(void* item) {
    const int index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
}

int TList::IndexOf(void* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TList::Clear() {
    items_.clear();
    // clear alone keeps the capacity; this asks the vector to give the memory back too.
    items_.shrink_to_fit();
}

void TList::Exchange(int index1, int index2) {
    CheckIndex(index1, Count());
    CheckIndex(index2, Count());
    std::swap(items_[index1], items_[index2]);
}

// The new index is the item's final position, counted after its removal: moving 0 to 2 in a, b, c,
// d gives b, c, a, d. Both indices are checked before the erase, so a bad one leaves the list
// unchanged.
void TList::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    CheckIndex(newIndex, Count());
    void* item = Items(curIndex);
    items_.erase(items_.begin() + curIndex);
    items_.insert(items_.begin() + newIndex, item);
}

// The callback returns a negative, zero or positive number and must give a consistent order, since
// the scans have no bounds check of their own. Equal items may change their relative order.
void TList::Sort(TListSortCompare compare) {
    if (items_.size() < 2) return;
    // Hoare partition around the middle item's value, recursing on the left part and looping
    // on the right, as the run-time library does.
    auto quickSort = [&](auto&& self, int left, int right) -> void {
        do {
            int i = left, j = right;
            // A copy of the pointer, so swaps cannot change the pivot during the partition.
            void* pivot = items_[(left + right) >> 1];
            do {
                while (compare(items_[i], pivot) < 0) ++i;
                while (compare(items_[j], pivot) > 0) --j;
                // Equality counts too, so both indices step past each other when they meet and the
                // loop ends. With 3, 1, 2 the pivot is 1: the first swap gives 1, 3, 2, and the
                // right part 3, 2 is sorted by the next round.
                if (i <= j) {
                    std::swap(items_[i], items_[j]);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (left < j) self(self, left, j);
            left = i;
        } while (left < right);
    };
    quickSort(quickSort, 0, Count() - 1);
}

void TList::SetCount(int count) {
    if (count < 0) throw EListError(Format("List count out of bounds (%d)", {count}));
    // Growing fills the new places with null pointers; shrinking drops items from the end.
    items_.resize(static_cast<size_t>(count), nullptr);
}

void TList::SetCapacity(int capacity) {
    // Refusing anything below the count means a capacity change never loses items; negative values
    // are caught here as well.
    if (capacity < Count())
        throw EListError(Format("List capacity out of bounds (%d)", {capacity}));
    if (capacity > Capacity()) {
        items_.reserve(static_cast<size_t>(capacity));
    } else if (capacity < Capacity()) {
        // reserve never shrinks a vector, so the items move to a new one with the smaller
        // reservation, and the old storage is freed when `copy` goes out of scope.
        std::vector<void*> copy;
        copy.reserve(static_cast<size_t>(capacity));
        copy.assign(items_.begin(), items_.end());
        items_.swap(copy);
    }
}

void* TList::Items(int index) const {
    CheckIndex(index, Count());
    return items_[index];
}

void TList::SetItems(int index, void* item) {
    CheckIndex(index, Count());
    items_[index] = item;
}

// ---- TStringList ------------------------------------------------------------------------------

void TStringList::CheckIndex(int index, int count) const {
    if (index < 0 || index >= count) throw EStringListError(Format(kListIndexError, {index}));
}

// Bytes compare as unsigned, so those from 0x80 up sort after ASCII. When one string is a prefix
// of the other the shorter comes first: "ab" before "abc". "B" against "a" gives 1 with case
// ignored (98 > 97) and -1 with case respected (66 < 97).
int TStringList::CompareStrings(std::string_view s1, std::string_view s2) const {
    const size_t n = std::min(s1.size(), s2.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = static_cast<unsigned char>(s1[i]);
        unsigned char b = static_cast<unsigned char>(s2[i]);
        if (!caseSensitive_) {
            a = FoldAscii(a);
            b = FoldAscii(b);
        }
        if (a != b) return a < b ? -1 : 1;
    }
    return s1.size() == s2.size() ? 0 : (s1.size() < s2.size() ? -1 : 1);
}

const std::string& TStringList::Strings(int index) const {
    CheckIndex(index, Count());
    return items_[index].text;
}

void TStringList::SetStrings(int index, std::string text) {
    // A new text could belong at another place, which would break the order Find depends on.
    if (sorted_) throw EStringListError(kSortedListError);
    CheckIndex(index, Count());
    items_[index].text = std::move(text);
}

void* TStringList::Objects(int index) const {
    CheckIndex(index, Count());
    return items_[index].object;
}

void TStringList::SetObjects(int index, void* object) {
    CheckIndex(index, Count());
    items_[index].object = object;
}

int TStringList::Add(std::string text) { return AddObject(std::move(text), nullptr); }

int TStringList::AddObject(std::string text, void* object) {
    int index = Count();
    // An unsorted list skips Find and appends at Count(), so the duplicates setting matters only
    // when sorted. Find sets the index even on a miss, to the place where the string belongs.
    if (sorted_ && Find(text, index)) {
        // The existing item stays as it is, and the object passed in is not stored.
        if (duplicates_ == dupIgnore) return index;
        if (duplicates_ == dupError) throw EStringListError(kDuplicateString);
    }
    InsertItem(index, std::move(text), object);
    return index;
}

void TStringList::AddStrings(const TStringList& strings) {
    // Going through AddObject applies this list's own order and duplicates rule. If a duplicate
    // throws, the strings before it have already been added.
    for (const Item& item : strings.items_) AddObject(item.text, item.object);
}

void TStringList::Insert(int index, std::string text) {
    InsertObject(index, std::move(text), nullptr);
}

void TStringList::InsertObject(int index, std::string text, void* object) {
    if (sorted_) throw EStringListError(kSortedListError);
    CheckIndex(index, Count() + 1);
    InsertItem(index, std::move(text), object);
}

// Makes no checks: AddObject and InsertObject must first settle that the index is valid and fits
// the order.
void TStringList::InsertItem(int index, std::string text, void* object) {
    items_.insert(items_.begin() + index, Item{std::move(text), object});
}

void TStringList::Delete(int index) {
    CheckIndex(index, Count());
    items_.erase(items_.begin() + index);
}

void TStringList::Clear() { items_.clear(); }

void TStringList::Exchange(int index1, int index2) {
    CheckIndex(index1, Count());
    CheckIndex(index2, Count());
    std::swap(items_[index1], items_[index2]);
}

void TStringList::Move(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    CheckIndex(curIndex, Count());
    CheckIndex(newIndex, Count());
    Item item = std::move(items_[curIndex]);
    items_.erase(items_.begin() + curIndex);
    items_.insert(items_.begin() + newIndex, std::move(item));
}

void TStringList::Assign(const TStringList& source) {
    if (&source == this) return;
    // The items are copied as they stand, without sorting, because the flags that define their
    // order are copied along with them.
    items_ = source.items_;
    sorted_ = source.sorted_;
    caseSensitive_ = source.caseSensitive_;
    duplicates_ = source.duplicates_;
    lineBreak_ = source.lineBreak_;
}

int TStringList::IndexOf(std::string_view text) const {
    if (sorted_) {
        int index;
        return Find(text, index) ? index : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (CompareStrings(items_[i].text, text) == 0) return i;
    return -1;
}

// The name is the part before the first '=', so "a=b=c" has the name "a"; strings without '='
// never match. The scan is linear even in a sorted list.
int TStringList::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string& text = items_[i].text;
        const size_t equals = text.find('=');
        if (equals != std::string::npos &&
            CompareStrings(std::string_view(text).substr(0, equals), name) == 0)
            return i;
    }
    return -1;
}

int TStringList::IndexOfObject(void* object) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[i].object == object) return i;
    return -1;
}

// Binary search that requires the items to be in CompareStrings order. On a miss, index is the
// insertion place: looking for "d" in a, c, e ends with low = 2, between c and e.
bool TStringList::Find(std::string_view text, int& index) const {
    // With duplicates accepted the search goes on left, so index is the first equal string.
    bool found = false;
    int low = 0, high = Count() - 1;
    while (low <= high) {
        const int middle = (low + high) >> 1;
        const int c = CompareStrings(items_[middle].text, text);
        if (c < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            if (c == 0) {
                found = true;
                // With high already at middle - 1, this ends the loop and leaves the match as the
                // result. When duplicates are accepted the search continues instead: "b" in a, b,
                // b, b yields index 1.
                if (duplicates_ != dupAccept) low = middle;
            }
        }
    }
    index = low;
    return found;
}

void TStringList::Sort() {
    CustomSort([](TStringList* list, int index1, int index2) {
        return list->CompareStrings(list->items_[index1].text, list->items_[index2].text);
    });
}

// The callback gets positions rather than strings, and must read the list as it is at that moment
// without changing it. Equal items may change their relative order.
void TStringList::CustomSort(TStringListSortCompare compare) {
    if (items_.size() < 2) return;
    // The run-time library's quicksort over indices: the pivot is followed as items move.
    auto quickSort = [&](auto&& self, int left, int right) -> void {
        int i;
        do {
            i = left;
            int j = right, pivot = (left + right) >> 1;
            do {
                while (compare(this, i, pivot) < 0) ++i;
                while (compare(this, j, pivot) > 0) --j;
                if (i <= j) {
                    std::swap(items_[i], items_[j]);
                    // The pivot is a position, so it must follow its item. With c, a, b the pivot
                    // is 1 (a); swapping 0 and 1 puts a at 0, and the pivot becomes 0.
                    if (pivot == i)
                        pivot = j;
                    else if (pivot == j)
                        pivot = i;
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (left < j) self(self, left, j);
            left = i;
        } while (i < right);
    };
    quickSort(quickSort, 0, Count() - 1);
}

void TStringList::SetSorted(bool sorted) {
    if (sorted == sorted_) return;
    // Sorting comes before the flag is set, so the list counts as sorted only once it is in order.
    // Switching the flag off keeps the current order.
    if (sorted) Sort();
    sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool caseSensitive) {
    if (caseSensitive == caseSensitive_) return;
    // Must be set before sorting, because CompareStrings reads it. The order can differ: a, B with
    // case ignored becomes B, a with case respected.
    caseSensitive_ = caseSensitive;
    if (sorted_) Sort();
}

std::string TStringList::Text() const {
    std::string text;
    for (const Item& item : items_) {
        text += item.text;
        // The last string gets a break too; SetText does not turn that final break into an extra
        // empty string.
        text += lineBreak_;
    }
    return text;
}

// CR, LF and CR LF each count as one break, whatever lineBreak_ holds: "a\r\n\nb" gives a, an
// empty string and b. In a sorted list Add places the lines by order, not by their position in the
// text.
void TStringList::SetText(std::string_view text) {
    Clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        Add(std::string(text.substr(start, end - start)));
        if (end < text.size() && text[end] == '\r') ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        start = end;
    }
}

std::string TStringList::CommaText() const {
    // A lone empty string would otherwise produce empty text, which SetCommaText reads as no items
    // at all.
    if (Count() == 1 && items_[0].text.empty()) return "\"\"";
    std::string result;
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = items_[i].text;
        const bool quote = std::any_of(s.begin(), s.end(), [](char c) {
            // The cast keeps bytes from 0x80 up from counting as negative, and so as blanks, where
            // char is signed.
            return static_cast<unsigned char>(c) <= ' ' || c == '"' || c == ',';
        });
        if (i > 0) result += ',';
        if (!quote) {
            result += s;
            continue;
        }
        result += '"';
        for (char c : s) {
            // A quote inside a quoted item is doubled, so d"e is written as "d""e".
            if (c == '"') result += '"';
            result += c;
        }
        result += '"';
    }
    return result;
}

// Blanks separate items just as commas do, so "a b,c" gives three items, while "a,,b" gives an
// empty one in the middle.
void TStringList::SetCommaText(std::string_view text) {
    Clear();
    size_t p = 0;
    const size_t n = text.size();
    // False past the end, so the skipping loops stop there without a check of their own.
    auto isBlank = [&](size_t i) { return i < n && static_cast<unsigned char>(text[i]) <= ' '; };
    while (isBlank(p)) ++p;
    while (p < n) {
        std::string item;
        if (text[p] == '"') {
            // Quoted: a doubled quote stands for one; the closing quote ends the item.
            ++p;
            // Without a closing quote, the item runs to the end of the text and is still added.
            while (p < n) {
                if (text[p] == '"') {
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const size_t start = p;
            while (p < n && !isBlank(p) && text[p] != ',') ++p;
            item.assign(text.substr(start, p - start));
        }
        Add(std::move(item));
        while (isBlank(p)) ++p;
        if (p < n && text[p] == ',') {
            if (p + 1 == n) Add(std::string());  // a trailing comma ends with an empty item
            do {
                ++p;
            } while (isBlank(p));
        }
    }
}

std::string TStringList::Names(int index) const {
    const std::string& text = Strings(index);
    const size_t equals = text.find('=');
    return equals == std::string::npos ? std::string() : text.substr(0, equals);
}

std::string TStringList::ValueFromIndex(int index) const {
    const std::string& text = Strings(index);
    const size_t equals = text.find('=');
    // Only the first '=' separates, so the value of "a=b=c" is "b=c".
    return equals == std::string::npos ? std::string() : text.substr(equals + 1);
}

std::string TStringList::Values(std::string_view name) const {
    const int index = IndexOfName(name);
    // A missing name and an empty value both give an empty string; IndexOfName tells them apart.
    return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
    int index = IndexOfName(name);
    // Setting an empty value removes the entry, or does nothing if the name is not present.
    if (value.empty()) {
        if (index >= 0) Delete(index);
        return;
    }
    std::string line = std::string(name) + "=" + std::string(value);
    if (index < 0) {
        Add(std::move(line));
    } else if (sorted_) {
        // Keeps the order: the name, hence the place, stays the same.
        items_[index].text = std::move(line);
    } else {
        SetStrings(index, std::move(line));
    }
}

void TStringList::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = stream.Size();
    std::string text(static_cast<size_t>(size), '\0');
    if (size > 0) stream.ReadBuffer(text.data(), static_cast<int32_t>(size));
    std::string_view view(text);
    // Drops a UTF-8 byte order mark, which would otherwise become part of the first string.
    if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    // Clearing the list is left until the file has been read, so an exception while opening or
    // reading leaves the old strings in place.
    SetText(view);
}

void TStringList::SaveToFile(const std::string& fileName) const {
    TFileStream stream(fileName, fmCreate);
    // Strings are joined with lineBreak_ after each one, and no byte order mark is written.
    const std::string text = Text();
    stream.WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}
