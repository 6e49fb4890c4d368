/*
 * Checks who owns picture records, their macroblock blocks and their search planes, and when these
 * return to their pools. TPictureSet supplies the pictures, pools and primitive table and holds
 * one reference to each picture it adds, so the counts expected here include that one. Links and
 * batch lists add references of their own, which must be gone before a picture is freed. Search
 * buffers are made on the first request, found again by their slot, and give up their planes
 * together with the picture.
 */
#include "Library/video/FrameInfo.h"

#include <gtest/gtest.h>

#include "Library/core/EncoderTypes.h"
#include "Library/video/FrameInfoList.h"
#include "Library/video/FrameInfoPools.h"
#include "Library/video/MotionSearch.h"
#include "Library/video/MotionSearchBuffers.h"
#include "MotionSearchTestUtil.h"

using motion_test::TPictureSet;

namespace {

// Adds a picture of one even value for tests in which the content does not matter. The set keeps
// the reference, so callers must not release the result for it.
TMPEGVideoFrameInfo& Flat(TPictureSet& set, uint8_t value) {
    return set.AddPicture([value](int32_t, int32_t) { return value; });
}

TEST(TMPEGVideoFrameInfoTest, ReleaseFreesAtZeroOrBelowAndGivesMBInfoBack) {
    TPictureSet set(64, 32);
    // Records made here belong to no set and start with a count of 0, so the test itself decides
    // when they are freed.
    auto make = [&] {
        auto image = std::make_unique<TMPEGVideo_YUVImage>(motion_test::LumaFormat(64, 32, false));
        return new TMPEGVideoFrameInfo(set.MBPool(), std::move(image), set.BufferPool());
    };
    TMPEGVideoFrameInfo* a = make();
    EXPECT_EQ(a->RefCount(), 0);
    // A 64x32 picture has 4 x 2 macroblocks of 16x16.
    EXPECT_EQ(a->MBCount(), 8);
    EXPECT_EQ(set.MBPool().FreeCount(), 0);
    // Kept for its address alone: the pool is expected to hand out the same block again after the
    // record is gone.
    TMPEGVideoMBInfo* block = a->MBInfo;
    a->AddRef();
    a->AddRef();
    TMPEGVideoFrameInfo::Release(a);
    EXPECT_EQ(a->RefCount(), 1);
    TMPEGVideoFrameInfo::Release(a);  // reaches 0: freed, block back in the pool
    EXPECT_EQ(set.MBPool().FreeCount(), 1);

    // Never referenced: the first release takes the count to -1 and frees it. The next record
    // reuses the block.
    TMPEGVideoFrameInfo* b = make();
    EXPECT_EQ(b->MBInfo, block);
    EXPECT_EQ(set.MBPool().FreeCount(), 0);
    TMPEGVideoFrameInfo::Release(b);
    EXPECT_EQ(set.MBPool().FreeCount(), 1);
    // Releasing null is allowed and does nothing.
    TMPEGVideoFrameInfo::Release(nullptr);
}

TEST(TMPEGVideoFrameInfoTest, HeldPrevFrameKeepsItsPictureAlive) {
    TPictureSet set(32, 32);
    TMPEGVideoFrameInfo& first = Flat(set, 1);
    TMPEGVideoFrameInfo& second = Flat(set, 2);
    // The second argument asks for a held link, which adds a reference to the one of the set.
    second.SetPrevFrame(&first, true);
    EXPECT_EQ(first.RefCount(), 2);
    second.SetPrevFrame(&first, true);  // the same held picture again keeps one reference
    EXPECT_EQ(first.RefCount(), 2);
    // Clearing must drop the held reference as well as the pointer. Otherwise the count would stay
    // at 2 and the picture would outlive its set.
    second.ClearLinks();
    EXPECT_EQ(first.RefCount(), 1);
    EXPECT_EQ(second.PrevFrame, nullptr);
    EXPECT_EQ(second.HoldsPrev, 0);

    // Setting a forward reference also marks the picture referred to, which PrepareSearchBuffers
    // later relies on. A null backward reference is accepted.
    second.SetForwardReference(&first, 1);
    second.SetBackwardReference(nullptr);
    EXPECT_EQ(first.Referenced, 1);
    EXPECT_EQ(second.ForwardRefInBatch, 1);
}

TEST(TMPEGVideoFrameInfoTest, SearchBuffersAreMadeOncePerKind) {
    TPictureSet set(64, 64);
    TMPEGVideoFrameInfo& frame = Flat(set, 10);
    auto& frameKind = frame.GetSearchBuffer(TMotionSearchBuffer_FrameMode_ZoomSearch::StaticClass(),
                                            set.Table());
    auto& again = frame.GetSearchBuffer(TMotionSearchBuffer_FrameMode_ZoomSearch::StaticClass(),
                                        set.Table());
    auto& fieldKind = frame.GetSearchBuffer(
        TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(), set.Table());
    EXPECT_EQ(&frameKind, &again);
    EXPECT_NE(&frameKind, &fieldKind);
    // The slot number equals the buffer's kind: 1 for the frame zoom search, 3 for the field one.
    // Looking into a slot makes nothing, so slot 0 stays empty.
    EXPECT_EQ(frame.SearchBufferInSlot(1), &frameKind);
    EXPECT_EQ(frame.SearchBufferInSlot(3), &fieldKind);
    EXPECT_EQ(frame.SearchBufferInSlot(0), nullptr);
    // Each has its own frame zoom plane.
    EXPECT_NE(frameKind.Info.ZoomPlane, nullptr);
    EXPECT_NE(frameKind.Info.ZoomPlane, fieldKind.Info.ZoomPlane);
    // The frame kind has no use for separate field planes and leaves them null.
    EXPECT_EQ(frameKind.Info.TopZoomPlane, nullptr);
    EXPECT_NE(fieldKind.Info.TopZoomPlane, nullptr);

    // At this speed the frame search takes kind 2, whereas the batch test below gets kind 1 from
    // speed 2. The field flag leads to kind 3.
    frame.MotionSearchSpeed = MPEGVideoEncoder_MotionSearchSpeed_HighCQ;
    EXPECT_EQ(frame.PrepareSearchBuffer(false, set.Table()).BufferKind(), 2);
    EXPECT_EQ(frame.PrepareSearchBuffer(true, set.Table()).BufferKind(), 3);
}

TEST(TMPEGVideoFrameInfoTest, PlanesGoBackToThePoolWithTheirPicture) {
    TPictureSet set(64, 64);
    {
        TMPEGVideoFrameInfo& frame = Flat(set, 10);
        frame.GetSearchBuffer(TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(),
                              set.Table());
        frame.GetSearchBuffer(TMotionSearchBuffer_FrameMode_RGBZoomSearch::StaticClass(),
                              set.Table());
        // The planes are in use as long as the set holds the picture; leaving this block ends just
        // the C++ reference, not the record.
        EXPECT_EQ(set.BufferPool().FreeCount(), 0);
    }
    TPictureSet other(64, 64);
    auto image = std::make_unique<TMPEGVideo_YUVImage>(motion_test::LumaFormat(64, 64, false));
    // This record is kept out of the set, so that it can be freed while the set and its buffer
    // pool still exist and the pool can be inspected.
    auto* frame = new TMPEGVideoFrameInfo(other.MBPool(), std::move(image), other.BufferPool());
    frame->GetSearchBuffer(TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(), other.Table());
    frame->GetSearchBuffer(TMotionSearchBuffer_FrameMode_RGBZoomSearch::StaticClass(),
                           other.Table());
    // The count was never raised, so this single release takes it to -1 and frees the record.
    TMPEGVideoFrameInfo::Release(frame);
    EXPECT_EQ(other.BufferPool().FreeCount(), 5);  // three zoom planes, RGB picture, RGB zoom
}

TEST(TMPEGVideoFrameInfoTest, NeighbourDescriptorsAreMadeOnDemand) {
    TPictureSet set(64, 64);
    TMPEGVideoFrameInfo& first = Flat(set, 1);
    TMPEGVideoFrameInfo& second = Flat(set, 2);
    TMotionSearchBuffer& buffer = second.GetSearchBuffer(
        TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(), set.Table());
    // The buffer of the second picture does not create one for its neighbour in advance.
    EXPECT_EQ(first.SearchBufferInSlot(3), nullptr);
    // Asking for the previous descriptor makes the missing buffer on the first picture, in the
    // same slot. A second request has to find that one instead of making another.
    TMotionSearchBufferInfo* prev = buffer.Info.GetPrevBuffer(&buffer.Info);
    ASSERT_NE(prev, nullptr);
    EXPECT_EQ(first.SearchBufferInSlot(3), prev->Buffer);
    EXPECT_EQ(buffer.Info.GetPrevBuffer(&buffer.Info), prev);
    EXPECT_EQ(prev->FrameNumber, 0);
    // The links must agree in both directions: the next of the previous descriptor is the one the
    // walk started from.
    EXPECT_EQ(prev->GetNextBuffer(prev), &buffer.Info);
    EXPECT_EQ(buffer.Info.GetNextBuffer(&buffer.Info), nullptr);  // nothing shown after
}

TEST(TMotionSearchBufferTest, ZoomGeometryOfAStandardPicture) {
    TPictureSet set(720, 576, true);
    TMPEGVideoFrameInfo& frame = set.AddPicture([](int32_t x, int32_t y) {
        return static_cast<uint8_t>((x * 7 + y * 3) & 0xFF);
    });
    auto& field = static_cast<TMotionSearchBuffer_FieldMode_ZoomSearch&>(frame.GetSearchBuffer(
        TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(), set.Table()));
    // One zoom sample covers 4x4 pixels, so 720x576 becomes 180x144. The pitch is in bytes: 180
    // samples of 2 bytes take 360, and 368 is the next multiple of 16.
    EXPECT_EQ(field.ZoomWidth(), 180);
    EXPECT_EQ(field.ZoomHeight(), 144);
    EXPECT_EQ(field.ZoomPitch(), 368);
    auto& rgb = static_cast<TMotionSearchBuffer_FrameMode_RGBZoomSearch&>(frame.GetSearchBuffer(
        TMotionSearchBuffer_FrameMode_RGBZoomSearch::StaticClass(), set.Table()));
    // Three bytes per pixel give 720 * 3 = 2160. A zoom row has 180 * 3 * 2 = 1080 bytes, and 1088
    // is the next multiple of 16.
    EXPECT_EQ(rgb.RGBPitch(), 2160);
    EXPECT_EQ(rgb.RGBZoomWidth(), 180);
    EXPECT_EQ(rgb.RGBZoomPitch(), 1088);

    // Samples are the sums of their pixels: frame 4x4, each field 4 columns x 2 of its lines.
    const uint8_t* luma = frame.Image().Y();
    const int32_t w = 720;
    for (auto [si, sj] : {std::pair{0, 0}, std::pair{179, 143}, std::pair{57, 91}}) {
        const int i = si, j = sj;  // plain locals: lambdas below capture them
        SCOPED_TRACE(testing::Message() << "sample " << i << "," << j);
        uint32_t all = 0, top = 0, bottom = 0;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                const uint8_t p = luma[(4 * j + r) * w + 4 * i + c];
                all += p;
                (r % 2 == 0 ? top : bottom) += p;
            }
        }
        // Reads a sample through a byte offset because the pitch counts bytes: sample (57, 91)
        // lies at 91 * 368 + 2 * 57 = 33602. A 4x4 sum is at most 16 * 255 = 4080 and fits 16
        // bits.
        auto word = [&](const uint16_t* plane) {
            return *reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(plane) +
                                                      j * 368 + 2 * i);
        };
        EXPECT_EQ(word(field.ZoomPlane()), all);
        EXPECT_EQ(word(field.TopZoomPlane()), top);
        EXPECT_EQ(word(field.BottomZoomPlane()), bottom);
    }
}

TEST(TMBInfoListPoolTest, KeepsAtMostMaxFreeBlocks) {
    TMBInfoListPool pool(10, 2);
    TMPEGVideoMBInfo* blocks[3] = {pool.Take(), pool.Take(), pool.Take()};
    for (TMPEGVideoMBInfo* b : blocks) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
        b[9].ErrorTotal = 1;  // the whole block is usable
    }
    // The pool has room for two free blocks, so blocks 0 and 1 are kept and block 2 is freed. Its
    // pointer must not be used after this loop.
    for (TMPEGVideoMBInfo* b : blocks) pool.Give(b);
    EXPECT_EQ(pool.FreeCount(), 2);
    EXPECT_EQ(pool.Take(), blocks[1]);  // the last kept block comes back first
    // Null is ignored and does not count as a free block.
    pool.Give(nullptr);
    EXPECT_EQ(pool.FreeCount(), 1);
    // Hands the block taken above back, since the pool cannot free what it has given out.
    pool.Give(blocks[1]);
}

TEST(TMBInfoListPoolTest, ABlockTooLargeToAllocateRaisesOutOfMemory) {
    // More records than one allocation can hold: refused before anything is taken.
    TMBInfoListPool pool(INT32_MAX / 16, 0);
    EXPECT_THROW(pool.Take(), EOutOfMemory);
    EXPECT_EQ(pool.FreeCount(), 0);
    TPictureSet set(32, 32);
    auto image = std::make_unique<TMPEGVideo_YUVImage>(motion_test::LumaFormat(32, 32, false));
    // When the constructor throws, the new expression frees the record's own memory, so there is
    // nothing left to release.
    EXPECT_THROW(new TMPEGVideoFrameInfo(pool, std::move(image), set.BufferPool()), EOutOfMemory);
}

TEST(TMotionSearchBufferPoolTest, ReturnsOnlyBlocksOfTheExactSize) {
    // A limit of 0 means no limit for this pool: three blocks stay free further down.
    TMotionSearchBufferPool pool(0);
    void* large = pool.GetBlock(4096);
    void* small = pool.GetBlock(1024);
    pool.ReleaseBlock(large, 4096);
    // The only free block has 4096 bytes. It is not handed out for 1024, although it would be
    // large enough, so a new block is made.
    void* again = pool.GetBlock(1024);
    EXPECT_NE(again, large);
    EXPECT_EQ(pool.GetBlock(4096), large);
    pool.ReleaseBlock(small, 1024);
    pool.ReleaseBlock(again, 1024);
    // The size has to be passed again on release, as it decides which later requests the block can
    // serve.
    pool.ReleaseBlock(large, 4096);
    pool.ReleaseBlock(nullptr, 16);
    EXPECT_EQ(pool.FreeCount(), 3);

    TMotionSearchBufferPool limited(1);
    void* a = limited.GetBlock(64);
    void* b = limited.GetBlock(64);
    limited.ReleaseBlock(a, 64);
    limited.ReleaseBlock(b, 64);  // freed: the pool is full
    EXPECT_EQ(limited.FreeCount(), 1);
}

TEST(TMPEGVideoFrameInfoListTest, BatchCountsFieldsAndKeepsReferences) {
    TPictureSet set(32, 32);
    TMPEGVideoFrameInfoList list;
    const uint8_t repeat[4] = {0, 1, 0, 1};
    const int32_t batchIndex[4] = {2, 0, 3, 1};
    for (int i = 0; i < 4; ++i) {
        TMPEGVideoFrameInfo& f = Flat(set, static_cast<uint8_t>(i));
        f.RepeatFirstField = repeat[i];
        f.BatchIndex = batchIndex[i];
        list.Add(&f);
        EXPECT_EQ(f.RefCount(), 2);
    }
    // Two fields per picture plus the repeated ones: 4 * 2 + 2 = 10, which lasts 5 frames.
    EXPECT_EQ(list.FieldCount(), 10);
    EXPECT_EQ(list.Duration(), 5.0L);
    // Batch indices 2, 0, 3, 1 put the pictures in the order 1, 3, 0, 2. Sorting yields a separate
    // sequence, so the list keeps its own order, as Extract(1) shows later.
    const auto sorted = list.SortedByBatchIndex();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sorted[i]->BatchIndex, i);

    list.SetLastReference(&set.Frame(0));
    list.SetBatchNumber(7);
    list.SetFinal(1);
    TMPEGVideoBatchRateParams rate;
    rate.TargetRate = 4000000;
    list.SetRateParams(rate);
    TMPEGVideoFrameInfoList copy;
    // AddAll brings along the last reference, the batch number, the final flag and the rate
    // parameters, and takes references of its own to the pictures.
    copy.AddAll(list);
    EXPECT_EQ(copy.Count(), 4);
    EXPECT_EQ(copy.LastReference(), &set.Frame(0));
    EXPECT_EQ(copy.BatchNumber, 7);
    EXPECT_EQ(copy.Final, 1);
    EXPECT_EQ(copy.RateParams.TargetRate, 4000000);
    EXPECT_EQ(set.Frame(0).RefCount(), 5);  // set, two lists, two LastReferences

    // Extract removes the entry without dropping its reference, which passes to the caller and
    // therefore needs the Release below.
    TMPEGVideoFrameInfo* extracted = copy.Extract(1);
    EXPECT_EQ(extracted, &set.Frame(1));
    EXPECT_EQ(copy.Count(), 3);
    TMPEGVideoFrameInfo::Release(extracted);
    copy.Clear();
    list.Clear();
    // Clearing both lists gives up their entries and their last references, taking this count from
    // 5 back to the 1 of the set.
    EXPECT_EQ(set.Frame(0).RefCount(), 1);
    EXPECT_EQ(set.Frame(3).RefCount(), 1);
    EXPECT_EQ(list.LastReference(), nullptr);
}

TEST(TMPEGVideoFrameInfoListTest, PreparesBuffersOfReferencesAndPredictedPictures) {
    TPictureSet set(64, 64);
    TMPEGVideoFrameInfo& i0 = Flat(set, 1);
    TMPEGVideoFrameInfo& b1 = Flat(set, 2);
    TMPEGVideoFrameInfo& lonely = Flat(set, 3);
    TMPEGVideoFrameInfo& last = Flat(set, 4);
    b1.SetForwardReference(&i0, 1);
    for (auto* f : {&i0, &b1, &lonely, &last}) f->MotionSearchSpeed = 2;
    TMPEGVideoFrameInfoList list;
    list.Add(&i0);
    list.Add(&b1);
    list.Add(&lonely);
    list.SetLastReference(&last);
    // Buffers go to i0 because b1 refers to it, to b1 because it is predicted, and to the last
    // reference, which is not an entry of the list. The picture without any link gets none, which
    // saves its planes.
    list.PrepareSearchBuffers(false, set.Table());
    EXPECT_NE(i0.SearchBufferInSlot(1), nullptr);
    EXPECT_NE(b1.SearchBufferInSlot(1), nullptr);
    EXPECT_EQ(lonely.SearchBufferInSlot(1), nullptr);
    EXPECT_NE(last.SearchBufferInSlot(1), nullptr);
}

}  // namespace
