// The built-in AVI reader plug-ins: "AVI" (priority 0) parses the file itself, so that OpenDML
// files of any size open, and drives the codec manager's decompressors (falling back to the frame
// decompressor for codecs that reorder frames); "VFWAVI" (priority -2) opens the file through
// the AVI file library and always decodes through the frame decompressor. Both serve the first
// video stream as 24-bit RGB and the first audio stream as PCM through TACMDecoder.
//
// Every entry point catches everything and returns FSRV_E_FAIL on failure.
#pragma once

#include <cstdint>
#include <vector>

#include "Library/source/FsrvPluginList.h"

struct BITMAPINFOHEADER;

// Process-wide DV settings (ini keys "AVI.EnableDVCodec411to444", "AVI.EnableDVCodecColorSpace",
// "AVI.DVCodecColorSpace", "AVI.EnableDVCodec_dvsd"), read at open.
struct TAVIReaderDVSettings {
    bool EnableDVCodec411to444 = false;
    bool EnableDVCodecColorSpace = false;
    int DVCodecColorSpace = 0;  // 0 basic YCbCr, 1 CCIR-601, 2 YUV
    bool EnableDVCodec_dvsd = false;
};
TAVIReaderDVSettings& AVIReaderDVSettings();

// Worker threads decoding key frames ahead of forward reads in the "AVI" plug-in, for files
// opened from now on: -1 (the start value) half the machine's cores up to four, 0 none. The
// pictures are the same either way.
void SetAVIReadAheadWorkers(int workers);

const TFsrv_PluginClass& AVIReaderClass();
const TFsrv_PluginClass& VFWAVIReaderClass();
// Registers both with the program's list (once).
void RegisterAVIReaders();
void UnregisterAVIReaders();

// Palette entries of a DIB of 8 bits or fewer: its colour count (at most 2^bits), else 2^bits.
uint32_t DIBPaletteColors(const BITMAPINFOHEADER& format);
// Packed DIB (BI_RGB / BI_BITFIELDS, 1, 4, 8, 16, 24 or 32 bits) to top-down 24-bit rows at
// out + r * pitch; an index past the palette gives black.
void ConvertDIBToRGB24(const BITMAPINFOHEADER* format, const uint8_t* bits, uint8_t* out,
                       int32_t pitch);
// YUY2 rows (top-down) to 24-bit rows through 16.16 tables; with interpolate, 4:1:1 chroma is
// spread over each group of four pixels.
struct TYUVColorConvertTables;
void ConvertDVFrame(const TYUVColorConvertTables& tables, const uint8_t* yuy2, int width,
                    int height, bool interpolate, uint8_t* out, int32_t pitch);
