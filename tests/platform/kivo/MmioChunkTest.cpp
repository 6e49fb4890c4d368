// RIFF chunks through mmio: finding forms, lists and chunks inside their parents, padding, and
// leaving them again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/kivo/Mmio.h"

namespace {

// Builds one RIFF chunk: four-character id, size, body, then a zero byte if the body is odd. Since
// the result is a string, chunks nest by passing one as part of another's body.
std::string Chunk(const std::string& id, const std::string& body) {
    std::string s = id;
    // The size goes low byte first and leaves out the pad: "abc" is stored as 3 although 4 bytes
    // follow.
    for (int i = 0; i < 4; ++i) s += static_cast<char>(body.size() >> (8 * i));
    return s + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

class MmioChunks : public ::testing::Test {
  protected:
    void SetUp() override {
        // RIFF WAVE { "fmt " (3 bytes, padded), LIST INFO { INAM }, "data" (6 bytes) }
        const std::string list = Chunk("LIST", "INFO" + Chunk("INAM", "name"));
        const std::string body = "WAVE" + Chunk("fmt ", "abc") + list + Chunk("data", "123456");
        path = ::testing::TempDir() + "riff-" + std::to_string(::getpid()) + ".wav";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before mmio opens it.
        std::ofstream(path, std::ios::binary) << Chunk("RIFF", body);
        file = mmioOpenA(path.c_str(), nullptr, MMIO_READ);
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override {
        mmioClose(file, 0);
        ::unlink(path.c_str());
    }
    // Seeking by zero from the current position returns that position without moving.
    LONG At() { return mmioSeek(file, 0, SEEK_CUR_ORIGIN); }

    std::string path;
    HMMIO file = nullptr;
};

TEST_F(MmioChunks, FindsChunksInsideTheirParentAndLeavesThem) {
    MMCKINFO riff{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    ASSERT_EQ(mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF), 0u);
    EXPECT_EQ(riff.ckid, mmioFOURCC('R', 'I', 'F', 'F'));
    EXPECT_EQ(riff.dwDataOffset, 8u);
    EXPECT_EQ(At(), 12);  // after the form type

    MMCKINFO data{};
    data.ckid = mmioFOURCC('d', 'a', 't', 'a');
    // The search starts at 12, skips "fmt " at 12 and LIST at 24, and stops at "data" at 48, whose
    // body starts at 56.
    ASSERT_EQ(mmioDescend(file, &data, &riff, MMIO_FINDCHUNK), 0u);  // past the padded chunk
    EXPECT_EQ(data.cksize, 6u);
    EXPECT_EQ(At(), static_cast<LONG>(data.dwDataOffset));
    char bytes[6];
    ASSERT_EQ(mmioRead(file, bytes, 6), 6);
    EXPECT_EQ(std::string(bytes, 6), "123456");
    ASSERT_EQ(mmioAscend(file, &data, 0), 0u);
    // 56 + 6 and 8 + 54 both give 62, the length of the file.
    EXPECT_EQ(At(), static_cast<LONG>(riff.dwDataOffset + riff.cksize));

    // A list, and a search that stays inside it.
    mmioSeek(file, 12, SEEK_SET_ORIGIN);
    MMCKINFO info{};
    info.fccType = mmioFOURCC('I', 'N', 'F', 'O');
    ASSERT_EQ(mmioDescend(file, &info, &riff, MMIO_FINDLIST), 0u);
    MMCKINFO name{};
    name.ckid = mmioFOURCC('I', 'N', 'A', 'M');
    ASSERT_EQ(mmioDescend(file, &name, &info, MMIO_FINDCHUNK), 0u);
    EXPECT_EQ(name.cksize, 4u);
    // Leaving INAM puts the position at 48, the end of LIST and also the start of "data".
    ASSERT_EQ(mmioAscend(file, &name, 0), 0u);
    MMCKINFO missing{};
    missing.ckid = mmioFOURCC('d', 'a', 't', 'a');
    // The wanted chunk starts right at the current position, so only the limit set by the parent
    // keeps it from being found.
    EXPECT_EQ(mmioDescend(file, &missing, &info, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);

    // Without a flag: whatever chunk comes next.
    mmioSeek(file, 12, SEEK_SET_ORIGIN);
    MMCKINFO next{};
    ASSERT_EQ(mmioDescend(file, &next, &riff, 0), 0u);
    EXPECT_EQ(next.ckid, mmioFOURCC('f', 'm', 't', ' '));
    EXPECT_EQ(next.cksize, 3u);
    ASSERT_EQ(mmioAscend(file, &next, 0), 0u);
    EXPECT_EQ(At(), 12 + 8 + 4);  // odd sizes are padded
}

TEST_F(MmioChunks, SearchesEndAtTheEndOfTheFile) {
    MMCKINFO other{};
    other.fccType = mmioFOURCC('A', 'V', 'I', ' ');
    EXPECT_EQ(mmioDescend(file, &other, nullptr, MMIO_FINDRIFF), MMIOERR_CHUNKNOTFOUND);
    // No bytes are left here for a chunk header, so even a search that accepts any chunk fails.
    mmioSeek(file, 0, SEEK_END_ORIGIN);
    MMCKINFO any{};
    EXPECT_EQ(mmioDescend(file, &any, nullptr, 0), MMIOERR_CHUNKNOTFOUND);
    EXPECT_EQ(mmioDescend(nullptr, &any, nullptr, 0), MMIOERR_CHUNKNOTFOUND);
}

}  // namespace
