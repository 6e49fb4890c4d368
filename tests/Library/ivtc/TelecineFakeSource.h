// A telecined test source drawn in memory: film frames of vertical stripes that move one pixel
// per film frame, spread over video frames by a field cadence (top and bottom film frame per
// video frame), behind an optional range list. Its identifier names a real file whose bytes
// stand for the source's content.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Library/ivtc/Process24fpsAnalyze.h"
#include "Library/source/SourceRanges.h"
#include "platform/dxpack/DIB.h"

class TelecineFakeSource final : public ITelecineSource {
  public:
    // fields[v] = (film frame of the top field, film frame of the bottom field) of video frame v.
    TelecineFakeSource(std::string path, std::vector<std::pair<int, int>> fields,
                       bool topFieldFirst = true, int32_t width = 32, int32_t height = 16)
        : fields_(std::move(fields)), tff_(topFieldFirst), width_(width), height_(height) {
        id_.SetNativeFile(path);
        ranges_ = {{0, int64_t(fields_.size()) - 1}};
    }

    // 3:2 pull-down of film frames 0, 1, 2 ...: AA BB BC CD DD per four film frames.
    static std::vector<std::pair<int, int>> PullDown32(int videoFrames) {
        std::vector<std::pair<int, int>> f;
        static const int top[5] = {0, 1, 1, 2, 3}, bottom[5] = {0, 1, 2, 3, 3};
        for (int v = 0; v < videoFrames; ++v) {
            const int cycle = v / 5, i = v % 5;
            f.emplace_back(cycle * 4 + top[i], cycle * 4 + bottom[i]);
        }
        return f;
    }

    void SetRanges(TVideoReader_SourceRangeList ranges) { ranges_ = std::move(ranges); }
    int reads = 0;

    bool TopFieldFirst() const override { return tff_; }
    int64_t FirstFrame() const override { return 0; }
    int64_t LastFrame() const override { return int64_t(fields_.size()) - 1; }
    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    const TVFS_FileAccessIdentifier& Identifier() const override { return id_; }
    int64_t FrameCount() const override { return SourceRangeListLength(ranges_); }
    bool SourceFrame(int64_t outputFrame, int64_t& sourceFrame) const override {
        if (outputFrame < 0 || outputFrame >= FrameCount()) return false;
        sourceFrame = MapSourcePosition(ranges_, outputFrame);
        return sourceFrame >= 0;
    }
    bool ReadFrame(int64_t outputFrame, TDIB& dest) override {
        int64_t v;
        if (!SourceFrame(outputFrame, v)) return false;
        ++reads;
        dest.SetSize(width_, height_, 24);
        for (int32_t y = 0; y < height_; ++y) {
            const int film = (y & 1) ? fields_[size_t(v)].second : fields_[size_t(v)].first;
            uint8_t* row = dest.ScanLine(y);
            for (int32_t x = 0; x < width_; ++x) {
                const uint8_t value = ((x + film) / 4) % 2 ? 220 : 30;
                row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = value;
            }
        }
        return true;
    }

  private:
    std::vector<std::pair<int, int>> fields_;
    bool tff_;
    int32_t width_, height_;
    TVFS_FileAccessIdentifier id_;
    TVideoReader_SourceRangeList ranges_;
};
