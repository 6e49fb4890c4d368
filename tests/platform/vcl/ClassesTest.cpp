/*
 * Exercises TList, a list of bare pointers, and TStringList, a list of strings with an object
 * pointer beside each. The tests drive the lists through their public calls and compare contents
 * after a run of edits, so later checks depend on the edits above them. Lines copies a string list
 * into a vector so that one comparison covers contents and count together. Table tests run their
 * rows under SCOPED_TRACE, which names the failing row. Error checks compare the message as well
 * as the exception type.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../win32/TempFolder.h"
#include "VclTestHelpers.h"
#include "platform/vcl/Classes.h"

using vcl_test::ExpectRaises;

namespace {

// The key alone decides the order. The tag tells items with equal keys apart, so a test can see
// how ties were placed.
struct Keyed {
    int key;
    char tag;
};

// The sign of the difference gives the order: 1 - 5 = -4 puts key 1 first. This holds while the
// difference fits an int; the keys here run from 0 to 5.
int CompareKeys(void* a, void* b) {
    return static_cast<Keyed*>(a)->key - static_cast<Keyed*>(b)->key;
}

std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
}

using Strings = std::vector<std::string>;

TEST(TListTest, EditingOperationsKeepOrder) {
    int a = 0, b = 0, c = 0, d = 0;
    TList list;
    EXPECT_EQ(0, list.Add(&a));
    EXPECT_EQ(1, list.Add(&b));
    list.Insert(0, &c);  // c a b
    // Index 3 equals Count at this point, so the insert appends.
    list.Insert(3, &d);  // c a b d
    EXPECT_EQ(4, list.Count());
    EXPECT_EQ(&c, list.First());
    EXPECT_EQ(&d, list.Last());
    EXPECT_EQ(2, list.IndexOf(&b));
    EXPECT_EQ(-1, list.IndexOf(nullptr));

    list.Exchange(0, 3);  // d a b c
    // Move takes the item out first and then places it at the given index: without d the list is a
    // b c, and putting d in at 2 gives a b d c.
    list.Move(0, 2);      // a b d c
    EXPECT_EQ(&a, list[0]);
    EXPECT_EQ(&d, list[2]);
    EXPECT_EQ(1, list.Remove(&b));  // a d c
    EXPECT_EQ(-1, list.Remove(&b));
    list.Delete(0);  // d c
    EXPECT_EQ(&d, list.Items(0));
    list.SetItems(1, &a);
    EXPECT_EQ(&a, list[1]);

    // Growing from two items to four fills the new slots with null.
    list.SetCount(4);
    EXPECT_EQ(nullptr, list[3]);
    list.SetCapacity(100);
    EXPECT_GE(list.Capacity(), 100);
    list.Clear();
    EXPECT_EQ(0, list.Count());
}

// With two items, 0 and 1 are the valid indices. Insert also takes the place behind the last item,
// so its first bad index is 3, while that of Items and Delete is 2. Exchange and Move each get one
// good index, and the message must carry the bad one. A capacity below the count is refused too.
TEST(TListTest, BadIndicesRaiseListErrors) {
    int x = 0;
    TList list;
    list.Add(&x);
    list.Add(&x);
    struct Case {
        const char* name;
        std::function<void()> action;
        const char* message;
    };
    const Case cases[] = {
        {"Items(-1)", [&] { list.Items(-1); }, "List index out of bounds (-1)"},
        {"Items(Count)", [&] { list.Items(2); }, "List index out of bounds (2)"},
        {"Delete(Count)", [&] { list.Delete(2); }, "List index out of bounds (2)"},
        {"Insert past end", [&] { list.Insert(3, &x); }, "List index out of bounds (3)"},
        {"Exchange", [&] { list.Exchange(0, 5); }, "List index out of bounds (5)"},
        {"Move", [&] { list.Move(0, 9); }, "List index out of bounds (9)"},
        {"SetItems", [&] { list.SetItems(7, &x); }, "List index out of bounds (7)"},
        {"SetCapacity", [&] { list.SetCapacity(1); }, "List capacity out of bounds (1)"},
        {"SetCount", [&] { list.SetCount(-1); }, "List count out of bounds (-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRaises<EListError>(c.action, c.message);
    }
    // None of the refused calls may have added or removed an item.
    EXPECT_EQ(2, list.Count());
}

TEST(TListTest, SortOrdersByTheCompareFunctionLikeTheRuntimeQuicksort) {
    Keyed items[] = {{5, 'a'}, {1, 'b'}, {4, 'c'}, {1, 'd'}, {3, 'e'}, {2, 'f'}, {0, 'g'}};
    TList list;
    for (Keyed& k : items) list.Add(&k);
    list.Sort(CompareKeys);
    for (int i = 1; i < list.Count(); ++i)
        EXPECT_LE(static_cast<Keyed*>(list[i - 1])->key, static_cast<Keyed*>(list[i])->key);

    // The algorithm is not stable; equal items come out in its order, which callers relying on
    // the original rely on too: A(1) B(1) C(0) -> C B A.
    Keyed ties[] = {{1, 'A'}, {1, 'B'}, {0, 'C'}};
    // A stable sort would keep A ahead of B and give CAB. Comparing the whole string therefore
    // pins the placement of ties, not just the key order.
    TList tied;
    for (Keyed& k : ties) tied.Add(&k);
    tied.Sort(CompareKeys);
    std::string order;
    for (int i = 0; i < tied.Count(); ++i) order += static_cast<Keyed*>(tied[i])->tag;
    EXPECT_EQ("CBA", order);
}

// Banana is stored before banana is added. With dupIgnore the second add stores nothing and
// returns the index of the stored item, 1. With dupAccept the new string goes in at 1, ahead of
// its equal.
TEST(TStringListTest, SortedListsApplyDuplicates) {
    struct Case {
        TDuplicates duplicates;
        Strings expected;
        int secondIndex;
    };
    const Case cases[] = {
        {dupIgnore, {"apple", "Banana", "cherry"}, 1},
        {dupAccept, {"apple", "banana", "Banana", "cherry"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duplicates);
        TStringList list;
        list.SetSorted(true);
        list.SetDuplicates(c.duplicates);
        list.Add("cherry");
        list.Add("Banana");
        list.Add("apple");
        EXPECT_EQ(c.secondIndex, list.Add("banana"));  // equal ignoring case
        EXPECT_EQ(c.expected, Lines(list));
    }
    TStringList strict;
    strict.SetSorted(true);
    strict.SetDuplicates(dupError);
    strict.Add("x");
    ExpectRaises<EStringListError>([&] { strict.Add("X"); },
                                   "String list does not allow duplicates");
    // Insert is refused because a position chosen by the caller could break the sort order.
    ExpectRaises<EStringListError>([&] { strict.Insert(0, "a"); },
                                   "Operation not allowed on sorted list");
    EXPECT_EQ(1, strict.Count());
}

TEST(TStringListTest, FindAndIndexOfFollowCaseSensitivity) {
    TStringList list;
    list.Add("delta");
    list.Add("Alpha");
    list.Add("charlie");
    EXPECT_EQ(1, list.IndexOf("ALPHA"));
    list.SetCaseSensitive(true);
    EXPECT_EQ(-1, list.IndexOf("ALPHA"));
    EXPECT_EQ(1, list.IndexOf("Alpha"));

    list.SetCaseSensitive(false);
    // Turning sorting on reorders the items already in the list; the lookups below count on the
    // new order.
    list.SetSorted(true);
    EXPECT_EQ((Strings{"Alpha", "charlie", "delta"}), Lines(list));
    int index = -1;
    EXPECT_TRUE(list.Find("CHARLIE", index));
    EXPECT_EQ(1, index);
    // On a miss Find still sets index, to the insertion point. bravo belongs between Alpha at 0
    // and charlie at 1, so it gets 1; zulu goes behind the last item and gets the count, 3.
    EXPECT_FALSE(list.Find("bravo", index));
    EXPECT_EQ(1, index);  // where it would go
    EXPECT_FALSE(list.Find("zulu", index));
    EXPECT_EQ(3, index);
    EXPECT_EQ(2, list.IndexOf("Delta"));

    // Case-sensitive order puts upper case first (byte order).
    list.Add("bravo");
    list.Add("Zulu");
    // Changing the case rule on a sorted list sorts it again. Zulu was last while case was ignored
    // and moves to index 1.
    list.SetCaseSensitive(true);
    EXPECT_EQ((Strings{"Alpha", "Zulu", "bravo", "charlie", "delta"}), Lines(list));
}

// Sorting, exchanging and moving must each carry the string and its object as a pair, so the
// checks look at both sides after the edits.
TEST(TStringListTest, ObjectsTravelWithTheirStrings) {
    int one = 1, two = 2;
    TStringList list;
    list.AddObject("b", &two);
    list.AddObject("a", &one);
    list.Sort();
    EXPECT_EQ(&one, list.Objects(0));
    EXPECT_EQ(&two, list.Objects(1));
    EXPECT_EQ(1, list.IndexOfObject(&two));
    list.Exchange(0, 1);
    EXPECT_EQ("b", list[0]);
    EXPECT_EQ(&two, list.Objects(0));
    list.Move(0, 1);
    EXPECT_EQ("a", list[0]);
    ExpectRaises<EStringListError>([&] { list.Objects(2); }, "List index out of bounds (2)");
    ExpectRaises<EStringListError>([&] { list.Strings(-1); }, "List index out of bounds (-1)");
    ExpectRaises<EStringListError>([&] { list.Delete(5); }, "List index out of bounds (5)");
}

// A line end closes the line before it, so a final one adds no extra item: x followed by two CR LF
// pairs gives x and one empty line, not two. CR LF counts as a single line end.
TEST(TStringListTest, TextSplitsAnyLineEndAndJoinsWithCrLf) {
    const struct {
        const char* text;
        Strings lines;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\r\ntwo\nthree\rfour", {"one", "two", "three", "four"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\r\n", {""}},
        {"x\r\n\r\n", {"x", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TStringList list;
        list.SetText(c.text);
        EXPECT_EQ(c.lines, Lines(list));
    }
    TStringList list;
    list.SetText("a\nb");
    // Text puts a break after each line, the last one included, so input without a final break
    // gains one.
    EXPECT_EQ("a\r\nb\r\n", list.Text());
    list.SetLineBreak("\n");
    EXPECT_EQ("a\nb\n", list.Text());
}

// A list holding one empty string is written as a pair of quotes, because empty output already
// stands for a list with no items. In a longer list an empty item needs no quotes: the commas
// around it are enough.
TEST(TStringListTest, CommaTextQuotesWhatNeedsIt) {
    const struct {
        Strings lines;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a", "b"}, "a,b"},
        {{"a", "b c", "d\"e", ""}, "a,\"b c\",\"d\"\"e\","},
        {{"x,y", "tab\there"}, "\"x,y\",\"tab\there\""},
        {{"\xE6\x98\xA0"}, "\xE6\x98\xA0"},  // UTF-8 bytes need no quotes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TStringList list;
        for (const auto& s : c.lines) list.Add(s);
        EXPECT_EQ(c.text, list.CommaText());
        TStringList back;
        back.SetCommaText(c.text);
        if (c.lines.size() == 1 && c.lines[0].empty()) continue;  // "" reads as one empty item
        EXPECT_EQ(c.lines, Lines(back));
    }
    // These inputs differ from what the writer above produces: blanks around items, an unclosed
    // quote that runs to the end, and a lone comma, which separates two empty items.
    const struct {
        const char* text;
        Strings lines;
    } parses[] = {
        {"  a , b ,\"c d\",", {"a", "b", "c d", ""}},
        {"a b", {"a", "b"}},  // an unquoted blank separates too
        {"\"x\"\"y\"", {"x\"y"}},
        {"\"open", {"open"}},
        {"\"\"", {""}},
        {",", {"", ""}},
    };
    for (const auto& c : parses) {
        SCOPED_TRACE(c.text);
        TStringList list;
        list.SetCommaText(c.text);
        EXPECT_EQ(c.lines, Lines(list));
    }
}

// Name lookup ignores case, and a line without a separator has an empty name. Values returns an
// empty string both for an empty value and for a missing name, so it cannot tell the two apart.
TEST(TStringListTest, NamesAndValues) {
    TStringList list;
    list.SetText("Width=720\nheight=480\nno separator\nEmpty=");
    EXPECT_EQ("Width", list.Names(0));
    EXPECT_EQ("", list.Names(2));
    EXPECT_EQ("480", list.Values("HEIGHT"));
    EXPECT_EQ("", list.Values("Empty"));
    EXPECT_EQ("", list.Values("missing"));
    EXPECT_EQ("720", list.ValueFromIndex(0));

    list.SetValues("width", "352");  // replaces in place, keeps the given name
    EXPECT_EQ("width=352", list[0]);
    list.SetValues("Depth", "8");
    EXPECT_EQ("Depth=8", list[4]);
    // Depth made five lines; setting an empty value deletes the height line and leaves four.
    list.SetValues("height", "");  // removes
    EXPECT_EQ(-1, list.IndexOfName("height"));
    EXPECT_EQ(4, list.Count());
}

TEST(TStringListTest, FilesRoundTripAsUtf8) {
    TempFolder folder;
    TStringList list;
    list.Add("first");
    list.Add("\xC3\xA9t\xC3\xA9");
    list.SaveToFile(folder.File("list.txt"));
    // Comparing raw bytes shows that the file has CR LF line ends and no byte order mark.
    EXPECT_EQ("first\r\n\xC3\xA9t\xC3\xA9\r\n", ReadWholeFile(folder.File("list.txt")));

    WriteWholeFile(folder.File("bom.txt"), "\xEF\xBB\xBFone\ntwo");
    TStringList loaded;
    // This item must be gone after loading, since LoadFromFile replaces the contents. The byte
    // order mark must not end up in the first line.
    loaded.Add("old");
    loaded.LoadFromFile(folder.File("bom.txt"));
    EXPECT_EQ((Strings{"one", "two"}), Lines(loaded));

    const std::string missing = folder.File("missing.txt");
    ExpectRaises<EFOpenError>([&] { loaded.LoadFromFile(missing); },
                              "Cannot open file \"" + missing + "\". No such file or directory");
    // The parent folder no does not exist, so the file cannot be created.
    const std::string noFolder = folder.File("no/such.txt");
    ExpectRaises<EFCreateError>(
        [&] { list.SaveToFile(noFolder); },
        "Cannot create file \"" + noFolder + "\". No such file or directory");
}

TEST(TStringListTest, AssignAndCopyTakeSettingsToo) {
    TStringList source;
    source.SetCaseSensitive(true);
    source.SetSorted(true);
    source.Add("b");
    source.Add("a");
    TStringList copy(source);
    EXPECT_TRUE(copy.Sorted());
    EXPECT_TRUE(copy.CaseSensitive());
    EXPECT_EQ((Strings{"a", "b"}), Lines(copy));
    TStringList more;
    // The target is unsorted, so the added strings go behind c in the order of their source.
    more.Add("c");
    more.AddStrings(copy);
    EXPECT_EQ((Strings{"c", "a", "b"}), Lines(more));
}

}  // namespace
