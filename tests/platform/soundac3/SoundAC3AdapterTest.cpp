// The AC-3 sound plug-in over libavcodec, driven through its exports.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/soundac3/SoundPlugin.h"
#include "platform/win32/Windows.h"

namespace {

class SoundAC3AdapterTest : public testing::Test {
  protected:
    void SetUp() override {
        module_ = LoadLibraryA("VrSoundAC3.dll");
        ASSERT_NE(module_, nullptr);
        auto info2 = reinterpret_cast<TSoundPluginGetPluginInfo2>(
            GetProcAddress(module_, kSoundPluginInfoExportName));
        ASSERT_NE(info2, nullptr);
        std::memset(&info_, 0, sizeof info_);
        // The caller states the record's size before the call; the info test shows a size of 216
        // being refused.
        info_.Size = kSoundPluginInfoSize;
        ASSERT_EQ(info2(&info_), 0);
    }
    void TearDown() override { FreeLibrary(module_); }

    HMODULE module_ = nullptr;
    TSoundPluginInfo2 info_;
};

TEST_F(SoundAC3AdapterTest, InfoRecordAndExportsOfferTheTwelveEntries) {
    for (const char* name : kSoundPluginExportNames) {
        EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
    }
    EXPECT_EQ(reinterpret_cast<void*>(info_.Encode), GetProcAddress(module_, "Encode"));
    EXPECT_EQ(reinterpret_cast<void*>(info_.EncodeClose), GetProcAddress(module_, "EncodeClose"));
    EXPECT_NE(info_.DecodePostData, nullptr);
    for (uintptr_t slot : info_.Reserved6) EXPECT_EQ(slot, 0u);

    // A record of another size is refused.
    auto info2 = reinterpret_cast<TSoundPluginGetPluginInfo2>(
        GetProcAddress(module_, kSoundPluginInfoExportName));
    TSoundPluginInfo2 other;
    std::memset(&other, 0, sizeof other);
    other.Size = 216;
    EXPECT_NE(info2(&other), 0);
    // A refused record is left as it was cleared, with no entry filled in.
    EXPECT_EQ(other.EncodeOpen, nullptr);

    // The decoding entries are not offered.
    uint8_t buffer[16];
    // Opening reports failure as handle 0, the other decoding entries as a negative number.
    EXPECT_EQ(info_.DecodeOpen("in.ac3", 0), 0u);
    EXPECT_LT(info_.Decode(1, buffer, 16), 0);
    EXPECT_LT(info_.GetWaveFormat(1, buffer, 16), 0);
    EXPECT_LT(info_.SetSeekPoint(1, 0), 0);
    EXPECT_LT(info_.DecodeClose(1), 0);
    EXPECT_LT(info_.DecodePostData(1, buffer, 16), 0);
    EXPECT_LT(info_.GetPluginStatus(0), 0);
}

TEST_F(SoundAC3AdapterTest, OneFramePer1536SampleFrames) {
    const TSoundPluginEncodeParams params{2, 10, 0, 0, 0, 262144};  // stereo 192 kbit/s, 48 kHz
    const TSoundPluginHandle h = info_.EncodeOpen(0, &params, sizeof params, 0);
    ASSERT_NE(h, 0u);
    // Two AC-3 frames take 1536 * 2 * 2 = 6144 samples, or 12288 bytes. The 20 extra samples, 40
    // bytes, are too few for a third frame.
    std::vector<int16_t> pcm(1536 * 2 * 2 + 20);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i * 31);
    std::vector<uint8_t> out(262144);
    // Pieces of odd sizes; a trailing half sample is not consumed.
    EXPECT_EQ(info_.Encode(h, pcm.data(), 3), 2);
    EXPECT_EQ(info_.Encode(h, pcm.data() + 1, 6000 - 2), 6000 - 2);
    // One frame needs 1536 * 4 = 6144 bytes, and 6000 have come in.
    EXPECT_EQ(info_.EncodeGetData(h, out.data(), 262144), 0);  // under one frame yet
    const int32_t rest = static_cast<int32_t>(pcm.size() * 2) - 6000;
    EXPECT_EQ(info_.Encode(h, reinterpret_cast<const uint8_t*>(pcm.data()) + 6000, rest), rest);
    // 192 kbit/s at 48 kHz: 768-byte frames; two of them now, handed out in pieces.
    EXPECT_EQ(info_.EncodeGetData(h, out.data(), 1000), 1000);
    EXPECT_EQ(info_.EncodeGetData(h, out.data() + 1000, 262144), 536);
    EXPECT_EQ(out[0], 0x0B);
    EXPECT_EQ(out[1], 0x77);
    // The AC-3 sync word 0x0B77 at byte 768 shows that the second frame follows directly on the
    // first.
    EXPECT_EQ(out[768], 0x0B);
    EXPECT_EQ(out[769], 0x77);
    EXPECT_EQ(info_.EncodeClose(h), 0);
    EXPECT_LT(info_.EncodeClose(h), 0);  // no longer a handle
    EXPECT_LT(info_.Encode(h, pcm.data(), 4), 0);
    EXPECT_LT(info_.EncodeGetData(12345, out.data(), 16), 0);
}

TEST_F(SoundAC3AdapterTest, RefusesParametersItCannotCode) {
    const struct {
        const char* name;
        TSoundPluginEncodeParams params;
        // The size is kept apart from the parameters so that the first case can pass 20 with
        // fields that are otherwise accepted; the other cases pass 24 and spoil one field.
        int32_t size;
    } cases[] = {
        {"record size", {2, 10, 0, 0, 0, 262144}, 20},
        {"channel coding 3", {3, 10, 0, 0, 0, 262144}, 24},
        {"index not offered for mono", {1, 13, 0, 0, 0, 262144}, 24},
        {"index not offered for stereo", {2, 4, 0, 0, 0, 262144}, 24},
        {"sample-rate code 3", {2, 10, 3, 0, 0, 262144}, 24},
        {"index beyond the table", {2, 16, 0, 0, 0, 262144}, 24},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(info_.EncodeOpen(0, &k.params, k.size, 0), 0u);
    }
    EXPECT_EQ(info_.EncodeOpen(0, nullptr, 24, 0), 0u);
    // Mono at 44.1 kHz and dual channel at 32 kHz open.
    for (const TSoundPluginEncodeParams p :
         {TSoundPluginEncodeParams{1, 4, 1, 0, 0, 262144}, TSoundPluginEncodeParams{0, 15, 2, 0, 0, 262144}}) {
        // The index allowed depends on the channel coding: 4 is refused for stereo above but opens
        // here for mono.
        const TSoundPluginHandle h = info_.EncodeOpen(0, &p, sizeof p, 0);
        EXPECT_NE(h, 0u);
        EXPECT_EQ(info_.EncodeClose(h), 0);
    }
}

}  // namespace
