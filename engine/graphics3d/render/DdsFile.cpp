// The DDS layout: "DDS ", a 124-byte header with its 32-byte pixel format, then the rows.
#include "engine/graphics3d/render/DdsFile.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace Farhollow {

namespace {

// Converts between D3D9 surfaces and DDS bytes for three uncompressed layouts. Writing looks up
// the channel masks of the surface's format, fills a zeroed 128-byte header and streams the rows
// out of the locked surface. Reading goes the other way: the header's masks must match one of the
// same three layouts before a texture is made and filled. Both directions share the byte-wise
// integer helpers' little-endian order and keep rows tightly packed in the file.
struct PixelLayout {
    uint32_t flags, bits, red, green, blue, alpha;
};

bool LayoutOf(D3DFORMAT format, PixelLayout* layout) {
    constexpr uint32_t kRgb = 0x40, kAlphaPixels = 0x1;
    switch (format) {
        case D3DFMT_A8R8G8B8:
            *layout = {kRgb | kAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
            return true;
        case D3DFMT_X8R8G8B8: *layout = {kRgb, 32, 0xFF0000, 0xFF00, 0xFF, 0}; return true;
        case D3DFMT_R5G6B5: *layout = {kRgb, 16, 0xF800, 0x7E0, 0x1F, 0}; return true;
        default: return false;
    }
}

// Stores the low byte first whatever the host's byte order: 124 becomes 7C 00 00 00.
void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t Get32(const uint8_t* at) {
    // Each byte is widened before its shift; a bare uint8_t would promote to int, where 0xFF << 24
    // does not fit.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

constexpr uint32_t kFourCc = 0x4, kCubeMap = 0x200, kVolume = 0x200000;
constexpr uint32_t kMaxSide = 16384;

}  // namespace

HRESULT WriteSurfaceDds(const char* path, IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    PixelLayout layout{};
    if (!path || !surface || FAILED(surface->GetDesc(&desc)) || !LayoutOf(desc.Format, &layout))
        return D3DERR_INVALIDCALL;
    const uint32_t rowBytes = desc.Width * (layout.bits / 8);

    uint8_t header[128] = {};
    std::memcpy(header, "DDS ", 4);
    uint8_t* h = header + 4;
    Put32(h + 0, 124);
    Put32(h + 4, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
    Put32(h + 8, desc.Height);
    Put32(h + 12, desc.Width);
    Put32(h + 16, rowBytes);
    uint8_t* pf = h + 72;
    Put32(pf + 0, 32);
    Put32(pf + 4, layout.flags);
    Put32(pf + 12, layout.bits);
    Put32(pf + 16, layout.red);
    Put32(pf + 20, layout.green);
    Put32(pf + 24, layout.blue);
    Put32(pf + 28, layout.alpha);
    Put32(h + 104, 0x1000);  // a plain texture

    // Locked before the file is opened, so a surface that cannot be locked leaves nothing on disk.
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return E_FAIL;
    const std::string temporary = std::string(path) + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    bool ok = file && std::fwrite(header, 1, sizeof header, file) == sizeof header;
    const auto* bits = static_cast<const uint8_t*>(locked.pBits);
    // Rows go out one at a time because Pitch can exceed rowBytes, and that padding must stay out
    // of the file.
    for (UINT y = 0; ok && y < desc.Height; ++y)
        ok = std::fwrite(bits + size_t(y) * locked.Pitch, 1, rowBytes, file) == rowBytes;
    surface->UnlockRect();
    // Closing flushes the last buffered bytes, so a failure here counts as a failed write and
    // blocks the rename.
    if (file && std::fclose(file) != 0) ok = false;
    if (ok && std::rename(temporary.c_str(), path) != 0) ok = false;
    if (!ok) std::remove(temporary.c_str());
    return ok ? D3D_OK : E_FAIL;
}

HRESULT CreateTextureFromDds(IDirect3DDevice9* device, const uint8_t* data, std::size_t size,
                             D3DPOOL pool, IDirect3DTexture9** texture) {
    // The size test comes before memcmp and guards every header read below, all of which fall
    // within the first 128 bytes.
    if (!device || !data || !texture || size < 128 || std::memcmp(data, "DDS ", 4) != 0)
        return D3DERR_INVALIDCALL;
    const uint8_t* h = data + 4;
    const uint8_t* pf = h + 72;
    if (Get32(h) != 124 || Get32(pf) != 32) return D3DERR_INVALIDCALL;
    const uint32_t height = Get32(h + 8), width = Get32(h + 12);
    const uint32_t pfFlags = Get32(pf + 4), bits = Get32(pf + 12);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        (pfFlags & kFourCc) || (Get32(h + 108) & (kCubeMap | kVolume)))
        return D3DERR_INVALIDCALL;
    const PixelLayout candidates[3] = {{0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
                                       {0, 32, 0xFF0000, 0xFF00, 0xFF, 0},
                                       {0, 16, 0xF800, 0x7E0, 0x1F, 0}};
    const D3DFORMAT formats[3] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    // The alpha mask counts only when the alpha flag is set, so a 32-bit file without the flag
    // matches X8R8G8B8 even if its mask field holds something.
    const uint32_t alpha = (pfFlags & 0x1) ? Get32(pf + 28) : 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    for (int i = 0; i < 3; ++i) {
        const PixelLayout& c = candidates[i];
        if (bits == c.bits && Get32(pf + 16) == c.red && Get32(pf + 20) == c.green &&
            Get32(pf + 24) == c.blue && alpha == c.alpha)
            format = formats[i];
    }
    if (format == D3DFMT_UNKNOWN) return D3DERR_INVALIDCALL;
    const uint64_t rowBytes = uint64_t(width) * (bits / 8);
    // The product is 64-bit and cannot wrap. A 256x256 32-bit image needs 1024 * 256 = 262144
    // bytes after the header; extra bytes beyond that are accepted and ignored.
    if (rowBytes * height > size - 128) return D3DERR_INVALIDCALL;

    IDirect3DTexture9* made = nullptr;
    HRESULT hr = device->CreateTexture(width, height, 1, 0, format, pool, &made, nullptr);
    if (FAILED(hr)) return hr;
    D3DLOCKED_RECT locked{};
    // The caller's pointer is set only at the end, so a failure here must release the new texture
    // itself.
    if (FAILED(made->LockRect(0, &locked, nullptr, 0))) {
        made->Release();
        return E_FAIL;
    }
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch,
                    data + 128 + size_t(y) * rowBytes, rowBytes);
    made->UnlockRect(0);
    *texture = made;
    return D3D_OK;
}

}  // namespace Farhollow
