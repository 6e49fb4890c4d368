// Two-pass VBR: the statistics file that the analysis pass writes (one 240-byte record per GOP
// batch), the target computation between the passes, and the rate records of both passes.
//
// Record layout (little-endian, every other byte zero):
//   0 Single duration s | 4 Single frames | 8 Double bit/s | 16 Double quality |
//   24 Double 1 + sum of picture quality measures | 32 Double complexity | 40 Double motion |
//   48 Double motion scale | 56 Double mean motion weight | 64 Double mean level factor |
//   72 Double target bit/s of the final pass.
//
// The file is outside input once written: records are read field by field with explicit widths,
// its size must be a whole number of records, and non-finite or negative durations, frames,
// complexities or targets, and non-zero reserved bytes, are refused. Every such fault and every
// stream fault raises ELargeStreamError naming the statistics file.
//
// The encoder's file sits behind a 65,536-byte block cache, so that the one-record reads and
// writes of the passes reach the file as a few block transfers.
//
// A TVBRStatisticsFile is used by one thread at a time (the coding stage).
#pragma once

#include <cstdint>
#include <memory>

#include "Library/stream/LargeCacheRandomAccessStream.h"
#include "Library/stream/LargeStream.h"
#include "Library/video/BatchRateParams.h"
#include "platform/vcl/SysUtils.h"

struct TVBRStatisticsRecord {
    float Duration = 0;       // seconds: frames / coded rate
    float Frames = 0;         // fields / 2
    double BitRate = 0;       // bits spent / duration
    double Quality = 0;       // quality of the batch's rate record
    double QualitySum = 0;    // 1 + sum of the picture quality measures
    double Complexity = 0;    // (largest quality measure, at least 1) x frames
    double Motion = 0;        // 0 in this encoder
    double MotionScale = 0;   // 0 in this encoder
    double MotionWeight = 0;  // mean motion weight per frame
    double LevelFactor = 0;   // mean weight-level factor per picture
    double TargetRate = 0;    // bit/s of the final pass (ComputeTargets)

    bool operator==(const TVBRStatisticsRecord&) const = default;
};

constexpr int32_t kVBRStatisticsRecordSize = 240;
constexpr int32_t kVBRStatisticsCacheSize = 65536;

void EncodeVBRStatisticsRecord(const TVBRStatisticsRecord& record,
                               uint8_t (&bytes)[kVBRStatisticsRecordSize]);
// Raises ELargeStreamError for a record that cannot have been written by this encoder.
TVBRStatisticsRecord DecodeVBRStatisticsRecord(const uint8_t (&bytes)[kVBRStatisticsRecordSize]);

class TVBRStatisticsFile {
  public:
    // Over Stream (owned), read and written directly. The stream's content is taken as records
    // from position 0.
    explicit TVBRStatisticsFile(std::unique_ptr<TLargeStream> stream);
    // Over Source (owned) through a cache of kVBRStatisticsCacheSize bytes; dirty blocks go
    // back to the source when this object is freed (its source last).
    static std::unique_ptr<TVBRStatisticsFile> Cached(std::unique_ptr<TLargeStream> source);
    // A fresh delete-on-close scratch file "vbr_N.tmp" in Dir (the system temporary folder when
    // Dir is not a folder), created exclusively, readable by its owner only, behind the cache.
    static std::unique_ptr<TVBRStatisticsFile> CreateTemporary(const WideString& dir);
    ~TVBRStatisticsFile();

    TVBRStatisticsFile(const TVBRStatisticsFile&) = delete;
    TVBRStatisticsFile& operator=(const TVBRStatisticsFile&) = delete;

    void Rewind();
    // Records in the file; raises ELargeStreamError when the size is not a whole number of them.
    int64_t RecordCount();
    // Index of the next record read or written.
    int64_t RecordIndex();

    // Writes Record at the current position and moves past it.
    void Write(const TVBRStatisticsRecord& record);
    // The next record, moving past it; false at the end of the file. A partial record raises.
    bool ReadNext(TVBRStatisticsRecord& record);
    // The next record without moving; false at the end.
    bool PeekNext(TVBRStatisticsRecord& record);

    // Between the passes: sets every record's TargetRate so that the frames' average is
    // AvgBitRate, each within [MinBitRate, MaxBitRate], and more complex batches get more (four
    // sweeps). Rewinds before and after. An empty file, zero frames or zero complexity give every
    // batch AvgBitRate (clamped), never a division by zero.
    void ComputeTargets(int32_t avgBitRate, int32_t minBitRate, int32_t maxBitRate);

    // The final pass's rate for its next batch: the next record's target; past the last record
    // (a source longer than in the analysis pass) the last target read again, or AvgBitRate when
    // the file holds none. Never reads past the records.
    double NextFinalPassTarget(int32_t avgBitRate);

    // The stream the records are read from and written to (the cache when there is one).
    TLargeStream& Stream() { return *stream_; }
    // The stream under the cache (the same as Stream() without one).
    TLargeStream& Source() { return *source_; }

  private:
    std::unique_ptr<TLargeStream> source_;
    std::unique_ptr<TLargeCacheRandomAccessStream> cache_;  // freed before source_
    TLargeStream* stream_ = nullptr;
    double lastTarget_ = -1;  // < 0: none read yet
};

// Batch rate records of the two passes (mode VBR_Manual): the analysis pass codes at
// floor(0.8 x AvgBitRate), the final pass at floor(the record's target), clamped to Int32.
TMPEGVideoBatchRateParams MakeFirstPassRateParams(int32_t avgBitRate, int32_t minBitRate,
                                                  int32_t maxBitRate);
TMPEGVideoBatchRateParams MakeFinalPassRateParams(double target, int32_t minBitRate,
                                                  int32_t maxBitRate);
