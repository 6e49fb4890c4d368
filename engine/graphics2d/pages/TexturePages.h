// Texture pages: the shared managed-pool textures that hold the pixels of every picture piece.
//
// A page is divided into a grid of 64 x 64 cells; a piece takes the smallest block of whole cells
// that holds it plus a two-pixel margin (first fit, columns outer, rows inner). Pieces larger
// than the largest shared piece get a page of their own. One pool exists per process; it is
// started by the first graphic object and shut down by the last, and is used on the thread that
// drives the graphic-object managers. Results are 0 or the library's 32-bit codes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/graphics2d/PlaniscaApi.h"
#include "platform/d3d9/d3d9.h"

struct TexturePage;

// One block of cells in a page; shared by the slots that copy it (reference counted).
struct PLANISCA_API PageAllocation {
    TexturePage* page = nullptr;
    LONG rect[4] = {};      // requested pixels: x, y, x + w, y + h
    float tex[4] = {};      // u0, v0, u1, v1 at the pixel centres
    LONG cellRect[4] = {};  // the whole cell block
    std::atomic<int32_t> refs{1};
    uint8_t block[4] = {};  // first column, first row, columns, rows
    int locks = 0;
};

struct PLANISCA_API TexturePage {
    IDirect3DTexture9* texture = nullptr;  // none between a device reset's two halves
    D3DFORMAT format = D3DFMT_UNKNOWN;
    std::vector<PageAllocation*> allocations;
    uint64_t columns[64] = {};  // bit j of column i: cell (i, j) is used
    UINT width = 0, height = 0, cellWidth = 0, cellHeight = 0;
};

// The 32-byte transformed vertex of the 2D library (format 0x1C4).
struct tagVSprite {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u, v;
};
static_assert(sizeof(tagVSprite) == 32);

// What a piece lock gives: the cell block's top-left pixel and its pitch.
struct TexPieceLock {
    int32_t pitch;
    uint8_t* bits;
    int32_t width, height;            // requested size
    int32_t blockWidth, blockHeight;  // cell-block size
};

// A graphic object's hold on one page allocation, with the piece's vertices. A copy shares the
// allocation (its count is raised); destruction releases it.
struct PLANISCA_API TexPieceSlot {
    TexPieceSlot() = default;
    TexPieceSlot(const TexPieceSlot& other);
    TexPieceSlot& operator=(const TexPieceSlot&) = delete;
    ~TexPieceSlot();

    TexturePage* page = nullptr;
    PageAllocation* allocation = nullptr;
    LONG rect[4] = {};
    float tex[4] = {};
    LONG cellRect[4] = {};
    float position[2] = {};  // the object's top-left corner
    float offset[2] = {};    // the piece's place inside the object
    float size[2] = {};
    tagVSprite vertices[4] = {};  // top-left, top-right, bottom-left, bottom-right
};

// The pool's probe and contents, for diagnostics and tests.
struct TexturePagePoolInfo {
    bool started;
    UINT pageWidth, pageHeight;
    UINT maxPieceWidth, maxPieceHeight;  // largest piece that goes into a shared page
    size_t pages;
};

extern "C++" {
// 0, or 0x51FF0000 when neither 1024 x 512 nor 256 x 256 pages are granted. Later calls while
// the pool runs do nothing.
PLANISCA_API uint32_t InitTexturePagePool(IDirect3DDevice9* device);
// Destroys every page, releases the device and forgets the probe and the format answers.
PLANISCA_API void ShutdownTexturePagePool();
// Around a device reset: drop every page texture (pages and cells stay), then re-create them.
PLANISCA_API void InvalidateTexturePages();
PLANISCA_API void ValidateTexturePages(IDirect3DDevice9* device);
PLANISCA_API TexturePagePoolInfo GetTexturePagePoolInfo();

// Gives the slot w x h pixels in a page of the format (releasing what it held); the page's
// format goes to outFormat. 0x51FFFFFA when a new page cannot be made.
PLANISCA_API uint32_t AllocatePiece(TexPieceSlot* slot, D3DFORMAT format, int w, int h,
                                    D3DFORMAT* outFormat);
// Drops the slot's hold; freed cells are zeroed, an empty page is destroyed.
PLANISCA_API void ReleasePieceSlot(TexPieceSlot* slot);
PLANISCA_API uint32_t LockPieceSlot(TexPieceSlot* slot, TexPieceLock* out);
PLANISCA_API uint32_t UnlockPieceSlot(TexPieceSlot* slot);
// Sets the slot's page texture on stage 0.
PLANISCA_API uint32_t BindPageTexture(const TexPieceSlot* slot);

// The page format for a texture picture's tag or an image's bit depth, asked of the pool's
// device and kept per kind until the pool shuts down; D3DFMT_UNKNOWN when none fits.
PLANISCA_API D3DFORMAT ChooseTexPictureFormat(uint32_t tag);
PLANISCA_API D3DFORMAT ChooseTbmFormat(int bitDepth);
PLANISCA_API UINT BytesPerPixel(D3DFORMAT format);
}

// Four-byte data tags as the little-endian numbers the data start with.
constexpr uint32_t MakeGObjTag(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}
