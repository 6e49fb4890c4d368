// Still-image writers of the image-sequence output: a 24-bit picture to BMP, PPM, TGA or JPEG.
// Each creates or replaces the file (refusing an open input of this process) and raises the
// platform's file errors.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dxpack/DIB.h"

void WriteBMPImage(const TDIB& bitmap, const std::string& fileName);
// "P6\n<width> <height>\n255\n", then the rows from the top, red-green-blue.
void WritePPMImage(const TDIB& bitmap, const std::string& fileName);
// An 18-byte uncompressed true-colour header, then the rows from the bottom, blue-green-red.
void WriteTGAImage(const TDIB& bitmap, const std::string& fileName);
void WriteJPEGImage(const TDIB& bitmap, const std::string& fileName, int32_t quality);
