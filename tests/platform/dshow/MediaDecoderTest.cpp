// Pictures read one after another (converted on the decoder's worker while the next one
// decodes) against pictures read one at a time after a seek (converted at once): the same frames
// with the same bytes, also when the output kind changes between reads and when a seek lands
// while a picture is in flight.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dshow/MediaDecoder.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

using dshow::TDecodedUnit;
using dshow::TMediaDecoder;
using dshow::TOutputKind;

constexpr int kFrames = 24;

class MediaDecoderPictures : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
        // B frames reorder decoding, so the pictures do not come out as the packets go in.
        path_ = temp_.File("clip.mp4");
        ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v " +
                               std::to_string(kFrames) +
                               " -c:v libx264 -bf 3 -g 12 -pix_fmt yuv420p '" + path_ + "'")
                                  .c_str()),
                  0);
        for (TOutputKind kind : {TOutputKind::RGB24, TOutputKind::RGB32}) {
            auto& pictures = kind == TOutputKind::RGB24 ? rgb24_ : rgb32_;
            auto decoder = Open();
            ASSERT_TRUE(decoder);
            for (int i = 0; i < kFrames; ++i) {
                SCOPED_TRACE(i);
                TDecodedUnit unit;
                ASSERT_TRUE(decoder->Seek(i));
                ASSERT_TRUE(decoder->Next(unit, kind));
                ASSERT_EQ(unit.Index, i);
                pictures.push_back(unit.Bytes);
            }
        }
    }

    std::unique_ptr<TMediaDecoder> Open() {
        for (const auto& s : TMediaDecoder::Streams(path_, nullptr))
            if (s.Video) return TMediaDecoder::Open(path_, s.Index, nullptr);
        return nullptr;
    }

    TempFolder temp_;
    std::string path_;
    std::vector<std::vector<uint8_t>> rgb24_, rgb32_;  // picture i read alone after a seek
};

TEST_F(MediaDecoderPictures, StraightReadsEqualSingleReads) {
    // Each row: the output kind of every read, by its position in the stream.
    const struct {
        const char* name;
        TOutputKind (*kindAt)(int);
    } cases[] = {
        {"RGB24", [](int) { return TOutputKind::RGB24; }},
        {"RGB32", [](int) { return TOutputKind::RGB32; }},
        {"alternating", [](int i) { return i % 2 ? TOutputKind::RGB32 : TOutputKind::RGB24; }},
        {"switching once", [](int i) { return i < 10 ? TOutputKind::RGB24 : TOutputKind::RGB32; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = Open();
        ASSERT_TRUE(decoder);
        TDecodedUnit unit;
        for (int i = 0; i < kFrames; ++i) {
            SCOPED_TRACE(i);
            const TOutputKind kind = c.kindAt(i);
            ASSERT_TRUE(decoder->Next(unit, kind));
            ASSERT_EQ(unit.Index, i);
            ASSERT_EQ(unit.Count, 1);
            EXPECT_TRUE(unit.Bytes == (kind == TOutputKind::RGB24 ? rgb24_ : rgb32_)[size_t(i)]);
        }
        EXPECT_FALSE(decoder->Next(unit, TOutputKind::RGB24));
        EXPECT_FALSE(decoder->Next(unit, TOutputKind::RGB24));
    }
}

TEST_F(MediaDecoderPictures, SeeksWhileAPictureIsInFlight) {
    // Each row: frames read straight on, then the seek target and frames read from there.
    const struct {
        int before, target, after;
    } cases[] = {{5, 2, 6}, {3, 20, 4}, {kFrames, 0, 3}, {8, 9, 5}, {2, 13, kFrames - 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " then " + std::to_string(c.target));
        auto decoder = Open();
        ASSERT_TRUE(decoder);
        TDecodedUnit unit;
        for (int i = 0; i < c.before; ++i) ASSERT_TRUE(decoder->Next(unit, TOutputKind::RGB24));
        ASSERT_TRUE(decoder->Seek(c.target));
        for (int i = c.target; i < c.target + c.after; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(decoder->Next(unit, TOutputKind::RGB24));
            ASSERT_EQ(unit.Index, i);
            EXPECT_TRUE(unit.Bytes == rgb24_[size_t(i)]);
        }
    }
}

}  // namespace
