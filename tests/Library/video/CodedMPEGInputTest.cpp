/*
 * Checks how coded MPEG bytes are cut into units and how such pieces are spliced into an encoder's
 * output. Pieces come from encoding a short clip and cutting or editing the result; Splice feeds
 * them to a second encoder as images, and Units locates the headers in what comes out. The tests
 * then read header bits directly or compare stream lengths. Units itself relies on
 * SplitCodedMPEGUnits, which is why the first tests check that function on hand-written bytes.
 */
#include "Library/video/CodedMPEGInput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Library/video/VideoEncoder.h"
#include "tests/Library/video/VideoEncoderTestUtil.h"

using namespace encoder_test;

namespace {

// Offset points at the 00 00 01 prefix, so Code sits at Offset + 3 and the header's own fields
// start at Offset + 4.
struct TUnitView {
    uint8_t Code;
    size_t Offset;
};

std::vector<TUnitView> Units(const std::vector<uint8_t>& s) {
    std::vector<TUnitView> out;
    for (const TCodedMPEGUnit& u : SplitCodedMPEGUnits(s.data(), s.size())) {
        // Bytes ahead of the first start code form a unit too; the prefix check drops them, and
        // the length check keeps the four reads inside the unit.
        if (u.Length >= 4 && s[u.Start] == 0 && s[u.Start + 1] == 0 && s[u.Start + 2] == 1)
            out.push_back({s[u.Start + 3], u.Start});
    }
    return out;
}

// The bytes from the second sequence header up to the sequence end: a GOP whose coded order is
// I, B, B, P, B, B, ... with leading B pictures (an open GOP). The source stream is 4:3.
std::vector<uint8_t> SecondGOPPiece() {
    TMPEGVideoEncoder_EncodeConfig config = SmallConfig(true, 64, 64);
    // With a sequence header at every GOP, the second header marks where the second GOP begins.
    config.GOP_SeqHeaderInterval = 1;
    config.AspectRatio = 2;
    const std::vector<uint8_t> s = Encode(config, 22).Stream;
    size_t first = 0, end = s.size();
    int headers = 0;
    for (const TUnitView& u : Units(s)) {
        // The count rises only on a sequence header, so later headers leave the offset of the
        // second one alone.
        if (u.Code == 0xB3 && ++headers == 2) first = u.Offset;
        if (u.Code == 0xB7) end = u.Offset;
    }
    // Without the rate stuffing before the sequence end: the piece ends with its last slice.
    while (end > first && s[end - 1] == 0) --end;
    return std::vector<uint8_t>(s.begin() + static_cast<std::ptrdiff_t>(first),
                                s.begin() + static_cast<std::ptrdiff_t>(end));
}

std::vector<uint8_t> Splice(const TMPEGVideoEncoder_EncodeConfig& config,
                            const std::vector<std::vector<uint8_t>>& pieces) {
    // The stream is declared outside the block so that it outlives the encoder writing to it; its
    // bytes are copied once the encoder is gone.
    TLargeMemoryStream stream;
    {
        TMPEGVideoEncoder encoder(&stream, config);
        encoder.Start();
        for (const auto& piece : pieces) {
            TMPEGVideoEncoder_Image image;
            image.Format = image_format::kCodedMPEG;
            image.Data = const_cast<uint8_t*>(piece.data());
            image.Size = static_cast<int32_t>(piece.size());
            encoder.EncodeImage(image);
        }
        encoder.Finish();
    }
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
}

}  // namespace

TEST(SplitCodedMPEGUnitsTest, CutsAtUnitStartCodesOnly) {
    // The starts follow from the lengths: 2 leading bytes, a 6-byte header (2 to 7), a 5-byte
    // picture (8 to 12), then two 5-byte slices from 13. Slice 2 at 18 opens no unit, so the next
    // start is 23.
    const std::vector<uint8_t> piece = {
        0xAA, 0xBB,                                  // leading bytes
        0, 0, 1, 0xB3, 1, 2,                         // sequence header
        0, 0, 1, 0x00, 3,                            // picture
        0, 0, 1, 0x01, 4, 0, 0, 1, 0x02, 5,          // slices 1 and 2: one unit with the picture
        0, 0, 1, 0xB8, 6};
    const auto units = SplitCodedMPEGUnits(piece.data(), piece.size());
    ASSERT_EQ(units.size(), 5u);
    const size_t starts[] = {0, 2, 8, 13, 23};
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(units[i].Start, starts[i]);
        EXPECT_EQ(units[i].Length, (i + 1 < units.size() ? starts[i + 1] : piece.size()) - starts[i]);
        EXPECT_EQ(units[i].Stuffing, 0u);
    }
    EXPECT_TRUE(SplitCodedMPEGUnits(piece.data(), 0).empty());
}

TEST(SplitCodedMPEGUnitsTest, StuffingIsTheZeroRunBeyondTwentyFourBytes) {
    // Both sides of the limit: 24 zeros count as no stuffing, 25 as 1 and 100 as 76.
    for (const size_t zeros : {size_t{0}, size_t{24}, size_t{25}, size_t{100}}) {
        SCOPED_TRACE(zeros);
        std::vector<uint8_t> piece = {0, 0, 1, 0x00, 7, 7};
        piece.insert(piece.end(), zeros, 0);
        const std::vector<uint8_t> next = {0, 0, 1, 0xB7};
        piece.insert(piece.end(), next.begin(), next.end());
        const auto units = SplitCodedMPEGUnits(piece.data(), piece.size());
        ASSERT_EQ(units.size(), 2u);
        EXPECT_EQ(units[0].Stuffing, zeros > 24 ? zeros - 24 : 0);
    }
}

TEST(SpliceCodedMPEGTest, RenumbersTemporalReferencesAndKeepsAnOpenGOPOpen) {
    TMPEGVideoEncoder_EncodeConfig config = SmallConfig(true, 64, 64);
    config.AspectRatio = 3;  // 16:9 against the piece's 4:3
    const std::vector<uint8_t> out = Splice(config, {SecondGOPPiece()});
    std::vector<int> temporal, types;
    int aspect = -1, closed = -1;
    for (const TUnitView& u : Units(out)) {
        const uint8_t* p = out.data() + u.Offset;
        // Width and height take 12 bits each, bytes 4 to 6, so the aspect code is the upper half
        // of byte 7.
        if (u.Code == 0xB3 && aspect < 0) aspect = p[7] >> 4;
        // The 25-bit time code ends in the top bit of byte 7; the closed flag is the bit below it.
        if (u.Code == 0xB8 && closed < 0) closed = (p[7] >> 6) & 1;
        if (u.Code == 0x00) {
            // The temporal reference is 10 bits, all of byte 4 and the top two of byte 5; the
            // picture type is the next three bits.
            temporal.push_back((p[4] << 2) | (p[5] >> 6));
            types.push_back((p[5] >> 3) & 7);
        }
    }
    EXPECT_EQ(aspect, 3);
    EXPECT_EQ(closed, 0);
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ((std::vector<int>(types.begin(), types.begin() + 4)), (std::vector<int>{1, 3, 3, 2}));
    EXPECT_EQ((std::vector<int>(temporal.begin(), temporal.begin() + 4)),
              (std::vector<int>{2, 0, 1, 5}));
    EXPECT_EQ(out[out.size() - 1], 0xB7);
}

TEST(SpliceCodedMPEGTest, GOPWithoutLeadingBPicturesBecomesClosed) {
    TMPEGVideoEncoder_EncodeConfig source = SmallConfig(true, 64, 64);
    source.GOP_B_FrameCount = 0;
    std::vector<uint8_t> piece = Encode(source, 6).Stream;
    // Mark the piece's GOPs open: the splice must close them, as no B picture precedes an I.
    int pieceGOPs = 0;
    for (const TUnitView& u : Units(piece)) {
        if (u.Code != 0xB8) continue;
        // Clears only the closed flag, leaving the time code bit and the rest of the byte as they
        // were.
        piece[u.Offset + 7] &= static_cast<uint8_t>(~0x40);
        ++pieceGOPs;
    }
    ASSERT_GE(pieceGOPs, 1);
    const std::vector<uint8_t> out = Splice(SmallConfig(true, 64, 64), {piece});
    int gops = 0;
    for (const TUnitView& u : Units(out)) {
        if (u.Code != 0xB8) continue;
        ++gops;
        EXPECT_EQ((out[u.Offset + 7] >> 6) & 1, 1);
    }
    // Equal counts show that no GOP header was lost or added on the way.
    EXPECT_EQ(gops, pieceGOPs);
}

TEST(SpliceCodedMPEGTest, VariableRateHoldsTrailingZerosBackForTheNextPiece) {
    TMPEGVideoEncoder_EncodeConfig config = SmallConfig(true, 64, 64);
    config.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_Manual;
    config.AvgBitRate = 500000;
    config.MaxBitRate = 1000000;
    std::vector<uint8_t> piece = SecondGOPPiece();
    const size_t plain = Splice(config, {piece}).size();
    // SecondGOPPiece ends in a nonzero byte, so the zero run is exactly 100: 24 kept and 76 held
    // back.
    piece.insert(piece.end(), 100, 0);
    // One piece: its 76 held-back bytes are never written (no next piece), the first 24 are.
    EXPECT_EQ(Splice(config, {piece}).size(), plain + 24);
    // Two pieces: the held-back run goes out before the second.
    const size_t twice = Splice(config, {SecondGOPPiece(), SecondGOPPiece()}).size();
    EXPECT_EQ(Splice(config, {piece, SecondGOPPiece()}).size(), twice + 100);
}
