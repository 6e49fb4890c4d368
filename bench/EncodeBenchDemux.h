// The demux mode of encode_bench (EncodeBenchDemux.cpp).
#pragma once

// encode_bench demux IN OUTBASE; returns the exit code. Raises on I/O and stream errors (the
// caller prints them).
int DemuxMode(int argc, char** argv);
