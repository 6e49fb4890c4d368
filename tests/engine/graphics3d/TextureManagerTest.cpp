/*
 * Checks how texture names become keys, how the manager shares and counts textures under those
 * keys, and how file bytes become Direct3D textures. The manager tests write small DDS files with
 * known bytes, load them through a handle and read pixels back to show that the right data
 * arrived. Handles, reference counts and the render device's resource count together show when a
 * texture lives and when it is gone. Files written along the way are listed in the fixture and
 * removed in TearDown.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "engine/graphics3d/render/TextureManager.h"
#include "platform/d3d9/d3dx9.h"

namespace {

using Farhollow::CMTex;
using Farhollow::CMTexMgr;
using TextureHandle = Farhollow::Handle<Farhollow::tagModelTexture>;

// Going through int32_t keeps the value negative even where long has 64 bits. Without it the
// constant would be a large positive number there and would not match the sign-extended result.
constexpr long kFail = static_cast<int32_t>(0x80004005u);
constexpr long kBadHandle = static_cast<int32_t>(0x80070006u);

TEST(TextureKeyTest, HashesTheBaseName) {
    struct Case {
        const char* bytes;
        uint32_t key;
    } cases[] = {{"abc", 0x26616263u}, {"abcd", 0x8A64B8EDu}, {"ABCD", 0x8A43D3ADu}};
    // Each text is hashed directly and again as a file name with folder and extension, and both
    // must give the same key. The abcd and ABCD rows show that case counts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Farhollow::TextureKeyOfBytes(c.bytes, std::strlen(c.bytes)), c.key);
        const std::string file = std::string("tex\\") + c.bytes + ".dds";
        EXPECT_EQ(Farhollow::TextureKeyOfName(file.c_str()), c.key);
    }
    const uint32_t a = Farhollow::TextureKeyOfBytes("a", 1);
    // Folder and extension are dropped, and so is everything up to a plus sign: pak.ipf+a.tga
    // hashes as a.
    for (const char* name : {"tex\\a.dds", "other\\a.dds", "a.png", "pak.ipf+a.tga", "a"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Farhollow::TextureKeyOfName(name), a);
    }
    // A leading dot is no extension: the name is hashed whole.
    EXPECT_EQ(Farhollow::TextureKeyOfName(".a"), Farhollow::TextureKeyOfBytes(".a", 2));
}

class TextureManagerTest : public RecordingRenderFixture {
  protected:
    // A 4 x 2 A8R8G8B8 DDS file named name in the test's folder; returns its path.
    std::string WriteDds(const std::string& name) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture(4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                         nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, 0);
        // Each byte holds 16 * y + x. A row of four 4-byte pixels is 16 bytes, so row 1 starts
        // with the value 16, which the tests look for after loading. Rows are stepped by Pitch
        // because a locked row may be longer than its pixels.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 16; ++x)
                static_cast<uint8_t*>(locked.pBits)[y * locked.Pitch + x] = uint8_t(16 * y + x);
        texture->UnlockRect(0);
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(0, &surface);
        const std::string path = ProcessTempFile(name);
        EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_DDS, surface, nullptr, nullptr),
                  D3D_OK);
        // GetSurfaceLevel added a reference of its own, so both the surface and the texture must
        // be released.
        surface->Release();
        texture->Release();
        files_.push_back(path);
        return path;
    }
    // The cast is unchecked and the lock result is not looked at, so pass only a lockable 2D
    // texture.
    static uint8_t FirstByteOfRow(IDirect3DBaseTexture9* base, int row) {
        auto* texture = static_cast<IDirect3DTexture9*>(base);
        D3DLOCKED_RECT locked{};
        texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
        const uint8_t value = static_cast<uint8_t*>(locked.pBits)[row * locked.Pitch];
        texture->UnlockRect(0);
        return value;
    }
    void TearDown() override {
        for (const std::string& f : files_) std::remove(f.c_str());
        RecordingRenderFixture::TearDown();
    }
    std::vector<std::string> files_;
};

TEST_F(TextureManagerTest, SharesTexturesByBaseNameUntilTheLastDelete) {
    CMTexMgr manager(&render_);
    const std::string path = WriteDds("wall.dds");
    // The last argument allows loading from disk. With false the manager only looks for a texture
    // it already holds.
    const TextureHandle first = manager.GetTexture(path.c_str(), Farhollow::SurfaceFormat_Unknown,
                                            Farhollow::Pool_Managed, true);
    ASSERT_FALSE(first.IsNull());
    CMTex* texture = manager.GetTexturePtr(first);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetResourceName(), "wall.dds");
    EXPECT_EQ(FirstByteOfRow(texture->GetTexture(), 1), 16);
    // Another folder and extension of the same base name: the same texture.
    EXPECT_EQ(manager.GetTexture("pics\\wall.png", Farhollow::SurfaceFormat_Unknown,
                                 Farhollow::Pool_Default, false),
              first);
    // A lookup that finds the texture also takes a reference, so each successful GetTexture needs
    // its own DeleteTexture. The count goes from 2 to 1 with the first delete, the second removes
    // the texture, and a third fails.
    EXPECT_EQ(texture->GetReferenceCount(), 2);
    EXPECT_EQ(manager.DeleteTexture(first), 0);
    EXPECT_EQ(manager.GetTexturePtr(first), texture);
    EXPECT_EQ(manager.DeleteTexture(first), 0);
    EXPECT_EQ(manager.GetTexturePtr(first), nullptr);
    EXPECT_EQ(manager.DeleteTexture(first), kFail);
    EXPECT_EQ(manager.DeleteTexture(TextureHandle()), kFail);
    EXPECT_EQ(render_.GetResourceCount(), 0u);
}

TEST_F(TextureManagerTest, UnknownOrUnreadableNamesRecordNothing) {
    CMTexMgr manager(&render_);
    EXPECT_TRUE(manager.GetTexture("never.dds", Farhollow::SurfaceFormat_Unknown,
                                   Farhollow::Pool_Managed, false).IsNull());
    // An empty name gives a null handle even when loading is allowed.
    EXPECT_TRUE(manager.GetTexture("", Farhollow::SurfaceFormat_Unknown,
                                   Farhollow::Pool_Managed, true).IsNull());
    const std::string missing = ProcessTempFile("missing_texture.dds");
    EXPECT_TRUE(manager.GetTexture(missing.c_str(), Farhollow::SurfaceFormat_Unknown,
                                   Farhollow::Pool_Managed, true).IsNull());
    // The failed load left no key behind.
    EXPECT_TRUE(manager.GetTexture("missing_texture.dds", Farhollow::SurfaceFormat_Unknown,
                                   Farhollow::Pool_Managed, false).IsNull());
    EXPECT_EQ(render_.GetResourceCount(), 0u);
}

TEST_F(TextureManagerTest, GetNameCopiesWithinTheBufferAndReportsTheNeededSize) {
    CMTexMgr manager(&render_);
    const TextureHandle h = manager.GetTexture(WriteDds("wall.dds").c_str(),
                                        Farhollow::SurfaceFormat_Unknown,
                                        Farhollow::Pool_Managed, true);
    ASSERT_FALSE(h.IsNull());
    char buffer[16];
    // The filler shows where writing stops: with a size of 4 the name is cut to three characters
    // and a terminator, and the fifth byte must still be #.
    std::memset(buffer, '#', sizeof buffer);
    unsigned long size = 4;
    EXPECT_EQ(manager.GetName(h, buffer, &size), 0);
    EXPECT_EQ(std::string(buffer, 5), std::string("wal\0#", 5));
    // The size goes in as the buffer's capacity and comes out as the space needed: 8 characters
    // and a terminator make 9. It must therefore be set again before the next call.
    EXPECT_EQ(size, 9u);
    size = sizeof buffer;
    EXPECT_EQ(manager.GetName(h, buffer, &size), 0);
    EXPECT_STREQ(buffer, "wall.dds");
    // A null buffer only asks for the size.
    EXPECT_EQ(manager.GetName(h, nullptr, &size), 0);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(manager.GetName(TextureHandle(0x00050003u), buffer, &size), kBadHandle);
}

TEST_F(TextureManagerTest, DefaultPoolTexturesComeBackManagedAfterAReset) {
    CMTexMgr manager(&render_);
    const TextureHandle h = manager.GetTexture(WriteDds("sky.dds").c_str(),
                                        Farhollow::SurfaceFormat_Unknown,
                                        Farhollow::Pool_Default, true);
    ASSERT_FALSE(h.IsNull());
    CMTex* texture = manager.GetTexturePtr(h);
    EXPECT_EQ(texture->GetPool(), Farhollow::Pool_Default);
    // Direct3D 9 cannot reset a device while default-pool resources exist, so the inner texture
    // has to be let go and made again. The CMTex object stays the same, so the pointer taken
    // earlier remains usable.
    ASSERT_TRUE(LoseAndReset());
    ASSERT_NE(texture->GetTexture(), nullptr);
    EXPECT_EQ(texture->GetPool(), Farhollow::Pool_Managed);
    // Reading a known pixel shows that the contents came back too, not just an empty texture of
    // the same size.
    EXPECT_EQ(FirstByteOfRow(texture->GetTexture(), 1), 16);
}

TEST_F(TextureManagerTest, AttachAdoptsOnceThenShares) {
    CMTexMgr manager(&render_);
    // Allocated with new because the manager takes ownership on the first Attach and frees it in
    // Release.
    auto* mine = new CMTex(&render_);
    const TextureHandle h = manager.Attach("combined_map", mine);
    ASSERT_FALSE(h.IsNull());
    EXPECT_EQ(manager.GetTexturePtr(h), mine);
    // This one lives on the stack, so the manager must not adopt it. As the name is taken, Attach
    // returns the existing handle and raises the count of mine instead.
    CMTex other(&render_);
    EXPECT_EQ(manager.Attach("combined_map", &other), h);  // other stays ours
    EXPECT_EQ(mine->GetReferenceCount(), 2);
    // Release drops the texture although its count is still 2.
    EXPECT_EQ(manager.Release(), 0);
    EXPECT_EQ(manager.GetTexturePtr(h), nullptr);
    EXPECT_EQ(render_.GetResourceCount(), 1u);  // only other remains registered
}

// How a loaded file becomes a texture: cube DDS files give cubes, a DDS mip count is kept when
// its flag says so, everything else gets a full chain; damaged files make nothing.
TEST_F(TextureManagerTest, FilesBecomeTexturesOfTheirKindAndLevels) {
    // Saves the texture as DDS and returns the file's bytes, so the cases below work from memory
    // and the source textures can be released early.
    const auto dump = [this](IDirect3DBaseTexture9* texture, const std::string& name) {
        const std::string path = ProcessTempFile(name);
        EXPECT_EQ(D3DXSaveTextureToFileA(path.c_str(), D3DXIFF_DDS, texture, nullptr), D3D_OK);
        files_.push_back(path);
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device_->CreateCubeTexture(8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr),
              D3D_OK);
    IDirect3DTexture9* flat = nullptr;
    // A full chain for 8 by 4 has four levels: 8x4, 4x2, 2x1 and 1x1. Three levels therefore tell
    // a kept count from a generated chain, and the single-level file must grow to four.
    ASSERT_EQ(device_->CreateTexture(8, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &flat, nullptr),
              D3D_OK);
    IDirect3DTexture9* single = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &single, nullptr),
              D3D_OK);
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        D3DRESOURCETYPE type;
        DWORD levels;
    } cases[] = {
        {"cube with two levels", dump(cube, "cube.dds"), D3DRTYPE_CUBETEXTURE, 2},
        {"flat with three levels", dump(flat, "flat.dds"), D3DRTYPE_TEXTURE, 3},
        {"flat without a count: full chain", dump(single, "single.dds"), D3DRTYPE_TEXTURE, 4},
    };
    cube->Release();
    flat->Release();
    single->Release();
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DBaseTexture9* texture = nullptr;
        ASSERT_EQ(Farhollow::CreateTextureFromFileData(device_, c.file.data(), c.file.size(),
                                                       Farhollow::Pool_Managed, &texture),
                  D3D_OK);
        EXPECT_EQ(texture->GetType(), c.type);
        EXPECT_EQ(texture->GetLevelCount(), c.levels);
        texture->Release();
        // The cuts are an empty file, one that ends inside the 128 bytes of DDS signature and
        // header, and one that lacks just its last byte.
        for (size_t cut : {size_t(0), size_t(100), c.file.size() - 1}) {
            // The old pointer was released above. Starting from null lets the check below see that
            // a failed call hands nothing out.
            texture = nullptr;
            EXPECT_EQ(Farhollow::CreateTextureFromFileData(device_, c.file.data(), cut,
                                                           Farhollow::Pool_Managed, &texture),
                      D3DXERR_INVALIDDATA);
            EXPECT_EQ(texture, nullptr);
        }
    }
}

}  // namespace
