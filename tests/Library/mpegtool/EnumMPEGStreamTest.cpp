/*
 * Runs the stream enumeration over small MPEG files built in memory and checks which streams are
 * listed, in what order and with what details. Each file goes through a demultiplexer into a list,
 * whose entries are then compared by key, kind and decoded information. The cases also cover where
 * the walk ends: at the end of the file, after a long run without news, or at damaged data.
 */
#include "Library/mpegtool/EnumMPEGStream.h"

#include <gtest/gtest.h>

#include "../demux/DemuxTestUtil.h"

namespace {

using namespace demux_test;

std::vector<uint16_t> Keys(const TEnumMPEGStream& list) {
    std::vector<uint16_t> keys;
    for (int32_t i = 0; i < list.Count(); ++i) keys.push_back(list.GetStream(i).StreamKey);
    return keys;
}

// The source and the reader are gone when this returns, so the tests can rely only on what the
// list itself holds.
TEnumMPEGStream Enumerate(const Bytes& file) {
    TLargeMemoryStream source;
    Fill(source, file);
    TMPEGDemultiplexer reader(source);
    TEnumMPEGStream list;
    list.Enumerate(reader);
    return list;
}

TEST(TEnumMPEGStream, ListsStreamsInOrderOfFirstAppearance) {
    Bytes video = VideoStream({});
    video.resize(6000, 0);
    const Bytes audio = AudioFrames(0xFD, 0xA4, 0, 576, 12);
    ProgramBuilder b(true);
    b.Pack().Packet(0xBE, Bytes(30, 0xFF));
    const auto a = Pieces(audio, 1000), v = Pieces(video, 1000);
    // The two streams may split into different numbers of pieces, so the loop runs to the longer
    // one. Audio comes first in a pack, which puts C000 ahead of E000.
    for (size_t i = 0; i < std::max(a.size(), v.size()); ++i) {
        b.Pack();
        if (i < a.size()) b.Packet(0xC0, a[i]);
        if (i < v.size()) b.Packet(0xE0, v[i]);
    }
    TEnumMPEGStream list = Enumerate(b.End().Get());
    ASSERT_EQ(Keys(list), (std::vector<uint16_t>{0xBE00, 0xC000, 0xE000}));

    const TEnumMPEGStream_Stream& padding = list.GetStream(0);
    // Padding is listed like other streams but marked as not elementary, and has neither an index
    // nor decoded information.
    EXPECT_TRUE(padding.NotElementary);
    EXPECT_FALSE(padding.InfoValid);
    EXPECT_EQ(padding.ElementaryIndex, -1);
    EXPECT_EQ(padding.StreamId, 0xBE);
    const TEnumMPEGStream_Stream& mpa = list.GetStream(1);
    EXPECT_TRUE(mpa.InfoValid);
    EXPECT_EQ(mpa.Kind, 1);
    EXPECT_EQ(mpa.Info.Audio.BitRate, 192000);
    const TEnumMPEGStream_Stream& mpv = list.GetStream(2);
    EXPECT_TRUE(mpv.InfoValid);
    EXPECT_EQ(mpv.Info.Video.HorizontalSize, 352);
    EXPECT_EQ(mpv.StreamId, 0xE0);
    EXPECT_EQ(mpv.SubstreamId, 0);
    for (int32_t i = 0; i < list.Count(); ++i) {
        EXPECT_EQ(list.GetStream(i).Buffer.GetSize(), 0);
        EXPECT_EQ(list.GetStream(i).Buffer.Memory(), nullptr) << "buffers are released";
    }
}

TEST(TEnumMPEGStream, ShortStreamsAreAnalysedAfterTheWalk) {
    // 1800 bytes of audio: below the 4096-byte threshold, analysed once at the end.
    ProgramBuilder b(false);
    b.Pack().Packet(0xC3, AudioFrames(0xFD, 0xA4, 0, 576, 3)).End();
    const TEnumMPEGStream list = Enumerate(b.Get());
    ASSERT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.GetStream(0).InfoValid);
    // The index counts from the first audio id: 0xC3 - 0xC0 = 3.
    EXPECT_EQ(list.GetStream(0).ElementaryIndex, 3);
}

TEST(TEnumMPEGStream, AnElementaryFileGivesOneStreamNamedByItsKey) {
    const TEnumMPEGStream list = Enumerate(DolbyFrames(6, false));
    ASSERT_EQ(list.Count(), 1);
    const TEnumMPEGStream_Stream& s = list.GetStream(0);
    // A bare audio file has no packet headers to take ids from, yet the entry gets a full key: id
    // 0xBD in the high byte, substream 0x80 in the low one.
    EXPECT_EQ(s.StreamKey, 0xBD80);
    EXPECT_EQ(s.StreamId, 0xBD);
    EXPECT_EQ(s.SubstreamId, 0x80);
    EXPECT_EQ(s.Kind, 2);
    EXPECT_EQ(s.ElementaryIndex, 0);
    EXPECT_TRUE(s.InfoValid);
    EXPECT_EQ(s.Info.DolbyAC3.BitRate, 192000);
}

TEST(TEnumMPEGStream, StopsAfter2000PacketsWithoutNewData) {
    // The two counts lie on either side of the limit. After 1990 idle packets the walk is still
    // running and finds C1; after 2000 it has stopped, so only C0 is listed.
    for (const int idle : {1990, 2000}) {
        SCOPED_TRACE(idle);
        ProgramBuilder b(true);
        // C0 is recognised at once; its later packets bring nothing new.
        b.Pack().Packet(0xC0, AudioFrames(0xFD, 0xA4, 0, 576, 8));
        for (int i = 0; i < idle; ++i) b.Pack().Packet(0xC0, {0xFF});
        b.Pack().Packet(0xC1, AudioFrames(0xFD, 0xA4, 0, 576, 3));
        const TEnumMPEGStream list = Enumerate(b.End().Get());
        EXPECT_EQ(list.Count(), idle < 2000 ? 2 : 1);
    }
}

TEST(TEnumMPEGStream, DamageEndsTheWalkWithWhatWasFound) {
    ProgramBuilder b(true);
    b.Pack().Packet(0xC0, AudioFrames(0xFD, 0xA4, 0, 576, 8));
    b.Raw({0, 0, 1, 0x05, 0, 0});  // a start code below the end code
    // This intact video would add 0xE000 if the walk picked up again after the damage; the single
    // key below shows that it does not.
    b.Pack().Packet(0xE0, VideoStream({})).End();
    const TEnumMPEGStream list = Enumerate(b.Get());
    ASSERT_EQ(Keys(list), std::vector<uint16_t>{0xC000});
    EXPECT_TRUE(list.GetStream(0).InfoValid);
}

TEST(TEnumMPEGStream, UnrecognisedStreamsStayListed) {
    ProgramBuilder b(true);
    // 20 * 1000 bytes are far more than the 4096-byte threshold, so analysis does not fail for
    // lack of data. The repeated 0x12 holds neither a sync byte nor a start code.
    for (int i = 0; i < 20; ++i) b.Pack().Packet(0xC0, Bytes(1000, 0x12));
    const TEnumMPEGStream list = Enumerate(b.End().Get());
    ASSERT_EQ(list.Count(), 1);
    // Unlike padding, the stream still counts as elementary; only its information is missing.
    EXPECT_FALSE(list.GetStream(0).NotElementary);
    EXPECT_FALSE(list.GetStream(0).InfoValid);
}

}  // namespace
