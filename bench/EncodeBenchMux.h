// The system-stream modes of encode_bench (EncodeBenchMux.cpp).
#pragma once

// encode_bench mux OUT.mpg --type T --video V.m2v [--audio A.mp2]... [--ac3 B.ac3]
//                  [--lpcm C.wav] [--after]
// multiplexes existing elementary streams; last line "bytes=N seconds=S".
int MuxMode(int argc, char** argv);
// encode_bench av IN.y4m IN.wav OUT.mpg --type mpeg1|vcd|mpeg2|svcd [video options]
//                 [--audio-kbit N] [--after]
// encodes video and layer II audio into one system stream; last line "frames=N seconds=S fps=F".
int AVMode(int argc, char** argv);
int MuxUsage();
