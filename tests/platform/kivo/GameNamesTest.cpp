// Game names resolved on a case-sensitive file system, and the standard file I/O procedure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/kivo/GameNames.h"
#include "platform/kivo/Mmio.h"

namespace {

// Checks how game paths in the wrong case or with backslashes find files on disk, and how the mmio
// functions open, read and seek them. The tests that need files build their own temporary tree
// with two small files, which goes away when the test ends. Compound names are tested without
// files, by installing a procedure and watching what reaches it.
struct Folder {
    Folder() {
        // The random number keeps runs that share the temporary directory apart.
        std::random_device rd;
        root = std::filesystem::temp_directory_path() / ("kivo-names-" + std::to_string(rd()));
        std::filesystem::create_directories(root / "Dat" / "Movie");
        std::ofstream(root / "Dat" / "Movie" / "OP.mpg") << "movie";
        std::ofstream(root / "Dat" / "zu_base.tbl") << "table";
    }
    ~Folder() { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

}  // namespace

TEST(GameNames, ComponentsMatchWithoutCase) {
    Folder f;
    const std::string base = f.root.string();
    // Components found on disk take the spelling there; from the first one that isn't found, the
    // rest stays as written.
    const struct {
        std::string name;
        std::string resolved;
    } cases[] = {
        {base + "/Dat/Movie/OP.mpg", base + "/Dat/Movie/OP.mpg"},
        {base + "\\dat\\movie\\op.MPG", base + "/Dat/Movie/OP.mpg"},
        {base + "/DAT/ZU_BASE.TBL", base + "/Dat/zu_base.tbl"},
        {base + "/dat/missing/op.mpg", base + "/Dat/missing/op.mpg"},
        {base + "/dat/", base + "/Dat/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kivo::ResolveGameName(c.name.c_str()), c.resolved);
    }
    // Only the last separator becomes a slash, and the case is left alone; a bare name has no
    // folder.
    EXPECT_EQ(kivo::GameFolderOf("dat\\movie\\op.mpg"), "dat\\movie/");
    EXPECT_EQ(kivo::GameFolderOf("op.mpg"), "");
}

TEST(Mmio, StandardProcedureReadsAndSeeksByGameName) {
    Folder f;
    const std::string name = f.root.string() + "\\DAT\\MOVIE\\op.mpg";
    HMMIO file = mmioOpenA(name.c_str(), nullptr, MMIO_READ);
    ASSERT_NE(file, nullptr);
    char buffer[8] = {};
    // The file holds the five bytes "movie". After 3 are read, the end is at 5, two back from it
    // is 3, and a read of 8 gets the 2 that remain.
    EXPECT_EQ(mmioRead(file, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "mov");
    EXPECT_EQ(mmioSeek(file, 0, SEEK_END_ORIGIN), 5);
    EXPECT_EQ(mmioSeek(file, -2, SEEK_CUR_ORIGIN), 3);
    EXPECT_EQ(mmioRead(file, buffer, 8), 2);
    EXPECT_EQ(mmioRead(file, buffer, 8), 0);
    EXPECT_EQ(mmioSeek(file, -1, SEEK_SET_ORIGIN), -1);
    EXPECT_EQ(mmioSendMessage(file, MMIOM_USER + 1, 0, 0), 0);  // unknown messages do nothing
    EXPECT_EQ(mmioClose(file, 0), 0u);

    MMIOINFO info{};
    EXPECT_EQ(mmioOpenA((f.root.string() + "/none").c_str(), &info, MMIO_READ), nullptr);
    EXPECT_EQ(info.wErrorRet, MMIOERR_CANNOTOPEN);
    EXPECT_EQ(mmioOpenA(name.c_str(), &info, MMIO_WRITE), nullptr);
    // A compound name with no procedure installed for its code cannot be opened.
    EXPECT_EQ(mmioOpenA((f.root.string() + "/a.xyz+b").c_str(), &info, MMIO_READ), nullptr);
}

namespace {
int g_opened = 0;
// Counts opens, leaves a 7 in the record for the test to find, and answers a read with 42 without
// copying anything.
LRESULT CountingProc(char* record, UINT message, LPARAM, LPARAM) {
    auto* info = reinterpret_cast<MMIOINFO*>(record);
    if (message == MMIOM_OPEN) {
        ++g_opened;
        info->adwInfo[0] = 7;
    }
    return message == MMIOM_READ ? 42 : 0;
}
}  // namespace

TEST(Mmio, CompoundNamesGoToTheProcedureOfTheirExtension) {
    // The code is the extension in capitals, padded with a space to four characters, so ".arc" and
    // ".Arc" both lead to it.
    const FOURCC code = mmioFOURCC('A', 'R', 'C', ' ');
    ASSERT_EQ(mmioInstallIOProc(code, CountingProc, MMIO_INSTALLPROC | MMIO_GLOBALPROC),
              CountingProc);
    // A second install under a code already taken is refused with null.
    EXPECT_EQ(mmioInstallIOProc(code, CountingProc, MMIO_INSTALLPROC), nullptr);
    for (const char* name : {"x/data.arc+member", "DATA.Arc+sub\\member"}) {
        SCOPED_TRACE(name);
        HMMIO file = mmioOpenA(name, nullptr, MMIO_READ);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(mmioGetRecord(file)->fccIOProc, code);
        EXPECT_EQ(mmioGetRecord(file)->adwInfo[0], 7u);
        char c;
        EXPECT_EQ(mmioRead(file, &c, 1), 42);
        mmioClose(file, 0);
    }
    EXPECT_EQ(g_opened, 2);
    EXPECT_EQ(mmioInstallIOProc(code, nullptr, MMIO_REMOVEPROC), CountingProc);
    EXPECT_EQ(mmioOpenA("data.arc+member", nullptr, MMIO_READ), nullptr);
}
