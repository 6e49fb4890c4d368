/*
 * Feeds synthetic MPEG audio, AC-3 and linear PCM streams through the audio packetizers and checks
 * the access units they cut, their time stamps, bit rates, sub-stream headers and the codes of
 * refused input. The second constructor argument of THeldPacketizer picks the packetizer: 1, 2 and
 * 3 in the order just named. Feed writes the bytes in pieces and ends the stream; Units and Data
 * then read what is queued. Some tests change that queue directly, through Sent or DropUnit, to
 * stand at a later point of sending.
 */
#include <gtest/gtest.h>

#include "Library/base/Exceptions.h"
#include "Library/mux/AudioPacketizers.h"
#include "tests/Library/mux/HeldPacketizer.h"

using namespace mux_test;

namespace {

// Runs f and turns a thrown EMPEGSystemEncoderError into its code; 0 means f returned normally.
// Other exceptions pass through and fail the test.
template <typename F>
uint32_t ErrorOf(F f) {
    try {
        f();
    } catch (const EMPEGSystemEncoderError& e) {
        return e.ErrorCode();
    }
    return 0;
}

}  // namespace

TEST(TMPEGPacketizerStream_MPEGAudio, CutsAndTimesFramesOfBothHeaderSets) {
    struct Case {
        const char* name;
        int id, rateIndex, freqIndex, frameBytes, tickStep, bitRate;
    };
    // Time stamps count 90 kHz ticks and both kinds of frame hold 1152 samples: 1152 / 48000 s is
    // 2160 ticks, 1152 / 24000 s is 4320. The 48 kHz frame has 144 x 192000 / 48000 = 576 bytes.
    const std::vector<Case> cases = {
        {"layer II 48 kHz 192 kbit/s", 1, 10, 1, 576, 2160, 192000},
        // ID bit 0: 24 kHz, the lower rate table (index 8 is 64 kbit/s), 144 x 64 / 24 bytes.
        {"layer II 24 kHz 64 kbit/s", 0, 8, 1, 384, 4320, 64000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THeldPacketizer held(kProgram, 1);
        Bytes es = MPEGAudioFrames(40, c.id, c.rateIndex, c.freqIndex, c.frameBytes);
        // A tag block after the last frame is no frame of its own.
        es.push_back('T');
        es.push_back('A');
        es.push_back('G');
        es.insert(es.end(), 125, 0x20);
        held.Feed(es, 1000);
        const auto units = held.Units();
        ASSERT_EQ(units.size(), 40u);
        for (size_t i = 0; i < units.size(); ++i) {
            EXPECT_EQ(units[i]->PTS, static_cast<int64_t>(i) * c.tickStep);
            EXPECT_EQ(units[i]->DTS, units[i]->PTS);
            // The 3 letters and 125 spaces join the last unit, so in the first case it has 576 +
            // 128 = 704 bytes.
            EXPECT_EQ(units[i]->Size, c.frameBytes + (i + 1 == units.size() ? 128 : 0));
        }
        EXPECT_EQ(held.Stream->MaxBitRate, c.bitRate);
        EXPECT_EQ(held.Stream->TimestampMode, 1);
    }
}

TEST(TMPEGPacketizerStream_MPEGAudio, RefusesBadHeadersAndStreamsWithoutFrames) {
    Bytes badRate = MPEGAudioFrames(3, 1, 10, 1, 576);
    // Only the second frame is damaged, so the packetizer has to check headers after the first one
    // too.
    badRate[576 + 2] = 0xF4;  // bit-rate index 15
    Bytes noFrame(3000, 0x11);
    for (const Bytes* es : {&badRate, &noFrame}) {
        EXPECT_EQ(ErrorOf([&] {
                      THeldPacketizer held(kProgram, 1);
                      held.Feed(*es);
                  }),
                  0xD061300Fu);
    }
}

TEST(TMPEGPacketizerStream_DolbyAC3, TurnsSwappedFramesAcrossChunkBorders) {
    // 1536-byte frames (frmsizecod 28 at 48 kHz: 768 words); one leading byte puts every frame
    // start on an odd offset, so a word straddles each chunk border.
    const Bytes normal = DolbyFrames(30, 28, 1536, false);
    Bytes swapped = DolbyFrames(30, 28, 1536, true);
    swapped.insert(swapped.begin(), 0x00);
    THeldPacketizer held(kProgram, 2);
    held.Feed(swapped, 7000);
    const Bytes data = held.Data();
    ASSERT_EQ(data.size(), normal.size() + 1);
    EXPECT_EQ(Bytes(data.begin() + 1, data.end()), normal);
    const auto units = held.Units();
    ASSERT_EQ(units.size(), 30u);
    EXPECT_EQ(units[1]->PTS, 2880);  // 1536 samples at 48 kHz
    // One frame is 12288 bits and lasts 32 ms, which gives 384000 bit/s.
    EXPECT_EQ(held.Stream->MaxBitRate, 384000);
}

TEST(TMPEGPacketizerStream_DolbyAC3, RefusesReservedCodes) {
    Bytes es = DolbyFrames(3, 28, 1536, false);
    es[4] = 0xC0 | 28;  // fscod 3
    EXPECT_EQ(ErrorOf([&] {
                  THeldPacketizer held(kProgram, 2);
                  held.Feed(es);
              }),
              0xD0613010u);
}

TEST(TMPEGPacketizerStream_DolbyAC3, SubstreamHeaderCountsFramesBeginningInThePayload) {
    THeldPacketizer held(kProgram, 2);
    held.Feed(DolbyFrames(4, 28, 1536, false));
    TAccessUnit* first = held.Stream->Units;
    first->Sent = 1000;  // 536 bytes of the first frame remain
    uint8_t header[3];
    held.Stream->WriteSubstreamHeader(nullptr, 500, header);
    EXPECT_EQ(Bytes(header, header + 3), Bytes({0, 0, 0}));
    held.Stream->WriteSubstreamHeader(nullptr, 2100, header);
    // The last two bytes are 0x0219 = 537, one more than the offset of the first frame that begins
    // here, while a payload without a frame start has 0.
    EXPECT_EQ(Bytes(header, header + 3), Bytes({2, 0x02, 0x19}));  // frames at 536 and 2072
}

TEST(TMPEGPacketizerStream_LinearPCM, CutsFramesOf600thSeconds) {
    THeldPacketizer held(kProgram, 3);
    // A 600th of a second is 80 samples of 4 bytes, so 320 bytes, and 150 ticks. 777 is no
    // multiple of 320, so frames span writes.
    held.Feed(LinearPCMStream(48000, 2, 16, 320 * 30), 777);
    const auto units = held.Units();
    ASSERT_EQ(units.size(), 30u);
    for (size_t i = 0; i < units.size(); ++i) {
        EXPECT_EQ(units[i]->Size, 320);
        EXPECT_EQ(units[i]->PTS, static_cast<int64_t>(i) * 150);
    }
    EXPECT_EQ(held.Data().size(), 320u * 30);  // the stream header is not sent
    EXPECT_EQ(held.Stream->MaxBitRate, 48000 * 2 * 16);
    for (int n : {8, 9, 15, 16, 2015}) EXPECT_EQ(held.Stream->AlignPayload(n), n / 8 * 8);
}

TEST(TMPEGPacketizerStream_LinearPCM, StripsTheHeaderSizeTheHeaderNames) {
    const struct {
        int size;
        bool taken;
    } cases[] = {{20, true}, {28, true}, {1024, true}, {1025, false}, {65535, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes es = LinearPCMStream(48000, 2, 16, 0);
        // Bytes 10 and 11 hold the header size, low byte first. 1024 is the largest size taken
        // here and 1025 is refused.
        es[10] = static_cast<uint8_t>(c.size & 0xFF);
        es[11] = static_cast<uint8_t>(c.size >> 8);
        es.resize(size_t(c.size), 0xEE);  // the header's own further bytes
        for (size_t i = 0; i < 320 * 10; ++i) es.push_back(static_cast<uint8_t>(i * 13));
        if (!c.taken) {
            EXPECT_EQ(ErrorOf([&] {
                          THeldPacketizer held(kProgram, 3);
                          held.Feed(es, 2048);
                      }),
                      0xD061303Bu);
            continue;
        }
        THeldPacketizer held(kProgram, 3);
        held.Feed(es, 2048);
        ASSERT_EQ(held.Units().size(), 10u);
        const Bytes data = held.Data();
        ASSERT_EQ(data.size(), 320u * 10);
        // The data begins 0, 13, so stripping too little would show header bytes here and
        // stripping too much a later value.
        EXPECT_EQ(data[0], 0);
        EXPECT_EQ(data[1], 13);
    }
}

TEST(TMPEGPacketizerStream_LinearPCM, SubstreamHeaderNumbersFramesModulo20) {
    THeldPacketizer held(kProgram, 3);
    held.Feed(LinearPCMStream(48000, 2, 16, 320 * 30));
    for (int i = 0; i < 25; ++i) held.Stream->DropUnit();
    uint8_t header[6];
    held.Stream->WriteSubstreamHeader(nullptr, 1000, header);
    // Four frames begin inside 1000 bytes; the first is frame 25 at offset 0.
    EXPECT_EQ(Bytes(header, header + 6), Bytes({4, 0, 4, 25 % 20, 0x01, 0x80}));
    held.Stream->Units->Sent = 100;
    held.Stream->WriteSubstreamHeader(nullptr, 200, header);
    EXPECT_EQ(header[0], 0);
    // Frame numbers run from 0 to 19; 31 stands for no frame beginning in the payload, as the next
    // one starts 320 - 100 = 220 bytes on.
    EXPECT_EQ(header[3], 31);
}

TEST(TMPEGPacketizerStream_LinearPCM, RefusesStreamsWithoutHeader) {
    Bytes es(4000, 0x12);
    EXPECT_EQ(ErrorOf([&] {
                  THeldPacketizer held(kProgram, 3);
                  held.Feed(es);
              }),
              0xD061303Bu);
}
