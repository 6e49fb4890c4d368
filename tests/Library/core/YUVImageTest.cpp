/*
 * Checks the memory behind the images: plane layout, refusal of impossible formats, reference
 * counting, and the pool that keeps released buffers for reuse. An image either owns its block
 * alone, draws a buffer from a pool, or shares the buffer of another image; the last holder
 * returns it. The pool then keeps the buffer, frees it when over its limit, or is already gone and
 * leaves the freeing to the image. Two tests repeat this from several threads, and the last one
 * runs out of memory in a child process.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Library/base/Exceptions.h"
#include "Library/core/YUVImage.h"
#include "tests/Library/core/YUVImageTestUtil.h"

using core_test::ExpectIllegalPicture;

namespace {

// Returns the format unnormalised, with the chroma sizes still zero, so the tests also cover the
// normalising done by the image and the pool.
TMPEGVideo_YUVFormat MakeFormat(int32_t yuvFormat, int32_t width, int32_t height,
                                bool interlaced = false) {
    TMPEGVideo_YUVFormat f{};
    f.YUVFormat = yuvFormat;
    f.LumaWidth = width;
    f.LumaHeight = height;
    f.PictureWidth = width;
    f.PictureHeight = height;
    f.Interlaced = interlaced;
    return f;
}

bool AllBytes(const uint8_t* p, size_t n, uint8_t v) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != v) return false;
    }
    return true;
}

}  // namespace

// The block holds luma, then two equal chroma planes, without gaps. For 700 x 470 the coded size
// becomes 704 x 480 and the total 704 * 480 * 3 / 2 = 506880, while the picture size stays as
// asked.
TEST(YUVImageTest, PlaneGeometry) {
    struct Case {
        int32_t yuv, w, h;
        int32_t lumaW, lumaH, chromaW, chromaH, size;
    } cases[] = {
        {yuv_format::k420, 720, 480, 720, 480, 360, 240, 518400},
        {yuv_format::k420, 352, 240, 352, 240, 176, 120, 352 * 240 + 2 * 176 * 120},
        {yuv_format::k422, 720, 480, 720, 480, 360, 480, 720 * 480 * 2},
        {yuv_format::k420, 700, 470, 704, 480, 352, 240, 704 * 480 * 3 / 2},  // rounded up to 16
        {yuv_format::k422, 1, 1, 16, 16, 8, 16, 16 * 16 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " yuv " << c.yuv);
        TMPEGVideo_YUVImage image(MakeFormat(c.yuv, c.w, c.h));
        const TMPEGVideo_YUVFormat& f = image.Format();
        EXPECT_EQ(f.LumaWidth, c.lumaW);
        EXPECT_EQ(f.LumaHeight, c.lumaH);
        EXPECT_EQ(f.ChromaWidth, c.chromaW);
        EXPECT_EQ(f.ChromaHeight, c.chromaH);
        EXPECT_EQ(f.PictureWidth, c.w);  // the source size is kept
        EXPECT_EQ(f.PictureHeight, c.h);
        EXPECT_EQ(image.LumaPitch(), c.lumaW);  // pitch equals width
        EXPECT_EQ(image.ChromaPitch(), c.chromaW);
        EXPECT_EQ(image.LumaHeight(), c.lumaH);
        EXPECT_EQ(image.ChromaHeight(), c.chromaH);
        EXPECT_EQ(image.Size(), c.size);
        EXPECT_EQ(image.Y(), image.Memory());
        EXPECT_EQ(image.U(), image.Y() + c.lumaW * c.lumaH);
        EXPECT_EQ(image.V(), image.U() + c.chromaW * c.chromaH);
        EXPECT_EQ(image.V() + c.chromaW * c.chromaH, image.Memory() + c.size);
        EXPECT_EQ(image.YLine(3), image.Y() + 3 * c.lumaW);
        EXPECT_EQ(image.ULine(2), image.U() + 2 * c.chromaW);
        EXPECT_EQ(image.VLine(1), image.V() + c.chromaW);
        // The block must start on a 32-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(image.Memory()) % 32, 0u);
        // The spare bytes after the planes belong to the block.
        std::memset(image.Memory() + image.Size(), 0xEE, 128);
    }
}

TEST(YUVImageTest, FormatsWithoutBuffersAreRefused) {
    // The last entry needs 65536 * 32768 * 2 = 2^32 bytes, which a 32-bit size cannot express. It
    // has to be refused as a format before any allocation is tried.
    const TMPEGVideo_YUVFormat bad[] = {
        MakeFormat(0, 720, 480),
        MakeFormat(yuv_format::k444, 720, 480),
        MakeFormat(yuv_format::k420, 0, 480),
        MakeFormat(yuv_format::k420, 720, -16),
        MakeFormat(yuv_format::k422, 65536, 32768),  // 4 GB of planes
    };
    for (const auto& f : bad) {
        SCOPED_TRACE(testing::Message()
                     << f.YUVFormat << " " << f.LumaWidth << "x" << f.LumaHeight);
        ExpectIllegalPicture([&] { TMPEGVideo_YUVImage image(f); });
        TMPEGVideo_YUVImagePool pool(2);
        ExpectIllegalPicture([&] { TMPEGVideo_YUVImage::CreateFromPool(pool, f); });
        // A refusal must not leave an entry in the pool's count.
        EXPECT_EQ(pool.BufferCount(), 0);
    }
}

// Normalising twice must change nothing, since pool lookups compare normalised formats and callers
// may pass either form.
TEST(YUVImageTest, NormalizeKeepsNormalisedFormats) {
    const TMPEGVideo_YUVFormat f = NormalizeYUVFormat(MakeFormat(yuv_format::k420, 720, 576));
    EXPECT_EQ(NormalizeYUVFormat(f), f);
    EXPECT_EQ(GetChromaSubsampling(yuv_format::k420).VerticalShift, 1);
    EXPECT_EQ(GetChromaSubsampling(yuv_format::k422).VerticalDivisor, 1);
    EXPECT_EQ(GetChromaSubsampling(yuv_format::k422).HorizontalShift, 1);
}

// Sharing from an image that is itself shared joins the same buffer instead of forming a chain, so
// the images may be destroyed in any order, the first one included.
TEST(YUVImageTest, SharedImagesKeepOneBuffer) {
    TMPEGVideo_YUVImagePool pool(4);
    const auto format = MakeFormat(yuv_format::k420, 64, 32);
    auto first = TMPEGVideo_YUVImage::CreateFromPool(pool, format);
    auto second = TMPEGVideo_YUVImage::CreateShared(*first);
    auto third = TMPEGVideo_YUVImage::CreateShared(*second);
    EXPECT_EQ(first->RefCount(), 3);
    EXPECT_EQ(third->Memory(), first->Memory());
    EXPECT_EQ(third->Format(), first->Format());
    first->Y()[5] = 77;
    EXPECT_EQ(third->Y()[5], 77);

    first.reset();
    EXPECT_EQ(second->RefCount(), 2);
    EXPECT_EQ(pool.FreeBufferCount(), 0);
    third.reset();
    EXPECT_EQ(pool.FreeBufferCount(), 0);
    second.reset();  // the last one hands the buffer back
    EXPECT_EQ(pool.FreeBufferCount(), 1);
    EXPECT_EQ(pool.BufferCount(), 1);
}

TEST(YUVImageTest, PoolReusesFreeBuffersOfTheSameFormat) {
    TMPEGVideo_YUVImagePool pool(4);
    const auto format = MakeFormat(yuv_format::k420, 64, 32);
    // Kept only to compare addresses; it is not read through after the image is gone.
    uint8_t* memory;
    {
        auto image = TMPEGVideo_YUVImage::CreateFromPool(pool, format);
        memory = image->Memory();
    }
    auto again = TMPEGVideo_YUVImage::CreateFromPool(pool, format);
    EXPECT_EQ(again->Memory(), memory);
    EXPECT_EQ(pool.BufferCount(), 1);

    // An unnormalised request for the same coded size finds the same buffers.
    again.reset();
    // 62 x 30 rounds up to the same 64 x 32 coded size, but the picture size is part of the
    // format, so the free buffer does not match and a second one is made.
    auto loose = TMPEGVideo_YUVImage::CreateFromPool(pool, MakeFormat(yuv_format::k420, 62, 30));
    EXPECT_EQ(pool.BufferCount(), 2) << "picture size differs: a different format";
    // Here the coded size is rounded up from 60 x 30 and the picture size is set to 64 x 32, so
    // after normalising every field equals the first format.
    auto sameCoded = MakeFormat(yuv_format::k420, 60, 30);
    sameCoded.PictureWidth = 64;
    sameCoded.PictureHeight = 32;
    auto reused = TMPEGVideo_YUVImage::CreateFromPool(pool, sameCoded);
    EXPECT_EQ(reused->Memory(), memory);

    // Any field that differs, flags included, needs another buffer.
    auto interlaced = format;
    interlaced.Interlaced = true;
    auto other = TMPEGVideo_YUVImage::CreateFromPool(pool, interlaced);
    EXPECT_NE(other->Memory(), memory);
    EXPECT_EQ(pool.BufferCount(), 3);
}

// The limit governs what is kept, not what is handed out. With three buffers in use and a limit of
// 2, the first one released is freed; the next two fit the limit and stay as free buffers.
TEST(YUVImageTest, PoolAboveItsLimitFreesBuffersAsTheyFallFree) {
    TMPEGVideo_YUVImagePool pool(2);
    const auto format = MakeFormat(yuv_format::k420, 32, 32);
    auto a = TMPEGVideo_YUVImage::CreateFromPool(pool, format);
    auto b = TMPEGVideo_YUVImage::CreateFromPool(pool, format);
    auto c = TMPEGVideo_YUVImage::CreateFromPool(pool, format);
    EXPECT_EQ(pool.BufferCount(), 3);  // the limit never refuses a buffer
    b.reset();
    EXPECT_EQ(pool.BufferCount(), 2);
    EXPECT_EQ(pool.FreeBufferCount(), 0);
    a.reset();
    c.reset();
    EXPECT_EQ(pool.BufferCount(), 2);
    EXPECT_EQ(pool.FreeBufferCount(), 2);
}

TEST(YUVImageTest, PoolWithoutLimitKeepsEveryBuffer) {
    // A limit of 0 means no limit, not that nothing is kept.
    TMPEGVideo_YUVImagePool pool(0);
    const auto format = MakeFormat(yuv_format::k422, 32, 32);
    std::vector<std::unique_ptr<TMPEGVideo_YUVImage>> images;
    for (int i = 0; i < 5; ++i) images.push_back(TMPEGVideo_YUVImage::CreateFromPool(pool, format));
    images.clear();
    EXPECT_EQ(pool.BufferCount(), 5);
    EXPECT_EQ(pool.FreeBufferCount(), 5);
}

TEST(YUVImageTest, ImagesOutliveTheirPool) {
    auto pool = std::make_unique<TMPEGVideo_YUVImagePool>(2);
    const auto format = MakeFormat(yuv_format::k420, 48, 48);
    auto kept = TMPEGVideo_YUVImage::CreateFromPool(*pool, format);
    auto shared = TMPEGVideo_YUVImage::CreateShared(*kept);
    { auto dropped = TMPEGVideo_YUVImage::CreateFromPool(*pool, format); }
    // At this point the pool has one free buffer, from the dropped image, and one in use by two
    // images. Its destructor must release the first and detach the second, whose Pool pointer
    // becomes null.
    pool.reset();
    EXPECT_EQ(kept->Buffer()->Pool, nullptr);
    std::memset(kept->Memory(), 1, kept->Size());  // still valid
    kept.reset();
    EXPECT_EQ(shared->RefCount(), 1);
    EXPECT_EQ(shared->Y()[0], 1);
    shared.reset();  // frees the buffer itself (the leak checker watches this)
}

// All threads raise and lower the count of one buffer at the same time. A lost update would leave
// the final count different from 1, or bring it to zero early and return the buffer while root
// still uses it.
TEST(YUVImageTest, ConcurrentSharingKeepsCountsRight) {
    const auto format = MakeFormat(yuv_format::k420, 32, 32);
    TMPEGVideo_YUVImagePool pool(1);
    auto root = TMPEGVideo_YUVImage::CreateFromPool(pool, format);
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            std::vector<std::unique_ptr<TMPEGVideo_YUVImage>> held;
            for (int i = 0; i < kRounds; ++i) {
                held.push_back(TMPEGVideo_YUVImage::CreateShared(*root));
                // Dropping the oldest image once four are held mixes releases with new shares
                // throughout the run, instead of leaving them all to the end.
                if (held.size() > 3) held.erase(held.begin());
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(root->RefCount(), 1);
    EXPECT_EQ(pool.FreeBufferCount(), 0);
    root.reset();
    EXPECT_EQ(pool.FreeBufferCount(), 1);
}

// Six threads compete for a pool that keeps three buffers, so reuse, new allocation and freeing
// above the limit can all overlap.
TEST(YUVImageTest, ConcurrentPoolUseNeverHandsOneBufferOutTwice) {
    const auto format = MakeFormat(yuv_format::k420, 32, 16);
    TMPEGVideo_YUVImagePool pool(3);
    constexpr int kThreads = 6;
    constexpr int kRounds = 1000;
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                auto image = TMPEGVideo_YUVImage::CreateFromPool(pool, format);
                // The holder owns the pixels: nobody else may write them meanwhile.
                std::memset(image->Y(), t + 1, image->LumaPitch());
                // Gives other threads a chance to run between the write and the check, which makes
                // a buffer handed out twice more likely to show.
                std::this_thread::yield();
                if (!AllBytes(image->Y(), image->LumaPitch(), static_cast<uint8_t>(t + 1))) {
                    ++clashes;
                }
                // A fresh image must be the only holder, even when its buffer was used before.
                if (image->RefCount() != 1) ++clashes;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(clashes.load(), 0);
    // Once everything is released, whatever exceeded the limit has been freed and the rest is free
    // for reuse.
    EXPECT_LE(pool.BufferCount(), 3);
    EXPECT_EQ(pool.FreeBufferCount(), pool.BufferCount());
}

namespace {

// Runs in a child process, whose address-space limit makes the big blocks fail.
[[noreturn]] void AllocateBeyondTheLimit() {
    // 512 << 20 is 512 MB, for both the soft and the hard limit. The small image fits easily,
    // while the two large requests cannot.
    const rlimit limit{512u << 20, 512u << 20};
    // A separate exit code tells a failed setup from a failed check.
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
    TMPEGVideo_YUVImagePool pool(4);
    auto small = TMPEGVideo_YUVImage::CreateFromPool(pool, MakeFormat(yuv_format::k420, 64, 64));
    bool pooledRaised = false;
    try {
        // 1.5 GB of planes, within what one block may hold.
        TMPEGVideo_YUVImage::CreateFromPool(pool, MakeFormat(yuv_format::k420, 32768, 32768));
    } catch (const EOutOfMemory&) {
        pooledRaised = true;
    }
    bool plainRaised = false;
    try {
        // 32768 * 16384 * 2 is 1 GB, a valid size for an image without a pool, so only the
        // allocation itself can fail.
        TMPEGVideo_YUVImage image(MakeFormat(yuv_format::k422, 32768, 16384));
    } catch (const EOutOfMemory&) {
        plainRaised = true;
    }
    // The released small buffer should now serve the next request. A total of 1 with none free
    // shows both that it was reused and that the failed request left nothing behind.
    small.reset();
    auto again = TMPEGVideo_YUVImage::CreateFromPool(pool, MakeFormat(yuv_format::k420, 64, 64));
    const bool ok = pooledRaised && plainRaised && pool.BufferCount() == 1 &&
                    pool.FreeBufferCount() == 0 && again->RefCount() == 1;
    std::exit(ok ? 0 : 1);
}

}  // namespace

// The address-space limit cannot be raised again by an ordinary process, so it is set in the child
// that EXPECT_EXIT starts, leaving the other tests unaffected.
TEST(YUVImageDeathTest, OutOfMemoryLeavesThePoolUnchanged) {
    // The sanitizers reserve far more address space than the child's limit allows.
    if (vr_test::UnderSanitizer()) GTEST_SKIP() << "the sanitizers' reservations exceed the limit";
    EXPECT_EXIT(AllocateBeyondTheLimit(), testing::ExitedWithCode(0), "");
}
