// Macroblock decisions of the picture coder: skips, the intra fallback, quantiser changes,
// f_code limits.
#include <gtest/gtest.h>

#include <unistd.h>

#include "Library/video/PictureCoder.h"
#include "Library/video/QuantiserScale.h"

#include <cmath>
#include "tests/Library/video/CodingTestUtil.h"

namespace {

using namespace coding_test;

// Holds a coder with its tables, three pictures and a macroblock plan: a test fills source and
// reference, calls Plan, then Code, and reads the decisions through coder->Coding(i). d is
// declared ahead of the planes because members are initialised in declaration order and the planes
// are built from it.
class TCoderHarness {
  public:
    explicit TCoderHarness(const TMPEGVideoEncoder_EncodeConfig& config,
                           const uint8_t* nonIntraMatrix = nullptr)
        : d(CheckVideoEncodeConfig(config)), source(d), reference(d), recon(d) {
        FillPlainPrimitives(table);
        TQuantiserContextSettings s;
        s.MPEG2 = d.MPEG2;
        uint8_t flat[64];
        std::fill(std::begin(flat), std::end(flat), uint8_t{16});
        InitQuantizerContext(quant, s, kDefaultIntraMatrix,
                             nonIntraMatrix != nullptr ? nonIntraMatrix : flat);
        // Made here rather than in the initialiser list because table and quant have to be filled
        // before the coder receives them.
        coder = std::make_unique<TPictureCoder>(d, table, quant);
        mbs.assign(static_cast<size_t>(d.MBCount), TMPEGVideoMBInfo{});
    }

    // Every macroblock Flags with one forward frame vector (Vx, Vy).
    void Plan(int16_t flags, int32_t vx = 0, int32_t vy = 0) {
        for (auto& mb : mbs) {
            mb = TMPEGVideoMBInfo{};
            mb.Flags = flags;
            mb.MotionType = 2;
            mb.FwdFrame = {0, vx, vy, 0, 0, 0};
            mb.BwdFrame = {0, 0, 0, 0, 0, 0};
            // These point into the same element of mbs, so a plan stays valid only while mbs is
            // neither resized nor copied.
            mb.ChosenVectors[0] = &mb.FwdFrame;
            mb.ChosenVectors[2] = &mb.BwdFrame;
        }
    }

    int64_t Code(uint8_t type, TMacroblockQuantSource& rate, int32_t fCode = 1) {
        TPictureCodingParams p;
        p.Header.PictType = type;
        // The same f_code is requested in each entry; the value the coder settles on is read back
        // from UsedFCodes().
        for (int32_t& f : p.Header.FCodes) f = fCode;
        p.Source = source.Data.data();
        p.Reconstruction = recon.Data.data();
        p.ForwardRef = reference.Data.data();
        p.BackwardRef = reference.Data.data();
        p.MBInfo = mbs.data();
        return coder->CodePicture(writer, p, rate);
    }

    TMPEGVideoEncoder_DerivedConfig d;
    TPixelPrimitives table{};
    TQuantiserContext quant;
    std::unique_ptr<TPictureCoder> coder;
    TPlanes source, reference, recon;
    std::vector<TMPEGVideoMBInfo> mbs;
    TLargeNullBitStreamWriter writer;
};

// Unchanged macroblocks with a zero vector are skipped, except the first and last of the
// picture (MPEG-1) or of every row (MPEG-2).
TEST(MacroblockCodingTest, SkipsSpareThePictureAndRowEdges) {
    for (bool mpeg2 : {false, true}) {
        for (uint8_t type : {uint8_t{1}, uint8_t{2}}) {
            SCOPED_TRACE(std::string(mpeg2 ? "mpeg2" : "mpeg1") + (type == 1 ? " P" : " B"));
            TCoderHarness h(mpeg2 ? Mpeg2Config(false) : Mpeg1Config());
            FillPicture(h.d, h.reference, 0, 0, 8, 1);
            h.source = h.reference;
            h.Plan(mb_flag::kForward);
            TFixedMacroblockQuant rate(4);
            h.Code(type, rate);
            for (int32_t i = 0; i < h.d.MBCount; ++i) {
                const int32_t column = i % h.d.MBWidth;
                // With rows of W macroblocks, MPEG-1 codes only 0 and MBCount - 1 here, while
                // MPEG-2 also codes W - 1, W, 2W - 1 and so on: a slice may not begin or end with
                // a skipped macroblock, and an MPEG-2 slice stays within one row.
                const bool edge = i == 0 || i == h.d.MBCount - 1 ||
                                  (mpeg2 && (column == 0 || column == h.d.MBWidth - 1));
                EXPECT_EQ(h.coder->Coding(i).Skipped, edge ? 0 : 1) << i;
                EXPECT_EQ(h.coder->Coding(i).Pattern, 0) << i;
            }
            // The prediction is the reference itself.
            EXPECT_EQ(h.recon.Data, h.reference.Data);
        }
    }
}

// A P macroblock with a zero vector and a residual is sent without motion compensation; one
// whose vector is not zero keeps it.
TEST(MacroblockCodingTest, ZeroVectorWithResidualDropsTheForwardFlag) {
    TCoderHarness h(Mpeg2Config(false));
    FillPicture(h.d, h.reference, 0, 0, 0, 1);
    FillPicture(h.d, h.source, 0, 0, 30, 2);
    h.Plan(mb_flag::kForward);
    TFixedMacroblockQuant rate(2);
    h.Code(1, rate);
    for (int32_t i = 0; i < h.d.MBCount; ++i) {
        const TMacroblockCoding& c = h.coder->Coding(i);
        // Without coefficients the macroblock could have been skipped, and the flag check would
        // say nothing about residuals. kIntra is tested too, since an intra macroblock also lacks
        // the forward flag.
        ASSERT_NE(c.Pattern, 0) << i;
        EXPECT_EQ(c.Flags & (mb_flag::kForward | mb_flag::kIntra), 0) << i;
    }
    h.Plan(mb_flag::kForward, 2, 2);
    h.Code(1, rate);
    // Row 1, column 1 is off the top and left edges, so it is not the first macroblock of its row.
    EXPECT_NE(h.coder->Coding(h.d.MBWidth + 1).Flags & mb_flag::kForward, 0);
}

// A residual that no quantiser scale keeps within the level limit is coded intra.
TEST(MacroblockCodingTest, UnquantisableResidualIsCodedIntra) {
    uint8_t ones[64];
    std::fill(std::begin(ones), std::end(ones), uint8_t{1});
    TCoderHarness h(Mpeg1Config(), ones);
    std::fill(h.reference.Data.begin(), h.reference.Data.end(), uint8_t{0});
    // A residual of 255 in each pixel gives a DC coefficient of 255 * 8 = 2040. With weight 1 the
    // MPEG-1 level is about 2040 * 16 / (2 * scale), which is still 526 at the largest scale, 31,
    // against a limit of 255.
    std::fill(h.source.Data.begin(), h.source.Data.end(), uint8_t{255});
    h.Plan(mb_flag::kForward);
    TFixedMacroblockQuant rate(1);
    h.Code(1, rate);
    for (int32_t i = 0; i < h.d.MBCount; ++i) {
        EXPECT_NE(h.coder->Coding(i).Flags & mb_flag::kIntra, 0) << i;
    }
}

class TAlternatingQuant : public TMacroblockQuantSource {
  public:
    // Neighbours get different quantisers, so a missing kQuant cannot be put down to an unchanged
    // value.
    int32_t MacroblockQuant(int32_t index, const TMPEGVideoMBInfo&, int64_t) override {
        return index % 2 == 0 ? 4 : 12;
    }
};

// Intra macroblocks with DC coefficients only never send quantiser_scale_code; textured ones do
// when the quantiser changes.
TEST(MacroblockCodingTest, QuantiserIsSentOnlyForACCoefficients) {
    TCoderHarness h(Mpeg2Config(false));
    // A constant picture leaves each block with its DC coefficient alone.
    std::fill(h.source.Data.begin(), h.source.Data.end(), uint8_t{77});
    h.Plan(mb_flag::kIntra);
    TAlternatingQuant rate;
    h.Code(0, rate);
    for (int32_t i = 0; i < h.d.MBCount; ++i) {
        EXPECT_EQ(h.coder->Coding(i).Flags & mb_flag::kQuant, 0) << i;
    }
    FillPicture(h.d, h.source, 0, 0, 40, 3);
    h.Code(0, rate);
    int changes = 0;
    // Macroblock 0 is left out because its quantiser can come from the slice header; after it the
    // wanted value changes at each step along the row.
    for (int32_t i = 1; i < h.d.MBWidth; ++i) {
        changes += (h.coder->Coding(i).Flags & mb_flag::kQuant) != 0;
    }
    EXPECT_GT(changes, h.d.MBWidth / 2);
}

// Constrained-parameter MPEG-1 streams keep f_code within 4; vectors beyond that range make
// their macroblocks intra.
TEST(MacroblockCodingTest, ConstrainedStreamsKeepFCodeWithinFour) {
    TMPEGVideoEncoder_EncodeConfig c = Mpeg1Config(352, 240);
    TCoderHarness h(c);
    ASSERT_TRUE(h.d.ConstrainedParameters);
    FillPicture(h.d, h.reference, 0, 0, 8, 1);
    FillPicture(h.d, h.source, 0, 0, 8, 2);
    // In half pels f_code n reaches 16 * 2^(n-1) - 1, so 4 ends at 127 and 130 lies just outside
    // it.
    h.Plan(mb_flag::kForward, 130, 0);  // needs f_code 5
    TFixedMacroblockQuant rate(8);
    // Asks for 6 to show that the limit lowers a request that is too large.
    h.Code(1, rate, 6);
    EXPECT_EQ(h.coder->UsedFCodes()[0], 4);
    for (int32_t i = 0; i < h.d.MBCount; ++i) {
        EXPECT_NE(h.coder->Coding(i).Flags & mb_flag::kIntra, 0) << i;
    }
    // Unconstrained streams raise f_code to fit the vectors.
    c.FixedMaximumFCode = true;
    TCoderHarness u(c);
    ASSERT_FALSE(u.d.ConstrainedParameters);
    // The planes can be copied across because the two configurations differ in FixedMaximumFCode
    // only, not in picture size.
    u.reference = h.reference;
    u.source = h.source;
    // f_code 2 ends at 31 half pels and 3 at 63, so 60 has to raise the requested 1 to 3.
    u.Plan(mb_flag::kForward, 60, 0);
    u.Code(1, rate, 1);
    EXPECT_EQ(u.coder->UsedFCodes()[0], 3);
    // The first macroblock of row 1 is used because a move of 30 pixels to the right keeps it
    // inside the 352 pixel width.
    EXPECT_EQ(u.coder->Coding(u.d.MBWidth).Flags & mb_flag::kIntra, 0);
}

TEST(MacroblockCodingTest, CQQuantisersGuardZeroFactorsAndWeights) {
    // Expected values go through the same curve helpers, so this checks the factors, weight and
    // limits around the curve, not the curve itself. A zero factor or weight is expected to act as
    // 1.
    const double i = std::max(1.0, QuantiserCurve(CQQualityScale(0.0)));
    const TCQQuantisers zero = CQPictureQuantisers(0.0, 1, 0.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(zero.Intra, i);
    EXPECT_DOUBLE_EQ(zero.Inter, i);
    // Picture type 2 takes the fourth argument as its inter factor, and 1e-9 is expected to be
    // raised to 0.001 before the division.
    const TCQQuantisers tiny = CQPictureQuantisers(50.0, 2, 1.0, 1e-9, 1.0);
    EXPECT_DOUBLE_EQ(tiny.Inter, std::max(1.0, QuantiserCurve(CQQualityScale(50.0) / 0.001)));
    // Type 1 takes the third argument instead. The weight 0.5 divides both scales, the factor 2
    // only the inter one.
    const TCQQuantisers weighted = CQPictureQuantisers(40.0, 1, 2.0, 1.0, 0.5);
    EXPECT_DOUBLE_EQ(weighted.Intra, std::max(1.0, QuantiserCurve(CQQualityScale(40.0) / 0.5)));
    EXPECT_DOUBLE_EQ(weighted.Inter, std::max(1.0, QuantiserCurve(CQQualityScale(40.0) / 2.0 / 0.5)));
    for (double q : {0.0, 100.0}) {
        const TCQQuantisers r = CQPictureQuantisers(q, 0, 1.0, 1.0, 1.0);
        EXPECT_TRUE(std::isfinite(r.Intra) && r.Intra >= 1.0);
    }
}

}  // namespace
