#include "Library/video/EncoderPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Library/base/Exceptions.h"
#include "Library/video/FrameInfoList.h"

namespace {

// Stand-in stages: analysis derives a value from the batch number (with a batch-dependent
// amount of work, so that threads finish out of order), coding appends bytes to a stream.
class FakeStages : public TMPEGVideoEncoder_PipelineStages {
  public:
    void AnalyzeBatch(TMPEGVideoFrameInfoList& batch) override {
        ++analysing_;
        if (analyseHook) analyseHook(batch.BatchNumber);
        if (failAnalyseAt == batch.BatchNumber) {
            --analysing_;
            throw EMPEGVideoEncoderError(u"analysis failed", mpeg_error::kIllegalPicture);
        }
        uint32_t h = static_cast<uint32_t>(batch.BatchNumber) * 2654435761u;
        // Uneven work per batch: later batches may finish first.
        const int rounds = 1000 + static_cast<int>(h % 7) * 20000;
        for (int i = 0; i < rounds; ++i) h = h * 1664525u + 1013904223u;
        batch.PreviewSetting2 = static_cast<int32_t>(h);
        {
            std::lock_guard guard(mutex_);
            analysed.push_back(batch.BatchNumber);
        }
        if (afterAnalyseHook) afterAnalyseHook(batch.BatchNumber);
        --analysing_;
    }
    void CodeBatch(TMPEGVideoFrameInfoList& batch) override {
        // Coding is strictly one batch at a time and in batch order.
        EXPECT_EQ(coding_.fetch_add(1), 0);
        if (codeHook) codeHook(batch.BatchNumber);
        if (failCodeAt == batch.BatchNumber) {
            --coding_;
            throw EComException(u"coding failed", 0x80004005);
        }
        const uint32_t v = static_cast<uint32_t>(batch.PreviewSetting2);
        for (int s = 0; s < 32; s += 8) stream.push_back(static_cast<uint8_t>(v >> s));
        stream.push_back(static_cast<uint8_t>(batch.BatchNumber));
        coded.push_back(batch.BatchNumber);
        --coding_;
    }
    void DoProgress() override { ++progress; }

    std::vector<uint8_t> stream;
    std::vector<int64_t> coded;
    std::vector<int64_t> analysed;
    std::atomic<int> progress{0};
    int64_t failAnalyseAt = -1;
    int64_t failCodeAt = -1;
    std::function<void(int64_t)> analyseHook;
    std::function<void(int64_t)> afterAnalyseHook;
    std::function<void(int64_t)> codeHook;

  private:
    std::mutex mutex_;
    std::atomic<int> analysing_{0};
    std::atomic<int> coding_{0};
};

TBatchPtr MakeBatch(int64_t number) {
    auto batch = std::make_unique<TMPEGVideoFrameInfoList>();
    batch->SetBatchNumber(number);
    return batch;
}

struct PipelineCase {
    int32_t threads;
    bool pipeline;
};
const PipelineCase kCases[] = {{0, false}, {0, true}, {1, false}, {1, true}, {2, false}, {2, true}};

std::vector<uint8_t> RunAll(const PipelineCase& c, int64_t first, int batches) {
    FakeStages stages;
    TMPEGVideoEncoder_Pipelines pipes(stages, c.threads, c.pipeline);
    for (int i = 0; i < batches; ++i) pipes.AnalyseAndCode(MakeBatch(first + i));
    pipes.Drain();
    std::vector<int64_t> expected;
    for (int i = 0; i < batches; ++i) expected.push_back(first + i);
    EXPECT_EQ(stages.coded, expected);
    return stages.stream;
}

}  // namespace

TEST(TMPEGVideoEncoderPipelinesTest, OutputIsIdenticalForEveryThreadSetting) {
    // The first number need not be 0: the sequence starts at the first batch submitted, and
    // must carry past 32 bits.
    const int64_t first = (int64_t{1} << 32) - 3;
    const auto reference = RunAll({0, false}, first, 24);
    ASSERT_EQ(reference.size(), 24u * 5);
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "threads " << c.threads << " pipeline " << c.pipeline);
        EXPECT_EQ(RunAll(c, first, 24), reference);
    }
}

TEST(TMPEGVideoEncoderPipelinesTest, BatchesFinishingAnalysisOutOfOrderAreCodedInOrder) {
    FakeStages stages;
    std::promise<void> secondAnalysed;
    auto secondAnalysedFuture = secondAnalysed.get_future().share();
    // Batch 1's analysis ends only after batch 2's: the order of finishing is 2, 1, 3.
    stages.analyseHook = [&](int64_t n) {
        if (n == 1) secondAnalysedFuture.wait();
    };
    stages.afterAnalyseHook = [&](int64_t n) {
        if (n == 2) secondAnalysed.set_value();
    };
    {
        TMPEGVideoEncoder_Pipelines pipes(stages, 2, true);
        for (int64_t n = 1; n <= 3; ++n) pipes.AnalyseAndCode(MakeBatch(n));
        pipes.Drain();
    }
    EXPECT_EQ(stages.analysed, (std::vector<int64_t>{2, 1, 3}));
    EXPECT_EQ(stages.coded, (std::vector<int64_t>{1, 2, 3}));
}

TEST(TMPEGVideoEncoderPipelinesTest, WorkerFailureReachesCallerWithClassCodeAndMessage) {
    struct FailCase {
        const char* name;
        bool inAnalysis;
    };
    for (const auto& c : kCases) {
        for (const FailCase fail : {FailCase{"analysis", true}, FailCase{"coding", false}}) {
            SCOPED_TRACE(testing::Message() << fail.name << " threads " << c.threads
                                            << " pipeline " << c.pipeline);
            FakeStages stages;
            (fail.inAnalysis ? stages.failAnalyseAt : stages.failCodeAt) = 2;
            TMPEGVideoEncoder_Pipelines pipes(stages, c.threads, c.pipeline);
            // The failure surfaces at some later hand-over or at the drain, never lost.
            bool raised = false;
            auto check = [&](auto&& call) {
                try {
                    call();
                    return false;
                } catch (const EMPEGVideoEncoderError& e) {
                    EXPECT_TRUE(fail.inAnalysis);
                    EXPECT_EQ(e.ErrorCode(), mpeg_error::kIllegalPicture);
                    EXPECT_EQ(e.WideMessage(), u"analysis failed");
                } catch (const EComException& e) {
                    EXPECT_FALSE(fail.inAnalysis);
                    EXPECT_EQ(typeid(e), typeid(EComException));
                    EXPECT_EQ(e.ErrorCode(), 0x80004005u);
                    EXPECT_EQ(e.WideMessage(), u"coding failed");
                }
                return true;
            };
            for (int64_t n = 1; n <= 6 && !raised; ++n) {
                raised = check([&] { pipes.AnalyseAndCode(MakeBatch(n)); });
            }
            if (!raised) raised = check([&] { pipes.Drain(); });
            EXPECT_TRUE(raised);
            // A failure kept by a worker is raised by every later wait, and none waits
            // forever; one raised on the caller's own thread is not kept.
            const bool onWorker = c.threads > 0 || (!fail.inAnalysis && c.pipeline);
            EXPECT_EQ(check([&] { pipes.Drain(); }), onWorker);
            EXPECT_EQ(check([&] { pipes.Drain(); }), onWorker);
            // Nothing at or after the failed batch is ever coded (batch 1 may be cut short).
            pipes.Free();
            EXPECT_LE(stages.coded.size(), 1u);
            for (int64_t n : stages.coded) EXPECT_EQ(n, 1);
        }
    }
}

TEST(TMPEGVideoEncoderPipelinesTest, FailureInCodingThreadRaisesOnEveryLaterWait) {
    FakeStages stages;
    stages.failCodeAt = 1;
    auto thread = TMPEGVideoEncoder_EncodePipelineThread::Create(stages);
    thread->Submit(MakeBatch(1));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(thread->WaitIdle(), EComException);
    }
    EXPECT_THROW(thread->Submit(MakeBatch(2)), EComException);
    EXPECT_TRUE(stages.coded.empty());
}

TEST(TMPEGVideoEncoderPipelinesTest, FreeingWithBatchesInFlightEndsEveryThread) {
    // Analysis of batch 1 fails while batch 2 waits for its turn that never comes: freeing the
    // pipelines must still end both analysis threads and the coding thread.
    FakeStages stages;
    stages.failAnalyseAt = 1;
    TMPEGVideoEncoder_Pipelines pipes(stages, 2, true);
    try {
        pipes.AnalyseAndCode(MakeBatch(1));
        pipes.AnalyseAndCode(MakeBatch(2));
    } catch (const EMPEGVideoEncoderError&) {
    }
    EXPECT_THROW(pipes.Drain(), EMPEGVideoEncoderError);
    pipes.Free();
    EXPECT_TRUE(stages.coded.empty());
}
