/*
 * Shares fonts and rendered glyphs between text objects through one reference-counted manager. A
 * text state's font record, scale and smoothing plus a character code form a key; GetGlyph looks
 * it up in a cache sorted by key, renders a master on a miss and puts a copy of the master into
 * the caller's slot. Each filled slot counts as a holder until ReleaseGlyph; the last release
 * drops the master's texture but leaves its coverage cached. Font records live as long as the
 * manager, because keys hold their addresses.
 */
#include "engine/graphics2d/text/CGFontMan.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "engine/graphics2d/object/GObjShared.h"
#include "engine/graphics2d/text/CGGlyph.h"

namespace {

CGFontMan* g_fonts = nullptr;
// Rests at -1, not 0: the first AddUser goes -1, 0, 1 and creates the manager, the last RemoveUser
// goes 1, 0, -1 and deletes it. In between, the count equals the number of users.
LONG g_fontManUsers = -1;
D3DFORMAT g_glyphFormat = D3DFMT_UNKNOWN;
bool g_glyphFormatChosen = false;

LOGFONTA DefaultLogFont() {
    LOGFONTA lf{};
    lf.lfHeight = 22;
    lf.lfWeight = 400;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH;
    return lf;
}

// The face name is compared only up to its terminator, so leftover bytes behind a short name do
// not make a second record.
bool SameFont(const LOGFONTA& a, const LOGFONTA& b) {
    return std::memcmp(&a, &b, offsetof(LOGFONTA, lfFaceName)) == 0 &&
           strncmp(a.lfFaceName, b.lfFaceName, LF_FACESIZE) == 0;
}

bool KeyLess(const GlyphCacheEntry* e, const GlyphKey& k) { return e->key < k; }

}  // namespace

// Fonts are ordered by address, which is enough for a stable order within one run. The fields must
// stay the same as in operator==, or Find could stop at a different key.
bool GlyphKey::operator<(const GlyphKey& o) const {
    return std::tie(font, scaleX, scaleY, smooth, code) <
           std::tie(o.font, o.scaleX, o.scaleY, o.smooth, o.code);
}

bool GlyphKey::operator==(const GlyphKey& o) const {
    return font == o.font && scaleX == o.scaleX && scaleY == o.scaleY && smooth == o.smooth &&
           code == o.code;
}

// The answer, D3DFMT_UNKNOWN included, is kept until ForgetGlyphTextureFormat; only a null device
// leaves the question open for the next call.
D3DFORMAT GlyphTextureFormat() {
    if (g_glyphFormatChosen) return g_glyphFormat;
    IDirect3DDevice9* device = Shared().device;
    if (!device) return D3DFMT_UNKNOWN;
    D3DDISPLAYMODE mode{};
    device->GetDisplayMode(0, &mode);
    auto ask = [device](D3DFORMAT format) {
        // D3DX overwrites f with the nearest format it can offer, so callers compare the answer
        // with what they asked for.
        D3DFORMAT f = format;
        if (FAILED(D3DXCheckTextureRequirements(device, nullptr, nullptr, nullptr, 0, &f,
                                                D3DPOOL_MANAGED)))
            return D3DFMT_UNKNOWN;
        return f;
    };
    D3DFORMAT chosen = D3DFMT_UNKNOWN;
    if ((mode.Format == D3DFMT_A8R8G8B8 || mode.Format == D3DFMT_X8R8G8B8) &&
        ask(D3DFMT_A8R8G8B8) == D3DFMT_A8R8G8B8) {
        chosen = D3DFMT_A8R8G8B8;
    } else {
        const D3DFORMAT answer = ask(D3DFMT_A4R4G4B4);
        // MakeTexture can write just these two 16-bit layouts, so another answer counts as no
        // format.
        if (answer == D3DFMT_A4R4G4B4 || answer == D3DFMT_A8R3G3B2) chosen = answer;
    }
    g_glyphFormat = chosen;
    g_glyphFormatChosen = true;
    return chosen;
}

void ForgetGlyphTextureFormat() {
    g_glyphFormatChosen = false;
    g_glyphFormat = D3DFMT_UNKNOWN;
}

CGTextState::CGTextState() {
    // The user must be counted first, since before that there may be no manager for Get to return.
    CGFontMan::AddUser();
    CGFontMan* fonts = CGFontMan::Get();
    colour = fonts->DefaultColour();
    record = fonts->DefaultRecord();
}

CGTextState::~CGTextState() {
    if (selected && ownsSelected && GetObjectType(selected) == OBJ_FONT) DeleteObject(selected);
    CGFontMan::RemoveUser();
}

CGFontMan* CGFontMan::Get() { return g_fonts; }

void CGFontMan::AddUser() {
    if (InterlockedIncrement(&g_fontManUsers) == 0) {
        InterlockedIncrement(&g_fontManUsers);
        g_fonts = new CGFontMan;
    }
}

void CGFontMan::RemoveUser() {
    if (InterlockedDecrement(&g_fontManUsers) == 0) {
        InterlockedDecrement(&g_fontManUsers);
        delete g_fonts;
        g_fonts = nullptr;
    }
}

CGFontMan::CGFontMan() { defaultRecord_ = RecordFor(DefaultLogFont()); }

CGFontMan::~CGFontMan() {
    for (GlyphCacheEntry* e : cache_) {
        delete e->master;
        delete e;
    }
    cache_.clear();
    for (auto& r : records_)
        for (HFONT f : {r->normal, r->doubled, r->half})
            if (f) DeleteObject(f);
    if (dc_) DeleteDC(dc_);
    if (device_) device_->Release();
    table_.Close();
    // The next manager may draw on another device.
    ForgetGlyphTextureFormat();
}

// Finds the record by its LOGFONT or adds one with three sizes: a height of 22 gives 22, 44 and
// 11. Records are held by pointer, so a returned address survives growth of the vector.
FontRecord* CGFontMan::RecordFor(const LOGFONTA& logFont) {
    for (auto& r : records_)
        if (SameFont(r->logFont, logFont)) return r.get();
    auto r = std::make_unique<FontRecord>();
    r->logFont = logFont;
    r->normal = CreateFontIndirectA(&logFont);
    LOGFONTA scaled = logFont;
    scaled.lfHeight = logFont.lfHeight * 2;
    scaled.lfWidth = logFont.lfWidth * 2;
    r->doubled = CreateFontIndirectA(&scaled);
    scaled.lfHeight = logFont.lfHeight / 2;
    scaled.lfWidth = logFont.lfWidth / 2;
    r->half = CreateFontIndirectA(&scaled);
    records_.push_back(std::move(r));
    return records_.back().get();
}

int CGFontMan::SetFontTable(const char* name, IDirect3DDevice9* device) {
    if (device_) device_->Release();
    device_ = device;
    if (device_) device_->AddRef();
    if (name && *name && table_.Open(name) > 0 && table_.OpenSection("FONT_COLOR"))
        defaultColour_ = static_cast<D3DCOLOR>(table_.GetIntFromIdx(0)) | 0xFF000000u;
    if (dc_) DeleteDC(dc_);
    dc_ = nullptr;
    D3DDEVICE_CREATION_PARAMETERS creation{};
    if (device_ && SUCCEEDED(device_->GetCreationParameters(&creation))) {
        HDC windowDc = GetDC(creation.hFocusWindow);
        dc_ = CreateCompatibleDC(windowDc);
        ReleaseDC(creation.hFocusWindow, windowDc);
        // SetWorldTransform in PrepareDc works only in advanced graphics mode. A new DC starts
        // with the identity transform, which the remembered scales of 1 reflect.
        if (dc_) SetGraphicsMode(dc_, GM_ADVANCED);
        dcScaleX_ = dcScaleY_ = 1.0f;
    }
    return dc_ ? 1 : 0;
}

HFONT CGFontMan::SetFont(CGTextState& state, HFONT font, bool owned) {
    if (font) {
        if (GetObjectType(font) != OBJ_FONT) return nullptr;
        LOGFONTA lf{};
        GetObjectA(font, sizeof lf, &lf);
        FontRecord* record = RecordFor(lf);
        // A font whose LOGFONT is already in use changes nothing: the state does not take the
        // handle. A null font skips this block, so it clears the selected handle but keeps the
        // record.
        if (record == state.record) return nullptr;
        state.record = record;
    }
    const HFONT previous = state.selected;
    // A game handle that is replaced is the game's again (it receives it back).
    state.selected = font;
    state.ownsSelected = font && owned;
    return previous;
}

FontRecord* CGFontMan::RecordForFont(HFONT font) {
    if (!font || GetObjectType(font) != OBJ_FONT) return nullptr;
    LOGFONTA lf{};
    GetObjectA(font, sizeof lf, &lf);
    return RecordFor(lf);
}

int CGFontMan::GetTextMetrics(CGTextState& state, TEXTMETRICA* metrics) {
    if (!dc_ || !state.record || !state.record->normal) return 0;
    const GlyphKey key{state.record, state.scaleX, state.scaleY, 0, 0};
    const HDC dc = PrepareDc(key);
    const int ok = ::GetTextMetricsA(dc, metrics);
    if (ok && state.record->ascent == 0) state.record->ascent = metrics->tmAscent;
    return ok;
}

HDC CGFontMan::PrepareDc(const GlyphKey& key) {
    if (!dc_) return nullptr;
    if (key.scaleX != dcScaleX_ || key.scaleY != dcScaleY_) {
        const XFORM xf{key.scaleX, 0, 0, key.scaleY, 0, 0};
        if (SetWorldTransform(dc_, &xf)) {
            // Remembered only on success, so a failed transform is tried again on the next call.
            dcScaleX_ = key.scaleX;
            dcScaleY_ = key.scaleY;
        }
    }
    SelectObject(dc_, key.font->normal);
    return dc_;
}

GlyphCacheEntry* CGFontMan::Find(const GlyphKey& key) const {
    auto it = std::lower_bound(cache_.begin(), cache_.end(), key, KeyLess);
    return it != cache_.end() && (*it)->key == key ? *it : nullptr;
}

bool CGFontMan::InCache(const GlyphCacheEntry* entry) const {
    return entry && Find(entry->key) == entry;
}

// The count goes from -1 straight to 1, and the texture is made at that moment; if that fails, the
// entry stays unheld. The uses count tells Trim which entries are worth keeping.
uint32_t CGFontMan::Hold(GlyphCacheEntry* entry) {
    if (entry->refs == -1) {
        if (entry->master->MakeTexture() != 0) return kGlyphFailed;
        entry->refs = 1;
    } else {
        InterlockedIncrement(&entry->refs);
    }
    ++entry->uses;
    return 0;
}

uint32_t CGFontMan::GetGlyph(CGTextState& state, CGGlyph*& slot, uint16_t code,
                             const int imageSize[2]) {
    if (slot) {
        // A slot whose entry is still cached is kept and only its effect is reset; code is not
        // compared. To change the character, the caller must release the slot first.
        if (InCache(slot->Entry())) {
            slot->StartEffect(0, 0, 0, 0, 0);
            return 0;
        }
        ReleaseGlyph(slot);
    }
    const GlyphKey key{state.record, state.scaleX, state.scaleY,
                       static_cast<uint8_t>(state.flags & 1), code};
    GlyphCacheEntry* entry = Find(key);
    if (!entry || Hold(entry) != 0) {
        if (cache_.size() >= kCacheLimit) Trim();
        auto* master = new CGGlyph(device_, imageSize);
        auto* fresh = new GlyphCacheEntry{key, -1, 0, master};
        master->SetEntry(fresh);
        if (master->Render(key, *this) != 0) {
            delete master;
            delete fresh;
            return kGlyphFailed;
        }
        if (entry) {
            // The old entry's texture could not be made again: the new master replaces it.
            auto it = std::lower_bound(cache_.begin(), cache_.end(), key, KeyLess);
            delete (*it)->master;
            delete *it;
            *it = fresh;
        } else {
            cache_.insert(std::lower_bound(cache_.begin(), cache_.end(), key, KeyLess), fresh);
        }
        entry = fresh;
        if (Hold(entry) != 0) return kGlyphFailed;
    }
    // Copied after Hold, so that the copy is taken from a master whose texture has been made.
    slot = new CGGlyph(*entry->master);
    return 0;
}

void CGFontMan::ReleaseGlyph(CGGlyph*& slot) {
    if (!slot) return;
    GlyphCacheEntry* entry = slot->Entry();
    // The last holder takes the count 1, 0, -1. The coverage stays with the master, so the next
    // Hold makes the texture without rasterising again.
    if (InCache(entry) && entry->refs > 0 && InterlockedDecrement(&entry->refs) == 0) {
        entry->refs = -1;
        entry->master->ReleaseTexture();
    }
    delete slot;
    slot = nullptr;
}

// With unheld entries used 1, 5 and 9 times, depth goes 1, 5, 9 until fewer than 922 entries
// remain. The first round runs whatever the cache size, so even a small cache loses unheld entries
// used at most once.
void CGFontMan::Trim() {
    // Unheld entries go, least used first; the depth grows until enough went or none is left.
    uint32_t depth = 1;
    for (;;) {
        auto gone = [depth](GlyphCacheEntry* e) {
            return e->master && e->refs == -1 && e->uses <= depth;
        };
        for (GlyphCacheEntry* e : cache_) {
            if (!gone(e)) continue;
            delete e->master;
            e->master = nullptr;
        }
        // The predicate deletes the entries marked by a null master. remove_if calls it once per
        // element and keeps the others in key order, which Find relies on.
        cache_.erase(std::remove_if(cache_.begin(), cache_.end(),
                                    [](GlyphCacheEntry* e) {
                                        if (e->master) return false;
                                        delete e;
                                        return true;
                                    }),
                     cache_.end());
        if (cache_.size() < kTrimFloor) break;
        // Held glyphs are never trimmed: with nothing unheld left, trimming ends.
        uint32_t next = UINT32_MAX;
        for (GlyphCacheEntry* e : cache_)
            if (e->refs == -1) next = std::min(next, e->uses);
        if (next == UINT32_MAX) return;
        depth = std::max(depth + 1, next);
    }
    // Halving ages the counts, 7 becoming 3, so glyphs that were popular long ago give way to
    // recent ones.
    for (GlyphCacheEntry* e : cache_) e->uses /= 2;
}

uint32_t CGFontMan::InvalidateDevice() {
    for (GlyphCacheEntry* e : cache_) e->master->InvalidateDevice();
    if (device_) device_->Release();
    device_ = nullptr;
    ForgetGlyphTextureFormat();
    Trim();
    return 0;
}

uint32_t CGFontMan::ValidateDevice(IDirect3DDevice9* device) {
    if (!device) return 0xF1FFFFFF;
    if (device != device_) {
        if (device_) device_->Release();
        device_ = device;
        device_->AddRef();
    }
    for (GlyphCacheEntry* e : cache_) e->master->ValidateDevice(device);
    return 0;
}
