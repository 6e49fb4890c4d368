// The page pool: size probe, first-fit cell allocator, reference-counted allocations, locks and
// the device-reset pair.
#include "engine/graphics2d/pages/TexturePages.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d9/d3dx9.h"

namespace {

// The state all functions here share. Init fills it, Invalidate and Validate drop and restore the
// device and textures around a reset, and Shutdown returns it to the unstarted state.
struct Pool {
    bool started = false;
    IDirect3DDevice9* device = nullptr;  // one reference while held
    // Owned here; a page goes when its last allocation is released, or at shutdown.
    std::vector<TexturePage*> pages;
    UINT pageWidth = 0, pageHeight = 0;
    // A piece larger than this in either direction gets a new page made to its own size.
    UINT maxWidth = 0, maxHeight = 0;
};

Pool g_pool;

// The arguments are exponents: 10 and 9 ask for 1024 by 512. D3DX may rewrite the size to what the
// device supports; a larger answer is kept as the page size, a smaller one refused with the page
// size unchanged.
uint32_t ProbePageSize(int a, int b) {
    const UINT askedW = 1u << a, askedH = 1u << b;
    UINT w = askedW, h = askedH, levels = 1;
    if (FAILED(D3DXCheckTextureRequirements(g_pool.device, &w, &h, &levels, 0, nullptr,
                                            D3DPOOL_MANAGED)) ||
        w < askedW || h < askedH)
        return 0x51280101;
    g_pool.pageWidth = w;
    g_pool.pageHeight = h;
    return 0;
}

// Creates the page's texture at its size and format; the size the device made is kept.
bool CreatePageTexture(TexturePage* page, IDirect3DDevice9* device) {
    IDirect3DTexture9* texture = nullptr;
    if (!device || FAILED(device->CreateTexture(page->width, page->height, 1, 0, page->format,
                                                D3DPOOL_MANAGED, &texture, nullptr)))
        return false;
    // The cell sizes must follow from the real texture size, so it is read back before they are
    // computed.
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    page->texture = texture;
    page->width = desc.Width;
    page->height = desc.Height;
    // Pages narrower than 64 pixels (a piece's own page) still get one-pixel cells.
    page->cellWidth = std::max(1u, page->width / 64);
    // A page of 1024 by 512 gets cells of 16 by 8 pixels.
    page->cellHeight = std::max(1u, page->height / 64);
    return true;
}

// Deletes the allocations whatever their reference counts, so no slot may use the page afterwards.
void DestroyPage(TexturePage* page) {
    for (PageAllocation* a : page->allocations) delete a;
    if (page->texture) page->texture->Release();
    delete page;
}

// A run of count bits from bit first: RowMask(2, 3) is 0x1C. Shifting a 64-bit value by 64 is
// undefined in C++, so a full column is handled apart.
uint64_t RowMask(int first, int count) {
    const uint64_t bits = count >= 64 ? ~0ull : (1ull << count) - 1;
    return bits << first;
}

// Rounds the pixels up to whole cells, with two pixels more as a gap before the next block unless
// the page ends first. With 16-pixel cells, 30 pixels take 2 cells and 31 take 3.
int CellsFor(int pixels, UINT pageSize, UINT cell) {
    const UINT need = std::min<UINT>(static_cast<UINT>(pixels) + 2, pageSize);
    // A piece on a page of its own may need more than the 64 cells when the page size is not a
    // multiple of 64: it then takes them all, and its block reaches the page edge.
    return std::min<int>(64, static_cast<int>((need + cell - 1) / cell));
}

// Turns a block of d by f cells at column i, row j into pixel rectangles and texture coordinates.
// The piece sits in the block's top left corner, so the spare pixels lie to its right and below.
// The page owns the result.
PageAllocation* MakePageAllocation(TexturePage* page, int i, int j, int d, int f, int w, int h) {
    auto* a = new PageAllocation;
    a->page = page;
    const LONG x = static_cast<LONG>(i * page->cellWidth);
    const LONG y = static_cast<LONG>(j * page->cellHeight);
    a->rect[0] = x;
    a->rect[1] = y;
    a->rect[2] = x + w;
    a->rect[3] = y + h;
    a->cellRect[0] = x;
    a->cellRect[1] = y;
    // The last block runs to the page edge, because the cells may not cover it: a page 2000 wide
    // has 31-pixel cells, and 64 of them end at 1984.
    a->cellRect[2] = i + d == 64 ? static_cast<LONG>(page->width)
                                 : x + static_cast<LONG>(d * page->cellWidth);
    a->cellRect[3] = j + f == 64 ? static_cast<LONG>(page->height)
                                 : y + static_cast<LONG>(f * page->cellHeight);
    const float pw = static_cast<float>(page->width), ph = static_cast<float>(page->height);
    // Direct3D 9 has pixel centres at whole coordinates but texel centres at halves; the half
    // texel lines them up.
    a->tex[0] = (static_cast<float>(x) + 0.5f) / pw;
    a->tex[1] = (static_cast<float>(y) + 0.5f) / ph;
    a->tex[2] = (static_cast<float>(x + w) + 0.5f) / pw;
    a->tex[3] = (static_cast<float>(y + h) + 0.5f) / ph;
    // The block in cells is kept so that ReleasePieceSlot can clear exactly the bits set for it.
    a->block[0] = static_cast<uint8_t>(i);
    a->block[1] = static_cast<uint8_t>(j);
    a->block[2] = static_cast<uint8_t>(d);
    a->block[3] = static_cast<uint8_t>(f);
    page->allocations.push_back(a);
    return a;
}

// First fit, column by column and from the top within each. Each entry of columns is a bit mask of
// the 64 cell rows, where a set bit is a taken cell. The cells found are marked at once; null
// means no room or no texture.
PageAllocation* FindFreeCells(TexturePage* page, int w, int h) {
    if (!page->texture) return nullptr;
    const int d = CellsFor(w, page->width, page->cellWidth);
    const int f = CellsFor(h, page->height, page->cellHeight);
    for (int i = 0; i <= 64 - d; ++i) {
        uint64_t used = 0;
        // Joining the masks of all d columns lets a single test per row position check the whole
        // block.
        for (int c = i; c < i + d; ++c) used |= page->columns[c];
        for (int j = 0; j <= 64 - f; ++j) {
            const uint64_t rows = RowMask(j, f);
            if (used & rows) continue;
            for (int c = i; c < i + d; ++c) page->columns[c] |= rows;
            return MakePageAllocation(page, i, j, d, f, w, h);
        }
    }
    return nullptr;
}

// Blanks a freed block, spare pixels included, so that the next piece placed there does not show
// remains of the old one at its edges.
void ZeroCellBlock(TexturePage* page, const PageAllocation* a) {
    if (!page->texture) return;
    const RECT r{a->cellRect[0], a->cellRect[1], a->cellRect[2], a->cellRect[3]};
    D3DLOCKED_RECT locked{};
    if (FAILED(page->texture->LockRect(0, &locked, &r, 0))) return;
    // Rows are cleared one at a time because the pitch spans the whole page, and the bytes between
    // belong to other pieces.
    const size_t rowBytes = static_cast<size_t>(r.right - r.left) * BytesPerPixel(page->format);
    for (LONG y = r.top; y < r.bottom; ++y)
        std::memset(static_cast<uint8_t*>(locked.pBits) + (y - r.top) * locked.Pitch, 0, rowBytes);
    page->texture->UnlockRect(0);
}

void RemovePage(TexturePage* page) {
    g_pool.pages.erase(std::remove(g_pool.pages.begin(), g_pool.pages.end(), page),
                       g_pool.pages.end());
    DestroyPage(page);
}

// Compares pointers only and never reads through a, so it can be asked before a is used.
bool Owns(const TexturePage* page, const PageAllocation* a) {
    return std::find(page->allocations.begin(), page->allocations.end(), a) !=
           page->allocations.end();
}

}  // namespace

// The copy shares the allocation and its pixels and takes one more reference; placement and
// vertices are its own from then on.
TexPieceSlot::TexPieceSlot(const TexPieceSlot& other)
    : page(other.page), allocation(other.allocation) {
    std::memcpy(rect, other.rect, sizeof rect);
    std::memcpy(tex, other.tex, sizeof tex);
    std::memcpy(cellRect, other.cellRect, sizeof cellRect);
    std::memcpy(position, other.position, sizeof position);
    std::memcpy(offset, other.offset, sizeof offset);
    std::memcpy(size, other.size, sizeof size);
    std::memcpy(vertices, other.vertices, sizeof vertices);
    if (allocation) allocation->refs.fetch_add(1);
}

TexPieceSlot::~TexPieceSlot() { ReleasePieceSlot(this); }

// A second call while started returns 0 and ignores its device.
uint32_t InitTexturePagePool(IDirect3DDevice9* device) {
    if (g_pool.started) return 0;
    g_pool.started = true;
    g_pool.device = device;
    if (device) device->AddRef();
    g_pool.pages.clear();
    if (ProbePageSize(10, 9) == 0) {
        g_pool.maxWidth = 1024;
        g_pool.maxHeight = 512;
    } else if (ProbePageSize(8, 8) == 0) {
        g_pool.maxWidth = g_pool.maxHeight = 256;
    } else {
        // With both limits at 0, a piece that needs a new page gets one of its own size.
        g_pool.maxWidth = g_pool.maxHeight = 0;
        return 0x51FF0000;
    }
    return 0;
}

namespace {
// Answers kept after the first successful question to the device. D3DFMT_UNKNOWN is 0, so these
// start out as not yet answered.
D3DFORMAT g_pictureFormats[3];  // T32, 4444, 1555
D3DFORMAT g_tbm16, g_tbm24;
}  // namespace

void ShutdownTexturePagePool() {
    g_pool.pageWidth = g_pool.pageHeight = g_pool.maxWidth = g_pool.maxHeight = 0;
    if (g_pool.device) g_pool.device->Release();
    g_pool.device = nullptr;
    for (TexturePage* page : g_pool.pages) DestroyPage(page);
    g_pool.pages.clear();
    g_pool.started = false;
    // The answers belong to the device just released; the next pool asks its own device.
    for (D3DFORMAT& f : g_pictureFormats) f = D3DFMT_UNKNOWN;
    g_tbm16 = g_tbm24 = D3DFMT_UNKNOWN;
}

// Drops the device and textures but keeps pages, cells and allocations, so slots keep their
// places. The pixels are lost and must be written again after ValidateTexturePages.
void InvalidateTexturePages() {
    if (g_pool.device) g_pool.device->Release();
    g_pool.device = nullptr;
    for (TexturePage* page : g_pool.pages) {
        if (page->texture) page->texture->Release();
        page->texture = nullptr;
    }
}

void ValidateTexturePages(IDirect3DDevice9* device) {
    // Does nothing while a device is held, so the old one must first be dropped by
    // InvalidateTexturePages.
    if (g_pool.device || !device) return;
    g_pool.device = device;
    device->AddRef();
    // A page that cannot be made again stays without texture; its pieces then draw nothing.
    for (TexturePage* page : g_pool.pages) CreatePageTexture(page, device);
}

TexturePagePoolInfo GetTexturePagePoolInfo() {
    return {g_pool.started, g_pool.pageWidth,  g_pool.pageHeight,
            g_pool.maxWidth, g_pool.maxHeight, g_pool.pages.size()};
}

// Tries the existing pages of the same format in order, then makes a new one. The slot's old
// allocation is released first, so the slot is empty after a failure.
uint32_t AllocatePiece(TexPieceSlot* slot, D3DFORMAT format, int w, int h, D3DFORMAT* outFormat) {
    ReleasePieceSlot(slot);
    if (w < 0 || h < 0) return 0xF1FFFFFF;
    PageAllocation* allocation = nullptr;
    TexturePage* page = nullptr;
    for (TexturePage* p : g_pool.pages) {
        // A page smaller than the piece could only take it with its pixels cut off.
        if (p->format != format || p->width < static_cast<UINT>(w) ||
            p->height < static_cast<UINT>(h))
            continue;
        if ((allocation = FindFreeCells(p, w, h)) != nullptr) {
            page = p;
            break;
        }
    }
    if (!allocation) {
        page = new TexturePage;
        page->format = format;
        const bool own = static_cast<UINT>(w) > g_pool.maxWidth ||
                         static_cast<UINT>(h) > g_pool.maxHeight;
        // At least 1, because a piece may have one side of length 0 and a texture may not.
        UINT pw = own ? static_cast<UINT>(std::max(w, 1)) : g_pool.pageWidth;
        UINT ph = own ? static_cast<UINT>(std::max(h, 1)) : g_pool.pageHeight;
        if (own && g_pool.device) {
            UINT levels = 1;
            D3DXCheckTextureRequirements(g_pool.device, &pw, &ph, &levels, 0, nullptr,
                                         D3DPOOL_MANAGED);
        }
        page->width = pw;
        page->height = ph;
        // A granted size smaller than the piece could not hold its pixels.
        if (!CreatePageTexture(page, g_pool.device) || page->width < static_cast<UINT>(w) ||
            page->height < static_cast<UINT>(h) ||
            (allocation = FindFreeCells(page, w, h)) == nullptr) {
            // The page has not joined the pool yet, so it is destroyed directly; that also frees
            // an allocation made on it.
            DestroyPage(page);
            return 0x51FFFFFA;
        }
        g_pool.pages.push_back(page);
    }
    slot->page = page;
    slot->allocation = allocation;
    if (outFormat) *outFormat = page->format;
    std::memcpy(slot->rect, allocation->rect, sizeof slot->rect);
    std::memcpy(slot->tex, allocation->tex, sizeof slot->tex);
    std::memcpy(slot->cellRect, allocation->cellRect, sizeof slot->cellRect);
    return 0;
}

// Gives up the slot's reference; the last one frees the cells, or the whole page if nothing else
// is on it.
void ReleasePieceSlot(TexPieceSlot* slot) {
    PageAllocation* a = slot->allocation;
    TexturePage* page = slot->page;
    // Emptied first, so a second release, such as the destructor's, finds nothing to do.
    slot->allocation = nullptr;
    slot->page = nullptr;
    // fetch_sub returns the count before the subtraction, so 1 marks the last reference.
    if (!a || a->refs.fetch_sub(1) != 1) return;
    if (page) {
        // Must come off the list before the page can be destroyed, since DestroyPage deletes
        // everything still listed and a would be deleted twice.
        page->allocations.erase(std::remove(page->allocations.begin(), page->allocations.end(), a),
                                page->allocations.end());
        if (!page->allocations.empty()) {
            // block holds column, row, columns and rows: {2, 4, 3, 2} clears bits 4 and 5 in
            // columns 2 to 4.
            const uint64_t rows = RowMask(a->block[1], a->block[3]);
            for (int c = a->block[0]; c < a->block[0] + a->block[2]; ++c)
                page->columns[c] &= ~rows;
            ZeroCellBlock(page, a);
            delete a;
            return;
        }
        delete a;
        RemovePage(page);
        return;
    }
    delete a;
}

// Locks the whole cell block, not just the piece, and reports both sizes so the caller can fill
// the spare pixels too. The lock count belongs to the allocation, so copies of a slot cannot lock
// it at the same time. A success needs a matching UnlockPieceSlot.
uint32_t LockPieceSlot(TexPieceSlot* slot, TexPieceLock* out) {
    TexturePage* page = slot->page;
    PageAllocation* a = slot->allocation;
    if (!g_pool.device || !page || !page->texture || !a || !Owns(page, a) || a->locks != 0)
        return 0xF1FFFFFF;
    const RECT r{a->cellRect[0], a->cellRect[1], a->cellRect[2], a->cellRect[3]};
    D3DLOCKED_RECT locked{};
    if (FAILED(page->texture->LockRect(0, &locked, &r, 0))) return 0x51280201;
    ++a->locks;
    out->pitch = locked.Pitch;
    out->bits = static_cast<uint8_t*>(locked.pBits);
    out->width = a->rect[2] - a->rect[0];
    out->height = a->rect[3] - a->rect[1];
    out->blockWidth = r.right - r.left;
    out->blockHeight = r.bottom - r.top;
    return 0;
}

// Without an open lock this changes nothing and still returns 0.
uint32_t UnlockPieceSlot(TexPieceSlot* slot) {
    TexturePage* page = slot->page;
    PageAllocation* a = slot->allocation;
    if (!g_pool.device || !page || !page->texture || !a) return 0xF1FFFFFF;
    if (a->locks != 0) {
        page->texture->UnlockRect(0);
        --a->locks;
    }
    return 0;
}

// Uses texture stage 0. A slot without a page has its own error code, distinct from a page whose
// texture is gone.
uint32_t BindPageTexture(const TexPieceSlot* slot) {
    if (!slot->page) return 0xF1FFFFF7;
    if (!g_pool.device || !slot->page->texture) return 0xF1FFFFFF;
    if (FAILED(g_pool.device->SetTexture(0, slot->page->texture))) return 0x51280301;
    return 0;
}

namespace {

// The nearest managed-pool format the device offers for the asked one.
D3DFORMAT Ask(D3DFORMAT asked) {
    // D3DX overwrites answer with the closest format the device supports, so success does not mean
    // the asked format; callers must compare.
    D3DFORMAT answer = asked;
    if (!g_pool.device || FAILED(D3DXCheckTextureRequirements(g_pool.device, nullptr, nullptr,
                                                              nullptr, 0, &answer,
                                                              D3DPOOL_MANAGED)))
        return D3DFMT_UNKNOWN;
    return answer;
}

bool Either(D3DFORMAT f, D3DFORMAT a, D3DFORMAT b) { return f == a || f == b; }

}  // namespace

// Tags come in pairs that share a format. Only an accepted answer is kept; after D3DFMT_UNKNOWN
// the device is asked again next time.
D3DFORMAT ChooseTexPictureFormat(uint32_t tag) {
    int kind;
    D3DFORMAT first, firstOpaque;
    if (tag == MakeGObjTag("T32 ") || tag == MakeGObjTag("T8aB")) {
        kind = 0;
        first = D3DFMT_A8R8G8B8;
        firstOpaque = D3DFMT_X8R8G8B8;
    } else if (tag == MakeGObjTag("4444") || tag == MakeGObjTag("T4aB")) {
        kind = 1;
        first = D3DFMT_A4R4G4B4;
        firstOpaque = D3DFMT_X4R4G4B4;
    } else if (tag == MakeGObjTag("1555") || tag == MakeGObjTag("T1aB")) {
        kind = 2;
        first = D3DFMT_A1R5G5B5;
        firstOpaque = D3DFMT_X1R5G5B5;
    } else {
        return D3DFMT_UNKNOWN;
    }
    D3DFORMAT& kept = g_pictureFormats[kind];
    if (kept != D3DFMT_UNKNOWN) return kept;
    D3DFORMAT answer = Ask(first);
    if (Either(answer, first, firstOpaque)) return kept = answer;
    // The 32-bit kind has just been refused the format tried below, so asking again is pointless.
    if (kind == 0) return D3DFMT_UNKNOWN;
    // The 16-bit kinds fall back to 32 bits, so the pixel size must be taken from the returned
    // format, not the tag.
    answer = Ask(D3DFMT_A8R8G8B8);
    if (Either(answer, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8)) return kept = answer;
    return D3DFMT_UNKNOWN;
}

// Depth 16 gives 5-6-5 or nothing. Depths other than 16 and 24 get A8R8G8B8 without asking the
// device.
D3DFORMAT ChooseTbmFormat(int bitDepth) {
    if (bitDepth == 16) {
        if (g_tbm16 == D3DFMT_UNKNOWN && Ask(D3DFMT_R5G6B5) == D3DFMT_R5G6B5)
            g_tbm16 = D3DFMT_R5G6B5;
        return g_tbm16;
    }
    if (bitDepth != 24) return D3DFMT_A8R8G8B8;
    if (g_tbm24 != D3DFMT_UNKNOWN) return g_tbm24;
    const D3DFORMAT answer = Ask(D3DFMT_R8G8B8);
    if (Either(answer, D3DFMT_R8G8B8, D3DFMT_A8R8G8B8)) return g_tbm24 = answer;
    // The nearest match had no alpha channel, so the format with alpha is asked for by name and
    // preferred if the device has it.
    if (answer == D3DFMT_X8R8G8B8)
        return g_tbm24 = Ask(D3DFMT_A8R8G8B8) == D3DFMT_A8R8G8B8 ? D3DFMT_A8R8G8B8
                                                                 : D3DFMT_X8R8G8B8;
    if (Ask(D3DFMT_R5G6B5) == D3DFMT_R5G6B5) return g_tbm24 = D3DFMT_R5G6B5;
    return D3DFMT_UNKNOWN;
}

// Returns 0 for formats not listed, in which case ZeroCellBlock clears nothing.
UINT BytesPerPixel(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_R8G8B8: return 3;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return 4;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: return 2;
        default: return 0;
    }
}
