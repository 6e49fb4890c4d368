/*
 * Turns tagged picture data into pixels on the shared texture pages, with a one-bit-per-pixel
 * alpha mask beside them for hit tests. Load parses the data into a Header, fills the mask, sets
 * the picture's rectangle, then creates pieces and copies each record into its locked block
 * through UploadPiece. RestorePixels parses the same kind of data again and refills the existing
 * pieces through UploadAll, so it depends on the piece layout Load chose and recorded in the
 * flags. HitTest uses only the rectangle, the mask and the flags, never the page pixels.
 */
#include "engine/graphics2d/picture/CGTexPicture.h"

#include <cmath>
#include <new>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/object/GObjKindRegistry.h"
#include "engine/graphics2d/picture/PieceData.h"

using planisca::PieceRecord;

namespace {

enum class PixelKind { k32, k4444, k1555 };

// The rows pointers in pieces point into the CMem that was parsed, so a Header must not be used
// after that data is freed.
struct Header {
    uint32_t tag = 0, flags = 0, priority = 0;
    int32_t originX = 0, originY = 0;
    uint32_t width = 0, height = 0, count = 0, placement = 0;
    PixelKind kind = PixelKind::k32;
    std::vector<PieceRecord> pieces;
};

// The table order carries meaning: entries from index 3 on are the long forms, so a new short form
// must go before them and the 3 must follow.
bool KindOf(uint32_t tag, PixelKind* kind, bool* longForm) {
    const std::pair<const char*, PixelKind> tags[] = {
        {"T32 ", PixelKind::k32},   {"4444", PixelKind::k4444}, {"1555", PixelKind::k1555},
        {"T8aB", PixelKind::k32},   {"T4aB", PixelKind::k4444}, {"T1aB", PixelKind::k1555}};
    for (int i = 0; i < 6; ++i) {
        const char* t = tags[i].first;
        // The first character lands in the low byte, so 'T32 ' compares as 0x20323354. The top
        // byte is widened to unsigned before its shift because shifting it as an int could reach
        // the sign bit.
        const uint32_t value = static_cast<uint8_t>(t[0]) | static_cast<uint8_t>(t[1]) << 8 |
                               static_cast<uint8_t>(t[2]) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
        if (value == tag) {
            *kind = tags[i].second;
            *longForm = i >= 3;
            return true;
        }
    }
    return false;
}

uint32_t SourceBytes(PixelKind kind) { return kind == PixelKind::k32 ? 4 : 2; }

// Eight words fill bytes 0 to 31. The piece offset table follows at 32, or at 36 in the long form,
// whose ninth word is the placement.
bool ReadHeader(const CMem& data, Header* h) {
    const planisca::DataReader r(data);
    bool longForm = false;
    uint32_t words[8];
    for (int i = 0; i < 8; ++i)
        if (!r.Word(4 * i, &words[i])) return false;
    h->tag = words[0];
    if (!KindOf(h->tag, &h->kind, &longForm)) return false;
    h->flags = words[1];
    h->priority = words[2];
    h->originX = static_cast<int32_t>(words[3]);
    h->originY = static_cast<int32_t>(words[4]);
    h->width = words[5];
    h->height = words[6];
    h->count = words[7];
    h->placement = 0;
    if (longForm) {
        if (!r.Word(32, &h->placement)) return false;
        // One bit outside 0x77 discards the whole value, not just that bit: 0x81 becomes 0, not 1.
        if (h->placement & ~0x77u) h->placement = 0;
    }
    // Must come before the pieces are read: with sides of at most 16384, the row sizes below and
    // the mask size in Load fit in 32 bits.
    if (h->width > planisca::kMaxPictureSide || h->height > planisca::kMaxPictureSide) return false;
    const PixelKind kind = h->kind;
    return r.Pieces(longForm ? 36 : 32, h->count, h->width, h->height,
                    [kind](uint32_t w) {
                        // 16-bit rows are padded to four bytes in the data: a width of 3 gives 6
                        // bytes, stored as 8. 32-bit rows need no padding.
                        return kind == PixelKind::k32 ? w * 4 : planisca::RoundUp4(uint64_t{w} * 2);
                    },
                    &h->pieces);
}

// The bits stay in place, unshifted; callers may only test the result against zero.
uint32_t AlphaBitsOf(PixelKind kind, const uint8_t* pixel) {
    switch (kind) {
        case PixelKind::k32: return planisca::Get32(pixel) & 0xFF000000u;
        case PixelKind::k4444: return planisca::Get16(pixel) & 0xF000u;
        default: return planisca::Get16(pixel) & 0x8000u;
    }
}

// A 16-bit pixel widened to A8R8G8B8.
uint32_t Widen(PixelKind kind, uint32_t p) {
    // Each narrow channel goes to the top bits of its byte and the low bits stay zero. For
    // example, 1555 pixel 0xFC00 becomes 0xFFF80000.
    if (kind == PixelKind::k4444)
        return ((p >> 12) & 0xF) << 28 | ((p >> 8) & 0xF) << 20 | ((p >> 4) & 0xF) << 12 |
               (p & 0xF) << 4;
    // A set alpha bit is opaque: 0xFF, not half transparent.
    return (p & 0x8000 ? 0xFF000000u : 0u) | ((p >> 10) & 0x1F) << 19 | ((p >> 5) & 0x1F) << 11 |
           (p & 0x1F) << 3;
}

// Keeps the colour and zeroes the alpha, so filtering across a piece's edge blends towards
// transparency in the same colour. With four destination bytes p is already widened, whatever the
// kind.
uint32_t ClearAlpha(PixelKind kind, UINT destBytes, uint32_t p) {
    if (destBytes == 4) return p & 0x00FFFFFFu;
    return kind == PixelKind::k4444 ? p & 0x0FFFu : p & 0x7FFFu;
}

// Copies one piece into a locked block at (x, y), with the edge margin.
uint32_t UploadPiece(CGTexObj* object, int slot, const PieceRecord& piece, PixelKind kind, uint32_t x,
                     uint32_t y) {
    TexPieceLock lock{};
    const uint32_t code = object->LockPiece(slot, &lock);
    if (code != 0) return code;
    const UINT destBytes = BytesPerPixel(object->GetTextureFormat());
    const uint32_t srcBytes = SourceBytes(kind);
    const uint32_t bw = static_cast<uint32_t>(lock.blockWidth);
    const uint32_t bh = static_cast<uint32_t>(lock.blockHeight);
    // Accepts equal pixel sizes or 16-bit data widened to a 32-bit page; 32-bit data never goes
    // into a 16-bit page. The sums are 64-bit so that a large x or y cannot wrap round and pass
    // the bounds test.
    if ((destBytes != srcBytes && !(destBytes == 4 && srcBytes == 2)) ||
        uint64_t{x} + piece.w > bw || uint64_t{y} + piece.h > bh) {
        object->UnlockPiece(slot);
        return 0xF1FFFFFF;
    }
    // A block exactly as high as the request has no spare row, and then neither margin is written.
    // Otherwise a 30 x 20 piece at (0, 0) in a 64 x 64 block gets column 30 beside rows 0 to 19,
    // and row 20 below columns 0 to 30.
    const bool margin = lock.height < lock.blockHeight;
    const bool marginColumn = margin && x + piece.w < bw && piece.w > 0;
    auto put = [destBytes](uint8_t* at, uint32_t v) {
        destBytes == 4 ? planisca::Put32(at, v) : planisca::Put16(at, v);
    };
    for (uint32_t row = 0; row < piece.h; ++row) {
        const uint8_t* src = piece.rows + size_t{row} * piece.rowBytes;
        uint8_t* dst = lock.bits + size_t{y + row} * lock.pitch + size_t{x} * destBytes;
        // The row's final pixel, already in the page's layout, from which the margin column is
        // made.
        uint32_t last = 0;
        if (destBytes == srcBytes) {
            std::memcpy(dst, src, size_t{piece.w} * destBytes);
            if (piece.w) {
                const uint8_t* p = src + size_t{piece.w - 1} * srcBytes;
                last = srcBytes == 4 ? planisca::Get32(p) : planisca::Get16(p);
            }
        } else {
            for (uint32_t i = 0; i < piece.w; ++i) {
                last = Widen(kind, planisca::Get16(src + size_t{i} * 2));
                planisca::Put32(dst + size_t{i} * 4, last);
            }
        }
        if (marginColumn) put(dst + size_t{piece.w} * destBytes, ClearAlpha(kind, destBytes, last));
    }
    // Has to run after the row loop, since it reads the last row back from the block. The extra
    // column in n fills the corner.
    if (margin && piece.h > 0 && y + piece.h < bh) {
        const uint8_t* lastRow = lock.bits + size_t{y + piece.h - 1} * lock.pitch + size_t{x} * destBytes;
        uint8_t* dst = lock.bits + size_t{y + piece.h} * lock.pitch + size_t{x} * destBytes;
        const uint32_t n = piece.w + (marginColumn ? 1 : 0);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* p = lastRow + size_t{i} * destBytes;
            put(dst + size_t{i} * destBytes,
                ClearAlpha(kind, destBytes, destBytes == 4 ? planisca::Get32(p) : planisca::Get16(p)));
        }
    }
    object->UnlockPiece(slot);
    return 0;
}

CGTexObj* CreatePicture(IDirect3DDevice9* device, const int imageSize[2]) {
    return new (std::nothrow) CGTexPicture(device, imageSize);
}

// These are the same six tags KindOf accepts; a new tag needs an entry in both places.
const GObjKindRegistration kPictureRegistration{
    {MakeGObjTag("T8aB"), MakeGObjTag("T4aB"), MakeGObjTag("T1aB"), MakeGObjTag("T32 "),
     MakeGObjTag("4444"), MakeGObjTag("1555")},
    CreatePicture};

}  // namespace

CGTexPicture::CGTexPicture(IDirect3DDevice9* device, const int imageSize[2])
    : CGTexObj(device, imageSize) {
    // HitTest consults the mask only while kAlphaHit is set, and kClickable decides the code it
    // reports.
    flags_ |= gobj::kBatchable | gobj::kAlphaHit | gobj::kClickable;
}

CGTexPicture::CGTexPicture(const CGTexPicture& other)
    : CGTexObj(other), width_(other.width_), height_(other.height_), bytes_(other.bytes_),
      mask_(other.mask_) {}

CGTexPicture::~CGTexPicture() {
    mask_.Free();
    bytes_.Free();
}

CGTexObj* CGTexPicture::Clone() { return new (std::nothrow) CGTexPicture(*this); }

// The old pieces go before the data is checked, so malformed data leaves the object without them,
// while the previous mask, name and size stay in place.
uint32_t CGTexPicture::Load(const CMem& data, const char* name, int show) {
    ReleasePieces();
    Header h;
    if (!ReadHeader(data, &h)) return 0xFFFFFFFFu;

    const uint64_t bits = uint64_t{h.width} * h.height;
    mask_.Free();
    // Rounded up to whole 32-bit words: 100 x 10 pixels are 1000 bits, which take 128 bytes. An
    // empty picture gets no mask, and HitTest treats a missing mask as a miss.
    const auto maskBytes = static_cast<unsigned>((bits + 31) / 32 * 4);
    if (maskBytes) {
        auto* mask = static_cast<uint8_t*>(mask_.Alloc(maskBytes));
        // Pixels that no piece covers keep a zero bit and so cannot be hit.
        std::memset(mask, 0, maskBytes);
        const uint32_t srcBytes = SourceBytes(h.kind);
        for (const PieceRecord& p : h.pieces)
            for (uint32_t row = 0; row < p.h; ++row)
                for (uint32_t col = 0; col < p.w; ++col) {
                    if (!AlphaBitsOf(h.kind, p.rows + size_t{row} * p.rowBytes + size_t{col} * srcBytes))
                        continue;
                    // Rows are packed with no padding between them; HitTest must use the same
                    // formula. In a picture 100 wide, pixel (3, 2) is bit 203: byte 25, bit 3.
                    const uint64_t i = uint64_t{p.y + row} * h.width + p.x + col;
                    mask[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
                }
    }

    planisca::KeepName(&name_, name);
    // Without a name the bytes are the only way to restore the pixels after a device reset.
    if (planisca::NameOf(name_))
        bytes_.Free();
    else
        bytes_ = data;
    priority_ = h.priority;
    params_->placement = h.placement;
    flags_ |= h.flags & gobj::kFileFlagMask;
    float offset[2];
    PlacementOffset(this, h.placement, offset);
    origin_[0] = static_cast<float>(h.originX) + offset[0];
    origin_[1] = static_cast<float>(h.originY) + offset[1];
    rect_[0] = origin_[0];
    rect_[1] = origin_[1];
    rect_[2] = origin_[0] + static_cast<float>(h.width);
    rect_[3] = origin_[1] + static_cast<float>(h.height);
    width_ = h.width;
    height_ = h.height;

    const TexturePagePoolInfo pool = GetTexturePagePoolInfo();
    // With large pages, one allocation holds the whole picture and pieces are written at their own
    // x and y. Otherwise each piece has its own allocation, is written at (0, 0), and carries its
    // place as an offset.
    const bool wholeImage = pool.maxPieceWidth > 256 || pool.maxPieceHeight > 256;
    if (wholeImage) {
        // Cleared until the upload succeeds, so that after an early return HitTest misses and
        // RestorePixels does nothing.
        flags_ &= ~gobj::kLoaded;
        uint32_t code = SetPieceCount(1);
        if (code != 0) return code;
        const D3DFORMAT format = ChooseTexPictureFormat(h.tag);
        if (format == D3DFMT_UNKNOWN) return 0x51250201;
        const float origin[2] = {origin_[0], origin_[1]};
        const float zero[2] = {0.0f, 0.0f};
        const int size[2] = {static_cast<int>(h.width), static_cast<int>(h.height)};
        code = CreatePiece(0, format, origin, zero, size, &params_->format);
        if (code == 0) code = UploadAll(data, true);
        if (code != 0) {
            ReleasePieces();
            return code;
        }
        flags_ |= gobj::kWholeImage;
    } else {
        const uint32_t code = SetPieceCount(static_cast<int>(h.count));
        if (code != 0) return code;
        const D3DFORMAT format = ChooseTexPictureFormat(h.tag);
        if (format == D3DFMT_UNKNOWN) return 0x51250102;
        const float origin[2] = {origin_[0], origin_[1]};
        for (uint32_t i = 0; i < h.count; ++i) {
            const PieceRecord& p = h.pieces[i];
            const float offset2[2] = {static_cast<float>(p.x), static_cast<float>(p.y)};
            const int size[2] = {static_cast<int>(p.w), static_cast<int>(p.h)};
            // Whatever code either call gives, the caller sees the single code below, and pieces
            // already made are released.
            if (CreatePiece(static_cast<int>(i), format, origin, offset2, size, &params_->format) != 0 ||
                UploadPiece(this, static_cast<int>(i), p, h.kind, 0, 0) != 0) {
                ReleasePieces();
                return 0x51250103;
            }
        }
        // RestorePixels reads this flag to pick the upload layout, so it must match the pieces
        // just created.
        flags_ &= ~gobj::kWholeImage;
    }
    // Releasing the pieces cleared the batching flag of construction; a loaded picture keeps
    // it, or no two pictures would ever share a draw call.
    flags_ |= gobj::kLoaded | gobj::kDirty | gobj::kBatchable;
    UpdateTransform();
    return static_cast<uint32_t>(Show(show));
}

uint32_t CGTexPicture::UploadAll(const CMem& data, bool wholeImage) {
    Header h;
    if (!ReadHeader(data, &h)) return 0xFFFFFFFFu;
    // Record i goes into piece i, so data whose count has changed since loading is refused before
    // any piece is touched. In whole-image mode the bounds check in UploadPiece takes this role.
    if (!wholeImage && h.count != static_cast<uint32_t>(PieceCount())) return 0xFFFFFFFFu;
    for (uint32_t i = 0; i < h.count; ++i) {
        const PieceRecord& p = h.pieces[i];
        const uint32_t code = wholeImage ? UploadPiece(this, 0, p, h.kind, p.x, p.y)
                                         : UploadPiece(this, static_cast<int>(i), p, h.kind, 0, 0);
        if (code != 0) return code;
    }
    return 0;
}

// A hit returns this object with code 3 when clickable, else 1; a miss returns null with code 0.
CGObj* CGTexPicture::HitTest(const POINT* clientPoint, int* code) {
    *code = 0;
    if (!(flags_ & gobj::kLoaded) ||
        ((flags_ & gobj::kPassThrough) && !(flags_ & gobj::kClickable)))
        return nullptr;
    // The point is taken back through the object's transform, so the rectangle and mask are tested
    // in untransformed coordinates.
    float p[2] = {static_cast<float>(clientPoint->x), static_cast<float>(clientPoint->y)};
    InverseTransformPoint(this, p);
    if (!PointInRect(rect_, p[0], p[1])) return nullptr;
    if (flags_ & gobj::kAlphaHit) {
        const float col = std::nearbyint(p[0] - rect_[0]);
        const float row = std::nearbyint(p[1] - rect_[1]);
        // Rounding can reach one past the last column or row: no pixel there.
        if (col < 0 || row < 0 || col >= static_cast<float>(width_) ||
            row >= static_cast<float>(height_) || !mask_.GetPtr())
            return nullptr;
        const uint64_t i = static_cast<uint64_t>(col) + static_cast<uint64_t>(row) * width_;
        const auto* mask = static_cast<const uint8_t*>(mask_.GetPtr());
        if (!(mask[i / 8] & (1u << (i % 8)))) return nullptr;
    }
    *code = (flags_ & gobj::kClickable) ? 3 : 1;
    return this;
}

// The result is 0 in every case, also when the file cannot be read or the upload fails, so callers
// cannot learn from it whether pixels were restored.
uint32_t CGTexPicture::RestorePixels() {
    if (!(flags_ & gobj::kLoaded)) return 0;
    CMem data = bytes_;
    const char* name = planisca::NameOf(name_);
    // Kept bytes come first; the file is read only when there are none.
    if (!data.GetPtr() && name && LoadToCMem(name, &data) != 0) return 0;
    if (!data.GetPtr()) return 0;
    UploadAll(data, (flags_ & gobj::kWholeImage) != 0);
    // A named picture can be read from its file again, so its bytes are dropped; an unnamed one
    // keeps them for the next reset.
    if (name) bytes_.Free();
    return 0;
}
