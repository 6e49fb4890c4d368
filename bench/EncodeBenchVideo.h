// The video mode of encode_bench (EncodeBenchVideo.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "Library/core/EncoderTypes.h"

// encode_bench video IN.y4m OUT.m2v [options]; returns the exit code. Raises on I/O and encoder
// errors (the caller prints them).
int VideoMode(int argc, char** argv);
int VideoUsage();
struct TY4MHeader;
struct TMPEGVideoEncoder_EncodeConfig;

// The encoder options that the video and av modes share: --cbr KBIT, --vbr AVG,MAX,
// --vbr2 AVG,MAX, --cq Q, --gop N, --bframes M, --speed NAME, --threads N, --pipeline and
// --cpu-mask HEX.
struct TVideoBenchOptions {
    int32_t Gop = 15, BFrames = 2;
    int32_t ManualAverage = 0;  // --vbr: the average, set by a rate change on the first picture
    bool RateGiven = false;
};
// Takes argv[i], and its value (i then moves on), when it is one of those options: 1 taken, 0 not
// one of them (or its value missing), -1 a value that does not parse.
int TakeVideoOption(int argc, char** argv, int& i, TMPEGVideoEncoder_EncodeConfig& config,
                    TVideoBenchOptions& options);
// The picture fields of the clip (size, frame-rate code, interlace, field order, aspect code 1
// for MPEG-1 and 4:3 for MPEG-2) and a GOP of gop pictures with bframes B pictures between
// anchors.
void ApplyClip(TMPEGVideoEncoder_EncodeConfig& config, const TY4MHeader& h, bool mpeg1);
void ApplyGop(TMPEGVideoEncoder_EncodeConfig& config, int32_t gop, int32_t bframes);
// A motion search named as in --speed (Fast, FastWide, ... MultiLayerSearch); false for another
// name.
bool ParseSpeed(const std::string& name, TMPEGVideoEncoder_MotionSearchSpeed& speed);
