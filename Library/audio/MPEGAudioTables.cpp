/*
 * Computes the encoder's constant tables and answers small queries on them. The first AudioTables
 * call runs BuildTables, which joins typed constants, such as half of the window and the quantiser
 * classes, with values worked out by formula, such as the matrix and the thresholds in quiet;
 * later calls return the same object. Layer II allocation tables are expanded from short row
 * descriptions, so a lookup by subband and entry needs no further decoding. ScaleFactorIndexOf
 * takes the peak of a block and hands it to ScaleFactorIndex, which searches the scale factors.
 */
#include "Library/audio/MPEGAudioTables.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace mpeg_audio {
namespace {

// C[0..256] of the analysis window; the rest follows from its symmetry: C[512 - i] = -C[i],
// except at multiples of 64, where C[512 - i] = C[i].
constexpr float kHalfWindow[257] = {
    0.000000000f,  -0.000000477f, -0.000000477f, -0.000000477f, -0.000000477f, -0.000000477f,
    -0.000000477f, -0.000000954f, -0.000000954f, -0.000000954f, -0.000000954f, -0.000001431f,
    -0.000001431f, -0.000001907f, -0.000001907f, -0.000002384f, -0.000002384f, -0.000002861f,
    -0.000003338f, -0.000003338f, -0.000003815f, -0.000004292f, -0.000004768f, -0.000005245f,
    -0.000006199f, -0.000006676f, -0.000007629f, -0.000008106f, -0.000009060f, -0.000010014f,
    -0.000011444f, -0.000012398f, -0.000013828f, -0.000014782f, -0.000016689f, -0.000018120f,
    -0.000019550f, -0.000021458f, -0.000023365f, -0.000025272f, -0.000027657f, -0.000030041f,
    -0.000032425f, -0.000034809f, -0.000037670f, -0.000040531f, -0.000043392f, -0.000046253f,
    -0.000049591f, -0.000052929f, -0.000055790f, -0.000059605f, -0.000062943f, -0.000066280f,
    -0.000070095f, -0.000073433f, -0.000076771f, -0.000080585f, -0.000083923f, -0.000087261f,
    -0.000090599f, -0.000093460f, -0.000096321f, -0.000099182f, 0.000101566f,  0.000103951f,
    0.000105858f,  0.000107288f,  0.000108242f,  0.000108719f,  0.000108719f,  0.000108242f,
    0.000106812f,  0.000105381f,  0.000102520f,  0.000099182f,  0.000095367f,  0.000090122f,
    0.000084400f,  0.000077724f,  0.000069618f,  0.000060558f,  0.000050545f,  0.000039577f,
    0.000027180f,  0.000013828f,  -0.000000954f, -0.000017166f, -0.000034332f, -0.000052929f,
    -0.000072956f, -0.000093937f, -0.000116348f, -0.000140190f, -0.000165462f, -0.000191212f,
    -0.000218868f, -0.000247478f, -0.000277042f, -0.000307560f, -0.000339031f, -0.000371456f,
    -0.000404358f, -0.000438213f, -0.000472546f, -0.000507355f, -0.000542164f, -0.000576973f,
    -0.000611782f, -0.000646591f, -0.000680923f, -0.000714302f, -0.000747204f, -0.000779152f,
    -0.000809669f, -0.000838757f, -0.000866413f, -0.000891685f, -0.000915051f, -0.000935555f,
    -0.000954151f, -0.000968933f, -0.000980854f, -0.000989437f, -0.000994205f, -0.000995159f,
    -0.000991821f, -0.000983715f, 0.000971317f,  0.000953674f,  0.000930786f,  0.000902653f,
    0.000868797f,  0.000829220f,  0.000783920f,  0.000731945f,  0.000674248f,  0.000610352f,
    0.000539303f,  0.000462532f,  0.000378609f,  0.000288486f,  0.000191689f,  0.000088215f,
    -0.000021458f, -0.000137329f, -0.000259876f, -0.000388145f, -0.000522137f, -0.000661850f,
    -0.000806808f, -0.000956535f, -0.001111031f, -0.001269817f, -0.001432419f, -0.001597881f,
    -0.001766682f, -0.001937389f, -0.002110004f, -0.002283096f, -0.002457142f, -0.002630711f,
    -0.002803326f, -0.002974033f, -0.003141880f, -0.003306866f, -0.003467083f, -0.003622532f,
    -0.003771782f, -0.003914356f, -0.004048824f, -0.004174709f, -0.004290581f, -0.004395962f,
    -0.004489899f, -0.004570484f, -0.004638195f, -0.004691124f, -0.004728317f, -0.004748821f,
    -0.004752159f, -0.004737377f, -0.004703045f, -0.004649162f, -0.004573822f, -0.004477024f,
    -0.004357815f, -0.004215240f, -0.004049301f, -0.003858566f, -0.003643036f, -0.003401756f,
    0.003134727f,  0.002841473f,  0.002521515f,  0.002174854f,  0.001800537f,  0.001399517f,
    0.000971317f,  0.000515938f,  0.000033379f,  -0.000475883f, -0.001011848f, -0.001573563f,
    -0.002161503f, -0.002774239f, -0.003411293f, -0.004072189f, -0.004756451f, -0.005462170f,
    -0.006189346f, -0.006937027f, -0.007703304f, -0.008487225f, -0.009287834f, -0.010103703f,
    -0.010933399f, -0.011775017f, -0.012627602f, -0.013489246f, -0.014358521f, -0.015233517f,
    -0.016112804f, -0.016994476f, -0.017876148f, -0.018756866f, -0.019634247f, -0.020506859f,
    -0.021372318f, -0.022228718f, -0.023074150f, -0.023907185f, -0.024725437f, -0.025527000f,
    -0.026310921f, -0.027073860f, -0.027815342f, -0.028532982f, -0.029224873f, -0.029890060f,
    -0.030526638f, -0.031132698f, -0.031706810f, -0.032248020f, -0.032754898f, -0.033225536f,
    -0.033659935f, -0.034055710f, -0.034412861f, -0.034730434f, -0.035007000f, -0.035242081f,
    -0.035435200f, -0.035586357f, -0.035694122f, -0.035758972f, 0.035780907f};

constexpr float kLayer1SNR[kLayer1Allocations] = {0.00f,  7.00f,  16.00f, 25.28f, 31.59f,
                                                  37.75f, 43.84f, 49.89f, 55.93f, 61.96f,
                                                  67.98f, 74.01f, 80.03f, 86.05f, 92.01f};

constexpr float kLayer1B[kLayer1Allocations] = {
    0.0f,          -0.25f,        -0.125f,       -0.0625f,      -0.03125f,
    -0.015625f,    -0.0078125f,   -0.00390625f,  -0.001953125f, -0.000976563f,
    -0.000488281f, -0.000244141f, -0.000122070f, -0.000061035f, -0.000030518f};

// Shifted by one against the classes: class 0 with 3 steps is at index 1, so index 0 can stand for
// no allocation.
constexpr float kLayer2SNR[kLayer2Classes + 1] = {0.00f,  7.00f,  11.00f, 16.00f, 20.84f, 25.28f,
                                                  31.59f, 37.75f, 43.84f, 49.89f, 55.93f, 61.96f,
                                                  67.98f, 74.01f, 80.03f, 86.05f, 92.01f, 98.01f};

// Each row holds steps, bits, grouping, A and B. A is Steps over the next power of two and B is A
// - 1: 5 steps give 5/8 = 0.625 and -0.375. In grouped rows the bits cover three samples at once,
// as 5 * 5 * 5 = 125 combinations fit in 7 bits.
constexpr TLayer2QuantClass kLayer2Classes_[kLayer2Classes] = {
    {3, 5, true, 0.75f, -0.25f},
    {5, 7, true, 0.625f, -0.375f},
    {7, 3, false, 0.875f, -0.125f},
    {9, 10, true, 0.5625f, -0.4375f},
    {15, 4, false, 0.9375f, -0.0625f},
    {31, 5, false, 0.96875f, -0.03125f},
    {63, 6, false, 0.984375f, -0.015625f},
    {127, 7, false, 0.9921875f, -0.0078125f},
    {255, 8, false, 0.99609375f, -0.00390625f},
    {511, 9, false, 0.998046875f, -0.001953125f},
    {1023, 10, false, 0.9990234375f, -0.000976563f},
    {2047, 11, false, 0.99951171875f, -0.000488281f},
    {4095, 12, false, 0.999755859375f, -0.000244141f},
    {8191, 13, false, 0.9998779296875f, -0.000122070f},
    {16383, 14, false, 0.99993896484375f, -0.000061035f},
    {32767, 15, false, 0.999969482421875f, -0.000030518f},
    {65535, 16, false, 0.9999847412109375f, -0.000015259f},
};

// Classes of entries 1.. of the subband rows of the four allocation tables; -1 ends a row.
struct TRowKind {
    int nbal;
    // Indexed by entry - 1, as entry 0 has no class. Rows with a small nbal leave the tail at 0, a
    // valid class, so a reader must stop by nbal and not by value.
    int classes[15];
};
constexpr TRowKind kRowA0 = {4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr TRowKind kRowA1 = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
constexpr TRowKind kRowA2 = {3, {0, 1, 2, 3, 4, 5, 16}};
constexpr TRowKind kRowA3 = {2, {0, 1, 16}};
constexpr TRowKind kRowC0 = {4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
constexpr TRowKind kRowC1 = {3, {0, 1, 3, 4, 5, 6, 7}};

// The threshold in quiet, in dB SPL, at a frequency in Hz.
double AbsoluteThresholdDb(double freqHz) {
    const double k = freqHz / 1000.0;
    return 3.64 * std::pow(k, -0.8) - 6.5 * std::exp(-0.6 * (k - 3.3) * (k - 3.3)) +
           1e-3 * k * k * k * k;
}

// Expands pairs of last subband and row kind into entries per subband. sb runs on from pair to
// pair, so the pairs must ascend, and the final one must end at sblimit - 1 for the limit and the
// filled rows to agree.
void FillLayer2Table(TLayer2AllocTable& table, int sblimit,
                     std::initializer_list<std::pair<int, const TRowKind*>> rows) {
    table = {};
    table.SBLimit = sblimit;
    int sb = 0;
    for (const auto& [last, kind] : rows) {
        for (; sb <= last; ++sb) {
            table.NBal[sb] = kind->nbal;
            table.Entries[sb] = 1 << kind->nbal;
            for (int e = 1; e < table.Entries[sb]; ++e) {
                const int cls = kind->classes[e - 1];
                const TLayer2QuantClass& q = kLayer2Classes_[cls];
                // Doubles until 2 * half reaches Steps + 1. For 5 steps half goes 1, 2, 4 and
                // stops, as 8 is not below 6; for 65535 steps it ends at 32768.
                int half = 1;
                while (half * 2 < q.Steps + 1) half *= 2;
                table.Entry[sb][e] = {q.Steps, q.Bits, q.Grouped ? 1 : 3, cls, half};
            }
        }
    }
}

TMPEGAudioTables BuildTables() {
    TMPEGAudioTables t{};
    for (int k = 0; k < kSubbands; ++k) {
        for (int i = 0; i < 64; ++i) {
            const double c = std::cos((2 * k + 1) * (16 - i) * M_PI / 64.0);
            // Rounds half away from zero at the ninth decimal, so the 0.5 must carry the sign of
            // c. For k = 0, i = 0 the cosine 0.70710678118... becomes 0.707106781.
            const double scaled = c >= 0 ? std::trunc(1e9 * c + 0.5) : std::trunc(1e9 * c - 0.5);
            t.AnalysisMatrix[k][i] = static_cast<float>(scaled * 1e-9);
        }
    }
    for (int i = 0; i <= 256; ++i) t.Window[i] = kHalfWindow[i];
    // Index 256 is its own mirror image and index 0 has no partner in 0..511, so both are left
    // out. C[511] becomes -C[1], while C[448] copies C[64] unchanged.
    for (int i = 1; i < 256; ++i) {
        t.Window[512 - i] = (i % 64 == 0) ? kHalfWindow[i] : -kHalfWindow[i];
    }
    // Three steps halve the factor: scf[0] = 2, scf[3] = 1, scf[6] = 0.5. The values fall
    // strictly, which the binary search in ScaleFactorIndex relies on.
    for (int i = 0; i <= kScaleFactorLast; ++i) {
        t.ScaleFactor[i] = static_cast<float>(std::pow(2.0, 1.0 - i / 3.0));
    }
    t.ScaleFactor[63] = 1e-20f;

    for (int n = 0; n < kLayer1Allocations; ++n) {
        t.Layer1SNR[n] = kLayer1SNR[n];
        t.Layer1A[n] = n == 0 ? 0.0f : static_cast<float>(1.0 - std::ldexp(1.0, -(n + 1)));
        t.Layer1B[n] = kLayer1B[n];
    }
    std::copy(std::begin(kLayer2SNR), std::end(kLayer2SNR), t.Layer2SNR);
    std::copy(std::begin(kLayer2Classes_), std::end(kLayer2Classes_), t.Layer2Class);
    // The four calls follow the order A to D of TLayer2TableId. Tables A and B differ in the limit
    // alone: B carries kRowA3 on through subbands 27 to 29.
    FillLayer2Table(t.Layer2Table[0], 27,
                    {{2, &kRowA0}, {10, &kRowA1}, {22, &kRowA2}, {26, &kRowA3}});
    FillLayer2Table(t.Layer2Table[1], 30,
                    {{2, &kRowA0}, {10, &kRowA1}, {22, &kRowA2}, {29, &kRowA3}});
    FillLayer2Table(t.Layer2Table[2], 8, {{1, &kRowC0}, {7, &kRowC1}});
    FillLayer2Table(t.Layer2Table[3], 12, {{1, &kRowC0}, {11, &kRowC1}});

    // The threshold in quiet in dB SPL at the upper frequency of each line, rounded to 0.01 dB
    // and capped at 96 dB (the full scale of 16-bit samples), moved onto the FFT energy scale:
    // 41.837375 dB is the power of a full-scale sine in this model's windowed 1024-point FFT
    // less 96 dB.
    constexpr int32_t kRates[3] = {44100, 48000, 32000};
    for (int code = 0; code < 3; ++code) {
        for (int j = 0; j < kFFTLines; ++j) {
            const double f = (j + 1) * (kRates[code] / 1024.0);
            double db = std::round(AbsoluteThresholdDb(f) * 100.0) / 100.0;
            // The Nyquist line carries no codable signal; it gets the cap at every rate.
            if (j == kFFTLines - 1) db = 96.0;
            db = std::min(db, 96.0);
            t.AbsThreshold[code][j] = static_cast<float>(std::pow(10.0, (db + 41.837375) / 10.0));
        }
    }
    return t;
}

}  // namespace

const TMPEGAudioTables& AudioTables() {
    static const TMPEGAudioTables tables = BuildTables();
    return tables;
}

int SampleRateCode(int32_t sampleRate) {
    switch (sampleRate) {
        case 44100:
            return kSampleRateCode44100;
        case 48000:
            return kSampleRateCode48000;
        case 32000:
            return kSampleRateCode32000;
        default:
            return -1;
    }
}

TLayer2TableId ChooseLayer2Table(int32_t bitRate, int32_t sampleRate, int32_t channels) {
    // The rate per channel in whole kbit/s; max avoids a division by zero channels. The tests
    // below depend on their order: 192000 bit/s stereo at 44100 Hz gives b = 96, fails the first
    // test and takes B.
    const int32_t b = bitRate / 1000 / std::max(channels, 1);
    if ((sampleRate == 48000 && b > 55) || (b > 55 && b <= 80)) return TLayer2TableId::A;
    if (sampleRate != 48000 && b >= 96) return TLayer2TableId::B;
    // At 32000 Hz even the low rates take D, so of the three coded sample rates C is left to 44100
    // and 48000 Hz with b at 48 or less.
    if (sampleRate == 32000 || b > 48) return TLayer2TableId::D;
    return TLayer2TableId::C;
}

int ScaleFactorIndex(float maxAbs) {
    const float* scf = AudioTables().ScaleFactor;
    // Written as a negated comparison so that NaN also returns 0 here instead of entering the
    // search.
    if (!(scf[0] >= maxAbs)) return 0;
    // Invariant: scf[lo] >= maxAbs; the answer lies in lo..hi.
    int lo = 0;
    int hi = kScaleFactorLast;
    while (lo < hi) {
        // Rounding up is what ends the loop: with lo = 3 and hi = 4 a rounded-down mid would be 3,
        // and lo = mid would change nothing. For maxAbs = 0.9 the result is 3, as scf[3] = 1 and
        // scf[4] is about 0.794.
        const int mid = (lo + hi + 1) / 2;
        if (scf[mid] >= maxAbs) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

int ScaleFactorIndexOf(const float* samples, int n, int stride) {
    float m = 0.0f;
    // An empty block leaves m at 0 and yields index 62. The last float read is samples[(n - 1) *
    // stride].
    for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(samples[i * stride]));
    return ScaleFactorIndex(m);
}

}  // namespace mpeg_audio
