// The run-time library's containers and streams: TList, TStringList, TStream and its file,
// handle and memory streams.
//
// Indices and counts are 32-bit signed, as the units using them expect. Index errors raise
// EListError / EStringListError "List index out of bounds (%d)". Objects stored in the lists are
// not owned: the lists never free them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/SysUtils.h"
#include "platform/win32/Windows.h"

// ---- TList ------------------------------------------------------------------------------------
// Returns < 0, 0, > 0 as item1 sorts before, with, after item2.
using TListSortCompare = int (*)(void* item1, void* item2);

class TList {
  public:
    TList() = default;
    virtual ~TList() = default;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;

    int Add(void* item);                 // the new item's index
    void Insert(int index, void* item);  // 0 <= index <= Count
    void Delete(int index);
    int Remove(void* item);  // the index the first equal item had, or -1
    int IndexOf(void* item) const;
    void Clear();
    void Exchange(int index1, int index2);
    // Moves the item at curIndex so that it ends up at newIndex.
    void Move(int curIndex, int newIndex);
    // The run-time library's quicksort: equal items keep that algorithm's order, not the
    // input order, so results match the original wherever comparisons tie.
    void Sort(TListSortCompare compare);

    void* First() const { return Items(0); }
    void* Last() const { return Items(Count() - 1); }
    int Count() const { return static_cast<int>(items_.size()); }
    void SetCount(int count);  // new slots are nil
    int Capacity() const { return static_cast<int>(items_.capacity()); }
    void SetCapacity(int capacity);  // below Count raises "List capacity out of bounds (%d)"
    void* Items(int index) const;
    void SetItems(int index, void* item);
    void* operator[](int index) const { return Items(index); }

  private:
    void CheckIndex(int index, int count) const;
    std::vector<void*> items_;
};

// ---- TStringList ------------------------------------------------------------------------------
enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList;
using TStringListSortCompare = int (*)(TStringList* list, int index1, int index2);

// Strings (UTF-8) with an optional object pointer each. Comparisons ignore ASCII case unless
// CaseSensitive is set; other bytes compare by value.
class TStringList {
  public:
    TStringList() = default;
    virtual ~TStringList() = default;
    TStringList(const TStringList& other) { Assign(other); }
    TStringList& operator=(const TStringList& other) {
        Assign(other);
        return *this;
    }

    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& Strings(int index) const;
    const std::string& operator[](int index) const { return Strings(index); }
    void SetStrings(int index, std::string text);  // not on a sorted list
    void* Objects(int index) const;
    void SetObjects(int index, void* object);

    // On a sorted list Add inserts in order and applies Duplicates; dupIgnore returns the index
    // of the string already there, dupError raises "String list does not allow duplicates".
    int Add(std::string text);
    int AddObject(std::string text, void* object);
    void AddStrings(const TStringList& strings);
    // Raises "Operation not allowed on sorted list" on a sorted list.
    void Insert(int index, std::string text);
    void InsertObject(int index, std::string text, void* object);
    void Delete(int index);
    void Clear();
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    void Assign(const TStringList& source);  // strings, objects and the settings

    int IndexOf(std::string_view text) const;  // -1 when absent
    int IndexOfName(std::string_view name) const;
    int IndexOfObject(void* object) const;
    // Binary search of a sorted list: true when found; index is where it is or would go.
    bool Find(std::string_view text, int& index) const;
    void Sort();
    void CustomSort(TStringListSortCompare compare);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);  // turning it on sorts the list
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool caseSensitive);  // re-sorts a sorted list

    // Lines joined by LineBreak, each one ended by it. Setting splits at CR LF, CR or LF.
    std::string Text() const;
    void SetText(std::string_view text);
    const std::string& LineBreak() const { return lineBreak_; }
    void SetLineBreak(std::string lineBreak) { lineBreak_ = std::move(lineBreak); }
    // Items separated by commas; items holding a blank, a comma, a quote or a control
    // character are double-quoted with inner quotes doubled. A lone empty item is "".
    std::string CommaText() const;
    void SetCommaText(std::string_view text);

    // "name=value" entries.
    std::string Names(int index) const;  // empty when the line has no "="
    std::string Values(std::string_view name) const;
    std::string ValueFromIndex(int index) const;
    // An empty value removes the entry; otherwise the entry is replaced or added.
    void SetValues(std::string_view name, std::string_view value);

    // UTF-8 text files; a leading byte-order mark is skipped when loading. Failures raise
    // EFOpenError / EFCreateError like TFileStream.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

    // Compares as the list's sorting and searching do.
    int CompareStrings(std::string_view s1, std::string_view s2) const;

  private:
    struct Item {
        std::string text;
        void* object = nullptr;
    };
    void CheckIndex(int index, int count) const;
    void InsertItem(int index, std::string text, void* object);

    std::vector<Item> items_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = dupIgnore;
    std::string lineBreak_ = "\r\n";  // the original's line break, kept in its text files
};

using TStrings = TStringList;

// ---- Streams ----------------------------------------------------------------------------------
enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
  public:
    virtual ~TStream() = default;

    // Bytes actually moved; never raises for a short transfer.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // The new position, or -1 when the stream cannot seek there.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t position) { Seek(position, soBeginning); }
    virtual int64_t Size();
    virtual void SetSize(int64_t newSize);  // default raises EStreamError

    // Raise EReadError "Stream read error" / EWriteError "Stream write error" on a short count.
    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);
    // Copies count bytes from source's position; count 0 copies the whole source from its
    // start. Returns the bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a file handle it does not own. Read and Write give 0 on failure; the handle's
// last error tells why.
class THandleStream : public TStream {
  public:
    explicit THandleStream(HANDLE handle) : handle_(handle) {}
    HANDLE Handle() const { return handle_; }

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Raises EOSError when the file cannot be cut or extended.
    void SetSize(int64_t newSize) override;

  protected:
    HANDLE handle_;
};

// Open modes: one access mode or'ed with one share mode, or fmCreate.
constexpr uint16_t fmCreate = 0xFFFF;
constexpr uint16_t fmOpenRead = 0x0000, fmOpenWrite = 0x0001, fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000, fmShareExclusive = 0x0010, fmShareDenyWrite = 0x0020,
                   fmShareDenyRead = 0x0030, fmShareDenyNone = 0x0040;

// A named file, closed when the stream is destroyed. fmCreate creates or truncates it for
// reading and writing; the open modes need an existing file. Failure raises EFCreateError
// "Cannot create file \"%s\". %s" or EFOpenError "Cannot open file \"%s\". %s" with the system's
// message.
class TFileStream : public THandleStream {
  public:
    TFileStream(const std::string& fileName, uint16_t mode);
    TFileStream(const WideString& fileName, uint16_t mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    const std::string& FileName() const { return fileName_; }

  private:
    std::string fileName_;
};

// A growable block of memory. Positions past the end are allowed; writing there fills the gap
// with zeros.
class TMemoryStream : public TStream {
  public:
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t newSize) override;

    void* Memory() { return data_.data(); }
    const void* Memory() const { return data_.data(); }
    void Clear();
    void LoadFromStream(TStream& stream);  // the whole stream from its start
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

  private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};
