// Pictures for the kernel tests: owned BGR buffers with a view, filled by rule or at random.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Library/filter/FilterImage.h"

namespace filtertest {

// What the guard bytes around a row under test hold.
constexpr uint8_t kCanaryByte = 0xA5;

class TPicture {
public:
    TPicture(int32_t width, int32_t height, uint8_t fill = 0)
        : width_(width), height_(height), bytes_(size_t(width) * 3 * height, fill) {}

    filter::TFilterImage View() {
        return filter::TFilterImage{bytes_.data(), width_, height_, ptrdiff_t(width_) * 3};
    }
    // The same pixels seen bottom-up: row 0 of the view is the last row in memory.
    filter::TFilterImage BottomUpView() {
        const ptrdiff_t pitch = ptrdiff_t(width_) * 3;
        return filter::TFilterImage{bytes_.data() + pitch * (height_ - 1), width_, height_, -pitch};
    }
    uint8_t* Row(int32_t y) { return bytes_.data() + size_t(y) * width_ * 3; }
    uint8_t& At(int32_t x, int32_t y, int ch) { return Row(y)[x * 3 + ch]; }
    void FillRow(int32_t y, uint8_t v) { std::memset(Row(y), v, size_t(width_) * 3); }
    void Randomize(std::mt19937& rng, int lo = 0, int hi = 255) {
        std::uniform_int_distribution<int> d(lo, hi);
        for (auto& b : bytes_) b = uint8_t(d(rng));
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    bool operator==(const TPicture& o) const { return bytes_ == o.bytes_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

private:
    int32_t width_, height_;
    std::vector<uint8_t> bytes_;
};

// N bytes whose last byte is followed by an inaccessible page, so that a read past them faults.
class TGuardedRow {
public:
    explicit TGuardedRow(size_t capacity) {
        page_ = size_t(sysconf(_SC_PAGESIZE));
        size_ = (capacity + page_ - 1) / page_ * page_ + page_;
        base_ = static_cast<uint8_t*>(
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        mprotect(base_ + size_ - page_, page_, PROT_NONE);
    }
    ~TGuardedRow() { munmap(base_, size_); }
    TGuardedRow(const TGuardedRow&) = delete;
    TGuardedRow& operator=(const TGuardedRow&) = delete;
    uint8_t* Tail(size_t n) { return base_ + size_ - page_ - n; }

private:
    size_t page_ = 0, size_ = 0;
    uint8_t* base_ = nullptr;
};

inline const filter::TKernelSet kAllSets[] = {filter::TKernelSet::Bytes, filter::TKernelSet::MMX,
                                              filter::TKernelSet::MMXExt,
                                              filter::TKernelSet::SSE2};

inline const char* SetName(filter::TKernelSet s) {
    switch (s) {
        case filter::TKernelSet::Bytes: return "Bytes";
        case filter::TKernelSet::MMX: return "MMX";
        case filter::TKernelSet::MMXExt: return "MMXExt";
        case filter::TKernelSet::SSE2: return "SSE2";
    }
    return "?";
}

}  // namespace filtertest
