// The archive reader: lookups, handles, positions, locks, part files and refused indexes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/base/archive/IpfRead.h"
#include "platform/win32/FaultInjection.h"
#include "tests/engine/base/ArchiveFixture.h"

using fundara_test::Member;
using fundara_test::PutLE32;
using fundara_test::TempFolder;
using fundara_test::WriteArchive;
using FundaraImpl::tagInternalFile;

namespace {

class Reader : public CIpfRead {
  public:
    using CIpfRead::CIpfRead;
    using CIpfRead::EnumEntry;
    using CIpfRead::GetNumFileEntry;
};

// Reads from the handle's present position until a read delivers nothing, and leaves the handle at
// the end. The piece size must not exceed the 1000 bytes of the buffer.
std::string ReadAll(CIpfRead& r, tagInternalFile* h, uint32_t piece = 1000) {
    std::string out;
    char buffer[1000];
    uint32_t got = 0;
    do {
        EXPECT_EQ(r.ReadInternalFile(h, buffer, piece, &got), 1);
        out.append(buffer, got);
    } while (got > 0);
    return out;
}

// Each test gets fresh archive files and makes its own reader, so it can damage a part first. The
// optional third value of a member is its part number: Three.DAT goes to data.p01 and far.dat to
// data.p02.
struct IpfReadTest : ::testing::Test {
    void SetUp() override {
        index = WriteArchive(dir, "data.ipf",
                             {{"one.txt", "first member"},
                              {"two.bin", "0123"},
                              {"Three.DAT", "third", 1},
                              {"far.dat", "in part two", 2}});
    }
    TempFolder dir;
    std::string index;
};

TEST_F(IpfReadTest, FindsMembersByFileNameAlone) {
    Reader r(index.c_str());
    EXPECT_EQ(r.GetLastError(), 0u);
    EXPECT_EQ(r.GetNumFileEntry(), 4u);
    // IDs rise strictly, so no two entries share one. Valid positions are 0 to 3, and 4 gives
    // null.
    for (unsigned i = 1; i < r.GetNumFileEntry(); ++i)
        EXPECT_LT(r.EnumEntry(i - 1)->id, r.EnumEntry(i)->id);
    EXPECT_EQ(r.EnumEntry(4), nullptr);
    // Folders before either kind of slash are dropped and case is ignored, so x/three.dat finds
    // Three.DAT.
    const struct {
        const char* name;
        const char* bytes;
    } cases[] = {{"one.txt", "first member"},
                 {"DIR\\ONE.TXT", "first member"},
                 {"x/three.dat", "third"},
                 {"far.dat", "in part two"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tagInternalFile* h = r.OpenInternalFile(c.name);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(r.GetInternalFileSize(h), std::strlen(c.bytes));
        EXPECT_EQ(ReadAll(r, h), c.bytes);
        EXPECT_EQ(r.CloseInternalFile(h), 1);
    }
    EXPECT_EQ(r.OpenInternalFile("missing.txt"), nullptr);
    EXPECT_EQ(r.GetLastError(), 0xF1FFFFFFu);
}

TEST_F(IpfReadTest, HandlesReadIndependentlyAndPositionsClamp) {
    Reader r(index.c_str());
    tagInternalFile* a = r.OpenInternalFile("one.txt");
    tagInternalFile* b = r.OpenInternalFile("two.bin");
    std::string fromA, fromB;
    // The reads alternate, so a position shared between the handles would make each skip bytes of
    // its member.
    for (int i = 0; i < 4; ++i) {
        char c;
        uint32_t got;
        r.ReadInternalFile(a, &c, 1, &got);
        fromA += c;
        r.ReadInternalFile(b, &c, 1, &got);
        fromB += c;
    }
    EXPECT_EQ(fromA, "firs");
    EXPECT_EQ(fromB, "0123");
    // two.bin has 4 bytes. Origin 0 counts from the start, 1 from the present position and 2
    // backwards from the end; results are held within 0 to 4. So 10 from the end is 4 - 10 = -6,
    // which becomes 0, and 7 from the start becomes 4.
    const struct {
        int start, distance, origin, position;
    } seeks[] = {{1, 0, 2, 4}, {1, 10, 2, 0}, {3, -100, 1, 0}, {0, 7, 0, 4}, {0, 2, 1, 2}};
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.origin);
        ASSERT_EQ(r.SetInternalFilePointer(b, s.start, 0), 1);
        EXPECT_EQ(r.SetInternalFilePointer(b, s.distance, s.origin), 1);
        EXPECT_EQ(r.GetInternalFilePointer(b), s.position);
    }
    // An unknown origin is refused and the position stays at 2, where the last case left it.
    EXPECT_EQ(r.SetInternalFilePointer(b, 0, 3), 0);
    EXPECT_EQ(r.GetLastError(), 0xF1110401u);
    EXPECT_EQ(r.GetInternalFilePointer(b), 2);
    r.SetInternalFilePointer(b, 0, 2);
    // The 99 shows that a read at the end succeeds and still writes its count of 0.
    uint32_t got = 99;
    char c;
    EXPECT_EQ(r.ReadInternalFile(b, &c, 1, &got), 1);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(r.CloseInternalFile(a), 1);
    EXPECT_EQ(r.CloseInternalFile(a), 0);
    EXPECT_EQ(r.GetLastError(), 0xF1FFFFFFu);
    EXPECT_EQ(r.ReadInternalFile(a, &c, 1, &got), 0);
}

TEST_F(IpfReadTest, LockingReadsOnceAndReleasesWithTheLastUnlock) {
    Reader r(index.c_str());
    tagInternalFile* h = r.OpenInternalFile("one.txt");
    // Moving to 3 first shows that the lock puts the position back to 0.
    r.SetInternalFilePointer(h, 3, 0);
    int size = 0;
    void* first = r.LockInternalFile(h, &size);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(std::string(static_cast<char*>(first), 12), "first member");
    EXPECT_EQ(r.GetInternalFilePointer(h), 0);
    {
        // A second lock reads nothing: a failing read would show.
        ScopedFault noReads(FaultKind::ReadFile, EIO, -1);
        EXPECT_EQ(r.LockInternalFile(h, &size), first);
        EXPECT_EQ(noReads.Hits(), 0);
    }
    // Two locks need two unlocks: the first leaves the bytes in place, the second frees them.
    r.UnlockInternalFile(h);
    EXPECT_EQ(h->data.GetPtr(), first);
    r.UnlockInternalFile(h);
    EXPECT_EQ(h->data.GetPtr(), nullptr);
    // An unreadable member fails its lock.
    {
        ScopedFault failedRead(FaultKind::ReadFile, EIO, -1);
        // The bytes were released, so this lock has to read again and meets the fault. The failure
        // leaves nothing behind that stops the next lock.
        EXPECT_EQ(r.LockInternalFile(h, &size), nullptr);
        EXPECT_EQ(r.GetLastError(), 0x41110305u);
    }
    EXPECT_NE(r.LockInternalFile(h, &size), nullptr);
    EXPECT_EQ(r.LockInternalFile(nullptr, &size), nullptr);
}

TEST_F(IpfReadTest, MemberBeyondTheEndOfItsPartFailsItsLock) {
    // Part 1 holds only three.dat (5 bytes); cut it short.
    std::filesystem::resize_file(dir.path / "data.p01", 3);
    // The lock needs all 5 bytes and fails with 3, without leaving a partial buffer on the handle.
    Reader r(index.c_str());
    tagInternalFile* cut = r.OpenInternalFile("three.dat");
    ASSERT_NE(cut, nullptr);
    int size = 0;
    EXPECT_EQ(r.LockInternalFile(cut, &size), nullptr);
    EXPECT_EQ(r.GetLastError(), 0x41110305u);
    EXPECT_EQ(cut->data.GetPtr(), nullptr);
    EXPECT_EQ(ReadAll(r, cut), "thi");  // plain reads deliver what there is
}

TEST_F(IpfReadTest, MissingPartFailsOnlyItsMembers) {
    std::filesystem::remove(dir.path / "data.p02");
    // The index opens although a part is absent; the error comes when a member of that part is
    // opened.
    Reader r(index.c_str());
    EXPECT_EQ(r.OpenInternalFile("far.dat"), nullptr);
    EXPECT_EQ(r.GetLastError(), 0x41110203u);
    EXPECT_NE(r.OpenInternalFile("one.txt"), nullptr);
    EXPECT_NE(r.OpenInternalFile("three.dat"), nullptr);
}

TEST(IpfRead, RefusesBadIndexes) {
    TempFolder dir;
    // An index is the tag, an entry count and three 32-bit words for each entry, starting with ID
    // and location. This one claims 3 entries, which take 8 + 3 * 12 = 44 bytes, but ends after
    // one, at 20.
    std::string shortIndex = "IPF ";
    PutLE32(shortIndex, 3);
    PutLE32(shortIndex, 1);
    PutLE32(shortIndex, 0);
    PutLE32(shortIndex, 0);
    std::string part15 = "IPF ";
    PutLE32(part15, 1);
    PutLE32(part15, 5);
    // The top four bits are 15, one more than the highest part number accepted.
    PutLE32(part15, 0xF0000000u);
    PutLE32(part15, 1);
    dir.Write("short.ipf", shortIndex);
    dir.Write("part15.ipf", part15);
    dir.Write("tag.ipf", "IPX \0\0\0\0");
    dir.Write("tiny.ipf", "IP");
    const struct {
        const char* name;
        uint32_t code;
    } cases[] = {{"short.ipf", 0x41110107},
                 {"part15.ipf", 0x41110108},
                 {"tag.ipf", 0x41110106},
                 {"tiny.ipf", 0x41110106},
                 {"missing.ipf", 0x41110103}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r;
        EXPECT_EQ(r.OpenIPF(dir.File(c.name).c_str()), 0);
        EXPECT_EQ(r.GetLastError(), c.code);
        EXPECT_EQ(r.GetNumFileEntry(), 0u);
        EXPECT_EQ(r.OpenInternalFile("a"), nullptr);
    }
    // An index whose first entry has ID 5 does not hold a member whose ID is 3.
    std::string index = "IPF ";
    PutLE32(index, 1);
    PutLE32(index, 5);
    PutLE32(index, 0);
    PutLE32(index, 0);
    dir.Write("five.ipf", index);
    Reader r(dir.File("five.ipf").c_str());
    EXPECT_EQ(r.OpenInternalFile("\x03"), nullptr);
    EXPECT_EQ(r.GetLastError(), 0xF1FFFFFFu);
}

TEST(IpfRead, IdlePartFilesCloseWhenTooManyAreOpen) {
    TempFolder dir;
    std::vector<std::unique_ptr<Reader>> readers;
    // The count covers the whole process, so the test works with differences from this start.
    const int before = IpfOpenPartCount();
    for (int i = 0; i < 18; ++i) {
        const std::string name = std::string("a").append(std::to_string(i)).append(".ipf");
        WriteArchive(dir, name, {{"m", "x"}});
        readers.push_back(std::make_unique<Reader>(dir.File(name).c_str()));
    }
    for (int i = 0; i < 17; ++i) {
        tagInternalFile* h = readers[i]->OpenInternalFile("m");
        ASSERT_NE(h, nullptr);
        readers[i]->CloseInternalFile(h);
    }
    // Closing a handle leaves its part file open, so 17 are idle here. Making the 18 readers
    // opened no parts.
    EXPECT_EQ(IpfOpenPartCount(), before + 17);
    // One more part is over the limit, so the 17 idle ones are closed and just the new one
    // remains.
    ASSERT_NE(readers[17]->OpenInternalFile("m"), nullptr);
    EXPECT_EQ(IpfOpenPartCount(), before + 1);
}

}  // namespace
