#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Library/audio/MPEGAudioFrameEncoder.h"
#include "Library/audio/MPEGAudioFrameEncoderLayer1.h"
#include "Library/audio/MPEGAudioFrameEncoderLayer2.h"

namespace mpeg_audio {
namespace {

// Reads bits most significant first from a byte buffer.
class BitReader {
  public:
    // Borrows the buffer and knows no length, so the caller must keep the data alive and stop
    // reading before its end.
    explicit BitReader(const uint8_t* data) : data_(data) {}
    uint32_t Read(int count) {
        uint32_t v = 0;
        // The upper bits of pos_ pick the byte and the low three the bit within it: position 10 is
        // byte 1, shifted right by 5. Since pos_ lives on between calls, a field may cross byte
        // boundaries.
        for (int i = 0; i < count; ++i, ++pos_)
            v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
        return v;
    }
    int Position() const { return pos_; }

  private:
    const uint8_t* data_;
    int pos_ = 0;
};

TEST(MPEGAudioCRC, MatchesTheStandardCheckValue) {
    TMPEGAudioCRC crc;
    for (char c : std::string("123456789")) crc.Feed(static_cast<uint8_t>(c), 8);
    EXPECT_EQ(crc.Value(), 0xAEE7);  // CRC-16, generator 0x8005, initial value 0xFFFF
    // Fields of any width feed the same bit sequence: 3 + 5 bits equal one byte.
    TMPEGAudioCRC split, whole;
    // 0x31 is 00110001, so its top three bits are 001 (0x1) and its low five are 10001 (0x11).
    split.Feed(0x1, 3);
    split.Feed(0x11, 5);
    whole.Feed(0x31, 8);
    EXPECT_EQ(split.Value(), whole.Value());
}

TEST(MPEGAudioQuantisation, SampleEqualToItsScaleFactorIsClamped) {
    // Allocation n uses codes of n + 1 bits. For n = 2 the inputs below give 6, 0 and 3, while 7,
    // the all-ones code, must not appear because it could be mistaken for part of a sync word.
    for (int n = 1; n <= 14; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Layer1Code(0.5f, 0.5f, n), (2u << n) - 2);  // never the all-ones code
        EXPECT_EQ(Layer1Code(-0.5f, 0.5f, n), 0u);
        EXPECT_EQ(Layer1Code(0.0f, 0.5f, n), (1u << n) - 1);  // the middle code
    }
    const TLayer2AllocTable& a = AudioTables().Layer2Table[0];
    // Entry 0 stands for no allocation and has no quantiser, so the loop starts at 1.
    for (int e = 1; e < a.Entries[3]; ++e) {
        const TLayer2AllocEntry& entry = a.Entry[3][e];
        SCOPED_TRACE(entry.Steps);
        const TLayer2QuantClass& q = AudioTables().Layer2Class[entry.Class];
        EXPECT_EQ(Layer2Code(1.0f, 1.0f, entry, q), static_cast<uint32_t>(entry.Steps - 1));
        EXPECT_EQ(Layer2Code(-1.0f, 1.0f, entry, q), 0u);
        // Step counts are odd, so the integer division lands on the middle code: 5 steps have
        // codes 0 to 4, and zero maps to 2.
        EXPECT_EQ(Layer2Code(0.0f, 1.0f, entry, q), static_cast<uint32_t>(entry.Steps / 2));
    }
}

TEST(MPEGAudioLayer2Scfsi, PatternsMergeTowardTheLargerScaleFactor) {
    struct Case {
        int in[3];
        int scfsi;
        int out[3];
    };
    const Case cases[] = {
        {{10, 10, 10}, 2, {10, 10, 10}},  // 111
        {{10, 12, 20}, 1, {10, 10, 20}},  // 113
        {{20, 10, 12}, 3, {20, 10, 10}},  // 122
        {{10, 9, 10}, 2, {9, 9, 9}},      // 222
        {{10, 11, 10}, 2, {10, 10, 10}},  // 444
        {{10, 20, 30}, 0, {10, 20, 30}},  // 123
        {{20, 10, 9}, 3, {20, 9, 9}},     // 133
        {{12, 11, 10}, 2, {10, 10, 10}},  // 333
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in[0] << " " << c.in[1] << " " << c.in[2]);
        // SelectScfsi rewrites the indices in place, so it gets a copy and the expected input in c
        // stays intact.
        int s[3] = {c.in[0], c.in[1], c.in[2]};
        EXPECT_EQ(TMPEGAudioFrameEncoder_Layer2::SelectScfsi(s), c.scfsi);
        EXPECT_EQ(std::vector<int>(s, s + 3), std::vector<int>(c.out, c.out + 3));
    }
    // Over every triple: no index grows (so no normalised sample exceeds 1), and the indices
    // agree with what the scfsi value lets the decoder rebuild.
    for (int a = 0; a <= 62; ++a) {
        for (int b = 0; b <= 62; ++b) {
            for (int c = 0; c <= 62; ++c) {
                int s[3] = {a, b, c};
                const int scfsi = TMPEGAudioFrameEncoder_Layer2::SelectScfsi(s);
                // A smaller index means a larger scale factor. Merging may therefore only lower an
                // index; raising one would pick a scale factor below the block's peak.
                ASSERT_TRUE(s[0] <= a && s[1] <= b && s[2] <= c);
                // Value 1 shares one scale factor between the first two parts, 3 between the last
                // two, and 2 among all three. Value 0 sends all three, so there is no equality to
                // check.
                if (scfsi == 1) {
                    ASSERT_EQ(s[0], s[1]);
                } else if (scfsi == 3) {
                    ASSERT_EQ(s[1], s[2]);
                } else if (scfsi == 2) {
                    ASSERT_TRUE(s[0] == s[1] && s[1] == s[2]);
                }
            }
        }
    }
}

// Keeps the input samples and the encoder that reads them together. The encoder holds on to the
// addresses of the samples, so a rig must stay where it was built: after a move the encoder would
// still read the old object.
struct FrameRig {
    explicit FrameRig(const TMPEGAudioFrameSetup& setup) {
        // Only this small array of pointers is temporary; the sample arrays it points to live as
        // long as the rig.
        const int32_t* buffers[2] = {samples[0], samples[1]};
        encoder = CreateFrameEncoder(setup, buffers);
    }
    // Time runs on from frame to frame, so the sines have no phase jump at a frame boundary: with
    // n = 384, frame 1 starts at sample 384, or 8 ms. The rate is fixed at 48 kHz whatever the
    // setup says, and n may be at most 1152.
    void Fill(int n, double freqL, double freqR, double amplitude, int frame) {
        for (int i = 0; i < n; ++i) {
            const double t = (frame * n + i) / 48000.0;
            samples[0][i] = static_cast<int32_t>(amplitude * std::sin(2 * M_PI * freqL * t));
            samples[1][i] = static_cast<int32_t>(amplitude * std::sin(2 * M_PI * freqR * t));
        }
    }
    int32_t samples[2][1152] = {};
    std::unique_ptr<TMPEGAudioFrameEncoder> encoder;
};

TEST(MPEGAudioFrameEncoder, HeaderCarriesEveryField) {
    for (int layer : {1, 2}) {
        SCOPED_TRACE(layer);
        TMPEGAudioFrameSetup setup;
        setup.Layer = layer;
        setup.SampleRate = 44100;
        setup.SampleRateCode = 0;
        setup.BitRate = layer == 1 ? 256000 : 192000;
        setup.BitRateIndex = layer == 1 ? 8 : 10;
        setup.CRC = true;
        setup.Private = true;
        setup.Copyright = false;
        setup.Original = true;
        setup.EmphasisCode = 3;
        setup.Channels = 1;
        setup.ChannelMode = 3;
        FrameRig rig(setup);
        // Both sizes include the padding slot. Layer I: 12 * 256000 / 44100 gives 69 whole slots
        // of 32 bits, plus one. Layer II: 144 * 192000 / 44100 gives 626 whole bytes, plus one.
        const int frameBits = layer == 1 ? 32 * 70 : 8 * 627;
        rig.encoder->EncodeFrame(true, frameBits);
        ASSERT_EQ(rig.encoder->FrameBytes() * 8, frameBits);
        BitReader r(rig.encoder->FrameData());
        EXPECT_EQ(r.Read(12), 0xFFFu);
        EXPECT_EQ(r.Read(1), 1u);
        EXPECT_EQ(r.Read(2), static_cast<uint32_t>(4 - layer));
        // This bit is inverted: 0 announces that a CRC word follows the header.
        EXPECT_EQ(r.Read(1), 0u);  // protected
        EXPECT_EQ(r.Read(4), static_cast<uint32_t>(setup.BitRateIndex));
        EXPECT_EQ(r.Read(2), 0u);
        EXPECT_EQ(r.Read(1), 1u);  // padding
        EXPECT_EQ(r.Read(1), 1u);  // private
        EXPECT_EQ(r.Read(2), 3u);  // mono
        EXPECT_EQ(r.Read(2), 0u);
        EXPECT_EQ(r.Read(1), 0u);  // copyright
        EXPECT_EQ(r.Read(1), 1u);  // original
        EXPECT_EQ(r.Read(2), 3u);  // emphasis code
    }
}

// The CRC word covers the last 16 header bits and the allocation fields (layer I stereo:
// 64 fields of 4 bits).
TEST(MPEGAudioFrameEncoder, Layer1CrcCoversHeaderAndAllocation) {
    TMPEGAudioFrameSetup setup;
    setup.Layer = 1;
    setup.SampleRate = 48000;
    setup.SampleRateCode = 1;
    setup.BitRate = 384000;
    setup.BitRateIndex = 12;
    setup.CRC = true;
    setup.Channels = 2;
    setup.ChannelMode = 0;
    FrameRig rig(setup);
    // Several frames show that the CRC starts afresh for each one.
    for (int frame = 0; frame < 3; ++frame) {
        rig.Fill(384, 1000.0, 5000.0, 12000.0, frame);
        rig.encoder->EncodeFrame(false, 384 * 32);
        const uint8_t* d = rig.encoder->FrameData();
        BitReader r(d);
        // The first half of the header is not covered by the CRC, so it is read and dropped.
        r.Read(16);
        TMPEGAudioCRC crc;
        crc.Feed(r.Read(16), 16);
        // The CRC word sits between the header and the allocation. It must be read here, without
        // being fed, to bring the reader to the first allocation field.
        const uint32_t stored = r.Read(16);
        for (int i = 0; i < 64; ++i) crc.Feed(r.Read(4), 4);
        EXPECT_EQ(stored, crc.Value()) << frame;
    }
}

// The layer II frame encoder takes the allocation table for its rate and channels; the joint
// bound starts at 4 for joint stereo and at sblimit otherwise.
TEST(MPEGAudioFrameEncoder, Layer2PicksItsAllocationTable) {
    struct Case {
        int32_t rate, bitRate;
        uint8_t mode;
        TLayer2TableId table;
        int sblimit;
    };
    const Case cases[] = {
        {32000, 64000, 0, TLayer2TableId::D, 12},  {48000, 64000, 3, TLayer2TableId::A, 27},
        {44100, 192000, 3, TLayer2TableId::B, 30}, {44100, 224000, 0, TLayer2TableId::B, 30},
        {48000, 96000, 2, TLayer2TableId::C, 8},   {48000, 224000, 1, TLayer2TableId::A, 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.bitRate << " " << int{c.mode});
        TMPEGAudioFrameSetup setup;
        setup.Layer = 2;
        setup.SampleRate = c.rate;
        setup.BitRate = c.bitRate;
        // The table depends on the rate per channel: 64000 bit/s is 32000 for each of two channels
        // but 64000 for mono, so the first two cases differ in table.
        setup.Channels = c.mode == 3 ? 1 : 2;
        setup.ChannelMode = c.mode;
        int32_t buffers[2][1152] = {};
        const int32_t* samples[2] = {buffers[0], buffers[1]};
        TMPEGAudioFrameEncoder_Layer2 encoder(setup, samples);
        EXPECT_EQ(encoder.TableId(), c.table);
        EXPECT_EQ(encoder.SBLimit(), c.sblimit);
        EXPECT_EQ(encoder.Bound(), c.mode == 1 ? 4 : c.sblimit);
    }
}

// Joint stereo writes plain stereo frames while the bits for no audible noise fit, and intensity
// frames with a bound when they do not: the mode field changes from frame to frame.
TEST(MPEGAudioFrameEncoder, JointStereoChoosesTheBoundPerFrame) {
    for (int layer : {1, 2}) {
        SCOPED_TRACE(layer);
        TMPEGAudioFrameSetup setup;
        setup.Layer = layer;
        setup.SampleRate = 48000;
        setup.SampleRateCode = 1;
        setup.BitRate = layer == 1 ? 128000 : 112000;
        setup.BitRateIndex = layer == 1 ? 4 : 7;
        setup.Channels = 2;
        setup.ChannelMode = 1;
        FrameRig rig(setup);
        const int n = layer == 1 ? 384 : 1152;
        const int frameBits = layer == 1 ? 32 * 32 : 8 * 336;
        uint32_t seed = 99;
        for (int frame = 0; frame < 4; ++frame) {
            for (int i = 0; i < n; ++i) {
                for (int ch = 0; ch < 2; ++ch) {
                    // Unsigned arithmetic wraps by definition, so the fixed seed yields the same
                    // noise on each run. Both channels draw from one sequence and so get different
                    // samples.
                    seed = seed * 1664525u + 1013904223u;
                    // The shift leaves 0 to 32767, and the subtraction centres that on zero:
                    // -16384 to 16383.
                    rig.samples[ch][i] = static_cast<int32_t>(seed >> 17) - 16384;
                }
            }
            rig.encoder->EncodeFrame(false, frameBits);
            // The first two frames stay plain stereo, so that decoders find the stream's start.
            if (frame < 2) {
                EXPECT_EQ(rig.encoder->LastMode(), 0) << frame;
            }
        }
        EXPECT_EQ(rig.encoder->LastMode(), 1);
        EXPECT_LT(rig.encoder->Bound(), 32);
        EXPECT_EQ(kJointStereoBound[rig.encoder->LastModeExtension()], rig.encoder->Bound());
        std::memset(rig.samples, 0, sizeof(rig.samples));
        for (int frame = 0; frame < 4; ++frame) rig.encoder->EncodeFrame(false, frameBits);
        EXPECT_EQ(rig.encoder->LastMode(), 0);
        EXPECT_EQ(rig.encoder->LastModeExtension(), 0);
        // The high half of header byte 3 holds two mode bits and two extension bits.
        EXPECT_EQ(rig.encoder->FrameData()[3] >> 4, 0);  // mode 0, extension 0 on the wire
    }
}

// Silence still spends the frame: the allocation stops only when no entry can take more, so
// just a few zero bits fill the end.
TEST(MPEGAudioFrameEncoder, SilenceSpendsTheBits) {
    for (int layer : {1, 2}) {
        SCOPED_TRACE(layer);
        TMPEGAudioFrameSetup setup;
        setup.Layer = layer;
        setup.SampleRate = 48000;
        setup.SampleRateCode = 1;
        setup.BitRate = 224000;
        setup.BitRateIndex = layer == 1 ? 7 : 11;
        setup.Channels = 2;
        setup.ChannelMode = 0;
        FrameRig rig(setup);
        const int frameBits = layer == 1 ? 32 * 56 : 8 * 672;
        for (int frame = 0; frame < 2; ++frame) rig.encoder->EncodeFrame(false, frameBits);
        const uint8_t* d = rig.encoder->FrameData();
        int trailingZeroBits = 0;
        // Walks back from the last bit to the last one that is set. The test for bit >= 0 comes
        // first, so an all-zero frame ends the loop without indexing before the buffer.
        for (int bit = frameBits - 1; bit >= 0 && !((d[bit >> 3] >> (7 - (bit & 7))) & 1); --bit) {
            ++trailingZeroBits;
        }
        EXPECT_LT(trailingZeroBits, 150);
        if (layer == 1) {
            // The cast is unchecked and relies on the factory having built the class for
            // setup.Layer.
            auto* l1 = static_cast<TMPEGAudioFrameEncoder_Layer1*>(rig.encoder.get());
            // 62 is the index that a block of zeros gets, the smallest scale factor in use.
            for (int sb = 0; sb < 32; ++sb) EXPECT_EQ(l1->ScaleFactorIndex(0, sb), 62);
        } else {
            auto* l2 = static_cast<TMPEGAudioFrameEncoder_Layer2*>(rig.encoder.get());
            EXPECT_EQ(l2->SBLimit(), 27);
            for (int sb = 0; sb < 27; ++sb) {
                EXPECT_EQ(l2->ScaleFactorIndex(1, 2, sb), 62);
                // Three equal indices merge into one scale factor for the whole frame, hence 2.
                EXPECT_EQ(l2->Scfsi(1, sb), 2);
            }
        }
    }
}

}  // namespace
}  // namespace mpeg_audio
