/*
 * Exercises two-pass variable bit rate control, from the bytes of one statistics record up to a
 * simulated final pass. Helpers build records and put them in memory-backed files. The tests write
 * one record per batch, let ComputeTargets fill in the target rates, then take the targets back in
 * order through ReadNext or NextFinalPassTarget. Reading and target lookup share one position in
 * the file, so where a test starts reading matters. Damaged data has to surface as
 * ELargeStreamError, and the last test sends the targets through TGOPBitAllocator to measure the
 * rate that results.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Library/stream/LargeFileStream.h"
#include "Library/stream/LargeMemoryStream.h"
#include "Library/video/GOPBitAllocation.h"
#include "Library/video/TwoPassVBR.h"

namespace {

// Duration assumes 25 frames per second, so 15 frames last 0.6 s. Complexity is stored as given,
// not multiplied by the frame count; a caller that thinks in complexity per frame has to scale it
// first, as the final-pass test does.
TVBRStatisticsRecord Batch(float frames, double complexity) {
    TVBRStatisticsRecord r;
    r.Frames = frames;
    r.Duration = frames / 25.0f;
    r.BitRate = 3200000;
    r.Quality = 50;
    r.QualitySum = 1 + frames;
    r.Complexity = complexity;
    r.MotionWeight = 1.25;
    r.LevelFactor = 1.0;
    return r;
}

// The returned file owns its memory stream and stands at record 0. Without the Rewind it would
// stand behind the last record written, and a first ReadNext would find nothing.
std::unique_ptr<TVBRStatisticsFile> MemoryFile(const std::vector<TVBRStatisticsRecord>& records) {
    auto file = std::make_unique<TVBRStatisticsFile>(std::make_unique<TLargeMemoryStream>());
    for (const auto& r : records) file->Write(r);
    file->Rewind();
    return file;
}

// Moves the file's position: whatever was read before, the file stands at record 0 afterwards, so
// a following NextFinalPassTarget starts with the first batch.
std::vector<double> Targets(TVBRStatisticsFile& file) {
    std::vector<double> targets;
    file.Rewind();
    TVBRStatisticsRecord r;
    while (file.ReadNext(r)) targets.push_back(r.TargetRate);
    file.Rewind();
    return targets;
}

// Passes only if the action throws ELargeStreamError with the expected text. Another exception
// type is not caught here and fails the test by leaving it; the trace names the case in the
// output.
void ExpectDamaged(const std::function<void()>& action, const char* what) {
    SCOPED_TRACE(what);
    try {
        action();
        ADD_FAILURE() << "no error";
    } catch (const ELargeStreamError& e) {
        EXPECT_NE(std::string(e.what()).find("two-pass statistics file is damaged"),
                  std::string::npos)
            << e.what();
    }
}

// Pins the stored format byte by byte, so a change of field order, width or byte order fails even
// if encoder and decoder still agree with each other. Duration is at offset 0, Frames at 4,
// BitRate at 8 and TargetRate at 72.
TEST(VBRStatisticsRecordTest, LayoutIsLittleEndianFieldByField) {
    TVBRStatisticsRecord r = Batch(15, 22.5);
    r.Duration = 0.5f;
    r.TargetRate = 4000000;
    uint8_t bytes[kVBRStatisticsRecordSize];
    EncodeVBRStatisticsRecord(r, bytes);
    // Single 0.5 = 0x3F000000; Single 15 = 0x41700000; Double 3,200,000 = 0x41486A0000000000.
    const uint8_t head[16] = {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x70, 0x41,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x6A, 0x48, 0x41};
    EXPECT_EQ(std::memcmp(bytes, head, sizeof head), 0);
    // Double 4,000,000 = 0x414E848000000000 at offset 72.
    const uint8_t target[8] = {0, 0, 0, 0, 0x80, 0x84, 0x4E, 0x41};
    EXPECT_EQ(std::memcmp(bytes + 72, target, 8), 0);
    // The tail behind TargetRate is reserved and has to be zero; the decoder refuses a record with
    // a nonzero byte there, as the next test shows with offset 200.
    for (int i = 80; i < kVBRStatisticsRecordSize; ++i) ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(DecodeVBRStatisticsRecord(bytes), r);
}

// Each case starts from a valid encoded record and overwrites a few bytes of one field, so the
// patch alone can cause the refusal. Patches are little-endian: 00 00 80 BF is the single -1, and
// a double ending in F0 7F is infinity if its other bits are zero but NaN if one of them is set,
// which is why the quality patch starts with 1.
TEST(VBRStatisticsRecordTest, CorruptRecordsAreRefused) {
    struct Case {
        const char* name;
        int offset;
        std::vector<uint8_t> patch;
    };
    const uint8_t nanSingle[4] = {0x00, 0x00, 0xC0, 0x7F};
    const Case cases[] = {
        {"reserved byte", 200, {1}},
        {"NaN duration", 0, {nanSingle, nanSingle + 4}},
        {"negative frames", 4, {0, 0, 0x80, 0xBF}},
        {"infinite complexity", 32, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}},
        {"negative target", 72, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}},
        {"NaN quality", 16, {1, 0, 0, 0, 0, 0, 0xF0, 0x7F}},
    };
    for (const Case& c : cases) {
        uint8_t bytes[kVBRStatisticsRecordSize];
        EncodeVBRStatisticsRecord(Batch(15, 15), bytes);
        std::memcpy(bytes + c.offset, c.patch.data(), c.patch.size());
        ExpectDamaged([&] { DecodeVBRStatisticsRecord(bytes); }, c.name);
    }
}

TEST(VBRStatisticsFileTest, RecordsRoundTripAndPeekKeepsThePosition) {
    std::vector<TVBRStatisticsRecord> records = {Batch(15, 15), Batch(12, 30), Batch(3.5f, 4)};
    auto file = MemoryFile(records);
    EXPECT_EQ(file->RecordCount(), 3);
    TVBRStatisticsRecord r;
    ASSERT_TRUE(file->PeekNext(r));
    EXPECT_EQ(r, records[0]);
    EXPECT_EQ(file->RecordIndex(), 0);
    for (const auto& expected : records) {
        ASSERT_TRUE(file->ReadNext(r));
        EXPECT_EQ(r, expected);
    }
    // The end of the records is a normal result, false from both calls, and not an error; only a
    // partial record counts as damage.
    EXPECT_FALSE(file->ReadNext(r));
    EXPECT_FALSE(file->PeekNext(r));
}

TEST(VBRStatisticsFileTest, TruncatedFileGivesAClearError) {
    auto stream = std::make_unique<TLargeMemoryStream>();
    // The file takes over the stream, but the object itself does not move, so this reference stays
    // valid for as long as the file lives and lets the test cut the data behind its back.
    TLargeMemoryStream& raw = *stream;
    TVBRStatisticsFile file(std::move(stream));
    file.Write(Batch(15, 15));
    file.Write(Batch(15, 15));
    // Leaves one whole record and a second one that is 7 bytes short. The count fails at once,
    // while reading delivers the first record and fails on the second.
    raw.SetSize(2 * kVBRStatisticsRecordSize - 7);
    file.Rewind();
    ExpectDamaged([&] { file.RecordCount(); }, "count");
    TVBRStatisticsRecord r;
    EXPECT_TRUE(file.ReadNext(r));
    ExpectDamaged([&] { file.ReadNext(r); }, "read");
    file.Rewind();
    ExpectDamaged([&] { file.ComputeTargets(4000000, 0, 8000000); }, "targets");
}

TEST(VBRStatisticsFileTest, ScratchFileIsPrivateNamedAndRemoved) {
    // Must be a writable array: mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/vbrtestXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::string path;
    {
        // The inner scope ends the file's life before the check that the path is gone, since
        // removal is tied to its destruction.
        auto file = TVBRStatisticsFile::CreateTemporary(Utf8ToWide(dir));
        auto* fileStream = dynamic_cast<TLargeFileStream*>(&file->Source());
        ASSERT_NE(fileStream, nullptr);
        path = WideToUtf8(fileStream->FileName());
        const std::string name = std::filesystem::path(path).filename().string();
        EXPECT_EQ(name.rfind("vbr_", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // Read and write for the owner, nothing for group and others.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        file->Write(Batch(15, 15));
        file->Write(Batch(15, 60));
        file->ComputeTargets(4000000, 1000000, 8000000);
        EXPECT_EQ(Targets(*file).size(), 2u);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    std::filesystem::remove_all(dir);
}

// A view of a memory stream that counts the calls that move bytes.
class TCountingStream final : public TLargeRandomStream {
  public:
    // Keeps a reference, so the inner stream has to outlive this one. Seek, GetSize and SetSize
    // pass through uncounted.
    explicit TCountingStream(TLargeMemoryStream& inner) : inner_(inner) {}
    int64_t GetSize() override { return inner_.GetSize(); }
    int32_t Read(void* buffer, int32_t count) override {
        ++Reads;
        return inner_.Read(buffer, count);
    }
    int32_t Write(const void* buffer, int32_t count) override {
        ++Writes;
        return inner_.Write(buffer, count);
    }
    int64_t Seek(uint16_t origin, int64_t offset) override { return inner_.Seek(origin, offset); }
    void SetSize(int64_t size) override { inner_.SetSize(size); }

    int32_t Reads = 0, Writes = 0;

  private:
    TLargeMemoryStream& inner_;
};

// The passes' traffic through the cache: one record written per batch, the target sweeps,
// then one record read per batch, with more records than the cache holds. The file sees a few
// block transfers, and the targets are those of the same work done without a cache.
TEST(VBRStatisticsFileTest, CacheTurnsRecordTrafficIntoBlockTransfers) {
    constexpr int kRecords = 2000;  // 480,000 bytes: more than the cache's four blocks
    // Declared before the cached file because it is written to when that file is freed and is
    // examined afterwards.
    TLargeMemoryStream backing;
    auto source = std::make_unique<TCountingStream>(backing);
    TCountingStream& counted = *source;
    auto cached = TVBRStatisticsFile::Cached(std::move(source));
    TVBRStatisticsFile plain(std::make_unique<TLargeMemoryStream>());
    for (int i = 0; i < kRecords; ++i) {
        // Frames run through 1 to 15 and complexity through 1 to 23 with different periods, so a
        // pair repeats only after 345 records. A record that is lost, swapped or stale therefore
        // shows up in the comparison.
        const TVBRStatisticsRecord r = Batch(static_cast<float>(1 + i % 15), 1 + (i * 37) % 23);
        cached->Write(r);
        plain.Write(r);
    }
    cached->ComputeTargets(4000000, 1000000, 8000000);
    plain.ComputeTargets(4000000, 1000000, 8000000);
    TVBRStatisticsRecord a, b;
    int read = 0;
    // No Rewind comes before this loop, though both files stood at their end after the writes:
    // ComputeTargets has to leave the position at record 0, or fewer than kRecords would be read.
    while (cached->ReadNext(a)) {
        ASSERT_TRUE(plain.ReadNext(b));
        ASSERT_EQ(a, b) << "record " << read;
        ++read;
    }
    EXPECT_EQ(read, kRecords);
    // Record operations: 2,000 writes, 5 sweeps reading (and 4 rewriting) every record, one read.
    const int blocks = (kRecords * kVBRStatisticsRecordSize + kVBRStatisticsCacheSize - 1) /
                       kVBRStatisticsCacheSize;
    // Guards the upper bounds below, which would also hold if no transfer reached the counting
    // stream.
    EXPECT_GT(counted.Writes + counted.Reads, 0);
    // Each of the six passes over the file moves every block about once each way.
    EXPECT_LE(counted.Writes, 10 * blocks);
    EXPECT_LE(counted.Reads, 10 * blocks);
    // Fewer than 200 transfers, although writing the records and reading them back alone takes
    // 4,000 record calls.
    EXPECT_LT(counted.Writes + counted.Reads, kRecords / 10);
    // Freeing the file writes back what the cache still holds, so the backing stream may be
    // compared only after this. The counting stream goes with it, which is why the counters are
    // checked earlier.
    cached.reset();
    // Freed: every record reached the file as it stands in the uncached one.
    auto& plainBytes = static_cast<TLargeMemoryStream&>(plain.Stream());
    ASSERT_EQ(backing.GetSize(), plainBytes.GetSize());
    EXPECT_EQ(std::memcmp(backing.Memory(), plainBytes.Memory(), backing.GetSize()), 0);
}

TEST(VBRStatisticsFileTest, ComputeTargetsFollowsComplexityAndKeepsTheAverage) {
    // Three equal batches of complexity 1, 1, 4: first sweep 4, 4, 8 Mbit/s; s = 0.75 gives
    // 3, 3, 6; then s = 1.
    auto file = MemoryFile({Batch(15, 1), Batch(15, 1), Batch(15, 4)});
    file->ComputeTargets(4000000, 1200, 8000000);
    const std::vector<double> targets = Targets(*file);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_NEAR(targets[0], 3000000, 1e-6);
    EXPECT_NEAR(targets[1], 3000000, 1e-6);
    EXPECT_NEAR(targets[2], 6000000, 1e-6);
    EXPECT_EQ(file->RecordIndex(), 0);

    // Clamping: a maximum below the complex batch's share keeps it at the maximum.
    auto capped = MemoryFile({Batch(15, 1), Batch(15, 1), Batch(15, 4)});
    // Uncapped, the third batch would get 6,000,000. With the cap only the range is checked, not
    // the average.
    capped->ComputeTargets(4000000, 1200, 5000000);
    for (double t : Targets(*capped)) {
        EXPECT_LE(t, 5000000);
        EXPECT_GE(t, 1200);
    }
}

// Sums of frames or complexity that are zero must still give finite targets inside the allowed
// range. With no records the inner loop has nothing to check, and the case passes if
// ComputeTargets returns normally.
TEST(VBRStatisticsFileTest, DegenerateStatisticsNeverDivideByZero) {
    struct Case {
        const char* name;
        std::vector<TVBRStatisticsRecord> records;
    };
    const Case cases[] = {
        {"no records", {}},
        {"zero frames", {Batch(0, 0), Batch(0, 0)}},
        {"zero complexity", {Batch(15, 0), Batch(15, 0)}},
        {"one batch without frames", {Batch(0, 5), Batch(15, 15)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = MemoryFile(c.records);
        file->ComputeTargets(4000000, 1000000, 8000000);
        for (double t : Targets(*file)) {
            EXPECT_TRUE(std::isfinite(t));
            EXPECT_GE(t, 1000000);
            EXPECT_LE(t, 8000000);
        }
    }
}

TEST(VBRStatisticsFileTest, FinalPassBeyondTheRecordsReusesTheLastTarget) {
    auto file = MemoryFile({Batch(15, 1), Batch(15, 4)});
    file->ComputeTargets(4000000, 0, 8000000);
    const std::vector<double> targets = Targets(*file);
    EXPECT_EQ(file->NextFinalPassTarget(4000000), targets[0]);
    EXPECT_EQ(file->NextFinalPassTarget(4000000), targets[1]);
    EXPECT_EQ(file->NextFinalPassTarget(4000000), targets[1]);
    EXPECT_EQ(file->NextFinalPassTarget(4000000), targets[1]);
    // Four calls but only two records: repeating the last target does not advance the position.
    EXPECT_EQ(file->RecordIndex(), 2);

    auto empty = MemoryFile({});
    empty->ComputeTargets(4000000, 0, 8000000);
    // With no record to repeat, the average rate passed in is the answer.
    EXPECT_EQ(empty->NextFinalPassTarget(4000000), 4000000);
}

// The first pass aims at 80 % of the average rate: 0.8 * 4,000,001 = 3,200,000.8. Fractions are
// cut off, not rounded.
TEST(TwoPassRateParamsTest, PassesCodeAsManualVBR) {
    const TMPEGVideoBatchRateParams first = MakeFirstPassRateParams(4000001, 1000, 8000000);
    EXPECT_EQ(first.Mode, MPEGVideoEncoder_RateControlMode_VBR_Manual);
    EXPECT_EQ(first.TargetRate, 3200000);  // floor(3,200,000.8)
    EXPECT_EQ(first.MaxRate, 8000000);
    EXPECT_EQ(first.MinRate, 1000);
    EXPECT_EQ(first.Quality, 0);
    const TMPEGVideoBatchRateParams final = MakeFinalPassRateParams(2999999.9, 1000, 8000000);
    EXPECT_EQ(final.Mode, MPEGVideoEncoder_RateControlMode_VBR_Manual);
    EXPECT_EQ(final.TargetRate, 2999999);
    // A target too large for 32 bits is held at the largest signed value instead of overflowing.
    // The maximum rate of 1 does not lower it, so keeping targets in range is left to
    // ComputeTargets.
    EXPECT_EQ(MakeFinalPassRateParams(1e12, 0, 1).TargetRate, 2147483647);
}

// Both passes over a synthetic sequence: the analysis pass records batches of varying length
// and complexity, the targets are computed, and the final pass codes each batch through the
// rate allocation with a stand-in coder that lands within 10 % of each picture's target. The
// whole sequence must come out at the average rate, complex batches above simpler ones.
TEST(TwoPassVBRTest, FinalPassReachesTheAverageRate) {
    // The fixed seed repeats the same complexities and noise on every run with a given standard
    // library.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> complexity(1.0, 4.0);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    const double frameRate = 25;
    const int32_t avg = 4000000, minRate = 1000000, maxRate = 9000000;

    struct TBatch {
        int frames;
        double complexity;
    };
    std::vector<TBatch> batches;
    auto file = std::make_unique<TVBRStatisticsFile>(std::make_unique<TLargeMemoryStream>());
    for (int i = 0; i < 40; ++i) {
        // Three batches of 15 frames, then one of 6: 40 batches make 510 frames, or 20.4 s.
        TBatch b{i % 4 == 3 ? 6 : 15, complexity(rng)};
        batches.push_back(b);
        TVBRStatisticsRecord r = Batch(static_cast<float>(b.frames), b.complexity * b.frames);
        r.Duration = static_cast<float>(b.frames / frameRate);
        file->Write(r);
    }
    file->ComputeTargets(avg, minRate, maxRate);

    // One allocator serves the whole sequence, so state it carries from picture to picture also
    // crosses batch borders.
    TGOPBitAllocator allocator;
    double totalBits = 0, totalSeconds = 0;
    double simpleRate = 0, complexRate = 0;
    int simple = 0, complex = 0;
    for (const TBatch& b : batches) {
        const TMPEGVideoBatchRateParams rate =
            MakeFinalPassRateParams(file->NextFinalPassTarget(avg), minRate, maxRate);
        const double seconds = b.frames / frameRate;
        const int64_t budget = TGOPBitAllocator::RateBudget(rate, seconds, 0, minRate, maxRate);
        double batchBits = 0;
        for (int p = 0; p < b.frames; ++p) {
            const double weight = p == 0 ? 8 : (p % 3 == 0 ? 2.75 : 0.85);
            double weightSum = 8;
            // Has to follow the same weight rule as the line for the current picture. For 15
            // frames the sum is 8 + 4 * 2.75 + 10 * 0.85 = 27.5.
            for (int q = 1; q < b.frames; ++q) weightSum += q % 3 == 0 ? 2.75 : 0.85;
            const TPictureBitPlan plan =
                allocator.PlanRatePicture(weight, weightSum, b.frames, budget, 0);
            const int64_t bits = std::llround(plan.Target * (1 + noise(rng)));
            // Reports the noisy size rather than the planned one, before the next picture is
            // planned.
            allocator.RatePictureCoded(rate.Mode, bits, plan.Base);
            batchBits += bits;
        }
        totalBits += batchBits;
        totalSeconds += seconds;
        // Batches between 1.5 and 3.0 count toward the total only, which keeps the two groups
        // clearly apart.
        if (b.complexity < 1.5) {
            simpleRate += batchBits / seconds;
            ++simple;
        } else if (b.complexity > 3.0) {
            complexRate += batchBits / seconds;
            ++complex;
        }
    }
    // More batches than recorded: the last target again, nothing read past the end.
    EXPECT_GT(file->NextFinalPassTarget(avg), 0);
    const double achieved = totalBits / totalSeconds;
    // Allows 3,800,000 to 4,200,000 bits per second.
    EXPECT_NEAR(achieved, avg, 0.05 * avg);
    // Both groups need a member, or the means below would divide by zero.
    ASSERT_GT(simple, 0);
    ASSERT_GT(complex, 0);
    EXPECT_GT(complexRate / complex, 1.15 * (simpleRate / simple));
}

}  // namespace
