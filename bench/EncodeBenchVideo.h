// The video mode of encode_bench (EncodeBenchVideo.cpp).
#pragma once

#include <string>

#include "Library/core/EncoderTypes.h"

// encode_bench video IN.y4m OUT.m2v [options]; returns the exit code. Raises on I/O and encoder
// errors (the caller prints them).
int VideoMode(int argc, char** argv);
int VideoUsage();
// A motion search named as in --speed (Fast, FastWide, ... MultiLayerSearch); false for another
// name.
bool ParseSpeed(const std::string& name, TMPEGVideoEncoder_MotionSearchSpeed& speed);
