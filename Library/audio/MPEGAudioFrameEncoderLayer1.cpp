#include "Library/audio/MPEGAudioFrameEncoderLayer1.h"

#include <algorithm>
#include <cstring>

namespace mpeg_audio {
namespace {
// Allocation n means n + 1 bits per sample, so 14 gives 15 bits; the 4-bit value 15 is not used.
constexpr int kMaxAllocation = 14;
}  // namespace

TMPEGAudioFrameEncoder_Layer1::TMPEGAudioFrameEncoder_Layer1(const TMPEGAudioFrameSetup& setup,
                                                             const int32_t* const samples[2])
    : TMPEGAudioFrameEncoder(setup, samples), psy_(1, setup.SampleRate), tables_(AudioTables()) {
    bound_ = setup.ChannelMode == 1 ? 4 : kSubbands;
}

void TMPEGAudioFrameEncoder_Layer1::EncodeFrame(bool padding, int frameBits) {
    for (int ch = 0; ch < channels_; ++ch) {
        int32_t* h = history_[ch];
        // The last 64 samples of the previous frame move to the front and the 384 new ones follow.
        // The filter bank takes 12 * 32 = 384 samples from the front, so the newest 64 wait for
        // the next call.
        std::memmove(h, h + kFrameSamples, kHistoryLag * sizeof(int32_t));
        std::memcpy(h + kHistoryLag, samples_[ch], kFrameSamples * sizeof(int32_t));
        filterBank_[ch].Filter(h, 12, &subband_[ch][0][0]);
        for (int sb = 0; sb < kSubbands; ++sb) {
            scf_[ch][sb] = ScaleFactorIndexOf(&subband_[ch][0][sb], 12, kSubbands);
        }
    }
    if (setup_.ChannelMode == 1) {
        for (int t = 0; t < 12; ++t) {
            for (int sb = 0; sb < kSubbands; ++sb) {
                // The average is made for all subbands because the bound is not chosen yet. Its
                // scale factor only normalizes the shared samples; the frame carries each
                // channel's own.
                joint_[t][sb] = (subband_[0][t][sb] + subband_[1][t][sb]) * 0.5f;
            }
        }
        for (int sb = 0; sb < kSubbands; ++sb) {
            jointScf_[sb] = ScaleFactorIndexOf(&joint_[0][sb], 12, kSubbands);
        }
    }
    for (int ch = 0; ch < channels_; ++ch) {
        psy_.Analyze(history_[ch], saveBuffer_[ch], smr_[ch], ch);
    }

    // ChooseBound reads smr_ through BitsForNoNoise and sets bound_ for Allocate and the mode
    // fields for BeginFrame, so it must run between the analysis and those two.
    ChooseBound(frameBits, kSubbands, [this](int bound) { return BitsForNoNoise(bound); });
    Allocate(frameBits);
    BeginFrame(padding);
    WriteBody();
    EndFrame(frameBits);
}

int TMPEGAudioFrameEncoder_Layer1::BitsForNoNoise(int bound) const {
    const float* snr = tables_.Layer1SNR;
    // One 4-bit allocation field per channel below the bound, one shared field from there on:
    // stereo with bound 8 takes 4 * (16 + 24) = 160 bits.
    int bits = HeaderBits() + 4 * (bound * channels_ + kSubbands - bound);
    for (int sb = 0; sb < kSubbands; ++sb) {
        if (sb < bound) {
            for (int ch = 0; ch < channels_; ++ch) {
                int k = 0;
                while (k < kMaxAllocation && snr[k] - smr_[ch][sb] < 0.0f) ++k;
                // Twelve samples of k + 1 bits plus a 6-bit scale factor: k = 3 costs 48 + 6 = 54
                // bits.
                if (k > 0) bits += 12 * k + 18;
            }
        } else {
            // The second loop goes on from the first one's k, so the shared allocation satisfies
            // both channels.
            int k = 0;
            while (k < kMaxAllocation && snr[k] < smr_[0][sb]) ++k;
            while (k < kMaxAllocation && snr[k] < smr_[1][sb]) ++k;
            if (k > 0) bits += 12 * k + 24;
        }
    }
    return bits;
}

// Repeatedly gives one more step to the entry with the lowest mask-to-noise ratio (SNR minus SMR),
// until no entry qualifies.
void TMPEGAudioFrameEncoder_Layer1::Allocate(int frameBits) {
    const float* snr = tables_.Layer1SNR;
    const bool stereo = channels_ == 2;
    int available = frameBits - HeaderBits() - 4 * (bound_ * channels_ + kSubbands - bound_);
    float mnr[2][kSubbands];
    uint8_t state[2][kSubbands];
    for (int ch = 0; ch < channels_; ++ch) {
        for (int sb = 0; sb < kSubbands; ++sb) {
            mnr[ch][sb] = snr[0] - smr_[ch][sb];
            alloc_[ch][sb] = 0;
            state[ch][sb] = kOpen;
        }
    }
    for (;;) {
        // The start value is not infinity: an entry must beat the first entry's MNR + 1.
        float small = mnr[0][0] + 1.0f;
        int bestCh = -1;
        int bestSb = -1;
        for (int sb = 0; sb < kSubbands; ++sb) {
            for (int ch = 0; ch < channels_; ++ch) {
                if (state[ch][sb] != kExhausted && mnr[ch][sb] < small) {
                    small = mnr[ch][sb];
                    bestCh = ch;
                    bestSb = sb;
                }
            }
        }
        if (bestCh < 0) break;
        const int ch = bestCh;
        const int sb = bestSb;
        const bool joint = stereo && sb >= bound_;
        // The first step goes from nothing to 2 bits for 12 samples, 24 bits, plus one scale
        // factor, or two when joint; each later step adds one bit per sample.
        const int cost = state[ch][sb] == kHasBits ? 12 : 24 + (joint ? 12 : 6);
        if (available < cost) {
            // Only this entry drops out, keeping what it has: with 20 bits left a new subband (30)
            // fails, but a 12-bit step elsewhere still fits.
            state[ch][sb] = kExhausted;
        } else {
            available -= cost;
            const int a = ++alloc_[ch][sb];
            mnr[ch][sb] = snr[a] - smr_[ch][sb];
            state[ch][sb] = a == kMaxAllocation ? kExhausted : kHasBits;
        }
        // Both channels share these samples, so the cost is charged once and the allocation and
        // state are mirrored; the MNR still uses the other channel's own SMR.
        if (joint) {
            const int other = 1 - ch;
            alloc_[other][sb] = alloc_[ch][sb];
            state[other][sb] = state[ch][sb];
            mnr[other][sb] = snr[alloc_[other][sb]] - smr_[other][sb];
        }
    }
}

void TMPEGAudioFrameEncoder_Layer1::WriteBody() {
    const bool stereo = channels_ == 2;
    const float* scf = tables_.ScaleFactor;
    for (int sb = 0; sb < kSubbands; ++sb) {
        const int fields = (stereo && sb < bound_) ? 2 : 1;
        for (int ch = 0; ch < fields; ++ch) {
            frame_.Put(alloc_[ch][sb], 4);
            // The CRC covers the allocation fields but not the scale factors or samples that
            // follow.
            crc_.Feed(alloc_[ch][sb], 4);
        }
    }
    for (int sb = 0; sb < kSubbands; ++sb) {
        for (int ch = 0; ch < channels_; ++ch) {
            if (alloc_[ch][sb] != 0) frame_.Put(scf_[ch][sb], 6);
        }
    }
    for (int t = 0; t < 12; ++t) {
        for (int sb = 0; sb < kSubbands; ++sb) {
            if (stereo && sb >= bound_) {
                const int n = alloc_[0][sb];
                if (n != 0) frame_.Put(Layer1Code(joint_[t][sb], scf[jointScf_[sb]], n), n + 1);
                continue;
            }
            for (int ch = 0; ch < channels_; ++ch) {
                const int n = alloc_[ch][sb];
                if (n != 0)
                    frame_.Put(Layer1Code(subband_[ch][t][sb], scf[scf_[ch][sb]], n), n + 1);
            }
        }
    }
}

}  // namespace mpeg_audio
