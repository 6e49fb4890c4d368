// The merge mode of encode_bench (EncodeBenchMerge.cpp).
#pragma once

// encode_bench merge OUT.mpg --type mpeg1|vcd|mpeg2|svcd IN.mpg [--from S] [--to E]
//                   [IN2.mpg [--from S] [--to E]]...
// joins the inputs' first video and MPEG audio streams, cut to their ranges, into one system
// stream; progress on stderr; last line "video=V audio=A seconds=S".
int MergeMode(int argc, char** argv);
