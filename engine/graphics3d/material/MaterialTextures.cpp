// Loading a material's maps, and the texture that carries a colour image with a luminosity image
// in its alpha channel.
#include <cstring>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/memory/CMem.h"
#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/material/MaterialLocal.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "engine/graphics3d/render/TextureManager.h"
#include "platform/d3d9/d3dx9.h"

namespace Farhollow {
namespace {

// The formats asked for when texture compression is on; the manager keeps the file's format.
constexpr SurfaceFormat kFormatPlain = SurfaceFormat_Unknown;
constexpr auto kFormat22 = static_cast<SurfaceFormat>(22);
constexpr auto kFormat26 = static_cast<SurfaceFormat>(26);

// A one-level system-memory X8R8G8B8 copy of an image file; null when it cannot be made or its
// pixels are not 32-bit RGB.
IDirect3DTexture9* LoadPlainImage(IDirect3DDevice9* device, const std::string& name) {
    CMem file;
    if (LoadToCMem(name.c_str(), &file) != 0 || !file.GetPtr()) return nullptr;
    IDirect3DTexture9* texture = nullptr;
    // One level is enough, since ComplexTexture reads level 0 only, and the system-memory pool
    // lets the CPU lock it.
    if (FAILED(D3DXCreateTextureFromFileInMemoryEx(
            device, file.GetPtr(), file.GetSize(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
            D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER,
            D3DX_FILTER_BOX, 0, nullptr, nullptr, &texture)))
        return nullptr;
    D3DSURFACE_DESC desc{};
    // The format is checked on the finished texture because ComplexTexture steps through it four
    // bytes per pixel and relies on the B, G, R byte order.
    if (FAILED(texture->GetLevelDesc(0, &desc)) ||
        (desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8)) {
        texture->Release();
        return nullptr;
    }
    return texture;
}

}  // namespace

// Merges two images into one managed texture: RGB from the colour image, alpha from the red
// channel of the luminosity image. The pixels are combined in a system-memory texture of the
// colour image's size, which D3DX then filters and converts into the levels of the final one. When
// an image, a texture or a lock cannot be had, what was made so far is released and the result is
// null. Otherwise the caller owns the returned reference.
IDirect3DTexture9* Material::ComplexTexture(const std::string& colorName,
                                            const std::string& luminosityName, bool compress) {
    const RenderDevice* renderDevice = GetEngineServices().renderDevice;
    IDirect3DDevice9* device = renderDevice ? renderDevice->GetDevicePtr() : nullptr;
    if (!device) return nullptr;
    IDirect3DTexture9* color = LoadPlainImage(device, colorName);
    if (!color) return nullptr;
    IDirect3DTexture9* luminosity = LoadPlainImage(device, luminosityName);
    if (!luminosity) {
        color->Release();
        return nullptr;
    }
    D3DSURFACE_DESC colorDesc{}, luminosityDesc{};
    color->GetLevelDesc(0, &colorDesc);
    luminosity->GetLevelDesc(0, &luminosityDesc);
    IDirect3DTexture9* combined = nullptr;
    if (FAILED(D3DXCreateTexture(device, colorDesc.Width, colorDesc.Height, 1, 0, D3DFMT_A8R8G8B8,
                                 D3DPOOL_SYSTEMMEM, &combined))) {
        color->Release();
        luminosity->Release();
        return nullptr;
    }
    D3DLOCKED_RECT c{}, l{}, o{};
    bool locked = SUCCEEDED(color->LockRect(0, &c, nullptr, D3DLOCK_READONLY));
    // The call stands before "&& locked", so each texture's lock is tried even when an earlier one
    // failed.
    locked = SUCCEEDED(luminosity->LockRect(0, &l, nullptr, D3DLOCK_READONLY)) && locked;
    locked = SUCCEEDED(combined->LockRect(0, &o, nullptr, 0)) && locked;
    if (locked) {
        // A smaller luminosity image is clipped: pixels outside it get alpha 0.
        for (UINT y = 0; y < colorDesc.Height; ++y) {
            // Each texture steps by its own Pitch, which can be larger than 4 * Width.
            const auto* cRow = static_cast<const uint8_t*>(c.pBits) + size_t{y} * c.Pitch;
            const auto* lRow = static_cast<const uint8_t*>(l.pBits) + size_t{y} * l.Pitch;
            auto* oRow = static_cast<uint8_t*>(o.pBits) + size_t{y} * o.Pitch;
            for (UINT x = 0; x < colorDesc.Width; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, cRow + 4 * x, 4);
                uint32_t alpha = 0;
                if (y < luminosityDesc.Height && x < luminosityDesc.Width)
                    alpha = lRow[4 * x + 2];  // the red byte of B, G, R, A
                // The colour's top byte is replaced, not blended: colour 0xFF204060 with
                // luminosity red 0x80 gives 0x80204060.
                pixel = (pixel & 0x00FFFFFFu) | alpha << 24;
                std::memcpy(oRow + 4 * x, &pixel, 4);
            }
        }
    }
    color->UnlockRect(0);
    luminosity->UnlockRect(0);
    combined->UnlockRect(0);
    color->Release();
    luminosity->Release();
    if (!locked) {
        combined->Release();
        return nullptr;
    }
    IDirect3DTexture9* final = nullptr;
    // A level count of 0 asks for the full mip chain. DXT5 stores graded alpha, which the
    // luminosity in that channel needs.
    if (FAILED(D3DXCreateTexture(device, colorDesc.Width, colorDesc.Height, 0, 0,
                                 compress ? D3DFMT_DXT5 : D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                 &final))) {
        combined->Release();
        return nullptr;
    }
    IDirect3DSurface9* source = nullptr;
    combined->GetSurfaceLevel(0, &source);
    const DWORD levels = final->GetLevelCount();
    // Each level is filtered straight from the full-size image rather than from the level above
    // it, so filtering losses do not add up.
    for (DWORD level = 0; level < levels && source; ++level) {
        IDirect3DSurface9* target = nullptr;
        if (FAILED(final->GetSurfaceLevel(level, &target))) continue;
        D3DXLoadSurfaceFromSurface(target, nullptr, nullptr, source, nullptr, nullptr,
                                   D3DX_DEFAULT, 0);
        target->Release();
    }
    // GetSurfaceLevel added a reference of its own, separate from the one held on the combined
    // texture.
    if (source) source->Release();
    combined->Release();
    return final;
}

// Loads the specular, reflection, transparency and normal maps one by one, then treats colour and
// luminosity together, because with both named they share one texture. Reflection and normal maps
// are loaded only while their render options are "On". Handles held before are overwritten without
// being given back, hence one call per material.
long Material::CreateTexture() {
    CMTexMgr* textures = GetEngineServices().textureManager;
    if (!textures) return 0;
    MaterialRecord& r = *record_;
    const bool compress = OptionIsOn("Texture Compression");
    const auto load = [&](MaterialMap& map, SurfaceFormat compressed) {
        map.texture = textures->GetTexture(map.name.c_str(), compress ? compressed : kFormatPlain,
                                           Pool_Managed, true);
    };
    if (!r.specularMap.name.empty()) load(r.specularMap, kFormat22);
    if (!r.reflectionMap.name.empty() && OptionIsOn("Environment Map"))
        load(r.reflectionMap, kFormat22);
    if (!r.transparencyMap.name.empty()) load(r.transparencyMap, kFormat22);
    // Normal maps ask for the plain format even when compression is on, unlike the maps above.
    if (!r.normalMap.name.empty() && OptionIsOn("Normal Map"))
        r.normalMap.texture =
            textures->GetTexture(r.normalMap.name.c_str(), kFormatPlain, Pool_Managed, true);

    const bool hasColor = !r.colorMap.name.empty();
    const bool hasLuminosity = !r.luminosityMap.name.empty();
    if (hasColor && hasLuminosity) {
        // "maps/wall.dds" and "maps/glow.dds" give "wall_glow". The lookup and the later Attach
        // must use the same name, or a finished merge would not be found under it.
        const std::string combinedName =
            MapBaseName(r.colorMap.name) + "_" + MapBaseName(r.luminosityMap.name);
        r.colorMap.texture =
            textures->GetTexture(combinedName.c_str(), kFormatPlain, Pool_Managed, false);
        // Decoding and merging both files is done only when the lookup brings no texture.
        if (r.colorMap.texture.IsNull()) {
            if (IDirect3DTexture9* made =
                    ComplexTexture(r.colorMap.name, r.luminosityMap.name, compress)) {
                RenderDevice* device = GetEngineServices().renderDevice;
                auto* texture = new CMTex(device);
                texture->SetResourceName(combinedName);
                texture->SetTexture(made, Pool_Managed);
                r.colorMap.texture = textures->Attach(combinedName.c_str(), texture);
                // A name taken meanwhile keeps its own texture; ours is not needed then.
                if (textures->GetTexturePtr(r.colorMap.texture) != texture) delete texture;
            } else {
                // Without a merged texture the colour map is loaded alone. Clearing the luminosity
                // name keeps the automatic technique from counting on luminosity in the alpha
                // channel: with luminosity 0, "ColorMap_LuminosityMap" becomes "ColorMap" at the
                // next rebuild.
                load(r.colorMap, kFormat26);
                r.luminosityMap.name.clear();
                r.techniqueDirty = true;
            }
        }
        // The luminosity is either in the colour texture's alpha or dropped, so its own handle is
        // null and the destructor gives back one reference for the pair.
        r.luminosityMap.texture = Handle<tagModelTexture>();
    } else if (hasColor) {
        load(r.colorMap, kFormat26);
    } else if (hasLuminosity) {
        load(r.luminosityMap, kFormat22);
    }
    return 0;
}

}  // namespace Farhollow
