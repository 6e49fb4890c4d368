// encode_bench job PROJECT.vdp OUT.bgr [OUT.wav] [--prefetch BYTES] [--resample-lib]
#pragma once

int JobMode(int argc, char** argv);
