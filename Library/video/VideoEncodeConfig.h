// Every setting of one video encode, and the checks and derivations the encoder makes of it when
// it is created: coded frame rate, GOP shape, picture geometry in macroblocks, block address
// tables, VBV buffer size, constrained-parameters flag and the MPEG-2 profile and level limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/core/ColorTables.h"
#include "Library/core/EncoderTypes.h"

struct TMPEGVideoEncoder_EncodeConfig {
    bool EnableVideoPipeline = false;  // code pictures on a thread of their own
    int32_t AnalyzeThreadCount = 0;    // 0..2; 0 = analyse on the caller's path
    int64_t MultipassCacheSize = 0;    // carried, not used by the encoder
    std::string CommentText;           // the comment item of the user-data block
    TMPEGVideoEncoder_StreamType StreamType = MPEGVideoEncoder_StreamType_MPEG2;
    int32_t Width = 720;
    int32_t Height = 480;
    int32_t YUVFormat = 1;  // 1 = 4:2:0, 2 = 4:2:2
    int32_t DC_prec = 0;    // 0..3 = 8..11 bits
    TMPEGVideoEncoder_VideoEncodeMode VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive;
    bool TopFieldFirst = false;
    int32_t FrameRate = 4;    // packed frame-rate value
    int32_t AspectRatio = 2;  // aspect_ratio_information code
    TMPEGVideoEncoder_RateControlMode RateControlMode = MPEGVideoEncoder_RateControlMode_CBR;
    bool AlternateRateControl = false;  // must be false
    TMPEGVideoEncoder_MultipassVBRAlgorithm MultipassVBRAlgorithm =
        MPEGVideoEncoder_MultipassVBRAlgorithm_2PASS;
    int32_t MaxPassCount = 2;  // carried, not used by the encoder
    int32_t AvgBitRate = 6000000;  // bit/s; -1 in the quality-driven modes
    int32_t MaxBitRate = 9000000;
    int32_t MinBitRate = 0;
    bool EnablePadding = false;
    double Quality = 50.0;  // 0..100
    double QualityFactorP = 1.0;
    double QualityFactorB = 1.0;
    int32_t VBVBufferSize = 0;  // bytes; 0 = choose
    bool CheckVBVRange = false;
    bool HighInitialVBVFullness = false;
    double RateControlScale = 1.0;
    int32_t GOP_SeqHeaderInterval = 0;
    int32_t GOP_I_FrameCount = 1;
    int32_t GOP_P_FrameCount = 4;
    int32_t GOP_B_FrameCount = 2;
    bool GOP_BitStreamForEdit = false;  // closed GOPs
    bool SceneChangeDetection = false;
    bool SceneChangeNewGOP = false;
    bool NoBatchLimit = false;
    int32_t GOP_MaxFrameCount = 0;  // 0 = 1,020
    // Raster order; an entry 0 counts as 255. The defaults are the standard's matrices.
    uint8_t QuantizeMatrix_Intra[64] = {
        8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
        19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
        22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
        26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
    uint8_t QuantizeMatrix_NonIntra[64] = {
        16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
        16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
        16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
        16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
    bool ChromaMatrixEnable = false;  // must be false
    uint8_t QuantizeMatrix_ChromaIntra[64] = {};     // not read
    uint8_t QuantizeMatrix_ChromaNonIntra[64] = {};  // not read
    double QuantizeRounding_Intra = 0.0;
    double QuantizeRounding_NonIntra = 0.0;
    TYUVColorMatrix ColorConversion = ColorMatrix601;
    bool ChromaLowPass = false;  // must be false
    int32_t Profile = 4;
    int32_t Level = 8;
    int32_t VideoFormat = 2;
    uint8_t ColourPrimaries = 6;
    uint8_t TransferCharacteristics = 6;
    uint8_t MatrixCoefficients = 6;
    int32_t DisplayWidth = 0;  // < 1 = the picture size
    int32_t DisplayHeight = 0;
    bool SuperVideoCD = false;
    bool MPEG1ExtendedDC = false;
    bool FixedMaximumFCode = false;
    bool UseFloatDCT = false;
    TMPEGVideoEncoder_MotionSearchSpeed MotionSearchSpeed = MPEGVideoEncoder_MotionSearchSpeed_Normal;
    bool DisableHalfPel = false;
    bool MotionSearch_AlwaysHalfPel = false;
    bool HalfPelOptimisation = false;  // must be false
    double TuningValues1[4] = {1.0, 1.0, 2.0, 2.0};  // passed through; not read
    bool TuningFlags[2] = {false, false};
    double TuningValues2[3] = {50.0, 1.0, 1.0};
    bool SkipTinyResiduals = false;
};

// What the encoder derives from a checked configuration.
struct TMPEGVideoEncoder_DerivedConfig {
    TMPEGVideoEncoder_EncodeConfig Config;  // normalised copy
    bool MPEG2 = false;
    int32_t ChromaH = 2, ChromaV = 2;  // chroma subsampling divisors
    long double InputFrameRate = 0;    // R: the packed value's rate
    long double CodedFrameRate = 0;    // the rate pictures are coded at
    long double StreamFrameRate = 0;   // S: the rate of frame_rate_code alone
    int32_t FrameRateCode = 0;         // frame_rate_code written into the stream
    int32_t RepeatCount = 0;           // times each input picture is repeated
    int32_t GOP_I = 1, GOP_P = 0, GOP_B = 0;  // the GOP shape after the length limit
    int32_t GOPMaxFrames = 1020;
    int32_t GOPLength = 7;         // L
    int32_t FramePoolSize = 14;    // 2 x L images
    bool ProgressiveSequence = true;
    bool InterlacedCoding = false;  // field DCT and field prediction in use
    bool NeedsAnalysisPass = false;
    double InitialVBVFullness = 0.875;
    int32_t VBVMinSize = 0, VBVMaxSize = 0, VBVRecommendedSize = 0;  // bytes
    bool VBVSizeChosen = false;    // the encoder picked VBVBufferSize itself
    bool ConstrainedParameters = false;
    bool HasProfileLevel = false;  // MPEG-2: the limits below apply
    TMPEGVideoEncoder_ProfileLevelLimits Limits{};
    int32_t MBWidth = 0, MBHeight = 0, MBCount = 0;
    int32_t LumaWidth = 0, LumaHeight = 0;      // padded planes
    int32_t ChromaWidth = 0, ChromaHeight = 0;
    int32_t BlocksPerMacroblock = 6;            // 6 for 4:2:0, 8 for 4:2:2
    // For every macroblock (raster order) and each of its blocks, the sample offset of the block
    // in the Y, Cb, Cr buffer; the line pitch to use is in BlockPitch / BlockFieldPitch.
    std::vector<int32_t> FrameBlockOffsets;
    std::vector<int32_t> FieldBlockOffsets;
    int32_t BlockPitch[8] = {};       // per block of a macroblock, frame DCT
    int32_t BlockFieldPitch[8] = {};  // per block of a macroblock, field DCT
};

// Checks Config in the encoder's order and derives what every stage uses. A failed check raises
// EMPEGVideoEncoderError with its code (and arguments where the message has them).
TMPEGVideoEncoder_DerivedConfig CheckVideoEncodeConfig(const TMPEGVideoEncoder_EncodeConfig& config);

// The largest bit rate a stream may declare: 104,857,200 bit/s (MPEG-1), 429,496,729,200 (MPEG-2).
int64_t MaxStreamBitRate(bool mpeg2);
