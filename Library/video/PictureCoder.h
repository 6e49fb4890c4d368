// Codes one picture: picture header, slices and every macroblock in raster order with
// quantisation, the skip rules, the variable-length codes of both standards and, when asked, the
// reconstruction later pictures predict from.
//
// Pictures are planar buffers in the encoder's layout: the padded luma plane (LumaWidth x
// LumaHeight) followed by the two chroma planes (ChromaWidth x ChromaHeight), each row tight.
// The reconstruction buffer also receives the motion-compensated prediction of every
// non-intra macroblock, so it is needed even when no reconstruction is asked for.
//
// The coder owns its scratch blocks and per-macroblock coding records (sized once, in the
// constructor); it does not own the configuration, the primitive table, the quantiser context or
// any picture. One thread at a time; with a row pool (SetRowPool) the pool's helpers prepare the
// macroblock rows ahead of it (prediction, transform, mode decisions: everything before the
// quantiser is known), so the serial part is left with quantising, writing and reconstructing.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/dsp/PixelPrimitives.h"
#include "Library/stream/LargeBitStreamWriter.h"
#include "Library/video/FrameInfo.h"
#include "Library/video/QuantiserContext.h"
#include "Library/video/StreamSyntax.h"
#include "Library/video/VBVModel.h"
#include "Library/video/VideoEncodeConfig.h"

struct TPictureCodingParams {
    TPictureHeaderInfo Header;  // type, temporal reference, vbv_delay, f_codes, field flags
    const uint8_t* Source = nullptr;
    uint8_t* Reconstruction = nullptr;
    const uint8_t* ForwardRef = nullptr;   // reconstruction of the forward reference (P, B)
    const uint8_t* BackwardRef = nullptr;  // reconstruction of the backward reference (B)
    TMPEGVideoMBInfo* MBInfo = nullptr;    // MBCount records; the coder may change their flags
    bool Reconstruct = true;  // store the decoded picture into Reconstruction
    bool ForOutput = true;    // false in analysis passes and trial encodes
    const std::vector<uint8_t>* UserData = nullptr;  // per-picture user data, or nil
    bool ScanOffsetPlaceholder = false;              // SuperVideoCD I pictures
    // The VBV model bounds the targets and gives vbv_delay (Header.VBVDelay is used without it,
    // and analysis passes write 0xFFFF). Fields = 2 + repeat_first_field.
    TVBVModel* VBV = nullptr;
    bool AnalysisPass = false;
    int32_t Fields = 2;
    int32_t TargetBits = 0;     // picture target
    int32_t SecondaryBits = 0;  // secondary target; <= 0 none
};

// What the coder asks the rate controller for; the rate controller of the encoder implements it.
class TMacroblockQuantSource {
  public:
    virtual ~TMacroblockQuantSource() = default;
    // Targets are the picture's bounded targets less its header bits (at least 100; the
    // secondary target at least 0 when it is set).
    virtual void BeginPicture(const TPictureCodingParams& /*picture*/, int32_t /*target*/,
                              int32_t /*secondary*/) {}
    // Starting quantiser_scale_code (1..31) of macroblock Index; BitsSoFar counts from the end
    // of the picture header.
    virtual int32_t MacroblockQuant(int32_t index, const TMPEGVideoMBInfo& mb,
                                    int64_t bitsSoFar) = 0;
    virtual void EndPicture(int64_t /*bits*/) {}
};

// One quantiser for every macroblock: for tests, trial encodes and tools.
class TFixedMacroblockQuant : public TMacroblockQuantSource {
  public:
    explicit TFixedMacroblockQuant(int32_t code) : code_(code < 1 ? 1 : code > 31 ? 31 : code) {}
    int32_t MacroblockQuant(int32_t, const TMPEGVideoMBInfo&, int64_t) override { return code_; }

  private:
    int32_t code_;
};

// The quality-driven quantisers of one picture (CQIntra, CQInter of the rate controller's
// picture record): i = CQQualityScale(Quality); n = i divided by the P or B factor of the batch
// when that factor is above 0 (at least 0.001); both divided by QualityWeight when it is above 0;
// each then max(1, QuantiserCurve(x)). Factors or weights of 0 leave the value undivided.
struct TCQQuantisers {
    double Intra, Inter;
};
TCQQuantisers CQPictureQuantisers(double quality, uint8_t pictType, double factorP,
                                  double factorB, double qualityWeight);

// How each macroblock was finally coded, keyed by macroblock index.
struct TMacroblockCoding {
    int16_t Flags;          // the five type flags as written (intra, pattern, bwd, fwd, quant)
    uint8_t Quantiser;      // quantiser_scale_code in force after the macroblock
    uint8_t Skipped;        // 1 when only the address increment covered it
    uint16_t Pattern;       // coded_block_pattern (blocks not of status 2)
    uint8_t BlockStatus[8]; // 0 coefficients beyond the first, 1 first only, 2 not coded
};

class TAnalysisRowPool;

// A macroblock as far as it can be coded without its quantiser: the coding mode as it will be
// written back into the record, and the transformed blocks (prediction error for non-intra).
struct TPreparedMacroblock {
    alignas(16) int16_t Levels[8][64];
    int16_t Flags = 0;
    int16_t MotionType = 0;
    bool ZeroVector = false;  // a P macroblock without a direction: predicted by a zero vector
    int32_t Scale = 0;        // smallest quantiser scale that keeps every level in range
};

class TPictureCoder {
  public:
    TPictureCoder(const TMPEGVideoEncoder_DerivedConfig& config, const TPixelPrimitives& table,
                  const TQuantiserContext& quant);
    TPictureCoder(const TPictureCoder&) = delete;
    TPictureCoder& operator=(const TPictureCoder&) = delete;

    // Bounds the targets by the VBV model (when given), writes the picture header (with
    // Params.Header, its vbv_delay from the model) and the picture's slices; returns the bits
    // written from the picture start code on. The writer's count is normalised on the way.
    int64_t CodePicture(TLargeBitStreamWriter& w, const TPictureCodingParams& params,
                        TMacroblockQuantSource& rate);

    // Helpers that prepare the rows of output pictures ahead of the coding (nil: none), and the
    // records they fill (kept by the caller so that they are not allocated for every picture).
    // The stream is the same either way.
    void SetRowPool(TAnalysisRowPool* pool, std::vector<TPreparedMacroblock>* store) {
        pool_ = pool;
        store_ = store;
    }

    const TMacroblockCoding& Coding(int32_t mb) const { return coding_[static_cast<size_t>(mb)]; }
    // The f_codes the last picture really used (raised to fit its vectors, within the limits).
    const int32_t* UsedFCodes() const { return fCodes_; }

  private:
    struct TSliceState;
    void PrepareFCodes(const TPictureCodingParams& p);
    bool VectorsFit(const TMPEGVideoMBInfo& mb, int32_t x, int32_t y) const;
    void Predict(const TPictureCodingParams& p, const TMPEGVideoMBInfo& mb, int32_t x, int32_t y);
    void PredictDirection(const uint8_t* ref, const TMPEGVideoMBInfo& mb, int dir, bool average,
                          int32_t x, int32_t y);
    void PrepareMacroblock(const TPictureCodingParams& p, int32_t index, TPreparedMacroblock& m);
    void CodeMacroblock(TLargeBitStreamWriter& w, const TPictureCodingParams& p, int32_t index,
                        int32_t q, TSliceState& s, TPreparedMacroblock& m);
    void WriteMotionVectors(TLargeBitStreamWriter& w, const TMPEGVideoMBInfo& mb, int dir,
                            TSliceState& s);
    void WriteBlock(TLargeBitStreamWriter& w, const int16_t* block, int b, bool intra,
                    bool firstOnly, TSliceState& s);

    const TMPEGVideoEncoder_DerivedConfig& d_;
    const TPixelPrimitives& t_;
    const TQuantiserContext& q_;
    std::vector<TMacroblockCoding> coding_;
    int32_t fCodes_[4] = {1, 1, 1, 1};
    const uint8_t* scan_ = nullptr;  // scan order in frequency-block positions
    const uint8_t* place_ = nullptr;  // place in that scan of each position
    bool alternateScan_ = false;
    uint8_t* recon_ = nullptr;
    // P macroblocks without a direction are pointed at this zero vector (the record is changed
    // as the coded macroblock is).
    TMotionSearchResult zeroVector_{};
    TAnalysisRowPool* pool_ = nullptr;
    std::vector<TPreparedMacroblock>* store_ = nullptr;
    TPreparedMacroblock single_{};  // the one record of a picture coded without helpers
    alignas(16) int16_t residual_[8][64];
    int32_t constant_[8] = {};
    uint8_t status_[8] = {};
    uint8_t mode_[8] = {};
};
