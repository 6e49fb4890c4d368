// Images: opaque pictures with 16-bit (R5G6B5) or 24-bit pixels, tags 'TBM ' and 'TBMB' (one
// more header word: the placement).
//
// Stored as pieces like texture pictures: one page allocation per piece, or one for the whole
// image when the pages are large, falling back to pieces when that fails. Load results: 0;
// 0xF1017101 for data that is not an image or is malformed (pieces or tables reaching past the
// data or the image); 0x51017102 when the device offers no format; 0x51017103 when a piece
// cannot be made or filled (a bit depth other than 16 or 24 included).
#pragma once

#include "engine/graphics2d/object/GObj.h"

class PLANISCA_API CGTbmImage : public CGTexObj {
  public:
    static constexpr uint32_t kType = 0x400;

    CGTbmImage(IDirect3DDevice9* device, const int imageSize[2]);
    CGTbmImage(const CGTbmImage& other);

    uint32_t Load(const CMem& data, const char* name, int show) override;
    CGObj* HitTest(const POINT* clientPoint, int* code) override;
    // Sets or clears clickable (0x100) by the first switch; an image has no alpha mask.
    void SetClickMode(int first, int second) override;
    uint32_t GetType() override { return kType; }
    CGTexObj* Clone() override;
    // Uploads the pixels again from the file by its kept name (or the kept bytes of an image
    // loaded without a name); the file's error when it cannot be read.
    uint32_t RestorePixels() override;

  private:
    uint32_t LoadWhole(const CMem& data, uint32_t bitDepth);
    uint32_t UploadAll(const CMem& data, bool wholeImage);

    CMem bytes_;
};
