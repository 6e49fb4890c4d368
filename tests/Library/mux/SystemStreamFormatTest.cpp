/*
 * Checks the multiplexed bytes themselves: time stamps, pack and system headers, stuffing,
 * padding, disc sectors and scan blocks. Mux feeds synthetic elementary streams to an encoder in
 * interleaved slices, finishes it and passes the file to ParseSystemStream; the tests then examine
 * the parsed packets, headers and offsets, or raw bytes of the file. Mux leaves identifiers at 0,
 * so the checks count on 0xE0 for the video and 0xC0 for the MPEG audio. Running the same input
 * live and with MultiplexAfterEncoding must give identical files.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Library/mux/SuperVideoCDEngine.h"
#include "Library/mux/SystemEncoder.h"
#include "Library/mux/SystemStreamFormat.h"
#include "Library/stream/LargeMemoryStream.h"
#include "tests/Library/mux/MuxTestUtil.h"

using namespace mux_test;

namespace {

// Groups of I B B P B B P B B at 25 frames per second (rate code 3).
Bytes SyntheticVideo(int groups, uint32_t bitRate, uint32_t vbv) {
    Bytes es;
    for (int g = 0; g < groups; ++g) {
        AppendSequenceHeader(es, 3, bitRate, vbv);
        AppendGop(es);
        const int refs[9][2] = {{2, 1}, {0, 3}, {1, 3}, {5, 2}, {3, 3}, {4, 3},
                                {8, 2}, {6, 3}, {7, 3}};
        // The filler of a group is 9000 + 2 x 4000 + 6 x 1500 = 26000 bytes in 0.36 seconds, about
        // 578 kbit/s. That stays below the lowest rate a test states, 2875 units of 400 bit/s.
        for (const auto& r : refs) AppendPicture(es, r[0], r[1], r[1] == 1 ? 9000 : r[1] == 2 ? 4000 : 1500);
    }
    Append(es, {0, 0, 1, 0xB7});
    return es;
}

struct TMuxed {
    Bytes File;
    // The encoder's own count, read after Finish; it can differ from the size of File.
    int64_t OutputSize = 0;
    TSystemStream Parsed;
};

TMuxed Mux(uint8_t type, const std::vector<std::pair<uint8_t, Bytes>>& streams, bool after = false) {
    TLargeMemoryStream out;
    TMuxed m;
    {
        TMPEGSystemEncoder_EncodeConfig c;
        InitSystemEncoderConfig(c);
        c.StreamType = type;
        c.MultiplexAfterEncoding = after;
        TMPEGSystemEncoder e(&out, c);
        // Holds the input streams in the order of the streams argument, so one index serves
        // targets, at and streams alike.
        std::vector<TLargeStream*> targets;
        for (const auto& s : streams) {
            TMPEGSystemEncoder_StreamInfo info{s.first, 0, 0};
            targets.push_back(e.AddStream(info));
        }
        // Interleaved writes of varying sizes, as encoders on their own threads would make.
        std::vector<size_t> at(streams.size(), 0);
        // Ends after a full round in which no stream had bytes left. Stream 0 writes up to 1000
        // bytes per turn and stream 1 up to 1700; one that has run out gives n = 0 and is skipped
        // while the others go on.
        for (bool more = true; more;) {
            more = false;
            for (size_t i = 0; i < streams.size(); ++i) {
                const Bytes& b = streams[i].second;
                const size_t n = std::min<size_t>(1000 + 700 * i, b.size() - at[i]);
                if (n == 0) continue;
                targets[i]->WriteBuffer(b.data() + at[i], static_cast<int32_t>(n));
                at[i] += n;
                more = true;
            }
        }
        e.Finish();
        m.OutputSize = e.GetOutputSize();
    }
    m.File.assign(out.Memory(), out.Memory() + out.GetSize());
    m.Parsed = ParseSystemStream(m.File);
    return m;
}

// Searches all packets of the stream, because B pictures make presentation times run out of order
// and the first stamp need not be the smallest. Answers -1 if no packet carries a PTS.
int64_t MinPts(const TSystemStream& s, uint8_t id) {
    int64_t best = -1;
    for (const TPacket& p : s.Packets)
        if (p.StreamId == id && p.PTS >= 0 && (best < 0 || p.PTS < best)) best = p.PTS;
    return best;
}

}  // namespace

TEST(SystemStreamFormat, TimeStampsTakeTheirPrefixAndMarkers) {
    // Bits 32 and 30 make the top three bits 101, which with prefix 3 and a marker bit give 0x3B.
    // The low 15 bits, 0x2345, split into 0x46 and 0x8B, the latter ending in a marker.
    const int64_t t = (int64_t{1} << 32) | (int64_t{1} << 30) | 0x12345;
    uint8_t b[5];
    PutTimestamp(b, kPrefixPtsWithDts, t);
    EXPECT_EQ(Bytes(b, b + 5), Bytes({0x3B, 0x00, 0x05, 0x46, 0x8B}));
    EXPECT_EQ(ReadStamp(b), t);

    uint8_t pack[14];
    // Divides into a base of 9,000,000 ticks at 90 kHz and an extension of 299, the largest
    // remainder of 300.
    const int64_t scr27 = int64_t{27000000} * 100 + 299;
    PutMPEG2PackHeader(pack, scr27, 7056);
    EXPECT_EQ(Bytes(pack, pack + 4), Bytes({0, 0, 1, 0xBA}));
    // The mask keeps the two leading bits, which are 01 in an MPEG-2 pack, and the first marker
    // bit.
    EXPECT_EQ(pack[4] & 0xC4, 0x44);
    const int64_t base = (int64_t{(pack[4] >> 3) & 7} << 30) | (int64_t{pack[4] & 3} << 28) |
                         (int64_t{pack[5]} << 20) | (int64_t{pack[6] >> 3} << 15) |
                         (int64_t{pack[6] & 3} << 13) | (int64_t{pack[7]} << 5) | (pack[8] >> 3);
    EXPECT_EQ(base, scr27 / 300);
    EXPECT_EQ(((pack[8] & 3) << 7) | (pack[9] >> 1), 299);
    EXPECT_EQ((pack[10] << 14) | (pack[11] << 6) | (pack[12] >> 2), 7056);
    // Five reserved bits set and a stuffing length of zero.
    EXPECT_EQ(pack[13], 0xF8);
}

TEST(SystemStreamFormat, MPEG1PacketsKeepAtMost16StuffingBytes) {
    const TMuxed m = Mux(MPEGSystemEncoder_StreamType_MPEG1,
                         {{0, SyntheticVideo(3, 15000, 112)}, {1, MPEGAudioFrames(90, 1, 10, 1, 576)}});
    ASSERT_GT(m.Parsed.Packets.size(), 20u);
    EXPECT_EQ(m.File.size(), static_cast<size_t>(m.OutputSize) + 4);  // the end code is not counted
    EXPECT_EQ(m.Parsed.EndCodes, 1);
    EXPECT_EQ(Bytes(m.File.end() - 4, m.File.end()), Bytes({0, 0, 1, 0xB9}));
    for (size_t i = 0; i + 1 < m.Parsed.PackOffsets.size(); ++i)
        EXPECT_EQ(m.Parsed.PackOffsets[i + 1] - m.Parsed.PackOffsets[i], 2048);
    ASSERT_EQ(m.Parsed.SystemHeaders.size(), 1u);
    const Bytes& sh = m.Parsed.SystemHeaders[0];
    EXPECT_EQ(sh[11], 0xFF);
    EXPECT_EQ(sh[9] & 3, 2);  // fixed rate: the video states a constant rate
    // Buffer bounds: video 1.15 x VBV in KB units, MPEG audio 4096 bytes in 128-byte units.
    const int32_t videoBound = (112 * 2048 * 115 / 100 + 1023) / 1024;
    EXPECT_EQ(Bytes(sh.begin() + 12, sh.end()),
              Bytes({0xE0, static_cast<uint8_t>(0xE0 | (videoBound >> 8)),
                     static_cast<uint8_t>(videoBound), 0xC0, 0xC0, 0x20}));
    bool sawNone = false, sawPts = false, sawBoth = false;
    for (const TPacket& p : m.Parsed.Packets) {
        EXPECT_LE(p.Stuffing, 16);
        EXPECT_TRUE(p.HasBuffer);
        // A pack has 12 bytes of pack header and up to 18 of packet header with both stamps. Video
        // payloads below 1987 bytes fall more than 31 short of the rest and do not count as full.
        if (p.StreamId != 0xE0 || p.Payload.size() + 12 + 18 + 31 < 2048) continue;
        // Full packets: stuffing fills the room of the time stamps not sent.
        const int expected = p.PTS < 0 ? 9 : p.DTS < 0 ? 5 : 0;
        // Both stamps take 10 bytes, a PTS alone takes 5, and the byte that says there is none
        // takes 1. Stuffing of 0, 5 or 9 evens this out.
        EXPECT_EQ(p.Stuffing, expected);
        (p.PTS < 0 ? sawNone : p.DTS < 0 ? sawPts : sawBoth) = true;
    }
    // Without these flags the loop could pass with one of the three header forms never met.
    EXPECT_TRUE(sawNone);
    EXPECT_TRUE(sawPts);
    EXPECT_TRUE(sawBoth);
}

TEST(SystemStreamFormat, ShortLastPacketsFillThePack) {
    struct Case {
        uint8_t type;
        int tail;  // zero bytes after six 576-byte frames
        int payload, stuffing, padding;  // of the last packet; padding: whole padding packet
    };
    const std::vector<Case> cases = {
        // MPEG-1: 31 bytes short become 16 stuffing bytes and a 15-byte padding packet; 32
        // bytes short end the pack with a 32-byte padding packet.
        {MPEGSystemEncoder_StreamType_MPEG1, 559, 1992, 16, 15},
        {MPEGSystemEncoder_StreamType_MPEG1, 558, 1991, 0, 32},
        // MPEG-2: 7 spare bytes are PES stuffing; 8 become a padding packet.
        {MPEGSystemEncoder_StreamType_MPEG2_Program, 571, 2010, 7, 0},
        {MPEGSystemEncoder_StreamType_MPEG2_Program, 570, 2009, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " tail " << c.tail);
        Bytes audio = MPEGAudioFrames(6, 1, 10, 1, 576);
        // Sets the size of the last packet. For MPEG-1, 3456 + 559 = 4015 bytes: the first packet
        // takes 2023, leaving 1992, which is 31 short. For MPEG-2, 3456 + 571 = 4027 splits into
        // 2017 and 2010, which is 7 short.
        audio.insert(audio.end(), static_cast<size_t>(c.tail), 0);
        const TMuxed m = Mux(c.type, {{1, audio}});
        ASSERT_EQ(m.Parsed.Packets.size(), 2u);
        const TPacket& last = m.Parsed.Packets[1];
        EXPECT_EQ(static_cast<int>(last.Payload.size()), c.payload);
        EXPECT_EQ(last.Stuffing, c.stuffing);
        EXPECT_GE(last.PTS, 0);
        // Stays 0 if the pack of the last packet has no padding packet.
        int padding = 0;
        for (const TPacket& p : m.Parsed.Padding)
            if (p.PackIndex == last.PackIndex) padding = p.Length;
        EXPECT_EQ(padding, c.padding);
        // Three packs for two audio packets: one pack carries no audio. The 4 bytes taken off are
        // the end code.
        EXPECT_EQ(m.File.size() - 4, 3u * 2048);
    }
}

TEST(SystemStreamFormat, VariableRateWritesNoPaddingPacksAndAlignsFirstPresentations) {
    const TMuxed m = Mux(MPEGSystemEncoder_StreamType_MPEG2_Program,
                         {{0, SyntheticVideo(3, 15000, 112)}, {1, MPEGAudioFrames(90, 1, 10, 1, 576)}});
    ASSERT_EQ(m.Parsed.SystemHeaders.size(), 1u);
    EXPECT_EQ(m.Parsed.SystemHeaders[0][11], 0x7F);
    // Every pack after the first carries a packet of a stream.
    EXPECT_EQ(m.Parsed.PackOffsets.size(), m.Parsed.Packets.size() + 1);
    // The first B picture presents with the first audio frame.
    EXPECT_EQ(MinPts(m.Parsed, 0xE0), MinPts(m.Parsed, 0xC0));
    int64_t previousScr = -1;
    for (const TPacket& p : m.Parsed.Packets) {
        // Strictly greater: no two packets may share a clock value. Starting from -1 lets a first
        // value of 0 pass.
        EXPECT_GT(p.Scr, previousScr);
        previousScr = p.Scr;
        if (p.DTS >= 0) {
            EXPECT_LE(p.DTS, p.PTS);
        }
    }
}

TEST(SystemStreamFormat, UnknownRatesDeferToFinishAndMatchMultiplexingAfterEncoding) {
    const Bytes video = SyntheticVideo(3, 0x3FFFF, 20);  // MPEG-1 variable rate: no maximum
    const Bytes audio = MPEGAudioFrames(90, 1, 10, 1, 576);
    const TMuxed live = Mux(MPEGSystemEncoder_StreamType_MPEG1, {{0, video}, {1, audio}});
    const TMuxed after = Mux(MPEGSystemEncoder_StreamType_MPEG1, {{0, video}, {1, audio}}, true);
    // Two empty or nearly empty files would also be equal, so a minimum number of packets is asked
    // for first.
    ASSERT_GT(live.Parsed.Packets.size(), 10u);
    EXPECT_EQ(live.File, after.File);
    // Equal files could share the same damage; taking the stream out again and comparing it with
    // the input rules out lost or added bytes.
    EXPECT_EQ(live.Parsed.Elementary(0xE0), video);
    EXPECT_EQ(live.Parsed.Elementary(0xC0), audio);
}

TEST(SystemStreamFormat, KnownRatesGiveTheSameFileLiveAndDeferred) {
    const Bytes video = SyntheticVideo(4, 15000, 112);
    const Bytes audio = MPEGAudioFrames(120, 1, 10, 1, 576);
    // Both runs get the same writes in the same order and differ only in MultiplexAfterEncoding.
    for (uint8_t type : {1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(int(type));
        const TMuxed live = Mux(type, {{0, video}, {1, audio}});
        const TMuxed after = Mux(type, {{0, video}, {1, audio}}, true);
        EXPECT_EQ(live.File, after.File);
    }
}

TEST(VideoCD, SectorsRatesAndEndCodes) {
    const TMuxed m = Mux(MPEGSystemEncoder_StreamType_MPEG1_VideoCD,
                         {{0, SyntheticVideo(3, 2875, 20)}, {1, MPEGAudioFrames(90, 1, 10, 1, 576)}});
    const TSystemStream& s = m.Parsed;
    ASSERT_EQ(m.File.size() % 2324, 0u);
    for (size_t i = 0; i < s.PackOffsets.size(); ++i) EXPECT_EQ(s.PackOffsets[i], int64_t(i) * 2324);
    // Two padding sectors first, each with a system header of its own stream.
    ASSERT_GE(s.SystemHeaders.size(), 2u);
    // The video bound 0x2E is 46 units of 1024 bytes, equal to 1.15 times the 40960-byte VBV
    // buffer stated by this stream.
    const Bytes& videoHeader = s.SystemHeaders[0];
    const Bytes& audioHeader = s.SystemHeaders[1];
    EXPECT_EQ(Bytes(videoHeader.begin() + 12, videoHeader.end()), Bytes({0xE0, 0xE0, 0x2E}));
    EXPECT_EQ(Bytes(audioHeader.begin() + 12, audioHeader.end()), Bytes({0xC0, 0xC0, 0x20}));
    // The rate counts units of 50 bytes per second: 3528 is 176400 bytes, or 75 sectors of 2352
    // bytes.
    EXPECT_EQ((videoHeader[6] & 0x7F) << 15 | videoHeader[7] << 7 | videoHeader[8] >> 1, 3528);
    EXPECT_EQ(videoHeader[9] & 3, 3);  // fixed and constrained
    EXPECT_EQ(Bytes(m.File.begin() + 2324 + 2304, m.File.begin() + 2 * 2324), Bytes(20, 0));
    // Audio sectors: 2304 bytes of pack and 20 zero bytes; 1200 ticks per sector.
    for (const TPacket& p : s.Packets) {
        EXPECT_LE(p.Stuffing, 16);
        // The clock counts 2352 bytes per sector although the file stores 2324. The sector at
        // index 2 has (4704 + 9) x 90000 / 176400 = 2404 ticks, the fraction dropped.
        EXPECT_EQ(p.Scr, (p.PackIndex * int64_t{2352} + 9) * 90000 / 176400);
        if (p.StreamId == 0xC0) {
            EXPECT_TRUE(p.HasBuffer);
            EXPECT_EQ(Bytes(m.File.begin() + p.PackOffset + 2304, m.File.begin() + p.PackOffset + 2324),
                      Bytes(20, 0));
        }
    }
    // Only the first video packet carries the buffer fields.
    int videoWithBuffer = 0;
    for (const TPacket& p : s.Packets) videoWithBuffer += p.StreamId == 0xE0 && p.HasBuffer;
    EXPECT_EQ(videoWithBuffer, 1);
    EXPECT_EQ(s.EndCodes, 2);  // one per stream
    EXPECT_EQ(s.Elementary(0xE0), SyntheticVideo(3, 2875, 20));
}

TEST(VideoCD, StillPictureBufferFitsThePicture) {
    Bytes still;
    AppendSequenceHeader(still, 3, 0x3FFFF, 20, 704, 576);
    AppendGop(still);
    AppendPicture(still, 0, 1, 20000);
    Append(still, {0, 0, 1, 0xB7});
    TLargeMemoryStream out;
    {
        TMPEGSystemEncoder_EncodeConfig c;
        InitSystemEncoderConfig(c);
        c.StreamType = MPEGSystemEncoder_StreamType_MPEG1_VideoCD_StillPicture;
        TMPEGSystemEncoder e(&out, c);
        // The identifier is given explicitly as 0xE1, since a choice by the encoder would start at
        // 0xE0.
        TMPEGSystemEncoder_StreamInfo info{0, 0xE1, 0};
        e.AddStream(info)->WriteBuffer(still.data(), static_cast<int32_t>(still.size()));
        e.Finish();
        EXPECT_EQ(e.GetUnderflowCount(), 0);
    }
    const TSystemStream s = ParseSystemStream(Bytes(out.Memory(), out.Memory() + out.GetSize()));
    ASSERT_EQ(s.SystemHeaders.size(), 1u);  // the end sector carries none
    const Bytes& sh = s.SystemHeaders[0];
    // The bound follows the size of the still itself, rounded up to whole 1024-byte units. The
    // rule of 1.15 times the VBV buffer would give 46 here.
    const int32_t kb = static_cast<int32_t>((still.size() + 1023) / 1024);
    EXPECT_EQ(Bytes(sh.begin() + 12, sh.end()), Bytes({0xE1, 0xE0, static_cast<uint8_t>(kb)}));
    EXPECT_EQ(sh[9] & 3, 0);  // variable rate, not constrained
    for (const TPacket& p : s.Packets) EXPECT_TRUE(p.HasBuffer);
    EXPECT_EQ(s.EndCodes, 1);
    EXPECT_EQ(s.Elementary(0xE1), still);
}

TEST(SuperVideoCD, ScanBlockOffsetsSearchBothDirections) {
    // I pictures at 0, 3, 6 and 20 seconds.
    const std::vector<TScanIndexEntry> entries = {
        {0, 0, 0, 0}, {3 * 90000, 100, 0, 0}, {6 * 90000, 250, 0, 0}, {20 * 90000, 900, 0, 0}};
    uint8_t block[12];
    // Index 2 is the picture at 6 seconds, sector 250. Each offset is minutes, seconds and frames
    // in decimal digits, 75 sectors to the second, with the top bit of the last two bytes set: 650
    // = 8 x 75 + 50 gives 00 88 D0. The last slot stays FF although a picture follows 14 seconds
    // later.
    BuildScanBlock(entries, 2, block);
    // 150 sectors back (2 s), 650 ahead (8 s 50), 250 back to the picture at 0 s (3 s 25).
    EXPECT_EQ(Bytes(block, block + 12),
              Bytes({0x00, 0x82, 0x80, 0x00, 0x88, 0xD0, 0x00, 0x83, 0xA5, 0xFF, 0xFF, 0xFF}));
    // The first picture has none before it, so both backward slots, the first and the third, are
    // FF.
    BuildScanBlock(entries, 0, block);
    EXPECT_EQ(Bytes(block, block + 3), Bytes({0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Bytes(block + 6, block + 9), Bytes({0xFF, 0xFF, 0xFF}));

    uint8_t bytes[kScanIndexEntryBytes];
    // The PTS needs 33 bits, so a 32-bit field would lose its top. The four values start 8 bytes
    // apart with the low byte first, which puts the 0x10 of 0x1000 at byte 17 and not at 16.
    const TScanIndexEntry e{0x123456789, 42, 0x1000, 77};
    EncodeScanIndexEntry(e, bytes);
    EXPECT_EQ(bytes[0], 0x89);
    EXPECT_EQ(bytes[8], 42);
    EXPECT_EQ(bytes[17], 0x10);
    EXPECT_EQ(bytes[24], 77);
    const TScanIndexEntry back = DecodeScanIndexEntry(bytes);
    EXPECT_EQ(back.PTS, e.PTS);
    EXPECT_EQ(back.Offset, e.Offset);
}

TEST(SuperVideoCD, SectorsAndBuffers) {
    const TMuxed m = Mux(MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR,
                         {{0, SyntheticVideo(3, 6250, 56)}, {1, MPEGAudioFrames(90, 1, 10, 1, 576)}});
    const TSystemStream& s = m.Parsed;
    ASSERT_EQ(m.File.size() % 2324, 0u);
    ASSERT_GE(s.SystemHeaders.size(), 1u);
    const Bytes& sh = s.SystemHeaders[0];
    EXPECT_EQ((sh[6] & 0x7F) << 15 | sh[7] << 7 | sh[8] >> 1, 7056);
    // The video bound is 230 units whatever the stream states: 1.15 times its VBV buffer of 56 x
    // 2048 bytes would come to 129.
    EXPECT_EQ(Bytes(sh.begin() + 12, sh.end()), Bytes({0xE0, 0xE0, 230, 0xC0, 0xC0, 0x20}));
    // The start offset 9 x 90000 / 352800 truncates to 2, so each clock value leaves 2 when
    // divided by 600.
    for (const TPacket& p : s.Packets) {
        EXPECT_LE(p.Stuffing, 7);
        // Variable rate: idle turns move the clock by whole sectors of 600 ticks.
        EXPECT_EQ(p.Scr % 600, (9 * 90000 / 352800) % 600);
    }
    EXPECT_EQ(s.EndCodes, 2);
    // Each of the three I pictures gained a block, now filled in.
    const Bytes video = s.Elementary(0xE0);
    // A block is 18 bytes: a 4-byte start code, 2 bytes of tag and length, and four offsets of 3
    // bytes.
    EXPECT_EQ(video.size(), SyntheticVideo(3, 6250, 56).size() + 3 * 18);
    int blocks = 0;
    for (size_t i = 0; i + 18 <= video.size(); ++i) {
        if (video[i] == 0 && video[i + 1] == 0 && video[i + 2] == 1 && video[i + 3] == 0xB2 &&
            video[i + 4] == 0x10 && video[i + 5] == 0x0E) {
            ++blocks;
            EXPECT_NE(Bytes(video.begin() + i + 6, video.begin() + i + 18), Bytes(12, 0xFF));
        }
    }
    EXPECT_EQ(blocks, 3);
}
