/*
 * Renders one character into coverage bytes and shows it as a textured sprite, or hands the work
 * to a loaded picture for codes below 32. Render fills the GlyphData of a cache master, which its
 * copies share; MakeTexture turns that coverage into texels and can do so again after
 * ReleaseTexture or a device loss. Place sets a glyph at a text pen and advances the pen.
 * Coverage, origin and advance are in back-buffer pixels, while the pen and rect_ are in layout
 * units, so Place converts by the scale. When picture_ is set, drawing, moving and updating go to
 * it instead of the base class.
 */
#include "engine/graphics2d/text/CGGlyph.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/buttonset/GObjImageCache.h"
#include "engine/graphics2d/object/GObjKindRegistry.h"
#include "engine/graphics2d/object/GObjShared.h"

namespace {

// The identity matrix in fixed point, which GetGlyphOutlineA requires; scaling comes from the DC's
// world transform instead.
constexpr MAT2 kGlyphMatrix{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// Reads the first four bytes in little-endian order as the key to the picture's kind, or gives 0
// when there are fewer than four.
uint32_t TagOf(const CMem& data) {
    if (!data.GetPtr() || data.GetSize() < 4) return 0;
    const auto* b = static_cast<const uint8_t*>(data.GetPtr());
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

// Adds each 2 x 2 block of the double-size glyph into one output byte, so the caller must zero out
// first. Four full pixels of 64 make 256, hence the clamp to 255. An odd last column or row forms
// blocks with fewer pixels. Output rows are padded to four bytes: w2 = 13 gives 7 columns and a
// pitch of 8.
void ReduceCoverage(const uint8_t* source, int32_t w2, int32_t h2, size_t pitch2, uint8_t* out) {
    const size_t pitch = (static_cast<size_t>((w2 + 1) / 2) + 3) & ~size_t{3};
    for (int32_t y = 0; y < h2; ++y)
        for (int32_t x = 0; x < w2; ++x) {
            uint8_t& o = out[(y / 2) * pitch + x / 2];
            o = static_cast<uint8_t>(std::min(255, o + source[y * pitch2 + x]));
        }
}

CGGlyph::CGGlyph(IDirect3DDevice9* device, const int imageSize[2])
    : CGTexObj(device, imageSize), data_(std::make_shared<GlyphData>()) {
    flags_ |= gobj::kHidden | gobj::kDirty | gobj::kBatchable | gobj::kNoEndMessage;
    params_->diffuse = 0xFFFFFFFF;
    params_->placement = 0;
    priority_ = 0xFFFFFFFF;
}

// Coverage is shared with the original, but a picture is cloned, because each glyph moves and
// colours its own and deletes it in the destructor.
CGGlyph::CGGlyph(const CGGlyph& other) : CGTexObj(other), data_(other.data_), entry_(other.entry_) {
    if (other.picture_) picture_ = other.picture_->Clone();
}

CGGlyph::~CGGlyph() { delete picture_; }

// Codes below 32 are looked up in the font table as pictures and do not enter glyphCount. For the
// others the record's ascent is measured here if it is still 0.
uint32_t CGGlyph::Render(const GlyphKey& key, CGFontMan& fonts) {
    if (key.code < 32) return LoadExtended(key, fonts);
    FontRecord* record = const_cast<FontRecord*>(key.font);
    const HDC dc = fonts.PrepareDc(key);
    if (!dc) return 0x610C0201;
    if (record->ascent == 0) {
        TEXTMETRICA tm{};
        if (GetTextMetricsA(dc, &tm)) record->ascent = tm.tmAscent;
    }
    const uint32_t code = Rasterise(key, fonts);
    if (code == 0) ++record->glyphCount;
    return code;
}

uint32_t CGGlyph::Rasterise(const GlyphKey& key, CGFontMan& fonts) {
    const HDC dc = fonts.PrepareDc(key);
    GlyphData& d = *data_;
    std::memset(rect_, 0, sizeof rect_);
    const UINT format = key.smooth ? GGO_GRAY8_BITMAP : GGO_BITMAP;
    GLYPHMETRICS gm{};
    // Without a buffer the call gives only the needed size and the metrics. Size 0 means a blank
    // character such as a space: it keeps its metrics and gets no coverage, which MakeTexture
    // accepts.
    const DWORD size = GetGlyphOutlineA(dc, key.code, format, &gm, 0, nullptr, &kGlyphMatrix);
    if (size == GDI_ERROR) {
        d.coverage.Free();
        return 0x610C0201;
    }
    d.width = static_cast<int32_t>(gm.gmBlackBoxX);
    d.height = static_cast<int32_t>(gm.gmBlackBoxY);
    d.originX = gm.gmptGlyphOrigin.x;
    d.originY = gm.gmptGlyphOrigin.y;
    d.cellIncX = gm.gmCellIncX;
    d.cellIncY = gm.gmCellIncY;
    if (size != 0 && !key.smooth) {
        void* bits = d.coverage.Alloc(size);
        if (!bits) return 0x310C0202;
        if (GetGlyphOutlineA(dc, key.code, format, &gm, size, bits, &kGlyphMatrix) == GDI_ERROR)
            return 0x610C0203;
    } else if (size != 0) {
        // Rendered at double size and reduced by 2 x 2 sums: 65 levels each, saturating at 255.
        SelectObject(dc, key.font->doubled);
        // Each exit taken while the doubled font is selected must put the normal one back, because
        // the DC is shared by all glyphs.
        GLYPHMETRICS big{};
        const DWORD bigSize =
            GetGlyphOutlineA(dc, key.code, format, &big, 0, nullptr, &kGlyphMatrix);
        if (bigSize == GDI_ERROR) {
            SelectObject(dc, key.font->normal);
            return 0x610C0201;
        }
        const int32_t w2 = static_cast<int32_t>(big.gmBlackBoxX),
                      h2 = static_cast<int32_t>(big.gmBlackBoxY);
        const int32_t width = (w2 + 1) / 2, height = (h2 + 1) / 2;
        // The normal-size origin is kept unless the halved box differs in size; then the
        // double-size origin is halved and rounded, so -3 becomes -2.
        if (width != d.width)
            d.originX = static_cast<int32_t>(std::lround(big.gmptGlyphOrigin.x * 0.5));
        if (height != d.height)
            d.originY = static_cast<int32_t>(std::lround(big.gmptGlyphOrigin.y * 0.5));
        d.width = width;
        d.height = height;
        d.cellIncX = static_cast<int16_t>(big.gmCellIncX / 2);
        d.cellIncY = static_cast<int16_t>(big.gmCellIncY / 2);
        const size_t pitch2 = (static_cast<size_t>(w2) + 3) & ~size_t{3};
        CMem source;
        auto* src =
            static_cast<uint8_t*>(source.Alloc(static_cast<unsigned>(pitch2 * (h2 + 1) + 1)));
        if (!src) {
            SelectObject(dc, key.font->normal);
            return 0x310C0202;
        }
        std::memset(src, 0, pitch2 * (h2 + 1) + 1);
        const DWORD got = GetGlyphOutlineA(dc, key.code, format, &big, bigSize, src, &kGlyphMatrix);
        SelectObject(dc, key.font->normal);
        if (got == GDI_ERROR) return 0x610C0203;
        // The same padding as in ReduceCoverage and as grayPitch in MakeTexture; the three must
        // change together.
        const size_t pitch = (static_cast<size_t>(width) + 3) & ~size_t{3};
        auto* out = static_cast<uint8_t*>(
            d.coverage.Alloc(static_cast<unsigned>(std::max<size_t>(pitch * height, 1))));
        if (!out) return 0x310C0204;
        std::memset(out, 0, pitch * height);
        ReduceCoverage(src, w2, h2, pitch2, out);
    }
    d.code = key.code;
    d.smooth = key.smooth;
    // The size becomes layout units: at scale 1.5 a width of 12 pixels is 8.
    rect_[2] = static_cast<float>(d.width) / params_->scaleX;
    rect_[3] = static_cast<float>(d.height) / params_->scaleY;
    return 0;
}

// FONT_EX gives the folder and, at index key.code, the name of a section that holds File, OrgX and
// OrgY. The file's first four bytes choose which kind of object shows it. For these glyphs
// d.coverage holds the bytes of the picture file, and picture_ is what gets drawn.
uint32_t CGGlyph::LoadExtended(const GlyphKey& key, CGFontMan& fonts) {
    const CIdxRead& t = fonts.Table();
    if (!t.OpenSection("FONT_EX")) return t.GetLastError();
    const char* folder = t.GetStrFromKey("Folder");
    if (!folder) return t.GetLastError();
    const std::string folderText = folder;
    const char* section = t.GetStrFromIdx(key.code);
    if (!section) return t.GetLastError();
    const std::string sectionName = section;
    if (!t.OpenSection(sectionName.c_str())) return t.GetLastError();
    const char* file = t.GetStrFromKey("File");
    if (!file) return t.GetLastError();
    const std::string fileText = file;
    const int orgX = t.GetIntFromKey("OrgX");
    const int orgY = t.GetIntFromKey("OrgY");
    // Names from the table stay inside the data set.
    if (!folderText.empty() && !IsSafeDataName(folderText.c_str())) return 0x410C0101;
    if (!IsSafeDataName(fileText.c_str())) return 0x410C0101;
    // Nothing is put between the two parts, so Folder must end with its own separator.
    const std::string path = folderText + fileText;
    delete picture_;
    picture_ = nullptr;
    GlyphData& d = *data_;
    if (const uint32_t code = LoadToCMem(path.c_str(), &d.coverage); code != 0) return code;
    const GObjCreator creator = GObjKindRegistry::Find(TagOf(d.coverage));
    picture_ = creator ? creator(Shared().device, imageSize_) : nullptr;
    if (!picture_) {
        d.coverage.Free();
        return 0x410C0101;
    }
    if (const uint32_t code = picture_->Load(d.coverage, path.c_str(), 0); code != 0) {
        delete picture_;
        picture_ = nullptr;
        return code;
    }
    float r[4];
    picture_->GetRect(r, 1);
    d.width = static_cast<int32_t>(std::lround(r[2] - r[0]));
    d.height = static_cast<int32_t>(std::lround(r[3] - r[1]));
    d.originX = orgX;
    // OrgY counts up from the picture's bottom, originY from the baseline to its top: height 20
    // with OrgY 4 gives 16, so four rows hang below the baseline.
    d.originY = d.height - orgY;
    d.cellIncX = static_cast<int16_t>(d.width);
    d.cellIncY = 0;
    d.code = key.code;
    d.smooth = key.smooth;
    flags_ |= gobj::kLoaded;
    return 0;
}

uint32_t CGGlyph::MakeTexture() {
    const GlyphData& d = *data_;
    if (picture_) return picture_->RestorePixels(), 0;
    if (!d.coverage.GetPtr()) {
        // No coverage but a width or an advance is a blank: it counts as loaded without having a
        // piece. With neither, the glyph fails, and GetGlyph reports kGlyphFailed.
        if (d.width != 0 || d.cellIncX != 0) {
            flags_ |= gobj::kLoaded;
            return 0;
        }
        return 0x310C0301;
    }
    if (const uint32_t code = SetPieceCount(1); code != 0) return code;
    const D3DFORMAT format = GlyphTextureFormat();
    if (format == D3DFMT_UNKNOWN) return 0x510C0302;
    const float zero[2] = {0, 0};
    const int size[2] = {d.width, d.height};
    // CreatePiece can answer with another format, so the texels are written for got, not for the
    // format asked.
    D3DFORMAT got = format;
    if (const uint32_t code = CreatePiece(0, format, zero, zero, size, &got); code != 0)
        return code;
    params_->format = got;
    TexPieceLock lock{};
    if (LockPiece(0, &lock) != 0) return 0x310C0401;
    const auto* cov = static_cast<const uint8_t*>(d.coverage.GetPtr());
    const bool wide = BytesPerPixel(got) == 4;
    // GDI chose the row length of monochrome coverage, so it is derived from the buffer size and
    // the number of rows.
    const size_t monoPitch = d.height ? d.coverage.GetSize() / static_cast<size_t>(d.height) : 0;
    const size_t grayPitch = (static_cast<size_t>(d.width) + 3) & ~size_t{3};
    for (int32_t y = 0; y < d.height; ++y) {
        uint8_t* row = lock.bits + static_cast<ptrdiff_t>(y) * lock.pitch;
        for (int32_t x = 0; x < d.width; ++x) {
            uint32_t alpha;
            if (d.smooth) {
                alpha = cov[y * grayPitch + x];
            } else {
                // The leftmost pixel is the top bit: x = 10 reads byte 1 with the mask 0x20.
                alpha = (cov[y * monoPitch + x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
            }
            if (wide) {
                // Texels are white and only alpha varies: 0x80 gives 0x80FFFFFF here, and below it
                // gives 0x80FF in A8R3G3B2 or 0x8FFF in A4R4G4B4.
                const uint32_t texel = alpha << 24 | 0xFFFFFF;
                std::memcpy(row + 4 * x, &texel, 4);
            } else {
                // A4R4G4B4 takes the top nibble; A8R3G3B2 keeps the whole byte over white.
                const uint16_t texel = got == D3DFMT_A8R3G3B2
                                           ? static_cast<uint16_t>(alpha << 8 | 0xFF)
                                           : static_cast<uint16_t>((alpha >> 4) << 12 | 0xFFF);
                std::memcpy(row + 2 * x, &texel, 2);
            }
        }
    }
    UnlockPiece(0);
    // The piece is as large on the back buffer as the coverage.
    params_->pieces[0]->size[0] = static_cast<float>(d.width);
    params_->pieces[0]->size[1] = static_cast<float>(d.height);
    flags_ |= gobj::kLoaded | gobj::kDirty;
    return 0;
}

void CGGlyph::ReleaseTexture() {
    if (picture_) return;
    // The flags are saved before ReleasePieces and put back without kLoaded, so no change it makes
    // to them lasts and a hidden master stays hidden.
    const uint32_t keep = flags_ & ~gobj::kLoaded;
    ReleasePieces();
    flags_ = keep;
}

// Puts the glyph's origin at the pen, on a baseline ascent pixels below pen[1], then moves the pen
// by the advance. With scale 1.5, no placement offset, pen x 100, originX 2, width 10 and advance
// 12, the left edge is at pixel 152, rect_ runs from about 101.3 to 108, and the pen moves to 108.
void CGGlyph::Place(float pen[2], LONG ascent) {
    const GlyphData& d = *data_;
    if (picture_) {
        picture_->Move(pen[0] + static_cast<float>(d.originX),
                       static_cast<float>(ascent) + pen[1] - static_cast<float>(d.originY), 0x10000,
                       1);
        float r[4];
        picture_->GetRect(r, 1);
        std::memcpy(rect_, r, sizeof rect_);
        pen[0] += static_cast<float>(d.cellIncX);
        pen[1] += static_cast<float>(d.cellIncY);
        return;
    }
    const GObjRenderParams& p = *params_;
    const bool scaled = p.placement == 0;
    const float sx = scaled ? p.scaleX : 1.0f, sy = scaled ? p.scaleY : 1.0f;
    // Corners are back-buffer pixels: glyphs are drawn at the resolution they were rendered at.
    float x = pen[0] * sx + static_cast<float>(d.originX);
    float y = pen[1] * sy + static_cast<float>(ascent) - static_cast<float>(d.originY);
    float offset[2];
    PlacementOffset(this, p.placement, offset);
    x += offset[0];
    y += offset[1];
    for (auto& piece : params_->pieces) {
        piece->position[0] = x;
        piece->position[1] = y;
    }
    flags_ |= gobj::kDirty;
    Update(0);
    rect_[0] = x / sx;
    rect_[1] = y / sy;
    rect_[2] = (x + static_cast<float>(d.width)) / sx;
    rect_[3] = (y + static_cast<float>(d.height)) / sy;
    pen[0] += static_cast<float>(d.cellIncX) / sx;
    pen[1] += static_cast<float>(d.cellIncY) / sy;
}

void CGGlyph::Move(float x, float y, unsigned flags, int mode) {
    if (picture_) return picture_->Move(x, y, flags, mode);
    CGTexObj::Move(x, y, flags, mode);
}

uint32_t CGGlyph::StartEffect(uint32_t kind, D3DCOLOR colour, uint8_t start, uint8_t target,
                              uint32_t durationMs) {
    if (picture_) return picture_->StartEffect(kind, colour, start, target, durationMs);
    return CGTexObj::StartEffect(kind, colour, start, target, durationMs);
}

// Both are told, so that the glyph's own shown state agrees with the picture's; the result is the
// base class's.
int CGGlyph::Show(int show) {
    if (picture_) picture_->Show(show);
    return CGTexObj::Show(show);
}

void CGGlyph::GetRect(float rect[4], int mode) {
    if (picture_) return picture_->GetRect(rect, mode);
    CGTexObj::GetRect(rect, mode);
}

int CGGlyph::Update(int elapsedMs) {
    if (picture_) return picture_->Update(elapsedMs);
    // Positions are back-buffer pixels: updated as an anchored object would be.
    const uint32_t placement = params_->placement;
    // Placement 0 is swapped for this one call and put back below, because Place reads 0 as scaled
    // coordinates.
    if (placement == 0) params_->placement = 0x11;
    const int r = CGTexObj::Update(elapsedMs);
    params_->placement = placement;
    return r;
}

uint32_t CGGlyph::RestorePixels() {
    if (picture_) return picture_->RestorePixels();
    // Without a piece there is nothing to restore, as for a blank glyph or a master that no one
    // holds.
    if (params_->pieces.empty()) return 0;
    // The pages lost their pixels with the device, and the piece is made again: the glyph keeps
    // its place on the line and its state (a shown glyph of a text, a hidden cache master), which
    // a new piece alone would put at the top-left corner and show.
    const TexPieceSlot& old = *params_->pieces[0];
    const float position[2] = {old.position[0], old.position[1]};
    const float offset[2] = {old.offset[0], old.offset[1]};
    const uint32_t state = flags_;
    if (const uint32_t code = MakeTexture(); code != 0) return code;
    if (params_->pieces.empty()) return 0;
    TexPieceSlot& piece = *params_->pieces[0];
    piece.position[0] = position[0];
    piece.position[1] = position[1];
    piece.offset[0] = offset[0];
    piece.offset[1] = offset[1];
    flags_ = state | gobj::kLoaded | gobj::kDirty;
    Update(0);
    return 0;
}

int CGGlyph::Draw() {
    if (picture_) return picture_->Draw();
    return CGTexObj::Draw();
}

int CGGlyph::FillVertices(tagVSprite* at, tagVSprite* end) {
    if (picture_) return picture_->FillVertices(at, end);
    // A glyph that is both rebuilt and dirty is updated before its vertices are written.
    if ((flags_ & gobj::kRebuilt) && (flags_ & gobj::kDirty)) Update(0);
    return CGTexObj::FillVertices(at, end);
}

// The format was chosen for the device being lost, so it is asked for again later. Both the
// picture and the base class hear of the loss, as each has its own device state.
uint32_t CGGlyph::InvalidateDevice() {
    ForgetGlyphTextureFormat();
    if (picture_) picture_->InvalidateDevice();
    return CGTexObj::InvalidateDevice();
}

uint32_t CGGlyph::ValidateDevice(IDirect3DDevice9* device) {
    if (picture_) picture_->ValidateDevice(device);
    return CGTexObj::ValidateDevice(device);
}

void CGGlyph::SetDiffuseColor(D3DCOLOR argb) {
    if (picture_) picture_->SetDiffuseColor(argb);
    CGTexObj::SetDiffuseColor(argb);
}

void CGGlyph::SetScale(float sx, float sy, unsigned flags, const D3DXVECTOR3* centre,
                       const D3DXQUATERNION* rotation) {
    if (picture_) return picture_->SetScale(sx, sy, flags, centre, rotation);
    CGTexObj::SetScale(sx, sy, flags, centre, rotation);
}

void CGGlyph::SetRotate(const D3DXQUATERNION* rotation, unsigned flags, const D3DXVECTOR3* centre) {
    if (picture_) return picture_->SetRotate(rotation, flags, centre);
    CGTexObj::SetRotate(rotation, flags, centre);
}

void CGGlyph::UpdateTransform() {
    if (picture_) return picture_->UpdateTransform();
    CGTexObj::UpdateTransform();
}

// The picture gets the full value, while the glyph keeps bits 0 to 2 and 4 to 6, so 0xFF becomes
// 0x77. UpdateTransform is called on the base class by name, because the override would pass it to
// the picture.
void CGGlyph::SetPlacement(uint32_t placement) {
    if (picture_) picture_->SetPlacement(placement);
    params_->placement = placement & 0x77;
    CGTexObj::UpdateTransform();
}
