// encode_bench job PROJECT.vdp OUT.bgr [OUT.wav] [--prefetch BYTES] [--resample-lib]
#pragma once

int JobMode(int argc, char** argv);
// encode_bench job-project SOURCE OUT.vdp [--size WxH]: a project over one media file, its
// pictures placed full screen at the size (720x480 by default), 29.97 fps, 48 kHz sound.
int JobProjectMode(int argc, char** argv);
