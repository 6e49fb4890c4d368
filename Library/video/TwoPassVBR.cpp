/*
 * Stores one fixed-size record per batch and turns the measured complexities into target rates for
 * the final pass. Records go through an explicit byte layout and are checked on every read.
 * Between the passes, ComputeTargets rewrites each record in place, using the file itself as its
 * working store. NextFinalPassTarget then hands the targets out in file order, and
 * MakeFinalPassRateParams turns each into a rate record. All reads and writes share the one
 * position of stream_, so the order of calls matters.
 */
#include "Library/video/TwoPassVBR.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Library/stream/LargeFileStream.h"

namespace {

constexpr int32_t kUsedBytes = 80;  // the fields end at offset 80; the rest is zero

[[noreturn]] void Damaged(const char16_t* what) {
    throw ELargeStreamError(WideString(u"The two-pass statistics file is damaged: ") + what);
}

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// Starts at the highest byte, so the lowest address ends up least significant whatever the
// machine's byte order: 78 56 34 12 gives 0x12345678.
uint32_t GetU32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint64_t GetU64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
void PutSingle(uint8_t* p, float v) { PutU32(p, std::bit_cast<uint32_t>(v)); }
void PutDouble(uint8_t* p, double v) { PutU64(p, std::bit_cast<uint64_t>(v)); }
float GetSingle(const uint8_t* p) { return std::bit_cast<float>(GetU32(p)); }
double GetDouble(const uint8_t* p) { return std::bit_cast<double>(GetU64(p)); }

bool FiniteNonNegative(double v) { return std::isfinite(v) && v >= 0; }

// The lower limit is applied last, so it wins if minRate is above maxRate.
double ClampRate(double v, int32_t minRate, int32_t maxRate) {
    return std::max<double>(minRate, std::min<double>(v, maxRate));
}

// The range is tested before the cast because converting an out-of-range double to an integer is
// undefined. NaN, the one value unequal to itself, gives 0.
int32_t FloorToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::floor(v));
}

}  // namespace

void EncodeVBRStatisticsRecord(const TVBRStatisticsRecord& r,
                               uint8_t (&bytes)[kVBRStatisticsRecordSize]) {
    // Clears the reserved bytes as well; DecodeVBRStatisticsRecord refuses a record in which one
    // of them is not zero.
    std::memset(bytes, 0, sizeof bytes);
    PutSingle(bytes + 0, r.Duration);
    PutSingle(bytes + 4, r.Frames);
    PutDouble(bytes + 8, r.BitRate);
    PutDouble(bytes + 16, r.Quality);
    PutDouble(bytes + 24, r.QualitySum);
    PutDouble(bytes + 32, r.Complexity);
    PutDouble(bytes + 40, r.Motion);
    PutDouble(bytes + 48, r.MotionScale);
    PutDouble(bytes + 56, r.MotionWeight);
    PutDouble(bytes + 64, r.LevelFactor);
    PutDouble(bytes + 72, r.TargetRate);
}

TVBRStatisticsRecord DecodeVBRStatisticsRecord(const uint8_t (&bytes)[kVBRStatisticsRecordSize]) {
    TVBRStatisticsRecord r;
    r.Duration = GetSingle(bytes + 0);
    r.Frames = GetSingle(bytes + 4);
    r.BitRate = GetDouble(bytes + 8);
    r.Quality = GetDouble(bytes + 16);
    r.QualitySum = GetDouble(bytes + 24);
    r.Complexity = GetDouble(bytes + 32);
    r.Motion = GetDouble(bytes + 40);
    r.MotionScale = GetDouble(bytes + 48);
    r.MotionWeight = GetDouble(bytes + 56);
    r.LevelFactor = GetDouble(bytes + 64);
    r.TargetRate = GetDouble(bytes + 72);
    for (int32_t i = kUsedBytes; i < kVBRStatisticsRecordSize; ++i) {
        if (bytes[i] != 0) Damaged(u"a record has data in its reserved bytes.");
    }
    if (!FiniteNonNegative(r.Duration) || !FiniteNonNegative(r.Frames)) {
        Damaged(u"a record has an invalid duration or frame count.");
    }
    if (!FiniteNonNegative(r.BitRate) || !FiniteNonNegative(r.Complexity) ||
        !FiniteNonNegative(r.TargetRate)) {
        Damaged(u"a record has an invalid bit rate, complexity or target.");
    }
    // These measures may be negative but must be finite, unlike the values checked above.
    if (!std::isfinite(r.Quality) || !std::isfinite(r.QualitySum) || !std::isfinite(r.Motion) ||
        !std::isfinite(r.MotionScale) || !std::isfinite(r.MotionWeight) ||
        !std::isfinite(r.LevelFactor)) {
        Damaged(u"a record has an invalid measure.");
    }
    return r;
}

TVBRStatisticsFile::TVBRStatisticsFile(std::unique_ptr<TLargeStream> stream)
    : source_(std::move(stream)), stream_(source_.get()) {}

TVBRStatisticsFile::~TVBRStatisticsFile() {
    // The cache writes its dirty blocks back into the source on the way out.
    cache_.reset();
}

std::unique_ptr<TVBRStatisticsFile> TVBRStatisticsFile::Cached(
    std::unique_ptr<TLargeStream> source) {
    auto file = std::make_unique<TVBRStatisticsFile>(std::move(source));
    // The constructor has pointed stream_ at the source itself. The cache is built on that source,
    // and stream_ is then switched to it so that record access goes through the cache.
    file->cache_ =
        std::make_unique<TLargeCacheRandomAccessStream>(*file->source_, kVBRStatisticsCacheSize);
    file->stream_ = file->cache_.get();
    return file;
}

std::unique_ptr<TVBRStatisticsFile> TVBRStatisticsFile::CreateTemporary(const WideString& dir) {
    return Cached(GetLargeFileStreamClass().CreateUniqueTemporary(dir, u"vbr", u"tmp"));
}

// Also forgets the last target, so a new run over the file does not inherit a rate from the
// previous one.
void TVBRStatisticsFile::Rewind() {
    stream_->SetPosition(0);
    lastTarget_ = -1;
}

int64_t TVBRStatisticsFile::RecordCount() {
    const int64_t size = stream_->GetSize();
    if (size % kVBRStatisticsRecordSize != 0) {
        Damaged(u"its size is not a whole number of records.");
    }
    return size / kVBRStatisticsRecordSize;
}

int64_t TVBRStatisticsFile::RecordIndex() {
    // Rounds down: position 480 gives index 2, and so does a position inside that record.
    return stream_->GetPosition() / kVBRStatisticsRecordSize;
}

void TVBRStatisticsFile::Write(const TVBRStatisticsRecord& record) {
    uint8_t bytes[kVBRStatisticsRecordSize];
    EncodeVBRStatisticsRecord(record, bytes);
    stream_->WriteBuffer(bytes, kVBRStatisticsRecordSize);
}

// At the end of the file the record is left as it was. It is also unchanged when a check raises,
// because the assignment comes after decoding.
bool TVBRStatisticsFile::ReadNext(TVBRStatisticsRecord& record) {
    int64_t position = 0, size = 0;
    stream_->GetPositionAndSize(position, size);
    if (position >= size) return false;
    if (size - position < kVBRStatisticsRecordSize) Damaged(u"its last record is cut short.");
    uint8_t bytes[kVBRStatisticsRecordSize];
    if (stream_->Read(bytes, kVBRStatisticsRecordSize) != kVBRStatisticsRecordSize) {
        Damaged(u"a record could not be read whole.");
    }
    record = DecodeVBRStatisticsRecord(bytes);
    return true;
}

bool TVBRStatisticsFile::PeekNext(TVBRStatisticsRecord& record) {
    const int64_t position = stream_->GetPosition();
    const bool found = ReadNext(record);
    stream_->SetPosition(position);
    return found;
}

// Example with an average of 1000, wide limits and two batches of 10 frames with complexities 10
// and 30: the mean complexity per frame is 2, so the relative values are 0.5 and 1.5 and the first
// targets 1000 and 1500. Their mean is 1250, so s becomes 0.8 and the second sweep stores 800 and
// 1200, whose mean is 1000.
void TVBRStatisticsFile::ComputeTargets(int32_t avgBitRate, int32_t minBitRate,
                                        int32_t maxBitRate) {
    // Raises for a size that is not a whole number of records, before any target has been changed.
    const int64_t count = RecordCount();
    Rewind();
    double frames = 0, complexity = 0;
    TVBRStatisticsRecord record;
    while (ReadNext(record)) {
        frames += record.Frames;
        complexity += record.Complexity;
    }
    // Zero means that no comparison is possible; each batch then starts from the average rate.
    const double meanComplexity = frames > 0 && complexity > 0 ? complexity / frames : 0.0;

    double s = 1.0;
    for (int sweep = 0; sweep < 4; ++sweep) {
        double used = 0;
        for (int64_t i = 0; i < count; ++i) {
            const int64_t at = i * kVBRStatisticsRecordSize;
            stream_->SetPosition(at);
            if (!ReadNext(record)) Damaged(u"a record disappeared.");
            if (sweep == 0) {
                // Batches simpler than the average keep the average rate; complex ones get more.
                double relative = 1.0;
                if (meanComplexity > 0 && record.Frames > 0) {
                    relative = (record.Complexity / record.Frames) / meanComplexity;
                }
                record.TargetRate = static_cast<double>(avgBitRate) * std::max(1.0, relative);
            }
            // After the first sweep, TargetRate holds what the previous sweep stored. Clamping can
            // move the mean away from the average again, which is why the scaling is repeated.
            record.TargetRate = ClampRate(record.TargetRate * s, minBitRate, maxBitRate);
            used += record.TargetRate * record.Frames;
            // ReadNext has moved past the record, so step back to overwrite it and not the one
            // after it.
            stream_->SetPosition(at);
            Write(record);
        }
        // Scale every batch so that the frames' mean comes back to the average.
        s = frames > 0 && used > 0 ? avgBitRate / (used / frames) : 1.0;
    }
    Rewind();
}

double TVBRStatisticsFile::NextFinalPassTarget(int32_t avgBitRate) {
    TVBRStatisticsRecord record;
    if (ReadNext(record)) {
        // Decoding refuses negative targets, so a stored value cannot be mistaken for the -1 that
        // means none was read; a target of 0 counts as read.
        lastTarget_ = record.TargetRate;
        return record.TargetRate;
    }
    return lastTarget_ >= 0 ? lastTarget_ : static_cast<double>(avgBitRate);
}

TMPEGVideoBatchRateParams MakeFirstPassRateParams(int32_t avgBitRate, int32_t minBitRate,
                                                  int32_t maxBitRate) {
    TMPEGVideoBatchRateParams p;
    p.Mode = MPEGVideoEncoder_RateControlMode_VBR_Manual;
    p.MaxRate = maxBitRate;
    p.MinRate = minBitRate;
    // An average of 5,000,000 gives 4,000,000. The limits are passed along but not applied to the
    // target here.
    p.TargetRate = FloorToInt32(0.8 * avgBitRate);
    return p;
}

TMPEGVideoBatchRateParams MakeFinalPassRateParams(double target, int32_t minBitRate,
                                                  int32_t maxBitRate) {
    TMPEGVideoBatchRateParams p;
    p.Mode = MPEGVideoEncoder_RateControlMode_VBR_Manual;
    p.MaxRate = maxBitRate;
    p.MinRate = minBitRate;
    p.TargetRate = FloorToInt32(target);
    return p;
}
