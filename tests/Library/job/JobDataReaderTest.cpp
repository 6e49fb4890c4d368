// The data reader over small sources made by ffmpeg: the 3:2 pull-down weave, field-rate counts,
// settings that cannot be combined, forced B pictures on repeats, volume and fades in the fixed
// point arithmetic, the end of the sound, and prefetch giving the same frames as direct reads
// while refusing reads out of order.
#include <cstring>
#include <thread>
#include <vector>

#include "Library/core/VideoImage.h"
#include "Library/dsp/PixelDispatch.h"
#include "Library/job/JobDataReader.h"
#include "Library/video/VideoEncoder.h"
#include "Library/job/JobSourceReaders.h"
#include "Library/job/VideoThreadReader.h"
#include "tests/Library/job/JobReaderFixture.h"

namespace {

// Copies just Width x 3 bytes from each scan line, so any padding between rows stays out of the
// result. Two pictures with equal pixels compare equal even if their row strides differ. The
// pictures must hold 3 bytes a pixel.
std::vector<uint8_t> Rows(const TDIB& picture) {
    std::vector<uint8_t> out;
    const size_t row = static_cast<size_t>(picture.Width()) * 3;
    for (int32_t y = 0; y < picture.Height(); ++y)
        out.insert(out.end(), picture.ScanLine(y), picture.ScanLine(y) + row);
    return out;
}

// Reads one frame into a picture of its own, which works for direct and prefetching readers alike.
// With prefetch the calls must follow the output order, so a test that prefetches can't call this
// twice for the same index.
std::vector<uint8_t> Frame(TMPEGEncodeJob_DataReader& reader, int64_t index) {
    TDIB picture;
    TMPEGEncodeJob_DataReader_FrameRecord record;
    reader.ReadVideoFrame(&picture, record, index);
    EXPECT_EQ(record.FrameIndex, index);
    return Rows(picture);
}

// MakeVideoJob stores the path of the clip in source_, and SourceFrame opens that path, so a test
// must call MakeVideoJob first.
class JobDataReaderTest : public JobReaderFixture {
  protected:
    // 10 frames of 32 x 24 at 24 fps with sound.
    void MakeVideoJob(TMPEGEncodeJob& job) {
        // The length is in seconds: 10 / 24.0 at 24 fps gives 10 frames. The .0 matters, as the
        // integer division 10 / 24 would ask for a clip of no length.
        source_ = MakeSource("v.avi", 32, 24, 24, 10 / 24.0);
        SetUpJob(job, source_, 32, 24);
    }
    // Opens a fresh reader for each call, so the expected picture owes nothing to the state of the
    // job reader under test. The check is an EXPECT because gtest's ASSERT macros can't be used in
    // a function that returns a value.
    std::vector<uint8_t> SourceFrame(int64_t index) {
        TVideoReader reader(source_, 0);
        TDIB picture;
        EXPECT_TRUE(reader.ReadFrame(picture, index));
        return Rows(picture);
    }
    std::string source_;
};

TEST_F(JobDataReaderTest, PulldownWeavesFieldsOfNeighbours) {
    TMPEGEncodeJob job;
    MakeVideoJob(job);
    job.SourceList[0].Video.Enable32Pulldown = true;
    job.SourceList[0].Video.NoConvertFrameRate = true;  // output frame o is timeline frame o
    TMPEGEncodeJob_DataReader reader(job, 1, kDataReaderVideo);
    reader.StartReading(false, 0, 0, false, 0, nullptr);
    const size_t row = 32 * 3;
    // Outputs A, A/B, B/C, C, D: the woven lines (even, as top field first is off) come from
    // the following source frame.
    struct Case {
        int64_t output, primary;
        bool woven;
    };
    // Five outputs come from four source frames, so the primaries 0, 0, 1, 2, 3 make one cycle and
    // the next starts at source frame 4. Outputs 5 and 6 repeat the pattern of outputs 0 and 1
    // four source frames on, which shows that the cycle carries over.
    for (const Case c : {Case{0, 0, false}, Case{1, 0, true}, Case{2, 1, true}, Case{3, 2, false},
                         Case{4, 3, false}, Case{5, 4, false}, Case{6, 4, true}}) {
        SCOPED_TRACE(c.output);
        const auto out = Frame(reader, c.output);
        const auto p = SourceFrame(c.primary);
        const auto next = SourceFrame(c.primary + 1);
        ASSERT_EQ(out.size(), p.size());
        // If the two neighbours were equal, a missing or wrong weave would go unnoticed in the row
        // checks below.
        ASSERT_NE(p, next);
        for (int y = 0; y < 24; ++y) {
            const auto& expected = (c.woven && y % 2 == 0) ? next : p;
            ASSERT_EQ(std::memcmp(out.data() + y * row, expected.data() + y * row, row), 0) << y;
        }
    }
}

// The expected pictures come from ReadFieldFrame on a separate TVideoReader, asked for the field
// number in each list entry. Outputs 0 to 3 must show fields 0, 3, 3 and 8. The third entry
// carries the number 4, but its repeat flag makes the reader show field 3 of the entry before it.
TEST_F(JobDataReaderTest, InverseTelecineListNamesTheFieldPictures) {
    TMPEGEncodeJob job;
    MakeVideoJob(job);
    auto& video = job.SourceList[0].Video;
    video.NoConvertFrameRate = true;
    auto& list = video.DeinterlaceEx;
    list.Enabled = true;
    list.Add({0, VideoFilter_Deinterlace_None, 0});
    list.Add({3, VideoFilter_Deinterlace_None, 0});
    list.Add({4, VideoFilter_Deinterlace_None, DeinterlaceExFlag_Repeat});  // shows entry 1
    list.Add({8, VideoFilter_Deinterlace_None, 0});
    TMPEGEncodeJob_DataReader reader(job, 1, kDataReaderVideo);
    reader.StartReading(false, 0, 0, false, 0, nullptr);
    // The list sets the length: four entries give four frames, the repeat included, although the
    // clip has 10.
    EXPECT_EQ(reader.VideoFrameCount(), 4);
    TVideoReader direct(source_, 0);
    for (const auto& [output, field] : {std::pair{0, 0}, {1, 3}, {2, 3}, {3, 8}}) {
        SCOPED_TRACE(output);
        TDIB expected;
        ASSERT_TRUE(direct.ReadFieldFrame(VideoFilter_Deinterlace_None, expected, false, field));
        EXPECT_EQ(Frame(reader, output), Rows(expected));
    }
    // The field pictures differ, so the check above cannot pass by accident.
    EXPECT_NE(Frame(reader, 0), Frame(reader, 3));
}

// One job goes through three settings in turn, and a new reader is made after each change, as the
// counts and the conflict are checked on construction. No frame is read, so StartReading isn't
// needed.
TEST_F(JobDataReaderTest, FieldRateAndPulldownCounts) {
    TMPEGEncodeJob job;
    MakeVideoJob(job);
    auto& video = job.SourceList[0].Video;
    video.EnableDeinterlace = true;
    video.Deinterlace = static_cast<TVideoFilter_DeinterlaceType>(11);
    {
        TMPEGEncodeJob_DataReader reader(job, 1, kDataReaderVideo);
        // This deinterlace type doubles the rate: the 10 frames at 24 fps count as 2 x 10 - 1 = 19
        // at 48 fps.
        EXPECT_EQ(reader.VideoFrameCount(), 2 * 10 - 1);
        EXPECT_NEAR(static_cast<double>(reader.SourceFrameRate()), 48.0, 1e-3);
    }
    // Deinterlacing is still on here, so the constructor itself must throw; reaching the line
    // after it fails the test.
    video.Enable32Pulldown = true;
    try {
        TMPEGEncodeJob_DataReader reader(job, 1, kDataReaderVideo);
        ADD_FAILURE() << "made";
    } catch (const EMPEGEncodeJobDataReaderError& e) {
        EXPECT_EQ(std::string(e.what()), "3:2 pulldown and " +
                                             DeinterlaceTypeName(video.Deinterlace) +
                                             " can not be used at the same time.");
    }
    // Pull-down stays on from the step above. The count is 10 x 1.25 = 12.5, cut to 12, less one =
    // 11, and the rate is 24 x 1.25 = 30 fps.
    video.EnableDeinterlace = false;
    TMPEGEncodeJob_DataReader reader(job, 1, kDataReaderVideo);
    EXPECT_EQ(reader.VideoFrameCount(), static_cast<int64_t>(10 * 1.25) - 1);
    EXPECT_NEAR(static_cast<double>(reader.SourceFrameRate()), 30.0, 1e-3);
}

TEST_F(JobDataReaderTest, RepeatedFrameOnAForcedEntryBecomesB) {
    TMPEGEncodeJob job;
    MakeVideoJob(job);  // 24 fps into 29.97: some source frames show twice
    auto& video = job.SourceList[0].Video;
    video.EnableForceIPict = true;
    TMPEGEncodeJob_DataReader reader(job, 1, kDataReaderVideo);
    reader.StartReading(false, 0, 0, false, 0, nullptr);
    // Finds the first output frame that maps to the same source frame as the one before it.
    // Searching with MapOutputFrame keeps the test free of a fixed index that would depend on the
    // rounding of the rates.
    int64_t repeat = -1;
    for (int64_t o = 1; o < reader.OutputFrameCount() && repeat < 0; ++o)
        if (reader.MapOutputFrame(o) == reader.MapOutputFrame(o - 1)) repeat = o;
    ASSERT_GT(repeat, 0);
    // The entry is keyed by source frame number, not output number, so it applies to both outputs
    // that show this frame. It is added after the reader has started, so the test also relies on
    // the reader seeing later changes to the job's list.
    auto& item = video.ForceIPict.Add();
    item.FrameNumber = static_cast<int32_t>(reader.MapOutputFrame(repeat));
    item.PictType = MPEGVideoEncoder_PictType_P;
    item.FrameQuality = 1.5;
    TMPEGEncodeJob_DataReader_FrameRecord first, second;
    TDIB picture;
    reader.ReadVideoFrame(&picture, first, repeat - 1);
    // The second showing keeps the forced flag and the quality of 1.5 from the entry, but its type
    // turns from P to B.
    reader.ReadVideoFrame(&picture, second, repeat);
    EXPECT_TRUE(first.ForcePictType);
    EXPECT_EQ(first.PictType, MPEGVideoEncoder_PictType_P);
    EXPECT_TRUE(second.ForcePictType);
    EXPECT_EQ(second.PictType, MPEGVideoEncoder_PictType_B);
    EXPECT_DOUBLE_EQ(second.FrameQuality, 1.5);
}

TEST_F(JobDataReaderTest, PrefetchGivesTheSameFramesInOrderOnly) {
    TMPEGEncodeJob job;
    MakeVideoJob(job);
    // Filled by a reader without prefetch and used as the reference for every prefetching reader
    // below.
    std::vector<std::vector<uint8_t>> direct;
    {
        TMPEGEncodeJob_DataReader reader(job, 1, 14);
        reader.StartReading(false, 0, 0, false, 0, nullptr);
        for (int64_t i = 0; i < reader.OutputFrameCount(); ++i) direct.push_back(Frame(reader, i));
    }
    const int32_t frameBytes = 32 * 24 * 3;
    // A budget of one byte is below the 32 x 24 x 3 = 2304 bytes of a frame, the second holds
    // exactly three frames, and the last has room for the whole clip. The frames must not depend
    // on how far the worker can run ahead.
    for (const int32_t fetch : {1, 3 * frameBytes, 1 << 24}) {
        SCOPED_TRACE(fetch);
        TMPEGEncodeJob_DataReader reader(job, 1, 14);
        reader.StartReading(true, fetch, 0, true, 0, nullptr);
        ASSERT_TRUE(reader.Prefetching());
        for (int64_t i = 0; i < reader.OutputFrameCount(); ++i) ASSERT_EQ(Frame(reader, i), direct[i]) << i;
        TMPEGEncodeJob_DataReader_FrameRecord record;
        // All frames have been taken, so a read at the index just past the end must throw rather
        // than wait for a frame that will not come.
        EXPECT_THROW(reader.ReadVideoFrame(nullptr, record, reader.OutputFrameCount()),
                     EMPEGEncodeJobDataReaderError);
    }
    TMPEGEncodeJob_DataReader reader(job, 1, 14);
    reader.StartReading(true, 1 << 20, 0, false, 0, nullptr);
    TMPEGEncodeJob_DataReader_FrameRecord record;
    // With no picture passed in, a prefetching reader hands out one through record.Picture instead
    // of filling the caller's.
    reader.ReadVideoFrame(nullptr, record, 0);
    ASSERT_NE(record.Picture, nullptr);
    EXPECT_EQ(Rows(*record.Picture), direct[0]);
    // After frame 0 the only index accepted is 1, so 0 is a repeat and 2 is a skip. The order of
    // the two also matters: if the refused read of 0 moved the position on, the read of 2 would be
    // let through.
    for (const int64_t wrong : {int64_t{0}, int64_t{2}}) {
        SCOPED_TRACE(wrong);
        try {
            reader.ReadVideoFrame(nullptr, record, wrong);
            ADD_FAILURE() << "read";
        } catch (const EMPEGEncodeJobDataReaderError& e) {
            EXPECT_STREQ(e.what(), "Can not read video");
        }
    }
}

TEST_F(JobDataReaderTest, WorkerFailureReachesTheCallerBeforeQueuedFrames) {
    TMPEGEncodeJob job;
    MakeVideoJob(job);
    job.SourceList[0].Video.EnableNoiseReduction = true;  // its kernel reports progress
    // Made just for its VideoConfig, which the encoder needs before the prefetching reader can be
    // started with it.
    TMPEGEncodeJob_DataReader plain(job, 0, 13);
    TMPEGVideoEncoder encoder(nullptr, plain.VideoConfig());
    // RGB pictures, and the encoder's pictures converted on their own thread.
    for (const bool forEncoder : {false, true}) {
        SCOPED_TRACE(forEncoder ? "encoder pictures" : "RGB pictures");
        TMPEGEncodeJob_DataReader reader(job, forEncoder ? 0 : 1, forEncoder ? 13 : 14);
        // The machine's progress event runs on the worker for every filtered frame.
        reader.Filter()->MachineEvent = [&reader](auto&&...) {
            // The number compared is that of the source frame, not the output index, and the two
            // drift apart because the output rate is higher. The exception is thrown on the worker
            // thread and has to cross to the thread that calls ReadVideoFrame.
            if (reader.CurrentSourceFrame() == 5) throw Exception("the filter broke");
        };
        // The event must be set before this call, as the worker may start filtering at once. The
        // budget is large enough for the whole clip, so a full queue can't hold the worker up
        // before it gets to frame 5.
        reader.StartReading(true, 1 << 24, 0, false, 0, forEncoder ? &encoder : nullptr);
        // The loop below waits until the worker has failed or has queued every output frame. The
        // second condition ends the wait if the event never throws, so the test then fails at the
        // ASSERT instead of hanging.
        TVideoThreadReader* thread = reader.PrefetchThread();
        ASSERT_NE(thread, nullptr);
        // Frame 5 fails, so the worker stops with frames 0 to 4 read.
        while (!thread->Failed() && thread->QueuedCount() < reader.OutputFrameCount())
            std::this_thread::yield();
        ASSERT_TRUE(thread->Failed());
        TMPEGEncodeJob_DataReader_FrameRecord record;
        // Good frames are already queued, yet the read of frame 0 must throw with the worker's own
        // message. The second attempt shows that the error stays with the reader and isn't cleared
        // by reporting it once.
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            try {
                reader.ReadVideoFrame(nullptr, record, 0);
                ADD_FAILURE() << "read";
            } catch (const EMPEGEncodeJobDataReaderError& e) {
                EXPECT_STREQ(e.what(), "the filter broke");
            }
        }
    }
}

TEST_F(JobDataReaderTest, QueueBudgetCountsPicturesOfTheOutputFormat) {
    TMPEGEncodeJob job;  // no source: every frame is black, which is all the budget needs
    job.MPEG().Video().Width = 720;
    job.MPEG().Video().Height = 480;
    struct Case {
        uint8_t flags;
        int32_t fetch;
        int64_t frameBytes;
        // The budget divided by the frame size, rounded down, but at least 1: 16777216 / 518400
        // gives 32, 16777216 / 1036800 gives 16, and 1 / 518400 gives 0, which is raised to 1.
        int32_t maxQueued;
    };
    // 4:2:0 pictures for the encoder count 720 x 480 x 1.5 bytes; RGB pictures three bytes a
    // pixel; a budget below one frame still queues one.
    for (const Case c : {Case{13, 16 << 20, 518400, 32}, Case{14, 16 << 20, 1036800, 16},
                         Case{13, 1, 518400, 1}}) {
        SCOPED_TRACE(int(c.flags));
        TMPEGEncodeJob_DataReader reader(job, 0, c.flags);
        // No encoder is passed even for the 4:2:0 case, so the frame size has to follow from the
        // reader's flags and the output size alone.
        reader.StartReading(true, c.fetch, 0, false, 0, nullptr);
        ASSERT_NE(reader.PrefetchThread(), nullptr);
        EXPECT_EQ(reader.PrefetchThread()->FrameBytes(), c.frameBytes);
        EXPECT_EQ(reader.PrefetchThread()->MaxQueued(), c.maxQueued);
    }
}

// One reader prefetches with the encoder and hands out YUV images; the other reads plain RGB
// pictures, which the test converts itself with the same encoder's tables. Equal results show that
// the conversion in the prefetch path changes nothing.
TEST_F(JobDataReaderTest, EncoderModeHandsOutTheEncodersPictures) {
    TMPEGEncodeJob job;
    source_ = MakeSource("e.avi", 64, 48, 25, 0.4);
    SetUpJob(job, source_, 64, 48);
    TMPEGEncodeJob_DataReader direct(job, 0, 13);
    direct.StartReading(false, 0, 0, false, 0, nullptr);
    TMPEGVideoEncoder encoder(nullptr, direct.VideoConfig());
    TMPEGEncodeJob_DataReader reader(job, 0, 13);
    reader.StartReading(true, 1 << 20, 0, false, 0, &encoder);
    TPixelPrimitives primitives;
    SelectPixelPrimitives(primitives);
    // Both YUV pictures back to RGB with the encoder's tables must agree byte for byte.
    auto rgb = [&](const TMPEGVideo_YUVImage& image) {
        std::vector<uint8_t> out(64 * 48 * 3);
        TMPEGVideoEncoder_Image target;
        target.Format = image_format::kRGB24;
        target.Width = 64;
        target.Height = 48;
        target.Data = out.data();
        target.Pitch = 64 * 3;
        image.SaveToImage(target, encoder.GetColorConversionTable(), primitives);
        return out;
    };
    for (int64_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        TMPEGEncodeJob_DataReader_FrameRecord record;
        reader.ReadVideoFrame(nullptr, record, i);
        // With an encoder the record carries an Image and no Picture; without one, as in the tests
        // above, it is the other way round.
        ASSERT_NE(record.Image, nullptr);
        EXPECT_EQ(record.Picture, nullptr);
        TDIB picture;
        TMPEGEncodeJob_DataReader_FrameRecord plain;
        direct.ReadVideoFrame(&picture, plain, i);
        auto expected = encoder.NewYUVImage();
        TMPEGVideoEncoder_Image info;
        info.Format = image_format::kRGB24;
        info.Width = picture.Width();
        info.Height = picture.Height();
        // The address of the top row and the step to the next one are passed together, so the rows
        // are loaded from the top down, matching the layout that the rgb helper writes.
        info.Data = picture.TopPBits();
        info.Pitch = static_cast<int32_t>(picture.NextLine());
        expected->LoadFromImage(info, encoder.GetColorConversionTable(), primitives);
        EXPECT_EQ(rgb(*record.Image), rgb(*expected));
    }
}

// A frame the filters only measure is lent from the reader's cache instead of copied; a frame
// that a filter or a masked edge changes is filled into the caller's picture as before. Either
// way every frame, and its scene-change figures, match the plain read. Lent pictures are held
// over many later reads, as the encoder's converter holds them, and must stay as they were.
TEST_F(JobDataReaderTest, FramesTheFiltersOnlyMeasureAreLentUnchanged) {
    // In each case one setting is changed from the plain job, and lent says whether the reader may
    // still hand out its cached picture. Noise reduction and the mask change pixels, and resizing
    // needs a picture of another size, so those three must be filled in.
    struct Case {
        const char* name;
        bool noise3D;
        bool mask;
        bool resized;
        bool lent;
    };
    for (const Case c : {Case{"measured only", false, false, false, true},
                         Case{"3D noise reduction", true, false, false, false},
                         Case{"masked edge", false, true, false, false},
                         Case{"resized to the output", false, false, true, false}}) {
        SCOPED_TRACE(c.name);
        TMPEGEncodeJob job;
        MakeVideoJob(job);
        TMPEGEncodeJob_Source_Video& video = job.SourceList[0].Video;
        video.AutoForceIPict = true;
        if (c.noise3D) {
            video.EnableNoiseReduction = true;
            // The other noise reduction value is set to 0, so the 3D value of 40 is what has to
            // rule out lending.
            video.NoiseReduction = 0;
            video.NoiseReduction3D = 40;
        }
        if (c.mask) {
            video.Clipping.Enabled = true;
            video.Clipping.Left = 6;
            video.Clipping.LeftMask = true;
        }
        if (c.resized) {
            job.MPEG().Video().Width = 48;
            job.MPEG().Video().Height = 32;
        }
        // Both readers work on the same job, one through ReadVideoFrame with a picture to fill and
        // the other through ReadFrameRecord, which may lend. They share no frames, so the first
        // serves as the reference.
        TMPEGEncodeJob_DataReader plain(job, 0, 13);
        plain.StartReading(false, 0, 0, false, 0, nullptr);
        TMPEGEncodeJob_DataReader reader(job, 0, 13);
        reader.StartReading(false, 0, 0, false, 0, nullptr);
        // Without measuring, the scene-change figures compared below would say nothing about the
        // lending path. AutoForceIPict is on in all four cases for this reason.
        ASSERT_TRUE(reader.Filter()->MeasureDifferences);
        // The 24 fps source fills a faster output rate: some frames are read twice.
        bool repeats = false;
        std::vector<TImageCacheItem*> held;
        std::vector<std::vector<uint8_t>> heldExpected;
        for (int64_t o = 0; o < reader.OutputFrameCount(); ++o) {
            SCOPED_TRACE(o);
            if (o > 0 && reader.MapOutputFrame(o) == reader.MapOutputFrame(o - 1)) repeats = true;
            TDIB expected;
            TMPEGEncodeJob_DataReader_FrameRecord plainRecord;
            plain.ReadVideoFrame(&expected, plainRecord, o);
            TDIB picture;
            TMPEGEncodeJob_DataReader_FrameRecord record;
            record.FrameIndex = o;
            record.Picture = &picture;
            // Starts as a bogus pointer that isn't null. A frame that isn't lent must therefore be
            // reported by writing null; leaving the argument untouched would fail the ASSERT after
            // the call.
            TImageCacheItem* lent = reinterpret_cast<TImageCacheItem*>(&record);  // must be set
            reader.ReadFrameRecord(record, &lent);
            ASSERT_EQ(lent != nullptr, c.lent);
            EXPECT_EQ(Rows(lent ? lent->Picture() : picture), Rows(expected));
            for (int i = 0; i < 3; ++i) EXPECT_EQ(record.DiffStats[i], plainRecord.DiffStats[i]) << i;
            if (lent) {
                // A lent frame leaves the caller's picture without any pixels, which proves that
                // no copy was made beside the loan.
                EXPECT_TRUE(picture.Empty());
                held.push_back(lent);
                heldExpected.push_back(Rows(expected));
            }
        }
        EXPECT_TRUE(repeats);
        // Runs after all reads are done, so an entry that was reused for a later frame while still
        // on loan would show up as changed pixels. The count may be above 1, since a source frame
        // shown twice can be lent twice.
        for (size_t i = 0; i < held.size(); ++i) {
            EXPECT_EQ(Rows(held[i]->Picture()), heldExpected[i]) << i;
            EXPECT_GE(held[i]->RefCount(), 1);
        }
        // Each lent reference is the caller's own: released, nothing keeps the entries.
        for (TImageCacheItem* item : held) TImageCacheItem::Release(item);
        // A separate loop, because the same entry can stand in held more than once and gets to 0
        // only when every loan is given back. The pointers are still read after their release, so
        // the reader, whose cache holds the entries, must live until here.
        for (TImageCacheItem* item : held) EXPECT_EQ(item->RefCount(), 0);
    }
}

class JobAudioTest : public JobReaderFixture {
  protected:
    // A stereo 48 kHz source holding the constant 16384 (0.5 of full scale), seconds long.
    void MakeAudioJob(TMPEGEncodeJob& job, double seconds) {
        const std::string source =
            Run("-f lavfi -i 'aevalsrc=0.5|0.5:s=48000' -t " + std::to_string(seconds) +
                    " -c:a pcm_s16le",
                "dc.mkv");
        // Only the sound source is set. The output rate equals the source's 48 kHz, so a test that
        // leaves the format alone gets the samples without resampling.
        job.SourceList.at(0).Audio.SourceFileName = source;
        job.MPEG().Audio().SamplingFrequency = 48000;
    }
    // Reads a single stereo frame at any position, with the buffer size given in bytes. Both
    // channels of the source are the same, so one value stands for the frame.
    static int16_t SampleAt(TMPEGEncodeJob_DataReader& reader, int64_t position) {
        int16_t frame[2] = {0, 0};
        EXPECT_EQ(reader.ReadAudio(1, frame, sizeof frame, position), 1);
        EXPECT_EQ(frame[0], frame[1]);
        return frame[0];
    }
};

TEST_F(JobAudioTest, VolumeInFixedPoint) {
    TMPEGEncodeJob job;
    MakeAudioJob(job, 0.5);
    auto& effect = job.SourceList[0].Audio.Effect;
    effect.Enabled = true;
    effect.EnableVolume = true;
    struct Case {
        long double volume;
        int16_t sample;
    };
    // Stereo: (s x g + 2048) div 4096, g = round(volume x 4096); clamped.
    for (const Case c : {Case{1.0L, 16384}, Case{0.5L, 8192}, Case{1.3L, 21300}, Case{3.0L, 32767}}) {
        SCOPED_TRACE(static_cast<double>(c.volume));
        // The volume is changed before the next reader is made, so each case gets a reader built
        // with its own gain.
        effect.Volume = c.volume;
        TMPEGEncodeJob_DataReader reader(job, 2, kDataReaderAudio);
        reader.StartReading(false, 0, 0, false, 0, nullptr);
        EXPECT_EQ(reader.Resampler(), nullptr);
        EXPECT_EQ(SampleAt(reader, 1000), c.sample);
    }
}

TEST_F(JobAudioTest, FadesAndTheEnd) {
    TMPEGEncodeJob job;
    MakeAudioJob(job, 16);  // the fade-out starts after frame 600000
    auto& effect = job.SourceList[0].Audio.Effect;
    effect.Enabled = true;
    effect.EnableFadeIn = true;
    effect.FadeInTime = 20000;
    effect.EnableFadeOut = true;
    effect.FadeOutTime = 1000;
    TMPEGEncodeJob_DataReader reader(job, 2, kDataReaderAudio);
    reader.StartReading(false, 0, 0, false, 0, nullptr);
    // Fade times are in milliseconds: 20000 x 48 = 960000 frames and 1000 x 48 = 48000. The
    // fade-in is longer than the 16 s of sound, so it never reaches full gain and overlaps the
    // fade-out.
    EXPECT_EQ(reader.FadeInLength(), 960000);
    EXPECT_EQ(reader.FadeOutLength(), 48000);
    // Frame 600000 of the 20 s fade-in gets the gain 600000 x 4096 div 960000 = 2560.
    EXPECT_EQ(SampleAt(reader, 600000), 16384 * 2560 / 4096);
    // Reads backwards after frame 600000, so the gain must come from the position asked for and
    // not from a running count.
    EXPECT_EQ(SampleAt(reader, 0), 0);
    const int64_t end = reader.OutputSampleCount();
    const int64_t t = (end - 10 - reader.FadeOutStart()) * 4096 / 48000;
    const int64_t fadeIn = (end - 10) * 4096 / 960000;
    // The fade-in is applied first and the fade-out to its result, each with its own integer
    // division. With end at 768000 and the fade-out starting at 720000, fadeIn is 3276 and t is
    // 4095, so 16384 becomes 13104 and then 13104 x 1 / 4096 = 3. Merging the divisions could
    // change the rounding.
    EXPECT_EQ(SampleAt(reader, end - 10), 16384 * fadeIn / 4096 * (4096 - t) / 4096);
    std::vector<int16_t> buffer(200);
    // A read across the end returns just the 30 frames that are left, and one that starts at the
    // end returns 0 without an error.
    EXPECT_EQ(reader.ReadAudio(100, buffer.data(), 400, end - 30), 30);
    EXPECT_EQ(reader.ReadAudio(100, buffer.data(), 400, end), 0);
}

TEST_F(JobAudioTest, OutputFormatChecks) {
    TMPEGEncodeJob job;
    MakeAudioJob(job, 0.5);
    TMPEGEncodeJob_DataReader reader(job, 2, kDataReaderAudio);
    WAVEFORMATEX bad;
    // 24 bits a sample is the one value here that differs from a usable format, so it is what the
    // reader must refuse.
    SetPCMWaveFormat(bad, 48000, 24, 2);
    try {
        reader.SetOutputWaveFormat(bad);
        ADD_FAILURE() << "accepted";
    } catch (const EMPEGEncodeJobDataReaderError& e) {
        EXPECT_STREQ(e.what(), "This audio format is not supported.");
    }
    // This overload takes no sample size and settles on 16 bits. The change from 48 kHz to 44.1
    // kHz makes the reader create its resampler right away, before StartReading.
    reader.SetOutputWaveFormat(44100, 1);
    EXPECT_EQ(reader.OutputWaveFormat().nChannels, 1);
    EXPECT_EQ(reader.OutputWaveFormat().wBitsPerSample, 16);
    ASSERT_NE(reader.Resampler(), nullptr);
}

}  // namespace
