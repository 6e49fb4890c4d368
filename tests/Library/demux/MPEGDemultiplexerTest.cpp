/*
 * Walks in-memory files packet by packet and checks the identity, timestamps, position and payload
 * reported for each one. Constructing the reader already settles the file type, so an unknown file
 * fails there, while damage further in surfaces only when ReadPacket reaches it. Program and
 * system streams come out in their own packets, elementary files in pieces of up to 4096 bytes.
 * Restart begins a new walk, and SetStreamFilter limits a walk to one key, made of the stream id
 * in the high byte and the sub-stream id in the low one.
 */
#include "Library/demux/MPEGDemultiplexer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "DemuxTestUtil.h"
#include "Library/base/Exceptions.h"

namespace {

using namespace demux_test;

// Payload bytes are copied while their packet is the current one. The tests compare these copies
// and do not follow the Payload pointers of the returned packets. Errors from ReadPacket pass
// through to the caller.
std::vector<TMPEGDemultiplexerPacket> Walk(TMPEGDemultiplexer& reader,
                                           std::vector<Bytes>* payloads = nullptr) {
    std::vector<TMPEGDemultiplexerPacket> packets;
    while (reader.ReadPacket()) {
        packets.push_back(reader.Packet());
        if (payloads != nullptr)
            payloads->emplace_back(reader.Packet().Payload,
                                   reader.Packet().Payload + reader.Packet().PayloadSize);
    }
    return packets;
}

TEST(TMPEGDemultiplexer, DetectsTheFileTypeFromThePackHeader) {
    for (const bool mpeg2 : {false, true}) {
        SCOPED_TRACE(mpeg2 ? "MPEG-2" : "MPEG-1");
        ProgramBuilder b(mpeg2);
        b.Pack().Packet(0xE0, Bytes(10, 1));
        // A pack of the other version ends the walk.
        ProgramBuilder other(!mpeg2);
        // Only one packet may come out below: the foreign pack counts as a normal end, not as
        // damage.
        other.Pack().Packet(0xE0, Bytes(10, 2));
        b.Raw(other.Get());
        TLargeMemoryStream source;
        Fill(source, b.Get());
        TMPEGDemultiplexer reader(source);
        EXPECT_EQ(reader.FileType(), mpeg2 ? 2 : 1);
        EXPECT_FALSE(reader.IsElementary());
        const auto packets = Walk(reader);
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_TRUE(reader.Ended());
    }
}

TEST(TMPEGDemultiplexer, ParsesIdentityTimestampsAndPayloads) {
    ProgramBuilder b(false);
    b.Pack();
    // PTS 0x1_2345_6789 and DTS 0x1000 behind stuffing and a buffer-size field.
    Bytes stamped = {0, 0, 1, 0xE3, 0, 15, 0xFF, 0xFF, 0x40, 0x10};
    // A timestamp has 33 bits, split 3, 15 and 15, with a marker bit of 1 after each part.
    // 0x123456789 needs all 33, so its top part is 4 and the first byte is 3 << 4 | 4 << 1 | 1, or
    // 39 hex; a reader keeping 32 bits would lose it. Two stuffing bytes, two buffer-size bytes,
    // two stamps of 5 and one payload byte make up the declared length of 15.
    for (const auto& [prefix, stamp] : {std::pair{3, 0x123456789LL}, std::pair{1, 0x1000LL}}) {
        stamped.push_back(static_cast<uint8_t>(prefix << 4 | (stamp >> 30 & 7) << 1 | 1));
        stamped.push_back(static_cast<uint8_t>(stamp >> 22));
        stamped.push_back(static_cast<uint8_t>((stamp >> 15 & 0x7F) << 1 | 1));
        stamped.push_back(static_cast<uint8_t>(stamp >> 7));
        stamped.push_back(static_cast<uint8_t>((stamp & 0x7F) << 1 | 1));
    }
    stamped.push_back(0xAA);
    b.Raw(stamped);
    b.Packet(0xBF, {1, 2, 3});
    b.Packet(0xBD, {0x82, 1, 0, 5, 0x0B, 0x77, 9, 9});
    b.Packet(0xC5, {0xFF, 0xFD});
    b.End();
    TLargeMemoryStream source;
    Fill(source, b.Get());
    TMPEGDemultiplexer reader(source);
    std::vector<Bytes> payloads;
    const auto p = Walk(reader, &payloads);
    ASSERT_EQ(p.size(), 4u);

    EXPECT_EQ(p[0].Key, 0xE300);
    EXPECT_EQ(p[0].Kind, 0);
    EXPECT_EQ(p[0].Index, 3);
    EXPECT_FALSE(p[0].Unknown);
    // The MPEG-1 pack header takes 12 bytes, so the position is that of the packet's start code,
    // not of its payload.
    EXPECT_EQ(p[0].Position, 12);
    EXPECT_TRUE(p[0].HasPTS);
    EXPECT_EQ(p[0].PTS, 0x123456789LL);
    EXPECT_EQ(p[0].DTS, 0x1000);
    EXPECT_EQ(payloads[0], Bytes{0xAA});

    EXPECT_EQ(p[1].Key, 0xBF00);
    EXPECT_TRUE(p[1].Unknown);
    EXPECT_EQ(p[1].Index, -1);
    EXPECT_EQ(payloads[1], (Bytes{1, 2, 3})) << "private stream 2: the whole body";

    EXPECT_EQ(p[2].Key, 0xBD82);
    EXPECT_EQ(p[2].Kind, 2);
    EXPECT_EQ(p[2].Index, 2);
    // The pointer in the packet is 5 and counts from 1; it is reported as an offset counted from 0
    // within the payload.
    EXPECT_EQ(p[2].FirstUnitPointer, 4);
    EXPECT_EQ(payloads[2], (Bytes{0x0B, 0x77, 9, 9}));

    EXPECT_EQ(p[3].Key, 0xC500);
    EXPECT_EQ(p[3].Kind, 1);
    EXPECT_EQ(p[3].Index, 5);
    // No decoding timestamp is reported as -1, since 0 would be a valid time.
    EXPECT_EQ(p[3].DTS, -1);

    uint8_t id = 0, sub = 0;
    EXPECT_TRUE(TMPEGDemultiplexer::GetStreamIdentifiers(0xBD82, id, sub));
    EXPECT_EQ(id, 0xBD);
    EXPECT_EQ(sub, 0x82);
}

TEST(TMPEGDemultiplexer, LinearPCMFirstPacketCarriesTheStreamHeaderAfterEachRestart) {
    ProgramBuilder b(true);
    b.Pack().Packet(0xBD, LinearPCMPayload(2, Bytes(100, 0x11)));
    b.Pack().Packet(0xBD, LinearPCMPayload(2, Bytes(100, 0x22)));
    b.End();
    TLargeMemoryStream source;
    Fill(source, b.Get());
    TMPEGDemultiplexer reader(source);
    // The second pass shows that Restart also resets the stream header: without that, its first
    // payload would have 100 bytes instead of 120.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::vector<Bytes> payloads;
        const auto p = Walk(reader, &payloads);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0].Key, 0xBDA2);
        EXPECT_EQ(p[0].Kind, 3);
        EXPECT_EQ(p[0].Index, 2);
        EXPECT_EQ(payloads[0].size(), 100u + 20u) << "17 more than the packet's 103 data bytes";
        EXPECT_EQ(0, std::memcmp(payloads[0].data(), "VDRSLPCM", 8));
        EXPECT_EQ(p[0].FirstUnitPointer, 20);  // pointer 4 - 4, then behind the header
        EXPECT_EQ(payloads[1], Bytes(100, 0x22));
        reader.Restart();
    }
}

TEST(TMPEGDemultiplexer, StreamFilterDeliversOnlyItsKey) {
    ProgramBuilder b(true);
    for (int i = 0; i < 3; ++i) {
        b.Pack().Packet(0xE0, Bytes(5, static_cast<uint8_t>(i)));
        b.Packet(0xBD, {0x80, 1, 0, 1, static_cast<uint8_t>(i)});
        b.Packet(0xBD, {0x81, 1, 0, 1, static_cast<uint8_t>(10 + i)});
    }
    b.End();
    TLargeMemoryStream source;
    Fill(source, b.Get());
    TMPEGDemultiplexer reader(source);
    // Sub-streams 80 and 81 share the stream id BD, so comparing the id alone would let six
    // packets through instead of three.
    reader.SetStreamFilter(0xBD81);
    std::vector<Bytes> payloads;
    const auto p = Walk(reader, &payloads);
    ASSERT_EQ(p.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p[static_cast<size_t>(i)].Key, 0xBD81);
        EXPECT_EQ(payloads[static_cast<size_t>(i)], Bytes{static_cast<uint8_t>(10 + i)});
    }
}

TEST(TMPEGDemultiplexer, ElementaryFilesComeIn4096BytePieces) {
    Bytes video = VideoStream({});
    video.resize(10000, 0x33);
    struct Case {
        const char* what;
        Bytes file;
        uint16_t key;
        uint8_t kind;
        std::vector<int32_t> pieces;
    };
    // The pieces add up to the file: 4096 + 4096 + 1808 is 10000, three frames of 576 are 1728,
    // and 4096 + 2048 is 6144. Only the last piece may be short.
    const Case cases[] = {
        {"video", video, 0xE000, 0, {4096, 4096, 1808}},
        {"short MPEG audio", AudioFrames(0xFD, 0xA4, 0, 576, 3), 0xC000, 1, {1728}},
        {"Dolby Digital", DolbyFrames(8, true), 0xBD80, 2, {4096, 2048}},
    };
    const Bytes wave = Wave48kStereo(Bytes(6400, 0x10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TLargeMemoryStream source;
        Fill(source, c.file);
        TMPEGDemultiplexer reader(source);
        EXPECT_TRUE(reader.IsElementary());
        EXPECT_EQ(reader.Info().Kind, c.kind);
        EXPECT_EQ(reader.Packet().Key, c.key) << "identity known before the first piece";
        std::vector<Bytes> payloads;
        const auto p = Walk(reader, &payloads);
        ASSERT_EQ(p.size(), c.pieces.size());
        Bytes joined;
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_EQ(p[i].PayloadSize, c.pieces[i]);
            EXPECT_EQ(p[i].Position, static_cast<int64_t>(4096 * i));
            EXPECT_EQ(p[i].Key, c.key);
            EXPECT_FALSE(p[i].Unknown);
            joined.insert(joined.end(), payloads[i].begin(), payloads[i].end());
        }
        EXPECT_EQ(joined, c.file);
    }

    // A WAVE file: the linear-PCM stream, header first, in pieces.
    TLargeMemoryStream source;
    Fill(source, wave);
    TMPEGDemultiplexer reader(source);
    EXPECT_EQ(reader.Packet().Key, 0xBDA0);
    EXPECT_EQ(reader.Info().LinearPCM.SamplingFrequency, 48000);
    std::vector<Bytes> payloads;
    const auto p = Walk(reader, &payloads);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].PayloadSize, 4096);
    // The generated 20-byte header counts towards the pieces: 6420 bytes in all leave 2324 for the
    // second.
    EXPECT_EQ(p[1].PayloadSize, 20 + 6400 - 4096);
    EXPECT_EQ(0, std::memcmp(payloads[0].data(), "VDRSLPCM", 8));
}

TEST(TMPEGDemultiplexer, AudioFoundOnlyInItsLaterProbes) {
    // Layer II frames at 384 kbit/s (1152 bytes) need more than the first 4 KiB for a run.
    Bytes audio(1000, 0x5A);
    // Behind 1000 bytes of filler the frames start at 1000, 2152, 3304 and 4456, so the first 4096
    // bytes hold only two whole frames and part of a third.
    const Bytes frames = AudioFrames(0xFD, 0xE4, 0, 1152, 10);
    audio.insert(audio.end(), frames.begin(), frames.end());
    TLargeMemoryStream source;
    Fill(source, audio);
    TMPEGDemultiplexer reader(source);
    EXPECT_EQ(reader.Packet().Key, 0xC000);
    EXPECT_EQ(reader.Info().Audio.BitRate, 384000);
}

TEST(TMPEGDemultiplexer, RefusesUnknownFilesAndRaisesOnDamage) {
    // The filler FF has the set bits of an MPEG audio sync, so this also checks that such bytes
    // alone are not taken for audio.
    Bytes transport(188 * 40, 0xFF);
    for (size_t i = 0; i < transport.size(); i += 188) transport[i] = 0x47;
    TLargeMemoryStream ts;
    Fill(ts, transport);
    try {
        TMPEGDemultiplexer reader(ts);
        ADD_FAILURE() << "a transport stream was taken";
    } catch (const EMPEGSystemEncoderError& e) {
        EXPECT_EQ(e.ErrorCode(), mpeg_error::kIllegalSystemStream);
    }

    struct Damage {
        const char* what;
        bool mpeg2;
        size_t offset;  // in the second packet
        uint8_t value;
    };
    const Damage cases[] = {
        {"start code below the end code", true, 3, 0x20},
        {"bad MPEG-2 flag byte", true, 6, 0x00},
        {"header shorter than its timestamps", true, 8, 2},
        {"bad MPEG-1 header byte", false, 6, 0x50},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        ProgramBuilder b(d.mpeg2);
        b.Pack().Packet(0xE0, Bytes(20, 1));
        // The size before the second packet is added is the offset of its start code, from which
        // the damage offsets count.
        const size_t second = b.Get().size();
        b.Packet(0xE0, Bytes(20, 2)).End();
        Bytes file = b.Get();
        file[second + d.offset] = d.value;
        TLargeMemoryStream source;
        Fill(source, file);
        TMPEGDemultiplexer reader(source);
        // The intact first packet must still be delivered; the error belongs to the call that
        // meets the damage.
        ASSERT_TRUE(reader.ReadPacket());
        EXPECT_THROW(reader.ReadPacket(), EMPEGSystemEncoderError);
    }
    {
        SCOPED_TRACE("a file cut inside a packet ends the walk");
        ProgramBuilder b(true);
        b.Pack().Packet(0xE0, Bytes(20, 1)).Packet(0xE0, Bytes(20, 2));
        Bytes file = b.Get();
        file.resize(file.size() - 5);
        TLargeMemoryStream source;
        Fill(source, file);
        TMPEGDemultiplexer reader(source);
        // The cut packet keeps 15 of its 20 payload bytes, yet it is dropped whole and no error is
        // raised.
        EXPECT_EQ(Walk(reader).size(), 1u);
    }
}

}  // namespace
