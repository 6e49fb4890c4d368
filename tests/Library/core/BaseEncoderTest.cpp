/*
 * Checks the log and progress events of the encoder base class, and the support query that its
 * audio branch leaves abstract. The fakes fill in the required overrides with empty bodies, so
 * what the tests observe comes from the base classes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Library/core/BaseEncoder.h"

namespace {

class FakeEncoder : public TMPEGBaseEncoder {
  public:
    void Start() override {}
    void Finish() override {}
};

class FakeAudioEncoder : public TMPEGBaseAudioEncoder {
  public:
    void Start() override {}
    void Finish() override {}
    void GetConfig(TMPEGAudioEncoder_EncodeConfig&) const override {}
    int32_t GetFrameCount() const override { return 0; }
    long double GetFrameRate() const override { return 0; }
    void Encode(const TMPEGAudioEncoder_PCMBufferInfo&) override {}
};

}  // namespace

TEST(BaseEncoderTest, LogAndProgressFireWhenSet) {
    FakeEncoder encoder;
    encoder.DoLog(u"nobody listens");  // unset events are skipped
    encoder.DoProgress();

    std::vector<WideString> lines;
    int progress = 0;
    encoder.OnLog = [&](TMPEGBaseEncoder* sender, const WideString& msg) {
        EXPECT_EQ(sender, &encoder);
        lines.push_back(msg);
    };
    encoder.OnProgress = [&](TMPEGBaseEncoder* sender) {
        EXPECT_EQ(sender, &encoder);
        ++progress;
    };
    // The calls are interleaved to show that the two events are independent: two log lines arrive
    // in order while progress counts three.
    encoder.DoLog(u"first");
    encoder.DoProgress();
    encoder.DoLog(u"second \u00e9");
    encoder.DoProgress();
    encoder.DoProgress();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], u"first");
    EXPECT_EQ(lines[1], u"second \u00e9");
    EXPECT_EQ(progress, 3);
}

TEST(BaseEncoderTest, AudioSupportInfoOfTheBaseIsAbstract) {
    FakeAudioEncoder encoder;
    encoder.DoProgress();
    // Zeroed, aligned bytes give the call something to refer to without constructing a support
    // record. Nothing reads them here, since the call is expected to throw.
    alignas(16) unsigned char storage[256] = {};
    auto& info = *reinterpret_cast<TMPEGAudioEncoder_SupportInfo*>(storage);
    EXPECT_THROW(TMPEGBaseAudioEncoder::GetSupportInfo(info), EAbstractError);
}
