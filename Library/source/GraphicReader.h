// The built-in reader of still pictures and numbered picture sequences (BMP, PPM, TGA, JPEG):
// the file opened is the first picture, the pictures that follow it by number without a gap are
// the further frames. Video only, 24-bit frames, no frame rate of its own (Rate and Scale 0).
// PNG pictures are not this reader's.
#pragma once

#include "Library/source/FsrvPluginList.h"

// Settings key "GRAPHIC", priority 0.
const TFsrv_PluginClass& GraphicReaderClass();

int32_t GraphicReaderGetPluginInfo(TFsrv_PluginInfoRecord* info);
int32_t GraphicReaderGetPluginFunc(TFsrv_PluginFuncTable* table);
