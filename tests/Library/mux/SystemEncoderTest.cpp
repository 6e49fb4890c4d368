/*
 * Covers what the encoder decides around the multiplexing: which kinds a stream type accepts, how
 * identifiers are chosen or refused, and when attached encoders and sources are run. Each encoder
 * test builds a TMPEGSystemEncoder over a memory stream from Config, and refusals pass through
 * SystemError, which turns the exception into a code and message to compare. A zero identifier in
 * TMPEGSystemEncoder_StreamInfo asks the encoder to choose, and the choice is read back from the
 * same struct. Output contents are compared only after Finish.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Library/base/Exceptions.h"
#include "Library/mux/MultiplexEngine.h"
#include "Library/mux/SystemEncoder.h"
#include "Library/stream/LargeMemoryStream.h"
#include "tests/Library/mux/MuxTestUtil.h"

using namespace mux_test;

namespace {

TMPEGSystemEncoder_EncodeConfig Config(uint8_t type) {
    TMPEGSystemEncoder_EncodeConfig c;
    InitSystemEncoderConfig(c);
    c.StreamType = type;
    return c;
}

// Runs F and answers the code and message of the EMPEGSystemEncoderError it raises.
template <typename F>
std::pair<uint32_t, std::string> SystemError(F f) {
    try {
        // Only EMPEGSystemEncoderError is turned into a result; an exception of another type
        // leaves the helper and fails the test.
        f();
    } catch (const EMPEGSystemEncoderError& e) {
        return {e.ErrorCode(), e.Message()};
    }
    // Code 0 with an empty message means that nothing was raised, so accepted and refused calls
    // can be compared through one value.
    return {0, ""};
}

// Several instances share one log, so the vector shows the order of calls across encoders and not
// just within one.
class TRecordingEncoder : public TMPEGBaseEncoder {
  public:
    explicit TRecordingEncoder(std::vector<std::string>* log, std::string name)
        : log_(log), name_(std::move(name)) {}
    void Start() override { log_->push_back(name_ + ".Start"); }
    void Finish() override { log_->push_back(name_ + ".Finish"); }

  private:
    // Borrowed, not owned: the vector must outlive the encoder that writes to it.
    std::vector<std::string>* log_;
    std::string name_;
};

Bytes Contents(TLargeMemoryStream& s) { return Bytes(s.Memory(), s.Memory() + s.GetSize()); }

}  // namespace

TEST(TMPEGSystemEncoder, DvdTypeHasNoEngine) {
    TLargeMemoryStream out;
    // The refusal comes from the constructor, so the encoder has to be built inside the lambda.
    const auto [code, message] = SystemError(
        [&] { TMPEGSystemEncoder e(&out, Config(MPEGSystemEncoder_StreamType_MPEG2_DVD_VOB)); });
    EXPECT_EQ(code, 0xD0613031u);
    EXPECT_EQ(message, "Encode to MPEG-2 is not supported.");
}

TEST(TMPEGSystemEncoder, StreamTypesRefuseKindsTheyCannotCarry) {
    struct Case {
        uint8_t type, kind;
        const char* name;
    };
    std::vector<Case> cases = {{1, 2, "Dolby Digital"}, {3, 3, "Linear PCM"}, {8, 1, "MPEG-Audio"},
                               {6, 3, "Linear PCM"}};
    for (uint8_t type : {0, 1, 2, 3, 4, 5, 6, 8}) cases.push_back({type, 4, "Sub-picture"});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " kind " << int(c.kind));
        TLargeMemoryStream out;
        // Construction stands outside SystemError and must succeed for the type; the refusal is
        // expected from AddStream alone.
        TMPEGSystemEncoder e(&out, Config(c.type));
        TMPEGSystemEncoder_StreamInfo info{c.kind, 0, 0};
        const auto [code, message] = SystemError([&] { e.AddStream(info); });
        EXPECT_EQ(code, 0xD0613032u);
        EXPECT_EQ(message,
                  std::string("Current system stream format can not include ") + c.name + " stream.");
    }
}

TEST(TMPEGSystemEncoder, ChoosesFreeIdentifiersAndRefusesUsedOnes) {
    TLargeMemoryStream out;
    TMPEGSystemEncoder e(&out, Config(MPEGSystemEncoder_StreamType_MPEG2_Program));
    // With the identifier left at 0, each call takes the next free value, from 0xE0 up to 0xEF for
    // i = 15.
    for (int i = 0; i < 16; ++i) {
        TMPEGSystemEncoder_StreamInfo video{0, 0, 0};
        e.AddStream(video);
        EXPECT_EQ(video.StreamId, 0xE0 + i);
    }
    // All sixteen video identifiers are taken, so asking for a free one now fails with the same
    // code as asking for a used one.
    TMPEGSystemEncoder_StreamInfo seventeenth{0, 0, 0};
    EXPECT_EQ(SystemError([&] { e.AddStream(seventeenth); }).first, 0xD0613034u);

    // Dolby Digital and linear PCM share stream 0xBD and differ only in the substream identifier,
    // so the second 0xBD is no clash.
    TMPEGSystemEncoder_StreamInfo ac3{2, 0, 0};
    e.AddStream(ac3);
    EXPECT_EQ(ac3.StreamId, 0xBD);
    EXPECT_EQ(ac3.SubstreamId, 0x80);
    TMPEGSystemEncoder_StreamInfo lpcm{3, 0, 0};
    e.AddStream(lpcm);
    EXPECT_EQ(lpcm.StreamId, 0xBD);
    EXPECT_EQ(lpcm.SubstreamId, 0xA0);

    // Repeats both identifiers given to ac3; the pair as a whole is what must be unique.
    TMPEGSystemEncoder_StreamInfo sameSub{2, 0xBD, 0x80};
    EXPECT_EQ(SystemError([&] { e.AddStream(sameSub); }).first, 0xD0613034u);
    TMPEGSystemEncoder_StreamInfo badId{1, 0x20, 0};
    EXPECT_EQ(SystemError([&] { e.AddStream(badId); }).first, 0xD0613034u);
}

TEST(TMPEGSystemEncoder, SameVideoIdentifierTwiceIsRefused) {
    TLargeMemoryStream out;
    TMPEGSystemEncoder e(&out, Config(MPEGSystemEncoder_StreamType_MPEG1));
    // An identifier asked for by value is not replaced by a free one when it is taken.
    TMPEGSystemEncoder_StreamInfo a{0, 0xE0, 0}, b{0, 0xE0, 0};
    e.AddStream(a);
    EXPECT_EQ(SystemError([&] { e.AddStream(b); }).first, 0xD0613034u);
}

TEST(TMPEGSystemEncoder, IdentifiersOutsideTheStreamRangesAreRefused) {
    const struct {
        uint8_t kind, id;
        bool allowed;
    } cases[] = {
        {0, 0xE0, true},  {0, 0xEF, true},  {0, 0xF0, false}, {0, 0xF7, false},
        {0, 0xFF, false}, {1, 0xC0, true},  {1, 0xCF, true},  {1, 0xD0, false},
        {0, 0xBE, false}, {1, 0xBF, false},
    };
    // Accepted are 0xE0 to 0xEF for video and 0xC0 to 0xCF for audio; the rows probe both edges. A
    // fresh encoder per row keeps an earlier identifier from causing the refusal.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " id " << int(c.id));
        TLargeMemoryStream out;
        TMPEGSystemEncoder e(&out, Config(MPEGSystemEncoder_StreamType_MPEG2_Program));
        TMPEGSystemEncoder_StreamInfo info{c.kind, c.id, 0};
        const auto [code, message] = SystemError([&] { e.AddStream(info); });
        EXPECT_EQ(code, c.allowed ? 0u : 0xD0613034u) << message;
    }
}

TEST(TMPEGSystemEncoder, FailedSourceRegistersNoStream) {
    TLargeMemoryStream out;
    TMPEGSystemEncoder e(&out, Config(MPEGSystemEncoder_StreamType_MPEG1));
    TLargeMemoryStream garbage;
    // A run of 0x47 contains no start code, so the source cannot be read as video.
    const Bytes junk(100, 0x47);
    garbage.WriteBuffer(junk.data(), static_cast<int32_t>(junk.size()));
    TMPEGSystemEncoder_StreamInfo info{0, 0, 0};
    EXPECT_EQ(SystemError([&] { e.AddSourceStream(info, &garbage); }).first, 0xD061300Eu);
    TMPEGSystemEncoder_StreamInfo again{0, 0, 0};
    // A registration left behind by the failed call would make this choice 0xE1 instead of 0xE0.
    e.AddStream(again);
    EXPECT_EQ(again.StreamId, 0xE0);
}

TEST(TMPEGSystemEncoder, ElementaryLinearPCMBecomesWaveUnlessKept) {
    const Bytes lpcm = LinearPCMStream(48000, 2, 16, 3200);
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        TLargeMemoryStream out;
        auto config = Config(MPEGSystemEncoder_StreamType_ElementaryStream);
        config.KeepLinearPCM = keep;
        TMPEGSystemEncoder e(&out, config);
        TMPEGSystemEncoder_StreamInfo info{3, 0, 0};
        TLargeStream* s = e.AddStream(info);
        s->WriteBuffer(lpcm.data(), static_cast<int32_t>(lpcm.size()));
        // An elementary output has room for one stream, so the second is refused with a code of
        // its own, and the first must still finish normally.
        TMPEGSystemEncoder_StreamInfo second{1, 0, 0};
        EXPECT_EQ(SystemError([&] { e.AddStream(second); }).first, 0xD0613033u);
        e.Finish();
        const Bytes written = Contents(out);
        ASSERT_GE(written.size(), 4u);
        EXPECT_EQ(std::string(written.begin(), written.begin() + 4), keep ? "VDRS" : "RIFF");
        if (keep) {
            EXPECT_EQ(written, lpcm);
        }
    }
}

TEST(TMPEGSystemEncoder, ElementarySourceIsCopiedAtFinish) {
    const Bytes audio = MPEGAudioFrames(5, 1, 10, 1, 576);
    TLargeMemoryStream source;
    source.WriteBuffer(audio.data(), static_cast<int32_t>(audio.size()));
    TLargeMemoryStream out;
    TMPEGSystemEncoder e(&out, Config(MPEGSystemEncoder_StreamType_ElementaryStream));
    TMPEGSystemEncoder_StreamInfo info{1, 0, 0};
    e.AddSourceStream(info, &source);
    // Adding the source writes nothing to the output; the copy appears with Finish, while the
    // source is still alive.
    EXPECT_EQ(out.GetSize(), 0);
    e.Finish();
    EXPECT_EQ(Contents(out), audio);
}

TEST(TMPEGSystemEncoder, FinishWithoutStartStartsEncodersInOrder) {
    std::vector<std::string> log;
    TLargeMemoryStream out;
    TMPEGSystemEncoder e(&out, Config(MPEGSystemEncoder_StreamType_MPEG1));
    e.AddEncoder(new TRecordingEncoder(&log, "a"));
    e.AddEncoder(new TRecordingEncoder(&log, "b"));
    int64_t position = 0, total = 0;
    EXPECT_FALSE(e.GetProgress(position, total));
    // Start was never called. Finish makes up for it, and both encoders must have started before
    // the first one is finished.
    e.Finish();
    EXPECT_EQ(log, (std::vector<std::string>{"a.Start", "b.Start", "a.Finish", "b.Finish"}));
    // Nothing was written: no pack and no end code.
    EXPECT_EQ(out.GetSize(), 0);
}

TEST(TMPEGSystemEncoder, SecondsTo90kHzTruncatesAfterATenth) {
    EXPECT_EQ(TMPEGSystemEncoder_ElementaryStream::SecondsTo90kHz(1.0L), 90000);
    // 1152 samples at 44100 Hz last 2351.02 ticks, and the fraction is dropped.
    EXPECT_EQ(TMPEGSystemEncoder_ElementaryStream::SecondsTo90kHz(1152.0L / 44100), 2351);
    // The exact value is 1050, but the floating-point product can fall a hair short, where plain
    // truncation would give 1049.
    EXPECT_EQ(TMPEGSystemEncoder_ElementaryStream::SecondsTo90kHz(1.0L / 600 * 7), 1050);
}
