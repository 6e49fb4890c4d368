// The D3DX entry points over image files: information, textures and cube textures made from a
// file in memory, surface-to-surface loads and DDS writers.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/D3DXImageLocal.h"

namespace kivo::d3d {
namespace {

// Sentinels a caller passes in place of a number, tested in Settle. kDefaultNonPow2 stands for the
// file's width or height, kFromFile for the file's level count. Given as a width, kFromFile is an
// ordinary number and has to match the file's size.
constexpr UINT kDefaultNonPow2 = 0xFFFFFFFEu, kFromFile = 0xFFFFFFFDu;

// The depth is a constant 1, and exactly six faces make the result a cube texture; other face
// counts are reported as a flat one.
D3DXIMAGE_INFO InfoOf(const DecodedImage& image) {
    return D3DXIMAGE_INFO{
        image.width,     image.height, 1,
        image.levels,    image.format, image.faces == 6 ? D3DRTYPE_CUBETEXTURE : D3DRTYPE_TEXTURE,
        image.fileFormat};
}

// 2 x 2 box average of B, G, R, A pixels; odd sizes repeat their last row or column.
std::vector<uint8_t> BoxDown(const std::vector<uint8_t>& in, uint32_t w, uint32_t h) {
    const uint32_t ow = std::max(w / 2, 1u), oh = std::max(h / 2, 1u);
    // The output is tightly packed, four bytes per pixel with no row padding, and a side never
    // falls below 1.
    std::vector<uint8_t> out(size_t(ow) * oh * 4);
    for (uint32_t y = 0; y < oh; ++y)
        for (uint32_t x = 0; x < ow; ++x)
            for (uint32_t c = 0; c < 4; ++c) {
                // The clamp matters for a side of 1: with w = 1 both x0 and x1 are 0, so the
                // single column is averaged with itself and no byte beyond it is read.
                const uint32_t x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                const uint32_t y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
                const auto at = [&](uint32_t xx, uint32_t yy) {
                    return uint32_t{in[(size_t(yy) * w + xx) * 4 + c]};
                };
                // The 2 added before the division rounds to nearest: 0, 0, 1, 1 gives (2 + 2) / 4
                // = 1. Four times 255 gives 1022 / 4 = 255, so the cast cannot overflow.
                out[(size_t(y) * ow + x) * 4 + c] = static_cast<uint8_t>(
                    (at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
            }
    return out;
}

// Copies a level's rows into a lock of the same format and size.
void CopyRows(D3DFORMAT format, const PixelLevel& level, const D3DLOCKED_RECT& locked) {
    // Each side is stepped by its own pitch while just rowBytes are copied, since a lock's pitch
    // may be wider than the pixels of a row.
    const UINT rowBytes = D3DFormatRowBytes(format, level.width);
    for (UINT row = 0; row < D3DFormatRowCount(format, level.height); ++row)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(row) * locked.Pitch,
                    level.bytes.data() + size_t(row) * level.pitch, rowBytes);
}

// Fills every level of one face through lock/unlock: the file's levels as they are when the
// formats agree, converted otherwise, and box-filtered below the file's last level.
template <typename Lock, typename Unlock>
HRESULT FillFace(const DecodedImage& image, uint32_t face, D3DFORMAT format, UINT levels, Lock lock,
                 Unlock unlock) {
    // Stays empty while levels are copied unconverted, which is why the first filtered level has
    // to fetch its source itself.
    std::vector<uint8_t> bgra;  // the level above, once a level is filtered
    uint32_t w = image.width, h = image.height, aboveW = w, aboveH = h;
    for (UINT l = 0; l < levels; ++l) {
        PixelLevel level = MakeLevel(format, w, h);
        // Three cases. A level in the file with the same format is taken byte for byte, one in
        // another format goes through BGRA, and one below the file's last is averaged from the
        // level above. An 8 x 8 file with two levels filling a four-level texture supplies 8 x 8
        // and 4 x 4; 2 x 2 and 1 x 1 are filtered.
        if (l < image.levels && image.format == format) {
            level = image.At(face, l);
        } else {
            if (l < image.levels) {
                if (!ToBgra(image.format, image.At(face, l), &bgra)) return D3DERR_INVALIDCALL;
            } else {
                const PixelLevel& above = image.At(face, image.levels - 1);
                // Only the first filtered level converts the file's last one. From then on bgra
                // already holds the level just made, and converting again would restart from the
                // wrong size.
                if (l == image.levels && !ToBgra(image.format, above, &bgra))
                    return D3DERR_INVALIDCALL;
                // aboveW and aboveH must describe what bgra holds at this moment; the result then
                // replaces it and becomes the source of the next level.
                bgra = BoxDown(bgra, aboveW, aboveH);
            }
            if (!FromBgra(format, bgra, &level)) return D3DERR_INVALIDCALL;
        }
        // The lock is taken after every conversion that can fail, so the early returns above leave
        // nothing locked.
        D3DLOCKED_RECT locked{};
        if (FAILED(lock(l, &locked))) return E_FAIL;
        CopyRows(format, level, locked);
        unlock(l);
        // The old size is kept before halving because BoxDown needs the source's dimensions. An 8
        // x 2 image goes on as 4 x 1, 2 x 1 and 1 x 1.
        aboveW = w;
        aboveH = h;
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    return D3D_OK;
}

// What Settle decided, ready for the device's create call. Its contents count only when Settle
// succeeds, as a failure can leave it partly filled.
struct Request {
    UINT width, height, levels;
    D3DFORMAT format;
};

// The size, levels and format a texture from the image gets.
HRESULT Settle(IDirect3DDevice9* device, const DecodedImage& image, UINT width, UINT height,
               UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, Request* out) {
    const auto fileSize = [](UINT asked, UINT file) {
        return asked == 0 || asked == D3DX_DEFAULT || asked == kDefaultNonPow2 ? file : asked;
    };
    out->width = fileSize(width, image.width);
    out->height = fileSize(height, image.height);
    // Images are not rescaled: an explicit size is accepted only if it equals the file's.
    if (out->width != image.width || out->height != image.height) return D3DERR_INVALIDCALL;
    const UINT full = FullChainLevels(out->width, out->height);
    // Zero and D3DX_DEFAULT ask for the full chain, kFromFile for as many levels as the file has,
    // and other numbers are capped at the full chain.
    out->levels = mipLevels == 0 || mipLevels == D3DX_DEFAULT ? full
                  : mipLevels == kFromFile                    ? image.levels
                                                              : std::min(mipLevels, full);
    out->format = format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE ? image.format : format;
    // The check may replace the format with one the device supports. It works on a copy, so if the
    // call fails the requested format stands.
    D3DFORMAT granted = out->format;
    if (SUCCEEDED(
            D3DXCheckTextureRequirements(device, nullptr, nullptr, nullptr, usage, &granted, pool)))
        out->format = granted;
    // A format that cannot be converted to is still usable when it is the file's own, because
    // FillFace then copies the file's levels untouched.
    if (!IsConvertibleFormat(out->format) && out->format != image.format) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// A surface's pixels (or a rectangle of them) as a level of its format.
HRESULT ReadSurface(IDirect3DSurface9* surface, const RECT* rect, D3DSURFACE_DESC* desc,
                    PixelLevel* level) {
    // Null surfaces are refused here, so callers can pass theirs on unchecked.
    if (!surface || FAILED(surface->GetDesc(desc))) return D3DERR_INVALIDCALL;
    RECT whole{0, 0, static_cast<LONG>(desc->Width), static_cast<LONG>(desc->Height)};
    const RECT r = rect ? *rect : whole;
    // Empty and inverted rectangles are refused along with those outside the surface, which keeps
    // the unsigned width and height below from wrapping.
    if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom ||
        r.left >= r.right || r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    if (FAILED(surface->LockRect(&locked, rect ? &r : nullptr, D3DLOCK_READONLY)))
        return D3DERR_INVALIDCALL;
    *level = MakeLevel(desc->Format, static_cast<UINT>(r.right - r.left),
                       static_cast<UINT>(r.bottom - r.top));
    // The pixels are copied out so that the surface can be unlocked before the caller converts or
    // encodes them.
    const UINT rowBytes = D3DFormatRowBytes(desc->Format, level->width);
    for (UINT row = 0; row < D3DFormatRowCount(desc->Format, level->height); ++row)
        std::memcpy(level->bytes.data() + size_t(row) * level->pitch,
                    static_cast<const uint8_t*>(locked.pBits) + size_t(row) * locked.Pitch,
                    rowBytes);
    surface->UnlockRect();
    return D3D_OK;
}

}  // namespace
}  // namespace kivo::d3d

using namespace kivo::d3d;

// Runs the same decoder as the texture loaders, so data it cannot decode is rejected here with the
// same code. `info` is written on success only.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info) {
    DecodedImage image;
    if (!data || !info) return D3DERR_INVALIDCALL;
    if (!DecodeImageFile(static_cast<const uint8_t*>(data), size, &image))
        return D3DXERR_INVALIDDATA;
    *info = InfoOf(image);
    return D3D_OK;
}

// Decodes, settles the parameters, creates the texture and fills it. The unnamed parameters have
// no effect. On success the caller owns the one reference in `*texture`; on failure neither
// `*texture` nor `*info` is written.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool, DWORD, DWORD, D3DCOLOR,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                            IDirect3DTexture9** texture) {
    if (!device || !data || !texture) return D3DERR_INVALIDCALL;
    DecodedImage image;
    if (!DecodeImageFile(static_cast<const uint8_t*>(data), size, &image))
        return D3DXERR_INVALIDDATA;
    Request request{};
    HRESULT hr = Settle(device, image, width, height, mipLevels, usage, format, pool, &request);
    if (FAILED(hr)) return hr;
    IDirect3DTexture9* made = nullptr;
    hr = device->CreateTexture(request.width, request.height, request.levels, usage, request.format,
                               pool, &made, nullptr);
    if (FAILED(hr)) return hr;
    // Face 0 is used whatever the file holds, so a cube file yields its first face. The level
    // count is read back from the texture, as that is what can be locked.
    hr = FillFace(
        image, 0, request.format, made->GetLevelCount(),
        [made](UINT l, D3DLOCKED_RECT* locked) { return made->LockRect(l, locked, nullptr, 0); },
        [made](UINT l) { made->UnlockRect(l); });
    if (FAILED(hr)) {
        // Nobody else has seen the texture yet, so a failed fill must drop its only reference
        // here.
        made->Release();
        return hr;
    }
    // Has to follow the fill, since the sublevels are generated from the top level's pixels.
    if (usage & D3DUSAGE_AUTOGENMIPMAP) made->GenerateMipSubLevels();
    if (info) *info = InfoOf(image);
    *texture = made;
    return D3D_OK;
}

// The cube counterpart of the loader above, with the same ownership rules. A file that decodes but
// lacks six faces counts as invalid data.
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data,
                                                UINT size, UINT edge, UINT mipLevels, DWORD usage,
                                                D3DFORMAT format, D3DPOOL pool, DWORD, DWORD,
                                                D3DCOLOR, D3DXIMAGE_INFO* info, PALETTEENTRY*,
                                                IDirect3DCubeTexture9** texture) {
    if (!device || !data || !texture) return D3DERR_INVALIDCALL;
    DecodedImage image;
    if (!DecodeImageFile(static_cast<const uint8_t*>(data), size, &image) || image.faces != 6)
        return D3DXERR_INVALIDDATA;
    Request request{};
    // The edge stands for both width and height, so an explicit edge must match both sides of the
    // file's faces.
    HRESULT hr = Settle(device, image, edge, edge, mipLevels, usage, format, pool, &request);
    if (FAILED(hr)) return hr;
    IDirect3DCubeTexture9* made = nullptr;
    hr = device->CreateCubeTexture(request.width, request.levels, usage, request.format, pool,
                                   &made, nullptr);
    if (FAILED(hr)) return hr;
    // The loop counter serves both as the file's face index and as the D3DCUBEMAP_FACES value,
    // which runs from 0 to 5. The first failing face ends the loop, and the whole texture is
    // released below.
    for (uint32_t f = 0; f < 6 && SUCCEEDED(hr); ++f) {
        const auto face = static_cast<D3DCUBEMAP_FACES>(f);
        hr = FillFace(
            image, f, request.format, made->GetLevelCount(),
            [made, face](UINT l, D3DLOCKED_RECT* locked) {
                return made->LockRect(face, l, locked, nullptr, 0);
            },
            [made, face](UINT l) { made->UnlockRect(face, l); });
    }
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    if (usage & D3DUSAGE_AUTOGENMIPMAP) made->GenerateMipSubLevels();
    if (info) *info = InfoOf(image);
    *texture = made;
    return D3D_OK;
}

// Goes through BGRA in memory: read the source, apply the colour key, resample, convert, then
// write. ReadSurface has unlocked the source before the destination is locked, so both may be the
// same surface. Failures before the final copy leave the destination's pixels as they were.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destination, const PALETTEENTRY*,
                                   const RECT* destinationRect, IDirect3DSurface9* source,
                                   const PALETTEENTRY*, const RECT* sourceRect, DWORD,
                                   D3DCOLOR colorKey) {
    D3DSURFACE_DESC sourceDesc{}, destinationDesc{};
    PixelLevel from;
    if (!destination || FAILED(destination->GetDesc(&destinationDesc))) return D3DERR_INVALIDCALL;
    HRESULT hr = ReadSurface(source, sourceRect, &sourceDesc, &from);
    if (FAILED(hr)) return hr;
    std::vector<uint8_t> bgra;
    if (!ToBgra(sourceDesc.Format, from, &bgra)) return D3DERR_INVALIDCALL;
    // A key of 0 turns keying off. Otherwise a pixel must match in all four channels, alpha
    // included, and becomes transparent black: 0xFFFF00FF hits opaque magenta but not a
    // half-transparent one.
    if (colorKey) {
        for (size_t i = 0; i < bgra.size(); i += 4) {
            const D3DCOLOR c = D3DCOLOR_ARGB(bgra[i + 3], bgra[i + 2], bgra[i + 1], bgra[i]);
            if (c == colorKey) std::memset(&bgra[i], 0, 4);
        }
    }
    const RECT whole{0, 0, static_cast<LONG>(destinationDesc.Width),
                     static_cast<LONG>(destinationDesc.Height)};
    const RECT r = destinationRect ? *destinationRect : whole;
    if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom ||
        r.left >= r.right || r.top >= r.bottom)
        return D3DERR_INVALIDCALL;
    const UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
    // On a surface 10 pixels wide, a right edge of 8 or 10 passes and 6 is refused, because it
    // would cut through a block.
    if (D3DFormatIsCompressed(destinationDesc.Format)) {
        // Whole blocks: the rectangle starts on a block and ends on one or at the edge.
        if ((r.left | r.top) & 3 || ((r.right & 3) && r.right != whole.right) ||
            ((r.bottom & 3) && r.bottom != whole.bottom))
            return D3DERR_INVALIDCALL;
    }
    // Point sampling when the sizes differ.
    std::vector<uint8_t> scaled(size_t(w) * h * 4);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            // Since x < w, sx stays below from.width. Shrinking 4 to 2 reads columns 0 and 2,
            // enlarging 2 to 4 reads 0, 0, 1, 1, and equal sizes copy one to one. The 64-bit
            // product keeps large sizes from overflowing.
            const UINT sx = static_cast<UINT>((uint64_t(x) * from.width) / w);
            const UINT sy = static_cast<UINT>((uint64_t(y) * from.height) / h);
            std::memcpy(&scaled[(size_t(y) * w + x) * 4], &bgra[(size_t(sy) * from.width + sx) * 4],
                        4);
        }
    PixelLevel to = MakeLevel(destinationDesc.Format, w, h);
    if (!FromBgra(destinationDesc.Format, scaled, &to)) return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    if (FAILED(destination->LockRect(&locked, destinationRect ? &r : nullptr, 0)))
        return D3DERR_INVALIDCALL;
    CopyRows(destinationDesc.Format, to, locked);
    destination->UnlockRect();
    return D3D_OK;
}

HRESULT D3DXSaveSurfaceToFileA(const char* path, D3DXIMAGE_FILEFORMAT format,
                               IDirect3DSurface9* surface, const PALETTEENTRY*, const RECT* rect) {
    if (!path || format != D3DXIFF_DDS) return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{};
    DecodedImage image;
    image.images.resize(1);
    HRESULT hr = ReadSurface(surface, rect, &desc, &image.images[0]);
    if (FAILED(hr)) return hr;
    // The size comes from the level read, not from desc, which describes the whole surface even
    // when a rectangle was given.
    image.width = image.images[0].width;
    image.height = image.images[0].height;
    image.format = desc.Format;
    std::vector<uint8_t> file;
    if (!EncodeDds(image, &file)) return D3DERR_INVALIDCALL;
    return WriteFileAtomically(path, file) ? D3D_OK : E_FAIL;
}

HRESULT D3DXSaveTextureToFileA(const char* path, D3DXIMAGE_FILEFORMAT format,
                               IDirect3DBaseTexture9* texture, const PALETTEENTRY*) {
    if (!path || !texture || format != D3DXIFF_DDS) return D3DERR_INVALIDCALL;
    // The two casts decide how surfaces are fetched; a texture that is neither flat nor cube, such
    // as a volume texture, is refused.
    auto* flat = dynamic_cast<IDirect3DTexture9*>(texture);
    auto* cube = dynamic_cast<IDirect3DCubeTexture9*>(texture);
    if (!flat && !cube) return D3DERR_INVALIDCALL;
    DecodedImage image;
    image.faces = cube ? 6 : 1;
    image.levels = texture->GetLevelCount();
    // Levels are appended face by face, so level l of face f lands at index f * levels + l. The
    // file is written after every surface has been read, so a failed read writes nothing.
    for (uint32_t f = 0; f < image.faces; ++f)
        for (uint32_t l = 0; l < image.levels; ++l) {
            IDirect3DSurface9* surface = nullptr;
            const HRESULT got =
                cube ? cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(f), l, &surface)
                     : flat->GetSurfaceLevel(l, &surface);
            if (FAILED(got)) return got;
            D3DSURFACE_DESC desc{};
            PixelLevel level;
            const HRESULT read = ReadSurface(surface, nullptr, &desc, &level);
            // Fetching a surface adds a reference; it is dropped before the result is tested so
            // that a failed read does not leak it.
            surface->Release();
            if (FAILED(read)) return read;
            // The top level of the first face gives the size and format for the whole image.
            if (f == 0 && l == 0) {
                image.width = desc.Width;
                image.height = desc.Height;
                image.format = desc.Format;
            }
            image.images.push_back(std::move(level));
        }
    std::vector<uint8_t> file;
    if (!EncodeDds(image, &file)) return D3DERR_INVALIDCALL;
    return WriteFileAtomically(path, file) ? D3D_OK : E_FAIL;
}
