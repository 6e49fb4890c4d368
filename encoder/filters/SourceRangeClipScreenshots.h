// The source range and clipping dialogs for the screenshot program, each on a frame of a clip
// ffmpeg makes for it (with a tone sox makes for the source range's waveform).
#pragma once

void RegisterSourceRangeClipScreenshots();
