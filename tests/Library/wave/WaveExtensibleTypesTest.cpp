/*
 * Checks how WAVE formats are built, recognised, converted between the plain and the extensible
 * form, and stored as bytes. The helpers make the input records. The tested functions take a plain
 * WAVEFORMATEX reference, and for extensible formats the tests pass the Format member of a full
 * WAVEFORMATEXTENSIBLE, so the function reads on into the fields behind it. Such a reference is
 * valid only while the whole record is there.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Library/wave/WaveExtensibleTypes.h"
#include "tests/Library/wave/WaveTestUtil.h"

namespace {

WAVEFORMATEXTENSIBLE Extensible(uint16_t channels, uint32_t mask, uint16_t bits, uint16_t valid,
                                const TWaveGUID& sub, uint32_t rate = 48000) {
    return wave_test::ExtensibleRecord(channels, rate, bits, valid, mask, sub);
}

// Fills the record as PCM first and replaces the tag last, because SetPCMWaveFormat sets the PCM
// tag itself. Formats with other tags therefore carry alignment and byte rate worked out as for
// PCM.
WAVEFORMATEX Plain(uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate = 44100) {
    WAVEFORMATEX f{};
    SetPCMWaveFormat(f, rate, bits, channels);
    f.wFormatTag = tag;
    return f;
}

// A sub-format that is neither PCM nor float, for the cases that must be rejected or replaced.
constexpr TWaveGUID kOtherGUID = {
    0x00000092, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

}  // namespace

TEST(WaveExtensibleTypesTest, SetPCMWaveFormatDerivesAlignAndRate) {
    WAVEFORMATEX f;
    // Filling the record with junk first shows that every field is set, cbSize included, and
    // nothing is left over from before.
    std::memset(&f, 0xAB, sizeof(f));
    SetPCMWaveFormat(f, 48000, 16, 2);
    EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 48000u);
    // Alignment is channels * bits / 8 = 2 * 16 / 8 = 4, and the byte rate is 4 * 48000 = 192000.
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.nAvgBytesPerSec, 192000u);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.cbSize, 0);

    SetPCMWaveFormat(f, 44100, 24, 6);
    EXPECT_EQ(f.nBlockAlign, 18);
    EXPECT_EQ(f.nAvgBytesPerSec, 18u * 44100);
}

TEST(WaveExtensibleTypesTest, ChannelOrderOfPlainFormats) {
    // Each entry is the channel-mask bit of one channel in stream order. That order need not rise:
    // with six channels, bit 4 comes second and bit 8 last. Counts without a known layout, 7 and 0
    // among them, give an empty list.
    const struct {
        uint16_t channels;
        TWaveFormatChannelOrderList order;
    } cases[] = {
        {1, {0}},
        {2, {1, 2}},
        {3, {1, 4, 2}},
        {4, {1, 2, 16, 32}},
        {5, {1, 4, 2, 16, 32}},
        {6, {1, 4, 2, 16, 32, 8}},
        {7, {}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        // The stale entry 99 shows that the list is replaced, not added to.
        TWaveFormatChannelOrderList order = {99};
        GetWaveFormatChannelOrder(Plain(WAVE_FORMAT_PCM, c.channels, 16), order);
        EXPECT_EQ(order, c.order);
    }
}

TEST(WaveExtensibleTypesTest, ChannelOrderOfExtensibleFormatsFollowsMaskBits) {
    TWaveFormatChannelOrderList order;
    auto e = Extensible(6, 0x3F, 16, 16, KSDATAFORMAT_SUBTYPE_PCM);
    GetWaveFormatChannelOrder(e.Format, order);
    EXPECT_EQ(order, (TWaveFormatChannelOrderList{1, 2, 4, 8, 16, 32}));

    // Four channels but two mask bits: the channels left without a bit get 0, so the list still
    // has one entry for each channel.
    e = Extensible(4, 0x3, 16, 16, KSDATAFORMAT_SUBTYPE_PCM);
    GetWaveFormatChannelOrder(e.Format, order);
    EXPECT_EQ(order, (TWaveFormatChannelOrderList{1, 2, 0, 0}));

    // More mask bits than channels: only the lowest ones are used.
    e = Extensible(2, 0x60F, 16, 16, KSDATAFORMAT_SUBTYPE_PCM);
    GetWaveFormatChannelOrder(e.Format, order);
    EXPECT_EQ(order, (TWaveFormatChannelOrderList{1, 2}));
}

TEST(WaveExtensibleTypesTest, SupportedFormats) {
    EXPECT_TRUE(IsSupportedWaveFormat(Plain(WAVE_FORMAT_PCM, 2, 16)));
    EXPECT_TRUE(IsSupportedWaveFormat(Plain(WAVE_FORMAT_IEEE_FLOAT, 2, 32)));
    EXPECT_FALSE(IsSupportedWaveFormat(Plain(2 /* ADPCM */, 2, 4)));
    // The temporary record lives until the end of the full expression, so the fields behind Format
    // can still be read during the call.
    EXPECT_TRUE(IsSupportedWaveFormat(Extensible(2, 3, 24, 24, KSDATAFORMAT_SUBTYPE_PCM).Format));
    EXPECT_TRUE(
        IsSupportedWaveFormat(Extensible(2, 3, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT).Format));
    EXPECT_FALSE(IsSupportedWaveFormat(Extensible(2, 3, 16, 16, kOtherGUID).Format));
}

TEST(WaveExtensibleTypesTest, PlainPCMBecomesExtensibleWithMaskFromOrder) {
    WAVEFORMATEXTENSIBLE e;
    ASSERT_TRUE(ToWaveFormatExtensible(Plain(WAVE_FORMAT_PCM, 2, 24, 48000), e));
    EXPECT_EQ(e.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(e.Format.nChannels, 2);
    EXPECT_EQ(e.Format.nSamplesPerSec, 48000u);
    EXPECT_EQ(e.Format.wBitsPerSample, 24);
    EXPECT_EQ(e.wValidBitsPerSample, 24);
    // The mask joins the bits of the plain channel order: 1 | 2 = 3.
    EXPECT_EQ(e.dwChannelMask, 3u);
    EXPECT_EQ(e.Format.nBlockAlign, 6);
    EXPECT_EQ(e.Format.nAvgBytesPerSec, 6u * 48000);
    // 22 is the size of the fields after the 18-byte WAVEFORMATEX part: 2 bytes of valid bits, 4
    // of mask and 16 of GUID.
    EXPECT_EQ(e.Format.cbSize, 22);
    EXPECT_EQ(e.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);

    WAVEFORMATEX plain;
    // The conversion is not always reversible: 24-bit samples have no way back to the plain form,
    // although this format came from one.
    EXPECT_FALSE(ToWaveFormatEx(e.Format, plain));

    ASSERT_TRUE(ToWaveFormatExtensible(Plain(WAVE_FORMAT_PCM, 6, 16), e));
    // The order 1, 4, 2, 16, 32, 8 joins to 0x3F; the mask keeps which channels there are, but not
    // their order.
    EXPECT_EQ(e.dwChannelMask, 0x3Fu);
    EXPECT_EQ(e.Format.nChannels, 6);
}

TEST(WaveExtensibleTypesTest, FloatAndForeignFormatsBecomeExtensible) {
    WAVEFORMATEXTENSIBLE e;
    // Float input becomes 32-bit float whatever its width was. The result then no longer describes
    // the source's own samples: 64-bit mono has 8 bytes a frame, the new format 4.
    ASSERT_TRUE(ToWaveFormatExtensible(Plain(WAVE_FORMAT_IEEE_FLOAT, 1, 64), e));
    EXPECT_EQ(e.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    EXPECT_EQ(e.Format.wBitsPerSample, 32);
    EXPECT_EQ(e.wValidBitsPerSample, 32);
    EXPECT_EQ(e.Format.nBlockAlign, 4);
    // The plain order of mono is the single entry 0, so no mask bit is set.
    EXPECT_EQ(e.dwChannelMask, 0u);

    // A tag that is neither PCM nor float turns into 16-bit PCM, even when the source gives a
    // depth of 0.
    ASSERT_TRUE(ToWaveFormatExtensible(Plain(0x55, 2, 0), e));
    EXPECT_EQ(e.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    EXPECT_EQ(e.Format.wBitsPerSample, 16);
    EXPECT_EQ(e.Format.nBlockAlign, 4);

    // An extensible format with a foreign sub-format keeps its channels, mask and rate but also
    // becomes 16-bit PCM, so the alignment is worked out anew: 6 * 2 = 12.
    const auto foreign = Extensible(6, 0x3F, 24, 20, kOtherGUID, 32000);
    ASSERT_TRUE(ToWaveFormatExtensible(foreign.Format, e));
    EXPECT_EQ(e.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    EXPECT_EQ(e.Format.nChannels, 6);
    EXPECT_EQ(e.dwChannelMask, 0x3Fu);
    EXPECT_EQ(e.Format.wBitsPerSample, 16);
    EXPECT_EQ(e.wValidBitsPerSample, 16);
    EXPECT_EQ(e.Format.nBlockAlign, 12);
    EXPECT_EQ(e.Format.nAvgBytesPerSec, 12u * 32000);
}

TEST(WaveExtensibleTypesTest, ExtensiblePCMIsCopiedUnchanged) {
    // 20 valid bits in 24 and a four-channel mask would be lost if the record were rebuilt from
    // its plain fields, so the comparison covers all of it.
    const auto source = Extensible(4, 0x33, 24, 20, KSDATAFORMAT_SUBTYPE_PCM, 96000);
    WAVEFORMATEXTENSIBLE e;
    ASSERT_TRUE(ToWaveFormatExtensible(source.Format, e));
    EXPECT_EQ(std::memcmp(&e, &source, sizeof(e)), 0);
}

TEST(WaveExtensibleTypesTest, ManyChannelPlainFormatsKeepTheirCountAndZeroChannelsAreRefused) {
    WAVEFORMATEXTENSIBLE e;
    for (const uint16_t channels : {7, 8, 16}) {
        SCOPED_TRACE(channels);
        ASSERT_TRUE(ToWaveFormatExtensible(Plain(WAVE_FORMAT_PCM, channels, 16), e));
        // The channel order list is empty for these counts, so the count has to come from the
        // source format and the mask stays 0.
        EXPECT_EQ(e.Format.nChannels, channels);
        EXPECT_EQ(e.dwChannelMask, 0u);
        EXPECT_EQ(e.Format.nBlockAlign, channels * 2);
    }
    EXPECT_FALSE(ToWaveFormatExtensible(Plain(WAVE_FORMAT_PCM, 0, 16), e));
    // e still held the 16-channel result; a refused conversion clears the tag, so an old format
    // cannot be taken for a new one.
    EXPECT_EQ(e.Format.wFormatTag, 0);
    // Extensible PCM is otherwise copied as it is, but zero channels are refused on that path too.
    EXPECT_FALSE(
        ToWaveFormatExtensible(Extensible(0, 0, 16, 16, KSDATAFORMAT_SUBTYPE_PCM).Format, e));
    WAVEFORMATEX plain;
    EXPECT_FALSE(ToWaveFormatEx(Plain(WAVE_FORMAT_PCM, 0, 16), plain));
}

TEST(WaveExtensibleTypesTest, PlainFormOnlyForIntegerMonoOrStereoOf8Or16Bits) {
    // The plain form has no mask and no valid bits, so it is allowed only where these say nothing
    // extra: mask 0 for mono, 3 for stereo, and valid bits equal to the container. These are the
    // masks that a plain format gets when it is made extensible.
    const struct {
        const char* name;
        WAVEFORMATEXTENSIBLE format;
        bool plain;
    } cases[] = {
        {"16-bit stereo", Extensible(2, 3, 16, 16, KSDATAFORMAT_SUBTYPE_PCM), true},
        {"8-bit mono", Extensible(1, 0, 8, 8, KSDATAFORMAT_SUBTYPE_PCM), true},
        {"mono with a centre bit", Extensible(1, 4, 16, 16, KSDATAFORMAT_SUBTYPE_PCM), false},
        {"stereo with other bits", Extensible(2, 0x30, 16, 16, KSDATAFORMAT_SUBTYPE_PCM), false},
        {"20 of 24 bits", Extensible(2, 3, 24, 20, KSDATAFORMAT_SUBTYPE_PCM), false},
        {"12 of 16 bits", Extensible(2, 3, 16, 12, KSDATAFORMAT_SUBTYPE_PCM), false},
        {"float", Extensible(2, 3, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), false},
        {"5.1", Extensible(6, 0x3F, 16, 16, KSDATAFORMAT_SUBTYPE_PCM), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WAVEFORMATEX plain;
        ASSERT_EQ(ToWaveFormatEx(c.format.Format, plain), c.plain);
        // The output is looked at only after a successful conversion; the test expects nothing of
        // it after a refusal.
        if (c.plain) {
            EXPECT_EQ(plain.wFormatTag, WAVE_FORMAT_PCM);
            EXPECT_EQ(plain.nChannels, c.format.Format.nChannels);
            EXPECT_EQ(plain.nSamplesPerSec, 48000u);
            EXPECT_EQ(plain.wBitsPerSample, c.format.Format.wBitsPerSample);
            EXPECT_EQ(plain.nBlockAlign, c.format.Format.nBlockAlign);
            EXPECT_EQ(plain.nAvgBytesPerSec, c.format.Format.nAvgBytesPerSec);
            EXPECT_EQ(plain.cbSize, 0);
        }
    }
    // Plain float never goes back to a plain form either.
    WAVEFORMATEX plain;
    EXPECT_FALSE(ToWaveFormatEx(Plain(WAVE_FORMAT_IEEE_FLOAT, 2, 32), plain));
}

TEST(WaveExtensibleTypesTest, PlainMono16RoundTrips) {
    const WAVEFORMATEX source = Plain(WAVE_FORMAT_PCM, 1, 16, 22050);
    WAVEFORMATEX plain;
    // A format that is plain already takes the same call and must come out byte for byte the same.
    ASSERT_TRUE(ToWaveFormatEx(source, plain));
    EXPECT_EQ(std::memcmp(&plain, &source, sizeof(plain)), 0);
}

TEST(WaveExtensibleTypesTest, FormatBlocksAreReadAndWrittenFieldByField) {
    const auto source = Extensible(6, 0x3F, 24, 20, KSDATAFORMAT_SUBTYPE_PCM, 96000);
    const std::vector<uint8_t> block = WriteWaveFormatBlock(source.Format);
    ASSERT_EQ(block.size(), 40u);
    // Little-endian fields: the tag 0xFFFE, 6 channels, and the rate 96000 = 0x17700 as 00 77 01
    // 00.
    const uint8_t head[] = {0xFE, 0xFF, 6, 0, 0x00, 0x77, 0x01, 0x00};
    EXPECT_EQ(std::memcmp(block.data(), head, sizeof(head)), 0);
    // cbSize sits at offset 16; the GUID starts at 24, after 18 bytes of WAVEFORMATEX, 2 of valid
    // bits and 4 of mask.
    EXPECT_EQ(block[16], 22);
    EXPECT_EQ(block[24], 1);  // PCM GUID, first byte
    EXPECT_EQ(block[39], 0x71);

    WAVEFORMATEXTENSIBLE back;
    ASSERT_TRUE(ReadWaveFormatBlock(block.data(), block.size(), back));
    EXPECT_EQ(std::memcmp(&back, &source, sizeof(back)), 0);

    // A 16-byte chunk (no cbSize) is a valid plain format.
    const std::vector<uint8_t> plainBlock = WriteWaveFormatBlock(Plain(WAVE_FORMAT_PCM, 2, 16));
    ASSERT_EQ(plainBlock.size(), 18u);
    // Passing 16 of the 18 bytes leaves out cbSize. back still holds the extensible format read
    // before, so the 0 shows that old fields are cleared. One byte less is refused.
    ASSERT_TRUE(ReadWaveFormatBlock(plainBlock.data(), 16, back));
    EXPECT_EQ(back.Format.nChannels, 2);
    EXPECT_EQ(back.Format.cbSize, 0);
    EXPECT_FALSE(ReadWaveFormatBlock(plainBlock.data(), 15, back));

    // An extensible tag on a short block keeps a zero sub-format: not supported.
    ASSERT_TRUE(ReadWaveFormatBlock(block.data(), 30, back));
    EXPECT_FALSE(IsSupportedWaveFormat(back.Format));
}
