/*
 * Turns 1152 samples per channel into one layer II frame. The filter bank gives 36 values per
 * subband, handled as three parts of 12 with a scale factor each, and similar scale factors are
 * merged so that fewer are sent. Signal-to-mask ratios and the cost of the remaining scale factors
 * then drive the joint-stereo bound and a greedy allocation over the stream's allocation table.
 * The body follows as allocations, scale factor selection, scale factors and samples in groups of
 * three. Filter bank and analysis state carry over, so frames must be encoded in stream order.
 */
#include "Library/audio/MPEGAudioFrameEncoderLayer2.h"

#include <algorithm>

namespace mpeg_audio {
namespace {

// Scale factors sent per scfsi value.
constexpr int kScaleFactorsSent[4] = {3, 2, 1, 2};

// Transmission patterns by the classes of d1 = s0 - s1 and d2 = s1 - s2.
enum Pattern : uint8_t { P123, P122, P133, P113, P111, P222, P333, P444 };
// Rows are the class of d1, columns the class of d2. The digits name the part whose index each
// part takes, and 4 stands for the smaller of the outer two. Each merge keeps the smallest index
// among those it joins, which is the largest scale factor, so merging does not push samples beyond
// their scale.
constexpr Pattern kPatterns[5][5] = {
    {P123, P122, P122, P133, P123}, {P113, P111, P111, P444, P113}, {P111, P111, P111, P333, P113},
    {P222, P222, P222, P333, P123}, {P123, P122, P122, P133, P123},
};

int DifferenceClass(int d) {
    if (d <= -3) return 0;
    if (d <= -1) return 1;
    if (d == 0) return 2;
    if (d <= 2) return 3;
    return 4;
}

}  // namespace

TMPEGAudioFrameEncoder_Layer2::TMPEGAudioFrameEncoder_Layer2(const TMPEGAudioFrameSetup& setup,
                                                             const int32_t* const samples[2])
    : TMPEGAudioFrameEncoder(setup, samples),
      psy_(2, setup.SampleRate),
      tables_(AudioTables()),
      tableId_(ChooseLayer2Table(setup.BitRate, setup.SampleRate, setup.Channels)),
      table_(tables_.Layer2Table[static_cast<int>(tableId_)]) {
    bound_ = setup.ChannelMode == 1 ? 4 : table_.SBLimit;
}

// Returns the 2-bit selection code and rewrites s to the indices the decoder will rebuild. For
// {10, 12, 11} the differences are -2 and 1, classes 1 and 3, so P444 sets all three to 10 and
// returns 2.
int TMPEGAudioFrameEncoder_Layer2::SelectScfsi(int s[3]) {
    switch (kPatterns[DifferenceClass(s[0] - s[1])][DifferenceClass(s[1] - s[2])]) {
        case P123:
            return 0;
        case P122:
            s[2] = s[1];
            return 3;
        case P133:
            s[1] = s[2];
            return 3;
        case P113:
            s[1] = s[0];
            return 1;
        case P111:
            s[1] = s[2] = s[0];
            return 2;
        case P222:
            s[0] = s[2] = s[1];
            return 2;
        case P333:
            s[0] = s[1] = s[2];
            return 2;
        case P444:
        default:
            s[0] = s[1] = s[2] = std::min(s[0], s[2]);
            return 2;
    }
}

void TMPEGAudioFrameEncoder_Layer2::EncodeFrame(bool padding, int frameBits) {
    const int sblimit = table_.SBLimit;
    for (int ch = 0; ch < channels_; ++ch) {
        filterBank_[ch].Filter(samples_[ch], 36, &subband_[ch][0][0]);
        for (int part = 0; part < 3; ++part) {
            for (int sb = 0; sb < kSubbands; ++sb) {
                // Subbands from sblimit up are not coded in this table, so they just get the index
                // 63.
                scf_[ch][part][sb] =
                    sb < sblimit ? ScaleFactorIndexOf(&subband_[ch][12 * part][sb], 12, kSubbands)
                                 : 63;
            }
        }
    }
    if (setup_.ChannelMode == 1) {
        for (int t = 0; t < 36; ++t) {
            for (int sb = 0; sb < sblimit; ++sb) {
                joint_[t][sb] = (subband_[0][t][sb] + subband_[1][t][sb]) * 0.5f;
            }
        }
        for (int part = 0; part < 3; ++part) {
            for (int sb = 0; sb < sblimit; ++sb) {
                // These indices are not transmitted, so they need no merging; they only normalize
                // the averaged samples.
                jointScf_[part][sb] = ScaleFactorIndexOf(&joint_[12 * part][sb], 12, kSubbands);
            }
        }
    }
    for (int ch = 0; ch < channels_; ++ch) {
        psy_.Analyze(samples_[ch], saveBuffer_[ch], smr_[ch], ch);
        for (int sb = 0; sb < sblimit; ++sb) {
            int s[3] = {scf_[ch][0][sb], scf_[ch][1][sb], scf_[ch][2][sb]};
            scfsi_[ch][sb] = SelectScfsi(s);
            // The merged indices must go back into scf_, because WriteBody both sends them and
            // quantizes with them; the original ones would not match the scale the decoder
            // applies.
            for (int part = 0; part < 3; ++part) scf_[ch][part][sb] = s[part];
        }
    }

    // scfsi_ and smr_ must be complete for both channels here, as BitsForNoNoise reads both to
    // price a bound.
    ChooseBound(frameBits, sblimit, [this](int bound) { return BitsForNoNoise(bound); });
    Allocate(frameBits);
    BeginFrame(padding);
    WriteBody();
    EndFrame(frameBits);
}

int TMPEGAudioFrameEncoder_Layer2::BitsForNoNoise(int bound) const {
    const float* snr = tables_.Layer2SNR;
    const int sblimit = table_.SBLimit;
    int bits = HeaderBits();
    // The width of the allocation field varies by subband; from the bound on, one field serves
    // both channels.
    for (int sb = 0; sb < sblimit; ++sb) bits += table_.NBal[sb] * (sb < bound ? channels_ : 1);
    // SNR of entry k of a subband (entry 0: no allocation).
    auto entrySnr = [&](int sb, int k) { return snr[k > 0 ? table_.Entry[sb][k].Class + 1 : 0]; };
    for (int sb = 0; sb < sblimit; ++sb) {
        const int last = table_.Entries[sb] - 2;
        if (sb < bound) {
            for (int ch = 0; ch < channels_; ++ch) {
                int k = 0;
                while (k < last && entrySnr(sb, k) - smr_[ch][sb] < 0.0f) ++k;
                if (k > 0) {
                    const TLayer2AllocEntry& e = table_.Entry[sb][k];
                    // A subband has 12 triples per frame, and Group is the number of codewords per
                    // triple. Three 4-bit codes cost 12 * 3 * 4 = 144 bits; selection code 2 adds
                    // 2 bits and one 6-bit scale factor, giving 152.
                    bits += 12 * e.Group * e.Bits + 2 + 6 * kScaleFactorsSent[scfsi_[ch][sb]];
                }
            }
        } else {
            // The search for channel 1 resumes at channel 0's result, so the shared entry meets
            // the needs of both.
            int k = 0;
            while (k < last && entrySnr(sb, k) < smr_[0][sb]) ++k;
            while (k < last && entrySnr(sb, k) < smr_[1][sb]) ++k;
            if (k > 0) {
                const TLayer2AllocEntry& e = table_.Entry[sb][k];
                bits += 12 * e.Group * e.Bits + 4 + 6 * kScaleFactorsSent[scfsi_[0][sb]] +
                        6 * kScaleFactorsSent[scfsi_[1][sb]];
            }
        }
    }
    return bits;
}

void TMPEGAudioFrameEncoder_Layer2::Allocate(int frameBits) {
    const float* snr = tables_.Layer2SNR;
    const int sblimit = table_.SBLimit;
    const bool stereo = channels_ == 2;
    int available = frameBits - HeaderBits();
    for (int sb = 0; sb < sblimit; ++sb) {
        available -= table_.NBal[sb] * (stereo && sb < bound_ ? 2 : 1);
    }
    float mnr[2][kSubbands];
    uint8_t state[2][kSubbands];
    for (int ch = 0; ch < 2; ++ch) {
        for (int sb = 0; sb < kSubbands; ++sb) {
            mnr[ch][sb] = -smr_[ch][sb];
            alloc_[ch][sb] = 0;
            state[ch][sb] = kOpen;
        }
    }
    for (;;) {
        // The start value lies far above ordinary MNRs, so the loop runs on until every entry is
        // exhausted.
        float small = 2147483648.0f;
        int bestCh = -1;
        int bestSb = -1;
        for (int sb = 0; sb < sblimit; ++sb) {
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
        const int current = alloc_[ch][sb];
        // Reading one entry ahead stays inside the table because a subband at its last entry is
        // already marked exhausted.
        const TLayer2AllocEntry& next = table_.Entry[sb][current + 1];
        int cost = 12 * next.Group * next.Bits;
        if (current > 0) {
            const TLayer2AllocEntry& now = table_.Entry[sb][current];
            // A later step pays only for the growth in sample bits: from three 4-bit to three
            // 5-bit codes is 180 - 144 = 36. The selection code and scale factors were paid for
            // with the first step.
            cost -= 12 * now.Group * now.Bits;
        } else if (joint) {
            cost += 4 + 6 * (kScaleFactorsSent[scfsi_[0][sb]] + kScaleFactorsSent[scfsi_[1][sb]]);
        } else {
            cost += 2 + 6 * kScaleFactorsSent[scfsi_[ch][sb]];
        }
        if (available < cost) {
            // The entry keeps its present allocation; cheaper steps in other subbands may still
            // fit.
            state[ch][sb] = kExhausted;
        } else {
            available -= cost;
            const int a = ++alloc_[ch][sb];
            // SNR index 0 stands for no allocation, so quantizer classes are shifted up by one.
            mnr[ch][sb] = snr[table_.Entry[sb][a].Class + 1] - smr_[ch][sb];
            state[ch][sb] = a == table_.Entries[sb] - 1 ? kExhausted : kHasBits;
        }
        // The joint samples are paid for once, so both channels must hold the same entry and leave
        // the search together.
        if (joint) {
            const int other = 1 - ch;
            const int a = alloc_[ch][sb];
            alloc_[other][sb] = a;
            state[other][sb] = state[ch][sb];
            mnr[other][sb] = snr[a > 0 ? table_.Entry[sb][a].Class + 1 : 0] - smr_[other][sb];
        }
    }
}

void TMPEGAudioFrameEncoder_Layer2::WriteBody() {
    const int sblimit = table_.SBLimit;
    const bool stereo = channels_ == 2;
    for (int sb = 0; sb < sblimit; ++sb) {
        const int fields = (stereo && sb < bound_) ? 2 : 1;
        for (int ch = 0; ch < fields; ++ch) {
            frame_.Put(alloc_[ch][sb], table_.NBal[sb]);
            // The CRC takes in the allocation fields and the selection codes below, in the order
            // sent, but not the scale factors or samples.
            crc_.Feed(alloc_[ch][sb], table_.NBal[sb]);
        }
    }
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < channels_; ++ch) {
            if (alloc_[ch][sb] == 0) continue;
            frame_.Put(scfsi_[ch][sb], 2);
            crc_.Feed(scfsi_[ch][sb], 2);
        }
    }
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < channels_; ++ch) {
            if (alloc_[ch][sb] == 0) continue;
            int sent[3];
            switch (scfsi_[ch][sb]) {
                case 0:
                    sent[0] = 0;
                    sent[1] = 1;
                    sent[2] = 2;
                    break;
                case 2:
                    sent[0] = 0;
                    break;
                default:
                    // Codes 1 and 3 both send parts 0 and 2: part 1 equals part 0 under code 1 and
                    // part 2 under code 3.
                    sent[0] = 0;
                    sent[1] = 2;
                    break;
            }
            for (int i = 0; i < kScaleFactorsSent[scfsi_[ch][sb]]; ++i) {
                frame_.Put(scf_[ch][sent[i]][sb], 6);
            }
        }
    }

    const float* scfTable = tables_.ScaleFactor;
    // Codes three consecutive time slots of one subband, which lie kSubbands floats apart.
    auto writeTriple = [&](const float* first, int scfIndex, const TLayer2AllocEntry& e) {
        const float scale = scfTable[scfIndex];
        const TLayer2QuantClass& q = tables_.Layer2Class[e.Class];
        uint32_t codes[3];
        for (int i = 0; i < 3; ++i) codes[i] = Layer2Code(first[i * kSubbands], scale, e, q);
        if (e.Group == 1) {
            const uint32_t steps = static_cast<uint32_t>(e.Steps);
            // The three codes become digits of one number in base Steps. With 3 steps, codes 2, 1,
            // 0 give 2 + 3 * (1 + 0) = 5, and the largest value is 26, which fits 5 bits.
            frame_.Put(codes[0] + steps * (codes[1] + steps * codes[2]), e.Bits);
        } else {
            for (int i = 0; i < 3; ++i) frame_.Put(codes[i], e.Bits);
        }
    };
    for (int part = 0; part < 3; ++part) {
        for (int g = 0; g < 4; ++g) {
            // The first slot of each triple runs from 0 to 33; part picks the scale factor that
            // holds for its 12 slots.
            const int t = 12 * part + 3 * g;
            for (int sb = 0; sb < sblimit; ++sb) {
                if (stereo && sb >= bound_) {
                    // Allocate mirrors joint entries, so channel 0's allocation speaks for both
                    // and the averaged samples are written once.
                    const int a = alloc_[0][sb];
                    if (a != 0)
                        writeTriple(&joint_[t][sb], jointScf_[part][sb], table_.Entry[sb][a]);
                    continue;
                }
                for (int ch = 0; ch < channels_; ++ch) {
                    const int a = alloc_[ch][sb];
                    if (a != 0) {
                        writeTriple(&subband_[ch][t][sb], scf_[ch][part][sb], table_.Entry[sb][a]);
                    }
                }
            }
        }
    }
}

}  // namespace mpeg_audio
