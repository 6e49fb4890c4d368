// The video mode of encode_bench (EncodeBenchVideo.cpp).
#pragma once

// encode_bench video IN.y4m OUT.m2v [options]; returns the exit code. Raises on I/O and encoder
// errors (the caller prints them).
int VideoMode(int argc, char** argv);
int VideoUsage();
