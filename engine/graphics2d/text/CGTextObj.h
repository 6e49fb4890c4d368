// Text objects (kind 0x20): one line of markup text made of glyph objects, with ruby text above
// its base characters, colour commands, an optional spread to a line width, and a character-by-
// character reveal that fades each new character in and posts 0x4848 (text, 0) when done.
//
// SetText answers 0, or the glyph request's 0x31000000 (the text is then empty and not loaded).
// The text object owns its glyphs and ruby objects; the text state belongs to its manager.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/graphics2d/text/CGGlyph.h"
#include "engine/graphics2d/text/TextMarkup.h"

namespace text_obj {
constexpr uint32_t kType = 0x20;
constexpr uint32_t kRuby = 0x100000;  // ruby objects post nothing
constexpr UINT kRevealMessage = 0x4848;
}  // namespace text_obj

class PLANISCA_API CGTextObj : public CGTexObj {
  public:
    CGTextObj(CGTextState* state, IDirect3DDevice9* device, const int imageSize[2]);
    CGTextObj(const CGTextObj& other);
    ~CGTextObj() override;

    uint32_t SetText(const char* text, uint32_t msPerChar);
    void Layout(const float origin[2], float width);

    void Move(float x, float y, unsigned flags, int mode) override;
    uint32_t StartEffect(uint32_t kind, D3DCOLOR colour, uint8_t start, uint8_t target,
                         uint32_t durationMs) override;
    int Show(int show) override;
    CGObj* HitTest(const POINT* clientPoint, int* code) override;
    uint32_t GetType() override { return text_obj::kType; }
    int Update(int elapsedMs) override;
    CGTexObj* Clone() override { return new CGTextObj(*this); }
    uint32_t RestorePixels() override { return 0; }
    int Draw() override;
    int FillVertices(tagVSprite* at, tagVSprite* end) override;
    uint32_t InvalidateDevice() override;
    uint32_t ValidateDevice(IDirect3DDevice9* device) override;
    void SetDiffuseColor(D3DCOLOR argb) override;
    void SetScale(float sx, float sy, unsigned flags, const D3DXVECTOR3* centre,
                  const D3DXQUATERNION* rotation) override;
    void SetRotate(const D3DXQUATERNION* rotation, unsigned flags,
                   const D3DXVECTOR3* centre) override;
    void SetPlacement(uint32_t placement) override;
    D3DFORMAT GetTextureFormat() override;

    void FinishReveal();
    int StepReveal(int ms);
    void Rerender();

    size_t GlyphCount() const { return glyphs_.size(); }
    CGGlyph* Glyph(size_t i) const { return glyphs_[i]; }
    size_t RubyCount() const { return ruby_.size(); }
    CGTextObj* Ruby(size_t i) const { return ruby_[i].object; }
    int RevealState() const { return reveal_; }
    uint32_t VisibleCount() const { return visible_; }

  private:
    struct RubyObject {
        CGTextObj* object;
        uint32_t first, end;
    };
    void ReleaseAll(std::vector<CGGlyph*>& glyphs, std::vector<RubyObject>& ruby);
    // The glyph scale of the text state: the back buffer's for unanchored text.
    void SetGlyphScale();

    std::vector<CGGlyph*> glyphs_;
    std::vector<RubyObject> ruby_;
    std::string text_;
    CGTextState* state_;
    int reveal_ = 0;  // 0 new, 1 revealing, 2 done
    int32_t total_ = 0, remaining_ = 0;
    uint32_t visible_ = 0;
    float width_ = 0.0f;
};
