#include "Library/video/VBVModel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/Library/video/CodingTestUtil.h"

namespace {

using namespace coding_test;

struct TDriveResult {
    std::vector<TVBVTraceEntry> Trace;
    int32_t Violations = 0;
    int64_t Stuffed = 0;
    std::vector<uint16_t> Delays;
};

// Codes Count pictures (I B B P B B ...) with a simple rate rule: each picture takes the smallest
// quantiser whose trial encode fits the target the VBV model leaves it. Cheap makes every
// picture cheap (flat content).
TDriveResult DriveSequence(const TMPEGVideoEncoder_EncodeConfig& config, int count, bool cheap) {
    const TMPEGVideoEncoder_DerivedConfig d = CheckVideoEncodeConfig(config);
    TPixelPrimitives table{};
    FillPlainPrimitives(table);
    TQuantiserContext q;
    TQuantiserContextSettings qs;
    qs.MPEG2 = d.MPEG2;
    uint8_t flat[64];
    std::fill(std::begin(flat), std::end(flat), uint8_t{16});
    InitQuantizerContext(q, qs, kDefaultIntraMatrix, flat);
    TPictureCoder coder(d, table, q);

    TVBVModel vbv(VBVSettingsFor(d));
    vbv.TraceEnabled = true;
    TLargeNullBitStreamWriter w;
    const double perPicture = d.Config.AvgBitRate / static_cast<double>(d.StreamFrameRate);

    std::vector<TPlanes> recon(3, TPlanes(d));
    TPlanes src(d);
    std::vector<TMPEGVideoMBInfo> mbs(static_cast<size_t>(d.MBCount), TMPEGVideoMBInfo{});
    TDriveResult result;
    int refSlot[2] = {0, 1};  // older and newer reference reconstructions
    int64_t refDisplay[2] = {0, 0};
    // Coded order: I0, then per group g the reference 3g+3 (an I picture every 12) and the B
    // pictures 3g+1, 3g+2.
    for (int k = 0; k < count; ++k) {
        const int g = (k - 1) / 3, pos = (k - 1) % 3;
        const int64_t display = k == 0 ? 0 : pos == 0 ? 3 * g + 3 : 3 * g + pos;
        const uint8_t type = k == 0 || (pos == 0 && display % 12 == 0) ? 0 : pos == 0 ? 1 : 2;
        if (cheap) {
            std::fill(src.Data.begin(), src.Data.end(), uint8_t{128});
        } else {
            FillPicture(d, src, static_cast<int>(display), 0, 10, static_cast<uint32_t>(display));
        }
        const int slot = type == 2 ? 2 : refSlot[0];
        for (int32_t i = 0; i < d.MBCount; ++i) {
            TMPEGVideoMBInfo& mb = mbs[static_cast<size_t>(i)];
            mb = TMPEGVideoMBInfo{};
            mb.MotionType = 2;
            mb.ChosenVectors[0] = &mb.FwdFrame;
            mb.ChosenVectors[2] = &mb.BwdFrame;
            const int32_t fwdShift = static_cast<int32_t>(display - refDisplay[type == 2 ? 0 : 1]);
            mb.FwdFrame = {0, 2 * fwdShift, 0, 0, 0, 0};
            mb.BwdFrame = {0, 2 * static_cast<int32_t>(display - refDisplay[1]), 0, 0, 0, 0};
            mb.Flags = type == 0 ? mb_flag::kIntra
                       : type == 1 ? mb_flag::kForward
                                   : mb_flag::kForward | mb_flag::kBackward;
        }
        TPictureCodingParams p;
        p.Header.PictType = type;
        p.Header.TemporalReference = static_cast<int32_t>(display % 1024);
        for (int32_t& f : p.Header.FCodes) f = 3;
        p.Source = src.Data.data();
        p.Reconstruction = recon[static_cast<size_t>(slot)].Data.data();
        p.ForwardRef = recon[static_cast<size_t>(type == 2 ? refSlot[0] : refSlot[1])].Data.data();
        p.BackwardRef = recon[static_cast<size_t>(refSlot[1])].Data.data();
        p.MBInfo = mbs.data();
        p.VBV = &vbv;
        p.TargetBits = static_cast<int32_t>(perPicture * (type == 0 ? 3 : type == 1 ? 1.5 : 0.6));

        result.Stuffed += vbv.StuffBeforePicture(w, 2, type);
        // Trial encodes on copies: the smallest quantiser that meets the bounded target.
        int32_t quant = 31;
        for (int32_t candidate : {2, 4, 6, 8, 12, 16, 20, 24, 31}) {
            TVBVModel trialModel = vbv;
            trialModel.Trial = true;
            trialModel.TraceEnabled = false;
            int32_t target = p.TargetBits, secondary = 0;
            TLargeNullBitStreamWriter trialWriter;
            trialWriter.SetBitPosition(w.GetBitPosition());
            trialModel.BoundTargets(trialWriter, 2, type, target, secondary);
            TPictureCodingParams tp = p;
            tp.VBV = nullptr;
            tp.Reconstruct = false;
            TPlanes scratch(d);
            tp.Reconstruction = scratch.Data.data();
            TFixedMacroblockQuant rate(candidate);
            if (coder.CodePicture(trialWriter, tp, rate) <= target) {
                quant = candidate;
                break;
            }
        }
        TFixedMacroblockQuant rate(quant);
        coder.CodePicture(w, p, rate);
        if (type != 2) {
            refSlot[0] = refSlot[1];
            refSlot[1] = slot;
            refDisplay[0] = refDisplay[1];
            refDisplay[1] = display;
        }
    }
    result.Trace = vbv.Trace;
    result.Violations = vbv.Violations();
    for (const auto& e : vbv.Trace) result.Delays.push_back(e.VBVDelay);
    return result;
}

TMPEGVideoEncoder_EncodeConfig ConstantRate(int32_t rate) {
    TMPEGVideoEncoder_EncodeConfig c = Mpeg2Config(false);
    c.AvgBitRate = rate;
    c.MaxBitRate = rate;
    c.VBVBufferSize = 40960;
    return c;
}

// On a constant-rate sequence the buffer stays within 0..V at every picture.
TEST(VBVModelTest, ConstantRateSequenceStaysWithinTheBuffer) {
    const TMPEGVideoEncoder_EncodeConfig c = ConstantRate(1500000);
    const TDriveResult r = DriveSequence(c, 36, false);
    ASSERT_EQ(r.Trace.size(), 36u);
    EXPECT_EQ(r.Violations, 0);
    for (size_t i = 0; i < r.Trace.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(r.Trace[i].FullnessBefore, 0.0);
        EXPECT_LE(r.Trace[i].Fullness, c.VBVBufferSize);
        // vbv_delay is the fullness in 90 kHz ticks at the constant rate.
        EXPECT_NEAR(r.Trace[i].VBVDelay, r.Trace[i].Fullness * 8 / c.MaxBitRate * 90000, 1.0);
        if (i > 0) {
            EXPECT_NEAR(r.Trace[i].Clock - r.Trace[i - 1].Clock, 3003, 0.01);
        }
    }
}

// Pictures far below the budget: stuffing keeps the buffer from overflowing.
TEST(VBVModelTest, CheapPicturesAreStuffed) {
    const TMPEGVideoEncoder_EncodeConfig c = ConstantRate(4000000);
    const TDriveResult r = DriveSequence(c, 24, true);
    EXPECT_EQ(r.Violations, 0);
    EXPECT_GT(r.Stuffed, 0);
    for (const auto& e : r.Trace) EXPECT_LE(e.Fullness, c.VBVBufferSize);
}

TEST(VBVModelTest, VariableRateWritesNoDelay) {
    TMPEGVideoEncoder_EncodeConfig c = Mpeg1Config();
    c.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_2PASS;
    c.AvgBitRate = 1000000;
    TVBVModel vbv(VBVSettingsFor(CheckVideoEncodeConfig(c)));
    for (int k = 0; k < 5; ++k) EXPECT_EQ(vbv.PictureDelay(k * 30000, 2, 0), 0xFFFF);
}

// Overspending pictures are counted and reported, never raised.
TEST(VBVModelTest, UnderflowIsCountedAndLogged) {
    TVBVModelSettings s;
    s.MaxBitRate = 1000000;
    s.BufferSize = 40960;
    s.InitialFullness = 20000;
    s.StreamRate = 25;
    s.ConstantRate = true;
    TVBVModel vbv(s);
    std::vector<std::string> log;
    vbv.Log = [&](const std::string& m) { log.push_back(m); };
    vbv.PictureDelay(0, 2, 0);
    vbv.PictureDelay(400000, 2, 1);  // 50,000 bytes out of a 40,960-byte buffer
    EXPECT_EQ(vbv.Violations(), 1);
    ASSERT_EQ(log.size(), 1u);
    // The clock starts at the initial delay (20,000 bytes at 1 Mbit/s = 14,400 ticks), and the
    // first picture adds no period before it.
    EXPECT_NE(log[0].find("VBV buffer underflow (system_clock: 14400.000000 buffer used: -30000)"),
              std::string::npos)
        << log[0];
    TVBVModel trial = vbv;
    trial.Trial = true;
    trial.PictureDelay(2000000, 2, 1);
    EXPECT_EQ(trial.Violations(), 1);
}

TEST(VBVModelTest, TargetsAreBoundedByTheRoomLeft) {
    TVBVModelSettings s;
    s.MaxBitRate = 1000000;
    s.BufferSize = 40960;
    s.InitialFullness = 10000;
    s.StreamRate = 25;
    s.ConstantRate = true;
    TVBVModel vbv(s);
    TLargeNullBitStreamWriter w;
    int32_t target = 1000000, secondary = 900000;
    vbv.BoundTargets(w, 2, 0, target, secondary);
    // The first picture of the pass: room = fullness - 4 bytes - 2,048 (no arrivals before it).
    const double room = 10000 - 4 - 2048;
    EXPECT_EQ(target, static_cast<int32_t>(8 * std::floor(room)) - 400);
    EXPECT_LE(secondary, target);
    int32_t small = 1000, none = 0;
    vbv.BoundTargets(w, 2, 0, small, none);
    EXPECT_EQ(small, 1000);
    EXPECT_EQ(none, 0);
}

}  // namespace

namespace {

// A PAL VideoCD buffer: 40,960 bytes, 1,150,000 bit/s, 25 pictures/s, 87.5 % initially full.
TVBVModelSettings PalVideoCD() {
    TVBVModelSettings s;
    s.MaxBitRate = 1150000;
    s.BufferSize = 40960;
    s.InitialFullness = 35840;
    s.StreamRate = 25;
    s.ConstantRate = true;
    return s;
}

}  // namespace

// The first picture is decoded when the buffer holds the initial fullness: its vbv_delay is that
// fullness at the maximum rate, the clock starts there, and no arrivals are added before it
// (there is no previous reference whose period it would take). A later reference takes the
// period stored at the previous one.
TEST(VBVModelTest, FirstPictureIsDecodedAtTheInitialFullness) {
    TVBVModel vbv(PalVideoCD());
    vbv.TraceEnabled = true;
    std::vector<std::string> log;
    vbv.Log = [&](const std::string& line) { log.push_back(line); };
    vbv.Reset(0);
    const double initialDelay = 35840.0 * 8 / 1150000 * 90000;  // 22438.26 ticks
    EXPECT_EQ(vbv.PictureDelay(0, 2, 0), static_cast<uint16_t>(initialDelay));
    ASSERT_EQ(vbv.Trace.size(), 1u);
    EXPECT_NEAR(vbv.Trace[0].Clock, initialDelay, 1e-6);
    EXPECT_DOUBLE_EQ(vbv.Trace[0].Fullness, 35840.0);
    // The I picture took 200,000 bits; the P picture after it arrives over the I picture's
    // period of 3,600 ticks (5,750 bytes).
    EXPECT_EQ(vbv.PictureDelay(200000, 2, 1),
              static_cast<uint16_t>((35840.0 - 25000 + 5750) * 8 / 1150000 * 90000));
    EXPECT_NEAR(vbv.Trace[1].Clock, initialDelay + 3600, 1e-6);
    EXPECT_EQ(vbv.Violations(), 0);
    EXPECT_TRUE(log.empty()) << log.front();
}
