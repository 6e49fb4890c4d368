#include "Library/video/PictureCoder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "Library/base/CPUFeatures.h"
#include "Library/video/AnalysisRowPool.h"
#include "tests/Library/video/CodingTestUtil.h"

namespace {

using namespace coding_test;

struct TSequence {
    std::vector<uint8_t> Stream;
    std::vector<std::vector<uint8_t>> Display;  // reconstructions in display order
    std::vector<std::vector<TMacroblockCoding>> Coding;  // per coded picture
    std::vector<int32_t> ForwardFCodes;                  // per coded picture, as used
    std::vector<int16_t> Modes;  // every record's flags and motion type after its coding
};

// Macroblock modes cycle through intra, moving, still, bidirectional and backward ones (P
// pictures turn the last two into forward ones); interlaced streams add field DCT and field
// prediction to some of them. Coarse vectors move by whole macroblocks only.
void PlanMacroblocks(const TMPEGVideoEncoder_DerivedConfig& d, uint8_t type,
                     std::vector<TMPEGVideoMBInfo>& mbs, bool interlaced, bool coarse,
                     bool large) {
    mbs.assign(static_cast<size_t>(d.MBCount), TMPEGVideoMBInfo{});
    for (int32_t i = 0; i < d.MBCount; ++i) {
        TMPEGVideoMBInfo& mb = mbs[static_cast<size_t>(i)];
        mb.MotionType = 2;
        mb.ChosenVectors[0] = &mb.FwdFrame;
        mb.ChosenVectors[1] = &mb.FwdBottom;
        mb.ChosenVectors[2] = &mb.BwdFrame;
        mb.ChosenVectors[3] = &mb.BwdBottom;
        const int kind = type == 0 ? 0 : i % 5;
        const int32_t vx = (i % 7) - 3, vy = (i % 3) - 1;
        if (coarse) {
            mb.FwdFrame = {0, 32 * vy, 0, 0, 0, 0};
            mb.BwdFrame = {0, 0, -32 * vy, 0, 0, 0};
        } else if (large) {
            // Neighbours far apart: their differences wrap around the f_code range.
            const int32_t sign = i % 2 == 0 ? 1 : -1;
            mb.FwdFrame = {0, sign * (40 + 3 * vx), -sign * (20 + vy), 0, 0, 0};
            mb.BwdFrame = {0, -sign * (37 + vy), sign * 21, 0, 0, 0};
        } else {
            mb.FwdFrame = {0, -4 + vx, -2 + vy, 0, 0, 0};
            mb.BwdFrame = {0, 4 + vy, 2 + vx, 0, 0, 0};
        }
        mb.FwdBottom = {1, -4 + vy, -1 + vx, 0, 0, 0};
        mb.BwdBottom = {0, 3, vx, 0, 0, 0};
        switch (kind) {
            case 0: mb.Flags = mb_flag::kIntra; break;
            case 1: mb.Flags = mb_flag::kForward; break;
            case 2:
                mb.Flags = mb_flag::kForward;
                mb.FwdFrame = {0, 0, 0, 0, 0, 0};
                break;
            case 3:
                mb.Flags = type == 2 ? mb_flag::kForward | mb_flag::kBackward : mb_flag::kForward;
                break;
            default: mb.Flags = type == 2 ? mb_flag::kBackward : mb_flag::kForward; break;
        }
        if (interlaced) {
            if (i % 3 == 1) mb.Flags |= mb_flag::kFieldDCT;
            if (kind != 0 && kind != 2 && i % 4 == 1) {
                mb.MotionType = 1;
                mb.ChosenVectors[0] = &mb.FwdTop;
                mb.FwdTop = {0, -2 + vx, -1, 0, 0, 0};
                mb.ChosenVectors[2] = &mb.BwdTop;
                mb.BwdTop = {1, 2, vy, 0, 0, 0};
            }
        }
    }
}

enum class TContent { Textured, Noisy, Blocky, LargeMotion };

// A quantiser that changes from macroblock to macroblock with the index, the record's intra
// flag as the rate controller sees it and the bits written so far.
class TVaryingQuant : public TMacroblockQuantSource {
  public:
    int32_t MacroblockQuant(int32_t index, const TMPEGVideoMBInfo& mb, int64_t bits) override {
        const int32_t intra = (mb.Flags & mb_flag::kIntra) != 0 ? 11 : 0;
        return 1 + static_cast<int32_t>((index * 5 + intra + (bits >> 5) % 7) % 24);
    }
};

// Codes I (display 0), P (display 2), B (display 1) as one closed GOP; with Pool its helpers
// prepare the macroblock rows, and Varying replaces the fixed quantiser.
TSequence EncodeIPB(const TMPEGVideoEncoder_DerivedConfig& d, int32_t quant, TContent content,
                    const TPixelPrimitives& table, TAnalysisRowPool* pool = nullptr,
                    bool varying = false) {
    TQuantiserContext quantCtx;
    TQuantiserContextSettings qs;
    qs.MPEG2 = d.MPEG2;
    qs.DCPrecision = d.Config.DC_prec;
    uint8_t flat[64];
    std::fill(std::begin(flat), std::end(flat), uint8_t{16});
    InitQuantizerContext(quantCtx, qs, kDefaultIntraMatrix, flat);

    TPlanes src[3] = {TPlanes(d), TPlanes(d), TPlanes(d)};
    TPlanes rec[3] = {TPlanes(d), TPlanes(d), TPlanes(d)};
    for (int k = 0; k < 3; ++k) {
        if (content == TContent::Blocky) {
            FillBlockyPicture(d, src[k], static_cast<uint32_t>(k + 1));
        } else {
            FillPicture(d, src[k], k, (k + 1) / 2, content == TContent::Noisy ? 90 : 6,
                        static_cast<uint32_t>(k + 1));
        }
    }

    TLargeMemoryStream stream;
    TLargeBitStreamWriter w(&stream);
    WriteSequenceHeader(w, d, quantCtx.IntraMatrix, quantCtx.NonIntraMatrix);
    WriteGOPHeader(w, GOPTimeCode(0, d.StreamFrameRate), true);
    TPictureCoder coder(d, table, quantCtx);
    std::vector<TPreparedMacroblock> prepared;
    coder.SetRowPool(pool, &prepared);
    TFixedMacroblockQuant fixed(quant);
    TVaryingQuant changing;
    TMacroblockQuantSource& rate = varying ? static_cast<TMacroblockQuantSource&>(changing) : fixed;
    TSequence out;
    const int order[3] = {0, 2, 1};
    const uint8_t types[3] = {0, 1, 2};
    std::vector<TMPEGVideoMBInfo> mbs;
    for (int k = 0; k < 3; ++k) {
        const int disp = order[k];
        PlanMacroblocks(d, types[k], mbs, d.InterlacedCoding, content == TContent::Blocky,
                        content == TContent::LargeMotion);
        TPictureCodingParams p;
        p.Header.PictType = types[k];
        p.Header.TemporalReference = disp;
        p.Header.ProgressiveFrame = !d.InterlacedCoding;
        p.Header.TopFieldFirst = d.InterlacedCoding;
        // f_code 2 is raised by the coder where the vectors need more.
        for (int f = 0; f < 4; ++f) p.Header.FCodes[f] = 2;
        p.Source = src[disp].Data.data();
        p.Reconstruction = rec[disp].Data.data();
        p.ForwardRef = rec[0].Data.data();
        p.BackwardRef = types[k] == 2 ? rec[2].Data.data() : nullptr;
        p.MBInfo = mbs.data();
        coder.CodePicture(w, p, rate);
        std::vector<TMacroblockCoding> coding;
        for (int32_t i = 0; i < d.MBCount; ++i) coding.push_back(coder.Coding(i));
        out.Coding.push_back(coding);
        for (const TMPEGVideoMBInfo& mb : mbs) {
            out.Modes.push_back(mb.Flags);
            out.Modes.push_back(mb.MotionType);
        }
        out.ForwardFCodes.push_back(coder.UsedFCodes()[0]);
    }
    WriteSequenceEnd(w);
    w.Flush();
    out.Stream = StreamBytes(stream);
    for (auto& r : rec) out.Display.push_back(VisiblePlanes(d, r.Data.data()));
    return out;
}

TSequence EncodeIPB(const TMPEGVideoEncoder_EncodeConfig& config, int32_t quant, TContent content,
                    const TPixelPrimitives& table) {
    return EncodeIPB(CheckVideoEncodeConfig(config), quant, content, table);
}

bool SameCoding(const TMacroblockCoding& a, const TMacroblockCoding& b) {
    return a.Flags == b.Flags && a.Quantiser == b.Quantiser && a.Skipped == b.Skipped &&
           a.Pattern == b.Pattern && std::equal(a.BlockStatus, a.BlockStatus + 8, b.BlockStatus);
}

// The configuration checks refuse 4:2:2 (no supported profile has it), so a 4:2:0 derivation is
// turned into 4:2:2 here: full-height chroma planes and eight blocks per macroblock.
TMPEGVideoEncoder_DerivedConfig Derive422(bool interlaced) {
    TMPEGVideoEncoder_DerivedConfig d = CheckVideoEncodeConfig(Mpeg2Config(interlaced));
    d.Config.YUVFormat = 2;
    d.ChromaV = 1;
    d.ChromaHeight = d.LumaHeight;
    d.BlocksPerMacroblock = 8;
    const int32_t n = 8;
    d.FrameBlockOffsets.assign(static_cast<size_t>(d.MBCount) * n, 0);
    d.FieldBlockOffsets.assign(static_cast<size_t>(d.MBCount) * n, 0);
    const int32_t lumaSize = d.LumaWidth * d.LumaHeight;
    const int32_t chromaSize = d.ChromaWidth * d.ChromaHeight;
    for (int32_t b = 0; b < n; ++b) {
        const int32_t pitch = b < 4 ? d.LumaWidth : d.ChromaWidth;
        d.BlockPitch[b] = pitch;
        d.BlockFieldPitch[b] = 2 * pitch;
    }
    for (int32_t mb = 0; mb < d.MBCount; ++mb) {
        const int32_t x = (mb % d.MBWidth) * 16, y = (mb / d.MBWidth) * 16;
        int32_t* frame = &d.FrameBlockOffsets[static_cast<size_t>(mb) * n];
        int32_t* field = &d.FieldBlockOffsets[static_cast<size_t>(mb) * n];
        for (int32_t b = 0; b < 4; ++b) {
            frame[b] = (y + (b & 2) * 4) * d.LumaWidth + x + (b & 1) * 8;
            field[b] = (y + (b >> 1)) * d.LumaWidth + x + (b & 1) * 8;
        }
        for (int32_t b = 4; b < 8; ++b) {
            const int32_t plane = lumaSize + (b & 1) * chromaSize;
            const int32_t lower = b >= 6 ? 1 : 0;
            frame[b] = plane + (y + lower * 8) * d.ChromaWidth + x / 2;
            field[b] = plane + (y + lower) * d.ChromaWidth + x / 2;
        }
    }
    return d;
}

struct TFrameDiff {
    int Max = 0;
    size_t Count = 0;
};

TFrameDiff Compare(const std::vector<uint8_t>& a, size_t offset, const std::vector<uint8_t>& b) {
    TFrameDiff d;
    for (size_t i = 0; i < b.size(); ++i) {
        const int diff = std::abs(a[offset + i] - b[i]);
        d.Max = std::max(d.Max, diff);
        d.Count += diff != 0;
    }
    return d;
}

struct TInteropCase {
    const char* name;
    TMPEGVideoEncoder_EncodeConfig config;
    int32_t quant;
    TContent content;
};

class PictureCoderInteropTest : public ::testing::Test {
  protected:
    void SetUp() override { FillPlainPrimitives(table_); }

    // Decodes Seq with both decoders; each picture must match the reconstruction within
    // MaxDiff (0: byte for byte).
    void CheckDecoders(const TInteropCase& c, const TSequence& seq, int maxDiff,
                       bool yuv422 = false) {
        const std::string path = TempPath("seq.m2v");
        WriteFile(path, seq.Stream);
        std::string errors;
        const std::vector<uint8_t> ff = DecodeWithFFmpeg(path, yuv422, &errors);
        // mpeg2dec's picture output has no 4:2:2 form; ffmpeg alone checks those streams.
        const std::vector<uint8_t> m2 =
            yuv422 ? ff : DecodeWithMpeg2dec(path, c.config.Width, c.config.Height);
        std::remove(path.c_str());
        ASSERT_FALSE(ff.empty()) << errors;
        const size_t frame = seq.Display[0].size();
        ASSERT_EQ(ff.size(), 3 * frame);
        ASSERT_EQ(m2.size(), 3 * frame);
        for (int f = 0; f < 3; ++f) {
            SCOPED_TRACE(f);
            for (const auto* decoded : {&ff, &m2}) {
                const TFrameDiff diff = Compare(*decoded, f * frame, seq.Display[f]);
                EXPECT_LE(diff.Max, maxDiff);
                // Inverse transforms may differ by one step on a few samples only.
                EXPECT_LE(diff.Count, frame / 20);
            }
        }
    }

    TPixelPrimitives table_{};
};

// Every syntax path (intra, forward, backward, bidirectional, skipped, field prediction, field
// DCT, both scans and coefficient tables, escapes at quantiser 1) decodes without error and
// differs from the coder's reconstruction only by the decoders' own inverse transforms.
TEST_F(PictureCoderInteropTest, DecodersReproduceTheReconstruction) {
    TMPEGVideoEncoder_EncodeConfig tenBitDC = Mpeg2Config(true);
    tenBitDC.DC_prec = 2;
    const std::vector<TInteropCase> cases = {
        {"mpeg2 10-bit intra DC", tenBitDC, 3, TContent::Textured},
        {"mpeg1 large motion", Mpeg1Config(), 6, TContent::LargeMotion},
        {"mpeg2 large motion", Mpeg2Config(true), 6, TContent::LargeMotion},
        {"mpeg1 q4", Mpeg1Config(), 4, TContent::Textured},
        {"mpeg1 q1 noisy (escapes)", Mpeg1Config(), 1, TContent::Noisy},
        {"mpeg1 q20", Mpeg1Config(), 20, TContent::Textured},
        {"mpeg2 progressive q4", Mpeg2Config(false), 4, TContent::Textured},
        {"mpeg2 progressive q1 noisy", Mpeg2Config(false), 1, TContent::Noisy},
        {"mpeg2 interlaced q6", Mpeg2Config(true), 6, TContent::Textured},
        {"mpeg2 interlaced q1 noisy", Mpeg2Config(true), 1, TContent::Noisy},
        {"mpeg2 interlaced q31", Mpeg2Config(true), 31, TContent::Textured},
    };
    for (const TInteropCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TSequence seq = EncodeIPB(c.config, c.quant, c.content, table_);
        if (c.content == TContent::LargeMotion) {
            EXPECT_GE(seq.ForwardFCodes[1], 3);  // raised for the P picture's vectors
            int moving = 0;
            for (const auto& mb : seq.Coding[1]) moving += (mb.Flags & mb_flag::kForward) != 0;
            EXPECT_GT(moving, 10);
        }
        CheckDecoders(c, seq, 2);
    }
}

// 4:2:2 macroblocks (eight blocks, a coded_block_pattern of eight bits, full-height chroma
// prediction) through the coder directly.
TEST_F(PictureCoderInteropTest, Chroma422MacroblocksDecode) {
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
        const TMPEGVideoEncoder_DerivedConfig d = Derive422(interlaced);
        for (int32_t quant : {2, 10}) {
            SCOPED_TRACE(quant);
            const TSequence seq = EncodeIPB(d, quant, TContent::Textured, table_);
            // Some macroblock must use the two pattern bits beyond the first six blocks.
            bool lowerChroma = false;
            for (const auto& picture : seq.Coding)
                for (const auto& mb : picture) lowerChroma |= !(mb.Flags & 1) && (mb.Pattern & 3) != 0;
            EXPECT_TRUE(lowerChroma);
            CheckDecoders({"422", d.Config, quant, TContent::Textured}, seq, 2, true);
        }
    }
}

// Where every inverse transform agrees (DC-only blocks, whole-macroblock motion), the decoded
// pictures equal the reconstruction byte for byte.
TEST_F(PictureCoderInteropTest, DCOnlyPicturesDecodeExactly) {
    const std::vector<TInteropCase> cases = {
        {"mpeg1 q8", Mpeg1Config(), 8, TContent::Blocky},
        {"mpeg1 q2", Mpeg1Config(), 2, TContent::Blocky},
    };
    for (const TInteropCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckDecoders(c, EncodeIPB(c.config, c.quant, c.content, table_), 0);
    }
}

// Helpers preparing the macroblock rows ahead of the coding change nothing: stream,
// reconstructions, every macroblock's coding and its record, for every kind of stream and
// macroblock, with a quantiser that follows the records as the rate controller reads them.
TEST(PictureCoderTest, RowHelpersCodeTheSameStream) {
    TPixelPrimitives table{};
    FillPlainPrimitives(table);
    TAnalysisRowPool pool(3);
    TMPEGVideoEncoder_EncodeConfig tenBitDC = Mpeg2Config(true);
    tenBitDC.DC_prec = 2;
    const std::pair<const char*, TMPEGVideoEncoder_DerivedConfig> configs[] = {
        {"mpeg1", CheckVideoEncodeConfig(Mpeg1Config())},
        {"mpeg2", CheckVideoEncodeConfig(Mpeg2Config(false))},
        {"mpeg2 interlaced", CheckVideoEncodeConfig(tenBitDC)},
        {"4:2:2 interlaced", Derive422(true)},
    };
    for (const auto& [name, d] : configs) {
        for (const TContent content : {TContent::Textured, TContent::Noisy, TContent::LargeMotion}) {
            for (const bool varying : {false, true}) {
                SCOPED_TRACE(std::string(name) + " content " +
                             std::to_string(static_cast<int>(content)) +
                             (varying ? " varying" : " fixed"));
                const TSequence alone = EncodeIPB(d, 3, content, table, nullptr, varying);
                const TSequence shared = EncodeIPB(d, 3, content, table, &pool, varying);
                EXPECT_TRUE(alone.Stream == shared.Stream);
                EXPECT_TRUE(alone.Display == shared.Display);
                EXPECT_TRUE(alone.Modes == shared.Modes);
                EXPECT_EQ(alone.ForwardFCodes, shared.ForwardFCodes);
                ASSERT_EQ(alone.Coding.size(), shared.Coding.size());
                int mismatched = 0, intraInPredicted = 0;
                for (size_t k = 0; k < alone.Coding.size(); ++k) {
                    for (size_t i = 0; i < alone.Coding[k].size(); ++i) {
                        mismatched += !SameCoding(alone.Coding[k][i], shared.Coding[k][i]);
                        if (k > 0) intraInPredicted += (alone.Coding[k][i].Flags & mb_flag::kIntra) != 0;
                    }
                }
                EXPECT_EQ(mismatched, 0);
                EXPECT_GT(intraInPredicted, 0);
            }
        }
    }
}

}  // namespace
