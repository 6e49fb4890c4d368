// The battle screen's resources: the mission clock's glyphs, the pause picture, the result
// banner, a blank text and the ribbon/beam strip textures with the drawing-mode decision.
#include <algorithm>
#include <cstring>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/memory/CMem.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics2d/pages/TexturePages.h"
#include "game/battle/hud/HudPorts.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgWorld.h"
#include "game/core/GameFrame.h"
#include "game/screens/SlgScreenScale.h"
#include "platform/d3d9/d3dx9.h"

namespace kivo::game {
namespace {

constexpr const char* kTexSection = "SLGTexture";
constexpr const char* kFontSection = "TimeFont";
// The battle request word that holds the detail value: above 0 asks for the simple strips.
constexpr int kRequestDetail = 9;
constexpr std::array<long, 7> kClockX = {515, 528, 541, 566, 579, 605, 618};
constexpr long kClockY = 12;

// A texture made from a whole file in memory; null when the file or the device refuses.
IDirect3DBaseTexture9* LoadStripTexture(IDirect3DDevice9* device, const char* path) {
    if (device == nullptr || path == nullptr || path[0] == '\0') return nullptr;
    CMem block;
    if (LoadToCMem(path, &block) != 0 || block.GetSize() == 0) return nullptr;
    IDirect3DTexture9* texture = nullptr;
    // The file's own size: the size limit only decides the mode, it never rescales.
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        device, block.GetPtr(), static_cast<UINT>(block.GetSize()), D3DX_DEFAULT, D3DX_DEFAULT, 1,
        0, D3DFMT_FROM_FILE, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_DEFAULT, 0, nullptr,
        nullptr, &texture);
    return SUCCEEDED(hr) ? texture : nullptr;
}

IDirect3DBaseTexture9** AllocTextureArray(uint32_t count) {
    if (count == 0) return nullptr;
    auto* array = static_cast<IDirect3DBaseTexture9**>(
        BattleAlloc(sizeof(IDirect3DBaseTexture9*) * count));
    if (array != nullptr) std::fill(array, array + count, nullptr);
    return array;
}

}  // namespace

void SlgWorld::LoadScreenResources() {
    if (frame != nullptr) (void)frame->SetDeviceClearParam(2, 0, 1.0f, 0);
    if (cgman != nullptr) {
        blankText = cgman->CreateTextObj("", 0, 0, 0);
        if (blankText != nullptr) cgman->Show(blankText, 1);
    }

    // The pairs sit in rows 20 .. 28 and 30 .. 38; a larger count would only allocate for rows
    // that cannot hold a texture (and a corrupt one could ask for gigabytes).
    constexpr int32_t kMaxStripPairs = 9;
    const int32_t count = HudInteger(*this, kTexSection, 12);
    stripTextureCount = static_cast<uint32_t>(std::clamp(count, 0, kMaxStripPairs));
    D3DCAPS9 caps{};
    if (device == nullptr || FAILED(device->GetDeviceCaps(&caps))) caps = D3DCAPS9{};
    const uint32_t limit = static_cast<uint32_t>(HudInteger(*this, kTexSection, 10));
    const uint32_t width = std::min<uint32_t>(caps.MaxTextureWidth, limit);
    const uint32_t height = std::min<uint32_t>(caps.MaxTextureHeight, limit);
    maxTextureRepeat = caps.MaxTextureRepeat;
    dualTexture = width >= 256 && height >= 256 && caps.MaxTextureRepeat >= 127 &&
                          requestValues[kRequestDetail] == 0 &&
                          caps.MaxTextureBlendStages >= 2 && caps.MaxSimultaneousTextures >= 2 &&
                          fileNames.twoTextureStrips != 0
                      ? 1
                      : 0;

    // The one-texture mode draws with the pair of rows 4 and 5, which the layout holds whatever
    // the count of numbered pairs: its arrays hold that pair even when the count is 0.
    if (dualTexture == 0 && stripTextureCount == 0) stripTextureCount = 1;
    stripTexturesB = AllocTextureArray(stripTextureCount);
    stripTexturesA = AllocTextureArray(stripTextureCount);
    if (stripTexturesA != nullptr && stripTexturesB != nullptr) {
        if (dualTexture != 0) {
            for (uint32_t i = 0; i < stripTextureCount; ++i) {
                const int32_t row = static_cast<int32_t>(i);
                stripTexturesB[i] = LoadStripTexture(device, HudPath(*this, kTexSection, 20 + row));
                stripTexturesA[i] = LoadStripTexture(device, HudPath(*this, kTexSection, 30 + row));
            }
        } else {
            stripTexturesB[0] = LoadStripTexture(device, HudPath(*this, kTexSection, 4));
            stripTexturesA[0] = LoadStripTexture(device, HudPath(*this, kTexSection, 5));
        }
    }

    if (cgman == nullptr) return;
    timerColonSprite = cgman->OpenGObj(HudPath(*this, kFontSection, 5), 1);
    for (int j = 0; j < 10; ++j) {
        void* glyph = cgman->OpenGObj(HudPath(*this, kFontSection, 10 + j), 0);
        timerDigitSprites[0][j] = glyph;
        for (int p = 1; p < 7; ++p) {
            timerDigitSprites[p][j] = glyph != nullptr ? cgman->CopyGObj(glyph, 0) : nullptr;
        }
        for (int p = 0; p < 7; ++p) {
            if (timerDigitSprites[p][j] != nullptr) {
                cgman->Move(timerDigitSprites[p][j], kClockX[p], kClockY, kMoveFlags);
            }
        }
    }
    timerDigits = {};
    pauseSprite = cgman->OpenGObj(HudPath(*this, kFontSection, 6), 1);

    resultBanner = cgman->CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, 0xFF000000);
    if (resultBanner != nullptr) {
        if (tagVSprite* v = cgman->LockPrimeVertex(resultBanner, 1, 0); v != nullptr) {
            const float w = scaleX * screenBaseWidth, h = scaleY * screenBaseHeight;
            const float corners[4][2] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
            for (int i = 0; i < 4; ++i) {
                v[i] = tagVSprite{corners[i][0], corners[i][1], 0.0f, 1.0f, 0xFFFFFF00, 0,
                                  0.0f, 0.0f};
            }
            cgman->LockPrimeVertex(resultBanner, 0, 0);
        }
        cgman->SetPlacement(resultBanner, 0x11);
        cgman->SetEffect(resultBanner, GOBJ_EFFECT_FADEOUT, 1000, 0, 0);
        cgman->SetPriority(resultBanner, 0xFFFFFFFF);
    }
}

void SlgWorld::ReleaseScreenResources() {
    for (IDirect3DBaseTexture9** array : {stripTexturesA, stripTexturesB}) {
        if (array == nullptr) continue;
        for (uint32_t i = 0; i < stripTextureCount; ++i) {
            if (array[i] != nullptr) array[i]->Release();
        }
        BattleFree(array);
    }
    stripTexturesA = stripTexturesB = nullptr;
    if (cgman != nullptr) {
        for (void** object : {&blankText, &timerColonSprite, &pauseSprite, &resultBanner}) {
            if (*object != nullptr) cgman->CloseGObj(*object);
            *object = nullptr;
        }
        for (auto& position : timerDigitSprites) {
            for (void*& glyph : position) {
                if (glyph != nullptr) cgman->CloseGObj(glyph);
                glyph = nullptr;
            }
        }
    }
}

}  // namespace kivo::game
