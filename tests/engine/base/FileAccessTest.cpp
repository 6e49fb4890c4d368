// Names of archive members through the multimedia file I/O procedure, and whole-file loads.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/archive/ZContainer.h"
#include "platform/win32/FaultInjection.h"
#include "tests/engine/base/ArchiveFixture.h"

using fundara_test::FromMem;
using fundara_test::Packed;
using fundara_test::TempFolder;
using fundara_test::WriteArchive;

namespace {

// Comes to 8890 bytes: 1000 lines of 6 fixed characters plus 2890 digits. That takes many small
// reads and is not a multiple of 16, so the last read below is a short one.
std::string LongText() {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
}

// Gives each test a fresh archive with plain, packed, damaged and empty members. TearDown removes
// the I/O procedure before the destructor of dir deletes the files.
struct FileAccessTest : ::testing::Test {
    void SetUp() override {
        ASSERT_NE(InstallIPFProc(), 0);
        // The broken container is built with its length, 13, because it has zero bytes inside;
        // without the length the string would end after "Z0".
        WriteArchive(dir, "Sys.IPF",
                     {{"config.idx", "[Main]\nWidth=640\n"},
                      {"packed.txt", Packed(LongText())},
                      {"notz.bin", "Zebra"},
                      {"broken.z0", std::string("Z0\0\0\0\x10garbage", 13)},
                      {"empty.bin", ""}});
        // Spelled differently from the "Sys.IPF" written above, so the tests that use archive also
        // depend on the search ignoring case.
        archive = dir.File("sys.ipf");
    }
    void TearDown() override { UnInstallIPFProc(); }
    uint32_t Load(const std::string& name, CMem& out) { return LoadToCMem(name.c_str(), &out); }
    TempFolder dir;
    std::string archive;
};

TEST_F(FileAccessTest, MemberNamesIgnoreFoldersAndCase) {
    for (const char* member : {"+config.idx", "+Config.IDX", "+data\\config.idx"}) {
        SCOPED_TRACE(member);
        CMem out;
        ASSERT_EQ(Load(archive + member, out), 0u);
        EXPECT_EQ(FromMem(out), "[Main]\nWidth=640\n");
    }
    // The archive path is a game name: '\' and any case.
    std::string gameName = dir.File("SYS.ipf");
    // Turns the host's separators into the ones game names use, so the whole path goes through the
    // name translation.
    for (char& c : gameName)
        if (c == '/') c = '\\';
    CMem out;
    EXPECT_EQ(Load(gameName + "+config.idx", out), 0u);
}

TEST_F(FileAccessTest, RefusedNames) {
    // Fills the name up to 128 characters: a 40-character archive path gets '+' and 87 letters.
    // The subtraction is unsigned, so the temporary path must not exceed 127 characters.
    const std::string tooLong = archive + "+" + std::string(127 - archive.size(), 'm');
    ASSERT_EQ(tooLong.size(), 128u);
    for (const std::string& name :
         {archive + "+", archive + "+missing", dir.File("none.ipf") + "+a", tooLong,
          dir.File("missing-file")}) {
        SCOPED_TRACE(name);
        CMem out;
        // The block is allocated beforehand so that the pointer can show that a refused load
        // leaves the caller's memory alone.
        void* kept = out.Alloc(4);
        EXPECT_EQ(Load(name, out), 0x411100FFu);
        EXPECT_EQ(out.GetPtr(), kept);
    }
}

TEST_F(FileAccessTest, PackedMembersAreSeenUnpacked) {
    const std::string plain = LongText();
    CMem out;
    ASSERT_EQ(Load(archive + "+packed.txt", out), 0u);
    EXPECT_EQ(FromMem(out), plain);

    const std::string name = archive + "+packed.txt";
    // Two handles on one packed member: a is read to its end and closed before b is touched, and b
    // must still start at its own beginning.
    HMMIO a = mmioOpenA(name.c_str(), nullptr, MMIO_READ);
    HMMIO b = mmioOpenA(name.c_str(), nullptr, MMIO_READ);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(mmioSeek(a, 0, SEEK_END_ORIGIN), static_cast<LONG>(plain.size()));
    // From the end the offset counts backwards as a positive number: 5 lands at 8885 of 8890.
    EXPECT_EQ(mmioSeek(a, 5, SEEK_END_ORIGIN), static_cast<LONG>(plain.size() - 5));
    // 7 is not a valid origin, so the seek fails.
    EXPECT_EQ(mmioSeek(a, 0, 7), -1);
    // Needed before reading, since the seeks above left the position near the end.
    mmioSeek(a, 0, SEEK_SET_ORIGIN);
    std::string pieces;
    char buffer[16];
    LONG got;
    while ((got = mmioRead(a, buffer, 16)) > 0) {
        // Reads are full while 16 bytes remain; 8890 bytes make 555 full reads and one of 10.
        EXPECT_EQ(got,
                  pieces.size() + 16 <= plain.size() ? 16 : static_cast<LONG>(plain.size() % 16));
        pieces.append(buffer, got);
        // The record's offset must follow the unpacked bytes handed out, not a position in the
        // packed data.
        EXPECT_EQ(mmioGetRecord(a)->lDiskOffset, static_cast<LONG>(pieces.size()));
    }
    EXPECT_EQ(pieces, plain);
    EXPECT_EQ(mmioClose(a, 0), 0u);
    ASSERT_EQ(mmioRead(b, buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "line ");
    EXPECT_EQ(mmioClose(b, 0), 0u);
}

// Three kinds of input stay as they are: a member that starts with 'Z' but not "Z0", one that has
// the tag but no valid content, and a loose file shorter than a container. A loose file that is a
// real container is unpacked like a member.
TEST_F(FileAccessTest, MembersAndFilesThatAreNotContainersLoadAsTheyAre) {
    CMem out;
    ASSERT_EQ(Load(archive + "+notz.bin", out), 0u);
    EXPECT_EQ(FromMem(out), "Zebra");
    ASSERT_EQ(Load(archive + "+broken.z0", out), 0u);
    EXPECT_EQ(FromMem(out), std::string("Z0\0\0\0\x10garbage", 13));
    dir.Write("loose.z", "Zap");
    ASSERT_EQ(Load(dir.File("loose.z"), out), 0u);
    EXPECT_EQ(FromMem(out), "Zap");
    dir.Write("loose.z0", Packed("unpacked loose file"));
    ASSERT_EQ(Load(dir.File("loose.z0"), out), 0u);
    EXPECT_EQ(FromMem(out), "unpacked loose file");
}

TEST_F(FileAccessTest, EmptyAndShortReads) {
    dir.Write("empty", "");
    CMem out;
    // An empty file and an empty member share a code of their own, distinct from that of a name
    // that cannot be opened.
    EXPECT_EQ(Load(dir.File("empty"), out), 0x311100FDu);
    EXPECT_EQ(Load(archive + "+empty.bin", out), 0x311100FDu);
    dir.Write("plain.bin", std::string(5000, 'p'));
    {
        ScopedFault failedRead(FaultKind::ReadFile, EIO, -1);
        EXPECT_EQ(Load(archive + "+config.idx", out), 0x411100FFu);  // the member cannot be locked
    }
    {
        // The braces end each fault before the next one starts. A short transfer and a failed read
        // of a loose file give the same code, and the load after the blocks shows that reading
        // works again.
        auto shortRead = ScopedFault::ShortTransfer(FaultKind::ReadFile, 0, 1);
        EXPECT_EQ(Load(dir.File("plain.bin"), out), 0x411100FCu);
    }
    {
        ScopedFault failedRead(FaultKind::ReadFile, EIO, 1);
        EXPECT_EQ(Load(dir.File("plain.bin"), out), 0x411100FCu);
    }
    EXPECT_EQ(Load(dir.File("plain.bin"), out), 0u);
    EXPECT_EQ(out.GetSize(), 5000u);
}

TEST_F(FileAccessTest, IdleArchivesLeaveTheCacheWhenItIsFull) {
    // Each load closes its member before it returns, so the archives from earlier rounds are idle
    // when the next one is opened.
    for (int i = 0; i < 17; ++i) {
        const std::string name = "arc" + std::to_string(i) + ".pak";
        WriteArchive(dir, name, {{"m", "member " + std::to_string(i)}});
        CMem out;
        ASSERT_EQ(Load(dir.File(name) + "+m", out), 0u);
        EXPECT_EQ(FromMem(out), "member " + std::to_string(i));
    }
    // sys.ipf was never opened here; 16 idle archives were dropped before the 17th.
    EXPECT_EQ(IPFCachedArchiveCount(), 1);
}

TEST_F(FileAccessTest, UnknownHandlesFail) {
    MMIOINFO info{};
    // The procedure finds its open file through adwInfo[0]; 12345 was never handed out, so
    // reading, seeking and closing fail with -1. A write message gets 0 instead.
    info.adwInfo[0] = 12345;
    char buffer[4];
    EXPECT_EQ(
        IPFProc(reinterpret_cast<char*>(&info), MMIOM_READ, reinterpret_cast<LPARAM>(buffer), 4),
        -1);
    EXPECT_EQ(IPFProc(reinterpret_cast<char*>(&info), MMIOM_SEEK, 0, 0), -1);
    EXPECT_EQ(IPFProc(reinterpret_cast<char*>(&info), MMIOM_CLOSE, 0, 0), -1);
    EXPECT_EQ(IPFProc(reinterpret_cast<char*>(&info), MMIOM_WRITE, 0, 0), 0);
}

TEST(FileAccess, InstallIsCountedAndModuleFolderEndsWithASlash) {
    ASSERT_NE(InstallIPFProc(), 0);
    // The second installation only raises the count. One removal therefore leaves the procedure
    // registered, which the MMIO_FINDPROC query shows, and the second one takes it out.
    EXPECT_EQ(InstallIPFProc(), 1);
    UnInstallIPFProc();
    EXPECT_NE(mmioInstallIOProc(mmioFOURCC('P', 'A', 'K', ' '), nullptr, MMIO_FINDPROC), nullptr);
    UnInstallIPFProc();
    EXPECT_EQ(mmioInstallIOProc(mmioFOURCC('P', 'A', 'K', ' '), nullptr, MMIO_FINDPROC), nullptr);

    char folder[4096];
    const uint32_t length = Fundara::GetModuleFilePath(nullptr, folder, sizeof folder);
    ASSERT_GT(length, 0u);
    // The returned length leaves out the terminating zero, so the last character is at length - 1,
    // and file names can be appended directly.
    EXPECT_EQ(folder[length - 1], '/');
    EXPECT_EQ(std::strlen(folder), length);
    // A buffer too small for the path gives 0 rather than a shortened path.
    EXPECT_EQ(Fundara::GetModuleFilePath(nullptr, folder, 2), 0u);
}

}  // namespace
