// Texture pictures: pictures with an alpha channel, tags 'T32 ', '4444', '1555' and the long
// forms 'T8aB', 'T4aB', 'T1aB' (one more header word: the placement).
//
// A picture is stored as rectangular pieces; each piece goes into its own page allocation, or,
// when the pages are large (1024 x 512), all pieces go into one allocation for the whole picture.
// The alpha mask (one bit per pixel, set where any alpha bit is) serves pixel-exact hit tests.
// A loaded picture carries its file's flag bits (0xD02) with loaded, dirty and batchable.
// Load results: 0; 0xFFFFFFFF for data that is not a texture picture or is malformed (pieces or
// tables reaching past the data or the picture); 0x51250102 / 0x51250201 when the device offers
// no format; 0x51250103 when a piece cannot be made or filled; the page errors in whole-image mode.
#pragma once

#include "engine/graphics2d/object/GObj.h"

class PLANISCA_API CGTexPicture : public CGTexObj {
  public:
    static constexpr uint32_t kType = 0x200;

    CGTexPicture(IDirect3DDevice9* device, const int imageSize[2]);
    // Shares the alpha mask, the kept bytes and the page allocations.
    CGTexPicture(const CGTexPicture& other);
    ~CGTexPicture() override;

    uint32_t Load(const CMem& data, const char* name, int show) override;
    CGObj* HitTest(const POINT* clientPoint, int* code) override;
    uint32_t GetType() override { return kType; }
    CGTexObj* Clone() override;
    // Uploads the pixels again after the pages were re-created: from the kept bytes, else from
    // the file by its kept name. Pictures loaded from bytes without a name keep their bytes.
    uint32_t RestorePixels() override;

    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    const CMem& AlphaMask() const { return mask_; }

  private:
    // Uploads every piece of the data into the object's pieces; its first failure.
    uint32_t UploadAll(const CMem& data, bool wholeImage);

    uint32_t width_ = 0, height_ = 0;
    CMem bytes_;
    CMem mask_;
};
