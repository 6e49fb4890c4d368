/*
 * Feeds handmade MPEG video to one packetizer and inspects what it holds, with no system stream
 * around it. A test builds bytes with Group or the Append helpers, passes them to THeldPacketizer
 * through Feed, then reads access units from Units and the stored bytes, edits included, from
 * Data. Field lines up one member of all units so that a whole run of times is compared at once,
 * and VideoError reduces a run to its error code. Rate code 3 is 25 frames per second, so a frame
 * lasts 3600 ticks in the expected times.
 */
#include <gtest/gtest.h>

#include "Library/base/Exceptions.h"
#include "Library/mux/VideoPacketizer.h"
#include "tests/Library/mux/HeldPacketizer.h"

using namespace mux_test;

namespace {

struct TPic {
    int t, y;
    bool rff = false;
    // 3 is a whole frame; 1 and 2 are the two fields of a frame coded as separate pictures.
    int structure = 3;
};

// Writes one sequence header, one GOP header and the pictures in the order given, which is coding
// order. No end code follows, so a test can append more.
Bytes Group(const std::vector<TPic>& pictures, bool extensions, int filler = 100) {
    Bytes es;
    AppendSequenceHeader(es, 3, 15000, 112);
    AppendGop(es);
    for (const TPic& p : pictures) AppendPicture(es, p.t, p.y, filler, extensions, p.structure, p.rff);
    return es;
}

std::vector<int64_t> Field(const std::vector<const TAccessUnit*>& units, int64_t TAccessUnit::*f) {
    std::vector<int64_t> v;
    for (const TAccessUnit* u : units) v.push_back(u->*f);
    return v;
}

// Answers 0 if the stream is accepted. Building the packetizer and feeding it both lie inside the
// try, so an error from either is reported.
uint32_t VideoError(const Bytes& es, uint8_t type = kProgram) {
    try {
        THeldPacketizer held(type, 0);
        held.Feed(es);
    } catch (const EMPEGSystemEncoderError& e) {
        return e.ErrorCode();
    }
    return 0;
}

}  // namespace

TEST(TMPEGPacketizerStream_MPEGVideo, TimesAFirstGroupIBBPBB) {
    THeldPacketizer held(kProgram, 0);
    const Bytes es = Group({{2, 1}, {0, 3}, {1, 3}, {5, 2}, {3, 3}, {4, 3}}, false);
    held.Feed(es);
    const auto units = held.Units();
    ASSERT_EQ(units.size(), 6u);
    EXPECT_EQ(Field(units, &TAccessUnit::DTS),
              (std::vector<int64_t>{0, 3600, 7200, 10800, 14400, 18000}));
    EXPECT_EQ(Field(units, &TAccessUnit::PTS),
              (std::vector<int64_t>{10800, 3600, 7200, 21600, 14400, 18000}));
    EXPECT_EQ(units[0]->PictureOffset, 12 + 8);  // sequence and GOP headers
    EXPECT_TRUE(units[0]->RandomAccess);
    EXPECT_FALSE(units[1]->RandomAccess);
    EXPECT_EQ(units[0]->TimestampType, 2);
    EXPECT_EQ(units[1]->TimestampType, 1);
    // The sizes must add up to the whole input: headers count towards the picture that follows
    // them, and no byte is left outside a unit.
    int64_t total = 0;
    for (const TAccessUnit* u : units) total += u->Size;
    EXPECT_EQ(total, static_cast<int64_t>(es.size()));
    // The header states the bit rate in units of 400 bit/s and the VBV buffer in units of 2048
    // bytes.
    EXPECT_EQ(held.Stream->MaxBitRate, 15000 * 400);
    EXPECT_EQ(static_cast<TMPEGPacketizerStream_MPEGVideo*>(held.Stream)->VbvBytes, 112 * 2048);
}

TEST(TMPEGPacketizerStream_MPEGVideo, RepeatedAndFieldPicturesMoveTheClock) {
    struct Case {
        const char* name;
        std::vector<TPic> pictures;
        std::vector<int64_t> dts, pts;
    };
    // One field lasts 1800 ticks, and a repeated field moves what follows by that much: in the
    // first case the P picture's DTS goes from 10800 to 12600 and its PTS from 21600 to 23400.
    const std::vector<Case> cases = {
        // The I picture's third field delays the next anchor and every later presentation.
        {"anchor rff", {{2, 1, true}, {0, 3}, {1, 3}, {5, 2}, {3, 3}, {4, 3}},
         {0, 3600, 7200, 12600, 16200, 19800}, {10800, 3600, 7200, 23400, 16200, 19800}},
        // A B picture's third field delays every later decoding time.
        {"B rff", {{2, 1}, {0, 3, true}, {1, 3}, {5, 2}, {3, 3}, {4, 3}},
         {0, 3600, 9000, 12600, 16200, 19800}, {12600, 3600, 9000, 23400, 16200, 19800}},
        // Two field pictures of one frame count one field each.
        {"fields", {{0, 1, false, 1}, {0, 2, false, 2}, {1, 2}}, {0, 1800, 3600}, {3600, 3600, 7200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THeldPacketizer held(kProgram, 0);
        // Extensions are on because the repeat flag and the picture structure are carried in the
        // MPEG-2 picture coding extension.
        held.Feed(Group(c.pictures, true));
        const auto units = held.Units();
        EXPECT_EQ(Field(units, &TAccessUnit::DTS), c.dts);
        EXPECT_EQ(Field(units, &TAccessUnit::PTS), c.pts);
    }
}

TEST(TMPEGPacketizerStream_MPEGVideo, RemovesSequenceEndCodesAcrossChunkBorders) {
    Bytes es = Group({{0, 1}}, false, 0);
    // Fill so that the end code straddles the first chunk's end.
    es.resize(kChunkDataBytes - 2, 0x55);
    // The two zero bytes end the first chunk and 01 B7 open the second, so the code is found only
    // if the search carries over from chunk to chunk.
    Append(es, {0, 0, 1, 0xB7});
    Bytes tail = Group({{0, 1}}, false, 50);
    es.insert(es.end(), tail.begin(), tail.end());
    for (bool remove : {true, false}) {
        SCOPED_TRACE(remove);
        void (*removeEndCodes)(TMPEGSystemEncoder_EncodeConfig&) =
            [](TMPEGSystemEncoder_EncodeConfig& c) { c.RemoveSequenceEndCode = 1; };
        THeldPacketizer held(kProgram, 0, remove ? removeEndCodes : nullptr);
        held.Feed(es, 3000);
        const Bytes data = held.Data();
        // Removal overwrites the code with zeros and does not shorten the stream, so sizes and
        // offsets are the same in both runs.
        ASSERT_EQ(data.size(), es.size());
        const Bytes code(data.begin() + kChunkDataBytes - 2, data.begin() + kChunkDataBytes + 2);
        EXPECT_EQ(code, remove ? Bytes({0, 0, 0, 0}) : Bytes({0, 0, 1, 0xB7}));
        const auto units = held.Units();
        ASSERT_EQ(units.size(), 2u);
        EXPECT_EQ(units[0]->HasSequenceEnd, !remove);
        EXPECT_EQ(units[0]->Size, kChunkDataBytes + 2);  // the end code belongs to the picture
    }
}

TEST(TMPEGPacketizerStream_MPEGVideo, OverridesOnlyDisplayExtensions) {
    Bytes es;
    AppendSequenceHeader(es, 3, 15000, 112);
    // Sequence display extension: id 2, video_format 5, no colour description, 720 and 576.
    Append(es, {0, 0, 1, 0xB5, 0x2A, 0x0B, 0x42, 0x12, 0x00, 0x00});
    AppendGop(es);
    AppendPicture(es, 0, 1, 20);
    THeldPacketizer held(kProgram, 0, [](TMPEGSystemEncoder_EncodeConfig& c) {
        c.OverrideDisplaySize = 1;
        c.DisplayWidth = 540;
        c.DisplayHeight = 576;
    });
    held.Feed(es);
    const Bytes data = held.Data();
    // 540 in 14 bits, the marker, 576 in 14 bits.
    EXPECT_EQ(Bytes(data.begin() + 16, data.begin() + 22),
              Bytes({0x2A, 0x08, 0x72, 0x12, 0x00, 0x00}));
    // Bytes 0 to 15 are the 12-byte sequence header and the extension's start code; the six after
    // them hold the extension. Outside those six nothing may change.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 16), Bytes(es.begin(), es.begin() + 16));
    EXPECT_EQ(Bytes(data.begin() + 22, data.end()), Bytes(es.begin() + 22, es.end()));
}

TEST(TMPEGPacketizerStream_MPEGVideo, SuperVideoCDGetsOneScanBlockPerIPicture) {
    Bytes es = Group({{0, 1}, {1, 2}}, false, 30);
    AppendGop(es);
    // An I picture that already carries a block keeps it alone.
    Append(es, {0, 0, 1, 0x00, 0x00, 0x08, 0xFF, 0xF8, 0, 0, 1, 0xB2, 0x10, 0x0E});
    es.insert(es.end(), 12, 0x80);
    Append(es, {0, 0, 1, 0x01, 0x55});
    THeldPacketizer held(MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR, 0);
    held.Feed(es);
    const Bytes data = held.Data();
    EXPECT_EQ(data.size(), es.size() + 18);
    const auto units = held.Units();
    ASSERT_EQ(units.size(), 3u);
    const size_t block = 12 + 8 + 8;  // headers and the picture header before the first slice
    EXPECT_EQ(units[0]->ScanInfoOffset, static_cast<int32_t>(block));
    EXPECT_EQ(Bytes(data.begin() + block, data.begin() + block + 6),
              Bytes({0, 0, 1, 0xB2, 0x10, 0x0E}));
    // The offsets are not known at this stage, so the inserted block holds FF as a placeholder.
    EXPECT_EQ(Bytes(data.begin() + block + 6, data.begin() + block + 18), Bytes(12, 0xFF));
    // Counted from the start of the unit and not of the stream: the GOP header and the picture
    // header, 8 bytes each.
    EXPECT_EQ(units[2]->ScanInfoOffset, 8 + 8);
    EXPECT_EQ(units[0]->Size + units[1]->Size + units[2]->Size, static_cast<int32_t>(data.size()));
}

TEST(TMPEGPacketizerStream_MPEGVideo, UserDataItemsGiveTheRates) {
    Bytes es;
    AppendSequenceHeader(es, 3, 15000, 112);
    // 0087 items: "q" 9,000,000 and "r" 4,000,000, each as two 15-bit halves with markers.
    const auto item = [&](char tag, uint32_t v) {
        es.push_back(static_cast<uint8_t>(tag));
        // The low half goes first: 4,000,000 is 122 x 32768 + 2304, so 2304 fills the top 15 bits
        // and 122 the lower ones, each followed by a marker bit.
        const uint32_t bits = ((v & 0x7FFF) << 17) | (1u << 16) | (((v >> 15) & 0x7FFF) << 1) | 1;
        for (int i = 3; i >= 0; --i) es.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    };
    Append(es, {0, 0, 1, 0xB2, 0x00, 0x87});
    item('q', 9000000);
    item('r', 4000000);
    es.push_back(0);
    AppendGop(es);
    AppendPicture(es, 0, 1, 10);
    // An item list cut off by the end of the stream is read as far as it goes.
    Append(es, {0, 0, 1, 0xB2, 0x00, 0x87, 'q', 0x12});
    THeldPacketizer held(kProgram, 0);
    held.Feed(es);
    // The item takes precedence over the sequence header, which states 15000 x 400 = 6,000,000.
    EXPECT_EQ(held.Stream->MaxBitRate, 9000000);
    EXPECT_EQ(held.Stream->AvgBitRate, 4000000);
}

TEST(TMPEGPacketizerStream_MPEGVideo, RefusesStreamsWithoutSequenceHeaderOrRate) {
    Bytes noHeader(64, 0);
    noHeader[10] = 0x47;
    EXPECT_EQ(VideoError(noHeader), 0xD061300Eu);
    Bytes zeroRate;
    // Frame rate code 0 is forbidden, so no picture duration can be derived even though the header
    // itself is found.
    AppendSequenceHeader(zeroRate, 0, 100, 20);
    AppendPicture(zeroRate, 0, 1, 10);
    EXPECT_EQ(VideoError(zeroRate), 0xD061300Eu);
    Bytes leadingZeros(40, 0);
    Bytes ok = Group({{0, 1}}, false);
    leadingZeros.insert(leadingZeros.end(), ok.begin(), ok.end());
    EXPECT_EQ(VideoError(leadingZeros), 0u);
}

// A constant-rate stream at a high rate starts with the padding of a full buffer: more zero
// bytes than a chunk holds. They belong to the first picture; only a stream of nothing but
// zeros, or one with another byte before its header, is refused.
TEST(TMPEGPacketizerStream_MPEGVideo, ZeroBytesBeforeTheFirstHeaderMaySpanChunks) {
    const Bytes group = Group({{2, 1}, {0, 3}, {1, 3}}, false);
    const struct {
        const char* name;
        size_t zeros;
        bool stray;  // a nonzero byte among the zeros
        uint32_t error;
    } cases[] = {
        {"one chunk and a half", kChunkDataBytes * 3 / 2, false, 0},
        {"header across the second border", 2 * kChunkDataBytes - 2, false, 0},
        {"exactly two chunks", 2 * kChunkDataBytes, false, 0},
        {"stray byte in the second chunk", 2 * kChunkDataBytes - 100, true, 0xD061300Eu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes es(c.zeros, 0);
        // The byte sits in the second chunk, so the check for zeros has to go on past the first
        // one.
        if (c.stray) es[kChunkDataBytes + 10] = 0x20;
        es.insert(es.end(), group.begin(), group.end());
        EXPECT_EQ(VideoError(es), c.error);
        // A refused stream would raise its error again below, outside a try, so the row ends here.
        if (c.error) continue;
        THeldPacketizer held(kProgram, 0);
        held.Feed(es, 7000);
        const auto units = held.Units();
        ASSERT_EQ(units.size(), 3u);
        // The leading zeros are part of the first unit, so its picture header lies behind them and
        // both headers, while the decoding times still start at 0.
        EXPECT_EQ(units[0]->PictureOffset, static_cast<int32_t>(c.zeros) + 12 + 8);
        EXPECT_EQ(Field(units, &TAccessUnit::DTS), (std::vector<int64_t>{0, 3600, 7200}));
        int64_t total = 0;
        for (const TAccessUnit* u : units) total += u->Size;
        EXPECT_EQ(total, static_cast<int64_t>(es.size()));
        EXPECT_EQ(held.Data(), es);
    }
    // With nothing but zeros no byte is wrong in itself; the stream is refused because no header
    // ever comes.
    EXPECT_EQ(VideoError(Bytes(3 * kChunkDataBytes, 0)), 0xD061300Eu);
}
