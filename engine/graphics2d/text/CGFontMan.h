// The process-wide font manager: font records (one per distinct LOGFONT), the font table, the
// memory DC and the cache of rendered glyphs shared by every text object; and the per-manager
// text settings (CGTextState).
//
// Glyphs are rendered once per key (font record, scale, smoothing, character code); a text object
// holds copies that share the master's coverage and texture. A master's texture exists while a
// holder does. The cache is kept near 1024 entries by trimming unheld entries with aging. The
// manager exists from the first text state to the last and is used under the managers' lock.
// Results: 0, 0x31000000 when a glyph cannot be made, 0xF1FFFFFF for a null device.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics2d/PlaniscaApi.h"
#include "engine/graphics2d/object/GObj.h"
#include "platform/gdi/WinGdi.h"

class CGGlyph;

struct FontRecord {
    LOGFONTA logFont{};
    HFONT normal = nullptr;
    HFONT doubled = nullptr;
    HFONT half = nullptr;
    uint32_t glyphCount = 0;
    LONG ascent = 0;
};

struct GlyphKey {
    const FontRecord* font;
    float scaleX, scaleY;
    uint8_t smooth;
    uint16_t code;
    bool operator<(const GlyphKey& o) const;
    bool operator==(const GlyphKey& o) const;
};

struct GlyphCacheEntry {
    GlyphKey key;
    LONG refs = -1;  // -1: no holder (the master has no texture), else the holders
    uint32_t uses = 0;
    CGGlyph* master = nullptr;
};

struct PLANISCA_API CGTextState {
    CGTextState();
    ~CGTextState();
    CGTextState(const CGTextState&) = delete;
    CGTextState& operator=(const CGTextState&) = delete;

    uint32_t flags = 1;  // bit 0: smoothing
    D3DCOLOR colour = 0xFFFFFFFF;
    HFONT selected = nullptr;
    // The selected handle was given by the game (it is deleted with the state); the record fonts
    // that text objects select for ruby text belong to the font manager.
    bool ownsSelected = false;
    FontRecord* record = nullptr;
    float scaleX = 1.0f, scaleY = 1.0f;
};

class PLANISCA_API CGFontMan {
  public:
    static constexpr uint32_t kGlyphFailed = 0x31000000;
    static constexpr size_t kCacheLimit = 1024;
    // Trimming stops once this many entries remain (1024 - 102).
    static constexpr size_t kTrimFloor = 922;

    static CGFontMan* Get();
    static void AddUser();
    static void RemoveUser();

    // The font table and the DC on the device's focus window: 1 when the DC exists.
    int SetFontTable(const char* name, IDirect3DDevice9* device);
    // Selects a font for later text; answers the previous handle or null (nothing changed).
    // owned: the handle was given by the game (the state deletes it when replaced or destroyed).
    HFONT SetFont(CGTextState& state, HFONT font, bool owned);
    int GetTextMetrics(CGTextState& state, TEXTMETRICA* metrics);
    // The record of a font's LOGFONT (made when new); null for what is not a font.
    FontRecord* RecordForFont(HFONT font);
    D3DCOLOR DefaultColour() const { return defaultColour_; }
    bool HoldsDevice() const { return device_ != nullptr; }
    IDirect3DDevice9* Device() const { return device_; }

    // Puts a glyph for the character into the slot: 0 or kGlyphFailed.
    uint32_t GetGlyph(CGTextState& state, CGGlyph*& slot, uint16_t code, const int imageSize[2]);
    void ReleaseGlyph(CGGlyph*& slot);
    bool InCache(const GlyphCacheEntry* entry) const;
    size_t CacheSize() const { return cache_.size(); }
    void Trim();

    uint32_t InvalidateDevice();
    uint32_t ValidateDevice(IDirect3DDevice9* device);

    // For the glyphs: the DC with the key's scale and the normal font selected.
    HDC PrepareDc(const GlyphKey& key);
    const CIdxRead& Table() const { return table_; }
    FontRecord* DefaultRecord() const { return defaultRecord_; }

  private:
    CGFontMan();
    ~CGFontMan();
    FontRecord* RecordFor(const LOGFONTA& logFont);
    GlyphCacheEntry* Find(const GlyphKey& key) const;
    // Takes a holder's reference: 0, or a failure to make the texture.
    uint32_t Hold(GlyphCacheEntry* entry);

    CIdxRead table_;
    std::vector<std::unique_ptr<FontRecord>> records_;
    std::vector<GlyphCacheEntry*> cache_;  // by key
    IDirect3DDevice9* device_ = nullptr;
    HDC dc_ = nullptr;
    D3DCOLOR defaultColour_ = 0xFFFFFFFF;
    float dcScaleX_ = 1.0f, dcScaleY_ = 1.0f;
    FontRecord* defaultRecord_ = nullptr;
};

// The glyph texture format, chosen from the display mode once and forgotten on device loss.
D3DFORMAT GlyphTextureFormat();
void ForgetGlyphTextureFormat();
