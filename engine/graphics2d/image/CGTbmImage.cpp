/*
 * Reads an opaque 16-bit or 24-bit picture from a block of bytes and copies its pieces into locked
 * texture memory. Load parses the header, sets position and flags, then tries one texture for the
 * whole picture when the pages are larger than 256, and otherwise makes one texture piece per
 * stored piece. kWholeImage records which layout was taken, and RestorePixels hands it to
 * UploadAll so that the pixels go back to the same places. The picture bytes are kept only when
 * there is no name to read them by again.
 */
#include "engine/graphics2d/image/CGTbmImage.h"

#include <new>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/object/GObjKindRegistry.h"
#include "engine/graphics2d/picture/PieceData.h"

using planisca::PieceRecord;

namespace {

struct TbmHeader {
    uint32_t flags = 0, priority = 0;
    int32_t originX = 0, originY = 0;
    uint32_t width = 0, height = 0, count = 0, bits = 0, placement = 0;
    std::vector<PieceRecord> pieces;
};

// Nine words lie at offsets 0 to 32, and the one at 36 is only checked to exist; the long form
// adds the placement at 40. The piece table therefore starts at 40 or 44. On false, h may be
// partly filled and must not be used.
bool ReadTbmHeader(const CMem& data, TbmHeader* h) {
    const planisca::DataReader r(data);
    uint32_t words[9];
    for (int i = 0; i < 9; ++i)
        if (!r.Word(4 * i, &words[i])) return false;
    const bool longForm = words[0] == MakeGObjTag("TBMB");
    if (!longForm && words[0] != MakeGObjTag("TBM ")) return false;
    h->flags = words[1];
    h->priority = words[2];
    h->originX = static_cast<int32_t>(words[3]);
    h->originY = static_cast<int32_t>(words[4]);
    h->width = words[5];
    h->height = words[6];
    h->count = words[7];
    h->bits = words[8];
    h->placement = 0;
    uint32_t unused = 0;
    if (!r.Word(36, &unused)) return false;
    if (longForm) {
        if (!r.Word(40, &h->placement)) return false;
        // One bit outside 0x77 discards the whole value: 0x11 is kept, 0x111 becomes 0.
        if (h->placement & ~0x77u) h->placement = 0;
    }
    if (h->width > planisca::kMaxPictureSide || h->height > planisca::kMaxPictureSide) return false;
    const uint32_t bits = h->bits;
    return r.Pieces(longForm ? 44 : 40, h->count, h->width, h->height,
                    [bits](uint32_t w) -> uint32_t {
                        // Rows are padded to 4 bytes: 5 pixels take 15 bytes, stored as 16, at 24
                        // bits, and 10, stored as 12, at 16 bits.
                        if (bits == 24) return planisca::RoundUp4(uint64_t{w} * 3);
                        if (bits == 16) return planisca::RoundUp4(uint64_t{w} * 2);
                        return 0;
                    },
                    &h->pieces);
}

// The source order is blue, green, red. Bytes 16, 32, 255 give 31 << 11 | 8 << 5 | 2 = 0xF902 for
// R5G6B5, and 0xFFFF2010 with full alpha otherwise.
uint32_t Convert24(D3DFORMAT format, const uint8_t* bgr) {
    const uint32_t b = bgr[0], g = bgr[1], r = bgr[2];
    if (format == D3DFMT_R5G6B5) return (r / 8) << 11 | (g / 4) << 5 | (b / 8);
    return 0xFF000000u | r << 16 | g << 8 | b;
}

// Copies one stored piece into a slot with its top-left pixel at x, y of the locked block: 0, 0
// when the piece has its own slot, its position in the picture when one slot holds them all. Once
// the lock has succeeded, the error path and the normal path both unlock.
uint32_t UploadTbmPiece(CGTexObj* object, int slot, const PieceRecord& piece, uint32_t bitDepth,
                        uint32_t x, uint32_t y) {
    TexPieceLock lock{};
    const uint32_t code = object->LockPiece(slot, &lock);
    if (code != 0) return code;
    const D3DFORMAT format = object->GetTextureFormat();
    const UINT destBytes = BytesPerPixel(format);
    const uint32_t bw = static_cast<uint32_t>(lock.blockWidth);
    const uint32_t bh = static_cast<uint32_t>(lock.blockHeight);
    uint32_t result = 0;
    // The block size is known only from the lock, so these checks come after it. The sums are
    // 64-bit, so a large x or y cannot wrap round and pass.
    if (bitDepth != 16 && bitDepth != 24)
        result = 0xF1017301;
    else if (destBytes == 0 || (bitDepth == 16 && format != D3DFMT_R5G6B5) || !piece.rows ||
             uint64_t{x} + piece.w > bw || uint64_t{y} + piece.h > bh)
        result = 0xF1FFFFFF;
    if (result != 0) {
        object->UnlockPiece(slot);
        return result;
    }
    auto put = [destBytes](uint8_t* at, uint32_t v) {
        if (destBytes == 4)
            planisca::Put32(at, v);
        else if (destBytes == 3) {
            at[0] = static_cast<uint8_t>(v);
            at[1] = static_cast<uint8_t>(v >> 8);
            at[2] = static_cast<uint8_t>(v >> 16);
        } else {
            planisca::Put16(at, v);
        }
    };
    const bool margin = lock.height < lock.blockHeight;
    const bool marginColumn = margin && x + piece.w < bw && piece.w > 0;
    for (uint32_t row = 0; row < piece.h; ++row) {
        const uint8_t* src = piece.rows + size_t{row} * piece.rowBytes;
        uint8_t* dst = lock.bits + size_t{y + row} * lock.pitch + size_t{x} * destBytes;
        // These sources already have the texture's byte layout, as R8G8B8 is also stored blue
        // first, so whole rows are copied without conversion.
        if (bitDepth == 16 || format == D3DFMT_R8G8B8) {
            std::memcpy(dst, src, size_t{piece.w} * destBytes);
        } else {
            for (uint32_t i = 0; i < piece.w; ++i)
                put(dst + size_t{i} * destBytes, Convert24(format, src + size_t{i} * 3));
        }
        // The margin repeats the last pixel as it is: an image stays opaque at its edge.
        if (marginColumn)
            std::memcpy(dst + size_t{piece.w} * destBytes, dst + size_t{piece.w - 1} * destBytes,
                        destBytes);
    }
    if (margin && piece.h > 0 && y + piece.h < bh) {
        const uint8_t* lastRow = lock.bits + size_t{y + piece.h - 1} * lock.pitch + size_t{x} * destBytes;
        uint8_t* dst = lock.bits + size_t{y + piece.h} * lock.pitch + size_t{x} * destBytes;
        // One more pixel is taken when the margin column was written, which fills the corner: a
        // row of 100 pixels copies 101.
        std::memcpy(dst, lastRow, size_t{piece.w + (marginColumn ? 1 : 0)} * destBytes);
    }
    object->UnlockPiece(slot);
    return 0;
}

CGTexObj* CreateImage(IDirect3DDevice9* device, const int imageSize[2]) {
    return new (std::nothrow) CGTbmImage(device, imageSize);
}

const GObjKindRegistration kTbmRegistration{{MakeGObjTag("TBMB"), MakeGObjTag("TBM ")},
                                            CreateImage};

}  // namespace

CGTbmImage::CGTbmImage(IDirect3DDevice9* device, const int imageSize[2])
    : CGTexObj(device, imageSize) {
    flags_ |= gobj::kBatchable;
}

CGTbmImage::CGTbmImage(const CGTbmImage& other) : CGTexObj(other), bytes_(other.bytes_) {}

CGTexObj* CGTbmImage::Clone() { return new (std::nothrow) CGTbmImage(*this); }

void CGTbmImage::SetClickMode(int first, int) {
    if (first)
        flags_ |= gobj::kClickable;
    else
        flags_ &= ~gobj::kClickable;
    flags_ &= ~gobj::kAlphaHit;
}

uint32_t CGTbmImage::Load(const CMem& data, const char* name, int show) {
    // The old pieces and name go before the new data is checked, so a load that fails does not
    // leave the previous picture in place.
    ReleasePieces();
    planisca::KeepName(&name_, name);
    TbmHeader h;
    if (!ReadTbmHeader(data, &h)) return 0xF1017101;
    if (planisca::NameOf(name_))
        bytes_.Free();
    else
        bytes_ = data;
    params_->placement = h.placement;
    priority_ = h.priority;
    // The file can add only the bits in the mask, and a bit already set stays set when the file
    // lacks it.
    flags_ |= h.flags & gobj::kFileFlagMask;
    float offset[2];
    PlacementOffset(this, h.placement, offset);
    origin_[0] = static_cast<float>(h.originX) + offset[0];
    origin_[1] = static_cast<float>(h.originY) + offset[1];
    rect_[0] = origin_[0];
    rect_[1] = origin_[1];
    rect_[2] = origin_[0] + static_cast<float>(h.width);
    rect_[3] = origin_[1] + static_cast<float>(h.height);

    const TexturePagePoolInfo pool = GetTexturePagePoolInfo();
    if (pool.maxPieceWidth > 256 || pool.maxPieceHeight > 256) {
        const uint32_t flags = flags_;
        if (LoadWhole(data, h.bits) == 0) {
            flags_ |= gobj::kLoaded | gobj::kDirty | gobj::kWholeImage | gobj::kBatchable;
            UpdateTransform();
            return static_cast<uint32_t>(Show(show));
        }
        // The failed attempt released the pieces and with them the flags.
        flags_ = flags;
    }
    uint32_t code = SetPieceCount(static_cast<int>(h.count));
    if (code != 0) return code;
    const D3DFORMAT format = ChooseTbmFormat(static_cast<int>(h.bits));
    if (format == D3DFMT_UNKNOWN) return 0x51017102;
    const float origin[2] = {origin_[0], origin_[1]};
    for (uint32_t i = 0; i < h.count; ++i) {
        const PieceRecord& p = h.pieces[i];
        const float at[2] = {static_cast<float>(p.x), static_cast<float>(p.y)};
        const int size[2] = {static_cast<int>(p.w), static_cast<int>(p.h)};
        if (CreatePiece(static_cast<int>(i), format, origin, at, size, &params_->format) != 0 ||
            UploadTbmPiece(this, static_cast<int>(i), p, h.bits, 0, 0) != 0) {
            ReleasePieces();
            return 0x51017103;
        }
    }
    // As for pictures, the batching flag of construction survives the load.
    flags_ |= gobj::kLoaded | gobj::kDirty | gobj::kBatchable;
    // If this bit were set, RestorePixels would send the pieces all to slot 0.
    flags_ &= ~gobj::kWholeImage;
    UpdateTransform();
    return static_cast<uint32_t>(Show(show));
}

// Puts the pieces together into slot 0, sized from rect_, so Load must have set rect_ first. On an
// error the pieces are released, which leaves Load free to try separate ones.
uint32_t CGTbmImage::LoadWhole(const CMem& data, uint32_t bitDepth) {
    flags_ &= ~gobj::kLoaded;
    uint32_t code = SetPieceCount(1);
    if (code != 0) return code;
    const D3DFORMAT format = ChooseTbmFormat(static_cast<int>(bitDepth));
    if (format == D3DFMT_UNKNOWN) {
        ReleasePieces();
        return 0x51017201;
    }
    const float origin[2] = {rect_[0], rect_[1]};
    const float zero[2] = {0.0f, 0.0f};
    const int size[2] = {static_cast<int>(rect_[2] - rect_[0]), static_cast<int>(rect_[3] - rect_[1])};
    code = CreatePiece(0, format, origin, zero, size, &params_->format);
    if (code == 0) code = UploadAll(data, true);
    if (code != 0) ReleasePieces();
    return code;
}

uint32_t CGTbmImage::UploadAll(const CMem& data, bool wholeImage) {
    TbmHeader h;
    if (!ReadTbmHeader(data, &h)) return 0xF1017101;
    // Separate pieces need a slot each, so data whose count differs from the slots made at load is
    // refused; a whole picture uses slot 0 for any count.
    if (!wholeImage && h.count != static_cast<uint32_t>(PieceCount())) return 0xF1017101;
    for (uint32_t i = 0; i < h.count; ++i) {
        const PieceRecord& p = h.pieces[i];
        const uint32_t code = wholeImage
                                  ? UploadTbmPiece(this, 0, p, h.bits, p.x, p.y)
                                  : UploadTbmPiece(this, static_cast<int>(i), p, h.bits, 0, 0);
        if (code != 0) return code;
    }
    return 0;
}

// A hit reports 3 for a clickable image and 1 for another; a miss gives 0 and null. ImageHits
// accepts 3 only.
CGObj* CGTbmImage::HitTest(const POINT* clientPoint, int* code) {
    *code = 0;
    if (!(flags_ & gobj::kLoaded) ||
        ((flags_ & gobj::kPassThrough) && !(flags_ & gobj::kClickable)))
        return nullptr;
    float p[2] = {static_cast<float>(clientPoint->x), static_cast<float>(clientPoint->y)};
    // The point is taken back through the transform, so the test can use the untransformed rect_.
    InverseTransformPoint(this, p);
    if (!PointInRect(rect_, p[0], p[1])) return nullptr;
    *code = (flags_ & gobj::kClickable) ? 3 : 1;
    return this;
}

uint32_t CGTbmImage::RestorePixels() {
    if (!(flags_ & gobj::kLoaded)) return 0;
    CMem data = bytes_;
    const char* name = planisca::NameOf(name_);
    if (!data.GetPtr() && name) {
        const uint32_t code = LoadToCMem(name, &data);
        if (code != 0) return code;
    }
    if (!data.GetPtr()) return 0;
    UploadAll(data, (flags_ & gobj::kWholeImage) != 0);
    return 0;
}
