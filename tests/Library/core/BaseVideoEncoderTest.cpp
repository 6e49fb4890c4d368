/*
 * Tests what the video encoder base class offers its descendants: preview and picture events,
 * stored properties, and picture buffers drawn from a pool. The fake encoder supplies the picture
 * format and the pool size, and NewYUVImage uses these to hand out images. An image returns its
 * buffer to the pool when released, and a shared image holds the same buffer by reference count.
 * The later tests follow that ownership past the encoder's end and across threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "Library/core/BaseVideoEncoder.h"

namespace {

// The smallest complete video encoder: a fixed picture format and pool size.
class FakeVideoEncoder : public TMPEGBaseVideoEncoder {
  public:
    // Only the picture size and chroma format are set by hand; NormalizeYUVFormat works on the
    // rest before the format is handed out. A pool size of 0 is accepted and has its own test
    // below.
    FakeVideoEncoder(int32_t poolSize, int32_t yuvFormat) : poolSize_(poolSize) {
        format_.YUVFormat = yuvFormat;
        format_.LumaWidth = format_.PictureWidth = 48;
        format_.LumaHeight = format_.PictureHeight = 32;
        format_ = NormalizeYUVFormat(format_);
    }

    void Start() override {}
    void Finish() override {}
    void GetConfig(TMPEGVideoEncoder_EncodeConfig&) const override {}
    int32_t GetEncodedFrameCount() const override { return 0; }
    long double GetFrameRate() const override { return 25; }
    int32_t GetAnalysedFrameCount() const override { return 0; }
    bool NeedsAnalysisPass() const override { return false; }
    int32_t GetAnalysisPassCount() const override { return 0; }
    void GetImageFormat(TMPEGVideo_YUVFormat& format) const override {
        // The method is const and may run on several threads at once through NewYUVImage, hence a
        // counter that is both mutable and atomic.
        ++formatRequests;
        format = format_;
    }
    const TYUVColorConvertTables* GetColorConversionTable() const override {
        return &ColorTables601;
    }
    int32_t GetImagePoolSize() const override { return poolSize_; }
    void StartAnalysisPass() override {}
    void AnalyzeImage(const TMPEGVideoEncoder_Image&) override {}
    void FinishAnalysisPass() override {}
    void EncodeImage(const TMPEGVideoEncoder_Image&) override {}

    mutable std::atomic<int> formatRequests{0};

  private:
    int32_t poolSize_;
    TMPEGVideo_YUVFormat format_{};
};

}  // namespace

TEST(BaseVideoEncoderTest, PreviewAndPictureEventsFireWhenSet) {
    FakeVideoEncoder encoder(2, yuv_format::k420);
    encoder.DoPreview(nullptr, 1);  // unset events are skipped
    encoder.DoPictureEncoded(nullptr);

    std::vector<std::pair<TMPEGVideo_YUVImage*, int64_t>> previews;
    encoder.OnPreview = [&](TMPEGBaseVideoEncoder* sender, TMPEGVideo_YUVImage* image,
                            int64_t frame) {
        EXPECT_EQ(sender, &encoder);
        previews.emplace_back(image, frame);
    };
    const void* info = nullptr;
    encoder.OnPictureEncoded = [&](TMPEGBaseVideoEncoder* sender, const void* i) {
        EXPECT_EQ(sender, &encoder);
        info = i;
    };

    auto image = encoder.NewYUVImage();
    // 2^40 does not fit in 32 bits, so a frame number narrowed on its way to the listener would
    // fail the check below.
    encoder.DoPreview(image.get(), int64_t{1} << 40);
    encoder.DoPreview(nullptr, 3);  // a picture reported without an image
    const int record = 7;
    encoder.DoPictureEncoded(&record);

    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[0].first, image.get());
    EXPECT_EQ(previews[0].second, int64_t{1} << 40);
    EXPECT_EQ(previews[1].first, nullptr);
    EXPECT_EQ(previews[1].second, 3);
    EXPECT_EQ(info, &record);
}

TEST(BaseVideoEncoderTest, PropertiesKeepTheirValues) {
    FakeVideoEncoder encoder(2, yuv_format::k420);
    EXPECT_EQ(encoder.GetPreviewFrequency(), 0);
    EXPECT_EQ(encoder.GetPreviewLimit(), 0);
    EXPECT_EQ(encoder.GetVBVErrorCount(), 0);
    EXPECT_TRUE(encoder.GetTempDirectory().empty());
    encoder.SetPreviewFrequency(15);
    encoder.SetPreviewLimit(-1);
    encoder.SetVBVErrorCount(3);
    encoder.SetTempDirectory(u"/tmp/work \u00e9");
    EXPECT_EQ(encoder.GetPreviewFrequency(), 15);
    EXPECT_EQ(encoder.GetPreviewLimit(), -1);
    EXPECT_EQ(encoder.GetVBVErrorCount(), 3);
    EXPECT_EQ(encoder.GetTempDirectory(), u"/tmp/work \u00e9");
}

TEST(BaseVideoEncoderTest, NewYUVImageComesFromOnePool) {
    FakeVideoEncoder encoder(2, yuv_format::k422);
    auto a = encoder.NewYUVImage();
    EXPECT_EQ(a->Format().YUVFormat, yuv_format::k422);
    EXPECT_EQ(a->Format().LumaWidth, 48);
    // 4:2:2 halves the chroma width only, so chroma keeps the 32 luma lines; 4:2:0 would give 16.
    EXPECT_EQ(a->Format().ChromaHeight, 32);
    EXPECT_EQ(a->RefCount(), 1);
    // The raw address is kept only for comparison. Once the image is reset its buffer is free in
    // the pool, and the next request must get the same memory back.
    uint8_t* memory = a->Memory();
    a.reset();
    auto b = encoder.NewYUVImage();
    EXPECT_EQ(b->Memory(), memory) << "the free buffer is reused";
    EXPECT_GE(encoder.formatRequests.load(), 2);
    EXPECT_EQ(b->Buffer()->Pool->Limit(), 2);
}

TEST(BaseVideoEncoderTest, PreviewImageOutlivesTheEncoder) {
    std::unique_ptr<TMPEGVideo_YUVImage> kept;
    {
        FakeVideoEncoder encoder(2, yuv_format::k420);
        encoder.OnPreview = [&](TMPEGBaseVideoEncoder*, TMPEGVideo_YUVImage* image, int64_t) {
            // The listener does not own the image it is given, so it keeps a second image on the
            // same buffer. Storing the bare pointer would leave it dangling once the block ends.
            kept = TMPEGVideo_YUVImage::CreateShared(*image);
        };
        auto image = encoder.NewYUVImage();
        image->Y()[0] = 200;
        encoder.DoPreview(image.get(), 0);
    }
    ASSERT_TRUE(kept);
    // By now the first image and the encoder are gone, in that order. The buffer has lost its link
    // to the pool, and the kept image is its one remaining holder.
    EXPECT_EQ(kept->Buffer()->Pool, nullptr);
    EXPECT_EQ(kept->RefCount(), 1);
    EXPECT_EQ(kept->Y()[0], 200);
}

// Zero means no limit here: all four buffers stay in the pool after release, where a limit of 2
// would be expected to keep fewer.
TEST(BaseVideoEncoderTest, PoolSizeOfZeroKeepsEveryBuffer) {
    FakeVideoEncoder encoder(0, yuv_format::k420);
    std::vector<std::unique_ptr<TMPEGVideo_YUVImage>> images;
    for (int i = 0; i < 4; ++i) images.push_back(encoder.NewYUVImage());
    // The pool is reached through an image's buffer, so its address must be taken before the
    // images are cleared. It stays valid because the encoder is still alive.
    const TMPEGVideo_YUVImagePool* pool = images[0]->Buffer()->Pool;
    images.clear();
    EXPECT_EQ(pool->BufferCount(), 4);
    EXPECT_EQ(pool->FreeBufferCount(), 4);
}

// Each thread holds one buffer at a time, since the shared image adds a reference and not a
// buffer. Four threads therefore need at most four buffers, which equals the pool size.
TEST(BaseVideoEncoderTest, ConcurrentNewYUVImageAndRelease) {
    FakeVideoEncoder encoder(4, yuv_format::k420);
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                auto image = encoder.NewYUVImage();
                auto shared = TMPEGVideo_YUVImage::CreateShared(*image);
                // One image plus one share makes two. Any other count means that two threads were
                // given the same buffer or that a count update was lost.
                if (shared->RefCount() != 2) ++bad;
                encoder.SetVBVErrorCount(i);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0);
    auto last = encoder.NewYUVImage();
    EXPECT_LE(last->Buffer()->Pool->BufferCount(), 4);
}
