// Glyph objects (kind 0x10): one character's coverage as rendered by GDI, drawn as one texture
// piece whose colour is the object's diffuse colour; or, for character codes 0 to 31, a picture
// named in the font table (an extended glyph). Masters live in the font manager's cache; text
// objects hold copies that share the master's data and texture.
#pragma once

#include <memory>

#include "engine/graphics2d/text/CGFontMan.h"

struct GlyphData {
    int32_t width = 0, height = 0;
    int32_t originX = 0, originY = 0;  // GDI's glyph origin, y upwards
    int16_t cellIncX = 0, cellIncY = 0;
    CMem coverage;  // monochrome rows padded to 32 bits, or bytes of 0..255 padded to 4
    uint16_t code = 0;
    uint8_t smooth = 1;
};

// Reduces 8-bit coverage of levels 0 to 64 (w2 x h2, rows of pitch2 bytes) by summing 2 x 2
// blocks into out (ceil(w2 / 2) x ceil(h2 / 2), rows padded to 4 bytes, zeroed by the caller);
// four full samples (256) saturate at 255.
PLANISCA_API void ReduceCoverage(const uint8_t* source, int32_t w2, int32_t h2, size_t pitch2,
                                 uint8_t* out);

class PLANISCA_API CGGlyph : public CGTexObj {
  public:
    static constexpr uint32_t kType = 0x10;

    CGGlyph(IDirect3DDevice9* device, const int imageSize[2]);
    CGGlyph(const CGGlyph& other);
    ~CGGlyph() override;

    // Renders the master for its key: 0 or the error codes of the font manager's glyphs.
    uint32_t Render(const GlyphKey& key, CGFontMan& fonts);
    // Creates and fills the texture (first holder, device reset): 0 or an error.
    uint32_t MakeTexture();
    void ReleaseTexture();
    // Moves the glyph so its character stands at the pen (image coordinates) and advances it.
    void Place(float pen[2], LONG ascent);

    uint32_t Load(const CMem&, const char*, int) override { return 0xFFFFFFFFu; }
    void Move(float x, float y, unsigned flags, int mode) override;
    uint32_t StartEffect(uint32_t kind, D3DCOLOR colour, uint8_t start, uint8_t target,
                         uint32_t durationMs) override;
    int Show(int show) override;
    CGObj* HitTest(const POINT*, int* code) override {
        *code = 0;
        return nullptr;
    }
    void GetRect(float rect[4], int mode) override;
    uint32_t GetType() override { return kType; }
    int Update(int elapsedMs) override;
    void SetClickMode(int, int) override {}
    CGTexObj* Clone() override { return new CGGlyph(*this); }
    uint32_t RestorePixels() override;
    int Draw() override;
    int FillVertices(tagVSprite* at, tagVSprite* end) override;
    uint32_t InvalidateDevice() override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    void SetDiffuseColor(D3DCOLOR argb) override;
    void SetScale(float sx, float sy, unsigned flags, const D3DXVECTOR3* centre,
                  const D3DXQUATERNION* rotation) override;
    void SetRotate(const D3DXQUATERNION* rotation, unsigned flags,
                   const D3DXVECTOR3* centre) override;
    void UpdateTransform() override;
    void SetPlacement(uint32_t placement) override;

    const GlyphData& Data() const { return *data_; }
    CGTexObj* Picture() const { return picture_; }
    GlyphCacheEntry* Entry() const { return entry_; }
    void SetEntry(GlyphCacheEntry* entry) { entry_ = entry; }

  private:
    uint32_t Rasterise(const GlyphKey& key, CGFontMan& fonts);
    uint32_t LoadExtended(const GlyphKey& key, CGFontMan& fonts);

    std::shared_ptr<GlyphData> data_;
    CGTexObj* picture_ = nullptr;  // extended glyphs, owned
    GlyphCacheEntry* entry_ = nullptr;
};
