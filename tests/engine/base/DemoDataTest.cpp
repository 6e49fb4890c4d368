// The library reading the demo data set as the game does: from the program's folder, by game
// names with '\' and any case, through archives, packed members and index tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/table/IdxRead.h"

namespace {

struct DemoData : ::testing::Test {
    // Changes the working directory of the whole process; the relative names in these tests
    // resolve from there. The assertion comes first, so a missing folder stops the set-up before
    // the procedure is installed.
    void SetUp() override {
        ASSERT_EQ(::chdir(VR_BIN_DIR), 0);
        InstallIPFProc();
    }
    void TearDown() override { UnInstallIPFProc(); }
};

// Returns the bytes as a string and hands over the result code only when the caller asks for it.
// Zero means success.
std::string Load(const char* name, uint32_t* code = nullptr) {
    CMem out;
    const uint32_t result = LoadToCMem(name, &out);
    if (code) *code = result;
    return std::string(static_cast<const char*>(out.GetPtr()), out.GetSize());
}

// Joins sections, numbers, names and values in enumeration order, so two tables give the same dump
// when they hold the same entries in the same order. OpenSection has to come before the inner
// loops, which walk the selected section. A null result ends each loop.
std::string FlatDump(const CIdxRead& r) {
    std::string out;
    for (unsigned s = 0; const char* section = r.EnumSections(s); ++s) {
        out += section;
        r.OpenSection(section);
        int n;
        const char* name;
        for (unsigned i = 0; const char* value = r.EnumIndexes(i, n); ++i)
            out += std::to_string(n) + value;
        for (unsigned i = 0; const char* value = r.EnumKeys(i, name); ++i)
            out += std::string(name) + value;
    }
    return out;
}

TEST_F(DemoData, FontTablesInBothFormsAgreeAndLeadToTheirGlyphs) {
    CIdxRead text, compiled;
    // Open returns the number of sections, so both forms must hold five.
    ASSERT_EQ(text.Open("dat\\zudat000.pak+font.tbl"), 5) << std::hex << text.GetLastError();
    ASSERT_EQ(compiled.Open("DAT\\ZUDAT000.PAK+FONTZ.TBL"), 5)
        << std::hex << compiled.GetLastError();
    EXPECT_EQ(FlatDump(text), FlatDump(compiled));

    ASSERT_EQ(text.OpenSection("FONT_COLOR"), 1);
    EXPECT_EQ(text.GetIntFromIdx(0), 0xFFFFFF);
    ASSERT_EQ(text.OpenSection("FONT_EX"), 1);
    // Copied into a string because it is still needed after other sections have been opened.
    const std::string folder = text.GetStrFromKey("Folder");
    for (int code : {0, 1}) {
        SCOPED_TRACE(code);
        // The section is opened again in each round, since the round before left the glyph's own
        // section selected. The path runs from the number to a section name, from that section to
        // its File value, and from Folder plus File to the glyph data.
        ASSERT_EQ(text.OpenSection("FONT_EX"), 1);
        const char* section = text.GetStrFromIdx(code);
        ASSERT_NE(section, nullptr);
        ASSERT_EQ(text.OpenSection(section), 1);
        const std::string glyph = Load((folder + text.GetStrFromKey("File")).c_str());
        ASSERT_GE(glyph.size(), 36u);
        EXPECT_EQ(glyph.substr(0, 4), "T8aB");
        EXPECT_GT(text.GetIntFromKey("OrgY"), 0);
    }
}

TEST_F(DemoData, PackedWaveArrivesAsItsSource) {
    // This path too is relative to the program's folder, and it is read with a plain stream to
    // have a reference that bypasses the library.
    std::ifstream in("../demo/sounds/long_pcm.wav", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string source((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(Load("dat\\zudat002.pak+Long_PCM.wav"), source);

    // Readers that stream through file I/O see the same bytes, from several threads at once.
    std::vector<std::thread> readers;
    // One counter per thread: each thread writes its own element, so no lock is needed. The main
    // thread reads them after the joins.
    std::vector<int> matches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it. source and matches are
        // captured by reference and outlive the threads, which are joined below.
        readers.emplace_back([t, &source, &matches] {
            for (int round = 0; round < 5; ++round) {
                // Odd threads read the long wave and compare it whole; even threads read another
                // member, named with '/', and check its first four bytes.
                HMMIO file = mmioOpenA(
                    t % 2 ? "dat\\zudat002.pak+long_pcm.wav" : "dat/zudat002.pak+se_pcm.wav",
                    nullptr, MMIO_READ);
                // Leaving early keeps this thread's count below 5, which the final comparison
                // reports.
                if (!file) return;
                std::string read;
                char buffer[4096];
                LONG got;
                // Zero at the end and -1 on an error both stop the loop, so a failed read shows up
                // as a mismatch.
                while ((got = mmioRead(file, buffer, sizeof buffer)) > 0)
                    read.append(buffer, static_cast<size_t>(got));
                mmioClose(file, 0);
                if (t % 2 ? read == source : read.substr(0, 4) == "RIFF") ++matches[t];
            }
        });
    }
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(matches, std::vector<int>(4, 5));
}

TEST_F(DemoData, EveryArchiveOpensFromTheProgramFolder) {
    // Starts at a value other than 0, so the first check cannot pass unless a result was stored.
    uint32_t code = 1;
    // The last name has no '+': it is a loose file, found in spite of its upper-case spelling.
    for (const char* name : {"dat\\zudat000.pak+cursor.tan", "dat\\zudat001.pak+bg24.tbm",
                             "dat\\zudat001.pak+pic_t8ab.tpc", "dat\\zudat001.pak+menu.rat",
                             "dat\\zudat002.pak+bgm_loop.ogg", "dat\\movie\\OP.MPG"}) {
        SCOPED_TRACE(name);
        const std::string data = Load(name, &code);
        EXPECT_EQ(code, 0u);
        EXPECT_GT(data.size(), 8u);
    }
    EXPECT_EQ(Load("dat\\zudat001.pak+pic_t8ab.tpc").substr(0, 4), "T8aB");  // unpacked on the way
    // A member that is not in the archive gives the code of a name that cannot be opened.
    Load("dat\\zudat001.pak+missing.tpc", &code);
    EXPECT_EQ(code, 0x411100FFu);
}

}  // namespace
