// The sharpen-edge and noise-reduction dialogs and the zoom view for the screenshot program,
// each on a frame of a clip ffmpeg makes for it.
#pragma once

void RegisterPreviewFilterScreenshots();
