// A test-only reader of video elementary streams: fixed-width fields and the variable-length
// codes of the coding tables, decoded by searching each table for the one code that matches
// the next bits (a table that is not prefix-free fails the search).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "Library/video/VideoVLC.h"

class TVideoBitReader {
  public:
    explicit TVideoBitReader(std::vector<uint8_t> data) : data_(std::move(data)) {}

    uint32_t Peek(int count) const {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            const size_t bit = pos_ + static_cast<size_t>(i);
            const uint32_t b = bit / 8 < data_.size() ? (data_[bit / 8] >> (7 - bit % 8)) & 1 : 0;
            v = (v << 1) | b;
        }
        return v;
    }
    uint32_t Read(int count) {
        if (pos_ + static_cast<size_t>(count) > data_.size() * 8) throw std::out_of_range("past end");
        const uint32_t v = Peek(count);
        pos_ += static_cast<size_t>(count);
        return v;
    }
    int32_t ReadSigned(int count) {
        const uint32_t v = Read(count);
        return static_cast<int32_t>(v << (32 - count)) >> (32 - count);
    }
    void Skip(int count) { pos_ += static_cast<size_t>(count); }
    void AlignTo(int bits) { pos_ = (pos_ + bits - 1) / bits * bits; }
    size_t Position() const { return pos_; }
    bool AtEnd() const { return pos_ >= data_.size() * 8; }

    // Index of the entry of Codes (Count entries, Length 0 = none) that the next bits match;
    // consumes it. Throws when none or more than one match.
    int32_t ReadCode(const vlc::TCode* codes, int32_t count) {
        int32_t found = -1;
        for (int32_t i = 0; i < count; ++i) {
            if (codes[i].Length == 0) continue;
            if (Peek(codes[i].Length) == codes[i].Code) {
                if (found >= 0) throw std::runtime_error("ambiguous code");
                found = i;
            }
        }
        if (found < 0) throw std::runtime_error("no code matches");
        pos_ += codes[found].Length;
        return found;
    }

    int32_t ReadAddressIncrement() {
        int32_t total = 0;
        while (Peek(11) == vlc::kAddressEscape.Code) {
            pos_ += 11;
            total += 33;
        }
        return total + ReadCode(vlc::kAddressIncrement, 34);
    }

    int32_t ReadMotionCode() {
        const int32_t mag = ReadCode(vlc::kMotionCode, 17);
        if (mag == 0) return 0;
        return Read(1) != 0 ? -mag : mag;
    }

    // motion vector delta as coded with FCode (before wrapping into the vector range)
    int32_t ReadMotionDelta(int32_t fCode) {
        const int32_t code = ReadMotionCode();
        const int32_t r = fCode - 1;
        if (code == 0 || r == 0) return code;
        const int32_t residual = static_cast<int32_t>(Read(r));
        const int32_t mag = ((code < 0 ? -code : code) - 1) * (1 << r) + residual + 1;
        return code < 0 ? -mag : mag;
    }

    int32_t ReadDCDiff(bool chroma) {
        const int32_t size = ReadCode(chroma ? vlc::kDCSizeChroma : vlc::kDCSizeLuma, 12);
        if (size == 0) return 0;
        const int32_t v = static_cast<int32_t>(Read(size));
        return v >= (1 << (size - 1)) ? v : v - (1 << size) + 1;
    }

    struct TPair {
        int32_t Run, Level;
        bool End;
    };
    // One coefficient pair or end of block. First selects the "1s" form of (0, +-1) for the first
    // coefficient of a non-intra block; Intra1 the MPEG-2 intra table and its end_of_block.
    TPair ReadPair(bool mpeg1, bool intra1, bool first) {
        const vlc::TCode eob = intra1 ? vlc::kEndOfBlockIntra1 : vlc::kEndOfBlock;
        if (first && !intra1) {
            if (Peek(1) == 1) {
                pos_ += 1;
                return {0, Read(1) != 0 ? -1 : 1, false};
            }
        } else if (Peek(eob.Length) == eob.Code) {
            pos_ += eob.Length;
            return {0, 0, true};
        }
        if (Peek(6) == vlc::kEscape.Code) {
            pos_ += 6;
            const int32_t run = static_cast<int32_t>(Read(6));
            if (!mpeg1) return {run, ReadSigned(12), false};
            const int32_t b = ReadSigned(8);
            if (b == 0) return {run, static_cast<int32_t>(Read(8)), false};
            if (b == -128) return {run, static_cast<int32_t>(Read(8)) - 256, false};
            return {run, b, false};
        }
        const vlc::TCoefTable& t = vlc::kCoefTables[intra1 ? 1 : 0];
        int32_t foundRun = -1, foundLevel = 0, matches = 0;
        for (int32_t run = 0; run <= vlc::kMaxRun; ++run) {
            for (int32_t level = 1; level <= vlc::kMaxLevel; ++level) {
                const vlc::TCode c = t.Pair[run][level];
                if (c.Length != 0 && Peek(c.Length) == c.Code) {
                    ++matches;
                    foundRun = run;
                    foundLevel = level;
                }
            }
        }
        if (matches != 1) throw std::runtime_error("coefficient code not unique");
        pos_ += t.Pair[foundRun][foundLevel].Length;
        return {foundRun, Read(1) != 0 ? -foundLevel : foundLevel, false};
    }

  private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};
