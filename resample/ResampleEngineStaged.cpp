/*
 * Converts 16-bit samples between two rates by passing fixed-size blocks through a chain of
 * filters, each writing straight into the input block of the next. Start plans the chain, designs
 * the filters and allocates the buffers; Process and Flush return -1 until it has succeeded. Both
 * work through Hand, which tops up the first block, runs the chain once that block is full and
 * final_ is empty, then delivers from final_. skip_ counts leading outputs still to discard, and
 * expected_ the outputs still owed for real input, which tells Flush when to stop.
 */
#include "resample/ResampleEngineStaged.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace resample {

namespace {

constexpr int32_t kBlockTarget = 2048;
constexpr int64_t kMaxTaps = 1 << 24;   // far beyond any real pair of rates
constexpr int64_t kMaxBlock = 1 << 22;  // 32 MiB of doubles per stage buffer

}  // namespace

ResampleEngineStaged::ResampleEngineStaged(const FormatValues& format,
                                           const ResampleTuningStaged* tuning, uint32_t seed)
    : inputRate_(format.inputRate),
      outputRate_(format.outputRate),
      stride_(format.inputChannels >= 2 ? 2 : 1),
      seed_(seed) {
    if (tuning != nullptr) {
        window_ = tuning->window;
        minTaps_ = tuning->taps;
        cutoff_ = tuning->cutoff;
    }
}

// Accepts everything; unusable rates are rejected by Start.
int32_t ResampleEngineStaged::Check() { return 0; }

std::vector<double> ResampleEngineStaged::DesignStageFilter(int32_t taps, double cutoff) const {
    std::vector<double> coef(static_cast<size_t>(taps));
    const int32_t centre = taps / 2;
    double sum = 0.0;
    for (int32_t k = 0; k < taps; ++k) {
        double w;
        if (window_ == 0) {
            const double b = static_cast<double>(k - centre) / taps;
            w = 0.36335819 + 0.4891775 * std::cos(2 * std::numbers::pi * b) +
                0.1365995 * std::cos(4 * std::numbers::pi * b) +
                0.0106411 * std::cos(6 * std::numbers::pi * b);
        } else {
            w = 0.5 - 0.46 * std::cos(std::numbers::pi * k / centre);
        }
        const double a = (k - centre) * cutoff * std::numbers::pi;
        const double sinc = std::fabs(a) < 1e-50 ? 1.0 : std::sin(a) / a;
        coef[static_cast<size_t>(k)] = w * sinc;
        sum += coef[static_cast<size_t>(k)];
    }
    // Coefficients summing to 1 give unit gain at zero frequency, whatever the window's own scale.
    for (double& c : coef) c /= sum;
    return coef;
}

int32_t ResampleEngineStaged::Start() {
    // Cleared first, so that each early return below leaves Process and Flush refusing to run on a
    // half-built chain.
    started_ = false;
    if (inputRate_ <= 0 || outputRate_ <= 0 || inputRate_ == outputRate_) return -1;
    kernel_ = SelectStageKernel();
    StageRandom random(seed_);
    const int32_t g = GreatestCommonDivisor(outputRate_, inputRate_);
    const int32_t up = outputRate_ / g;
    const int32_t down = inputRate_ / g;
    ratio_ = static_cast<double>(up) / down;
    expected_ = 0.0;
    plan_ = FindStagePlan(up, down, random);
    if (plan_.empty()) return -1;

    stages_.assign(plan_.size(), Stage{});
    // A multiple of down, so that the whole chain yields a whole number of outputs. For 44100 to
    // 48000, up/down is 160/147 and the block is 147 x 12 = 1764 samples, which become 1920.
    int64_t block = static_cast<int64_t>(down) * std::max(1, kBlockTarget / std::max(up, down));
    double delay = 0.0;
    for (size_t j = 0; j < plan_.size(); ++j) {
        Stage& s = stages_[j];
        s.up = plan_[j].first;
        s.down = plan_[j].second;
        const int64_t length = std::max<int64_t>(minTaps_, 20 * int64_t{std::max(s.up, s.down)});
        int64_t h = int64_t{s.up} * s.down;
        // taps is rounded up to a multiple of h, and either choice of h is a multiple of up, so
        // the phases share the taps evenly. A 3/2 stage with length 1024 gets 6 x 171 = 1026 taps
        // and a history of 342. For 160/147, h falls back to 160 and the length of 3200 stays.
        if (2 * length < h) h = s.up;
        const int64_t taps = h * ((length + h - 1) / h);
        if (taps > kMaxTaps) return -1;
        s.taps = static_cast<int32_t>(taps);
        s.history = s.taps / s.up;
        if (block > kMaxBlock) return -1;
        s.block = static_cast<int32_t>(block);
        const std::vector<double> coef =
            DesignStageFilter(s.taps, cutoff_ / std::max(s.up, s.down));
        // Rearranged by phase so that each output reads its taps contiguously; the sum order is
        // unchanged.
        s.polyphase.resize(static_cast<size_t>(s.up) * s.history);
        for (int32_t ph = 0; ph < s.up; ++ph) {
            for (int32_t t = 0; t < s.history; ++t) {
                s.polyphase[static_cast<size_t>(ph) * s.history + t] =
                    coef[static_cast<size_t>(ph + t * s.up)];
            }
        }
        s.buffer.assign(static_cast<size_t>(s.history + s.block), 0.0);
        s.fill = 0;
        // delay is the full filter length in this stage's output samples, with the earlier stages'
        // delay converted to the same rate. A single 3/2 stage of 1026 taps gives 513, so skip_
        // becomes 256, about the filter's centre.
        delay = (s.up * delay + s.taps) / s.down;
        block = block * s.up / s.down;
        // Nearly coprime rates can make a chain whose middle blocks run to gigabytes.
        if (block > kMaxBlock) return -1;
    }
    skip_ = static_cast<int32_t>(std::floor(delay)) / 2;
    final_.assign(static_cast<size_t>(block), 0.0);
    finalFill_ = 0;
    finalRead_ = 0;
    started_ = true;
    return 0;
}

void ResampleEngineStaged::RunStage(Stage& s, double* out) {
    const StageView view{s.polyphase.data(),
                         s.buffer.data(),
                         static_cast<int32_t>(s.buffer.size()),
                         s.up,
                         s.down,
                         s.history,
                         static_cast<int64_t>(s.up) * s.block / s.down,
                         static_cast<double>(s.up)};
    kernel_(view, out);
    // The last history samples move to the front as the past of the next block. The destination
    // starts before the source, so the forward copy is valid even where the ranges overlap.
    std::copy(s.buffer.begin() + s.block, s.buffer.end(), s.buffer.begin());
    s.fill = 0;
}

int32_t ResampleEngineStaged::Hand(const int16_t* input, int32_t* inputCount, int16_t* output,
                                   int32_t* outputCount) {
    Stage& first = stages_.front();
    const int32_t room = first.block - first.fill;
    const bool flushing = input == nullptr;
    const int32_t taken = (flushing || *inputCount > room) ? room : std::max(*inputCount, 0);
    double* in = first.buffer.data() + first.history + first.fill;
    if (!flushing) {
        for (int32_t k = 0; k < taken; ++k) in[k] = input[k * stride_] / 65536.0;
        // Only real input adds to the debt; the zeros of a flush do not. Ten samples at 160/147
        // owe 10.88 outputs, which Flush rounds up to 11.
        expected_ += taken * ratio_;
    } else {
        std::fill(in, in + taken, 0.0);
    }
    first.fill += taken;

    // While final_ still holds output, a full first block waits and room is 0, so input is refused
    // until the caller has drained the output.
    if (first.fill == first.block && finalFill_ == 0) {
        for (size_t j = 0; j < stages_.size(); ++j) {
            double* out = j + 1 < stages_.size()
                              ? stages_[j + 1].buffer.data() + stages_[j + 1].history
                              : final_.data();
            RunStage(stages_[j], out);
        }
        finalFill_ = static_cast<int32_t>(final_.size());
        finalRead_ = 0;
    }

    // The skip is reckoned on top of the limits so that discarding the chain's delay never hides
    // samples still owed.
    int64_t end = finalFill_;
    if (flushing) end = std::min<int64_t>(end, skip_ + static_cast<int64_t>(std::ceil(expected_)));
    // end counts the samples leaving final_, discarded and delivered together. With 1920 held,
    // skip_ 1000 and space for 500, end is 1500, 500 are delivered and skip_ drops to 0. With
    // skip_ 2500 all 1920 are discarded and 580 remain to skip.
    end = std::min<int64_t>(end, static_cast<int64_t>(skip_) + std::max(*outputCount, 0));
    const int32_t produced = static_cast<int32_t>(std::max<int64_t>(end - skip_, 0));
    const double* src = final_.data() + finalRead_ + skip_;
    for (int32_t k = 0; k < produced; ++k) output[k * stride_] = ClampTruncate16(src[k] * 65536.0);
    expected_ -= produced;
    skip_ = static_cast<int32_t>(skip_ + produced - end);
    finalRead_ += static_cast<int32_t>(end);
    finalFill_ -= static_cast<int32_t>(end);
    if (finalFill_ == 0) finalRead_ = 0;

    *inputCount = taken;
    *outputCount = produced;
    return 0;
}

int32_t ResampleEngineStaged::Process(const int16_t* input, int32_t* inputCount, int16_t* output,
                                      int32_t* outputCount) {
    if (!started_) return -1;
    // A null input means one flushing step, and the caller's inputCount is neither read nor
    // written.
    if (input == nullptr) {
        int32_t none = 0;
        return Hand(nullptr, &none, output, outputCount);
    }
    return Hand(input, inputCount, output, outputCount);
}

int32_t ResampleEngineStaged::Flush(int16_t* output, int32_t* outputCount) {
    if (!started_) return -1;
    // Keep pushing zero blocks while samples are owed but the chain's delay still swallows the
    // output, so that a drain loop stopping at the first empty call loses nothing.
    const int32_t capacity = *outputCount;
    int32_t produced = 0;
    // A pass that delivers nothing has used up final_ on the skip, so the next one can run another
    // block and the loop ends. produced is reset to the capacity each time because Hand overwrites
    // it.
    while (produced == 0 && capacity > 0 && std::ceil(expected_) >= 1.0) {
        int32_t none = 0;
        produced = capacity;
        Hand(nullptr, &none, output, &produced);
    }
    *outputCount = produced;
    return 0;
}

int32_t ResampleEngineStaged::Finish() {
    // Frees the stage buffers; Start has to run again before more samples are accepted.
    stages_.clear();
    final_.clear();
    final_.shrink_to_fit();
    started_ = false;
    return 0;
}

}  // namespace resample
