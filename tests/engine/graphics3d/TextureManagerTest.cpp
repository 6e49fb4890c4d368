#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "engine/graphics3d/render/DdsFile.h"
#include "engine/graphics3d/render/TextureManager.h"

namespace {

using Farhollow::CMTex;
using Farhollow::CMTexMgr;
using Handle = Farhollow::Handle<Farhollow::tagModelTexture>;

constexpr long kFail = static_cast<int32_t>(0x80004005u);
constexpr long kBadHandle = static_cast<int32_t>(0x80070006u);

TEST(TextureKeyTest, HashesTheBaseName) {
    struct Case {
        const char* bytes;
        uint32_t key;
    } cases[] = {{"abc", 0x26616263u}, {"abcd", 0x8A64B8EDu}, {"ABCD", 0x8A43D3ADu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Farhollow::TextureKeyOfBytes(c.bytes, std::strlen(c.bytes)), c.key);
        const std::string file = std::string("tex\\") + c.bytes + ".dds";
        EXPECT_EQ(Farhollow::TextureKeyOfName(file.c_str()), c.key);
    }
    const uint32_t a = Farhollow::TextureKeyOfBytes("a", 1);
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
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 16; ++x)
                static_cast<uint8_t*>(locked.pBits)[y * locked.Pitch + x] = uint8_t(16 * y + x);
        texture->UnlockRect(0);
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(0, &surface);
        const std::string path = ::testing::TempDir() + name;
        EXPECT_EQ(Farhollow::WriteSurfaceDds(path.c_str(), surface), D3D_OK);
        surface->Release();
        texture->Release();
        files_.push_back(path);
        return path;
    }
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
    const Handle first = manager.GetTexture(path.c_str(), Farhollow::SurfaceFormat_Unknown,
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
    EXPECT_EQ(texture->GetReferenceCount(), 2);
    EXPECT_EQ(manager.DeleteTexture(first), 0);
    EXPECT_EQ(manager.GetTexturePtr(first), texture);
    EXPECT_EQ(manager.DeleteTexture(first), 0);
    EXPECT_EQ(manager.GetTexturePtr(first), nullptr);
    EXPECT_EQ(manager.DeleteTexture(first), kFail);
    EXPECT_EQ(manager.DeleteTexture(Handle()), kFail);
    EXPECT_EQ(render_.GetResourceCount(), 0u);
}

TEST_F(TextureManagerTest, UnknownOrUnreadableNamesRecordNothing) {
    CMTexMgr manager(&render_);
    EXPECT_TRUE(manager.GetTexture("never.dds", Farhollow::SurfaceFormat_Unknown,
                                   Farhollow::Pool_Managed, false).IsNull());
    EXPECT_TRUE(manager.GetTexture("", Farhollow::SurfaceFormat_Unknown,
                                   Farhollow::Pool_Managed, true).IsNull());
    const std::string missing = ::testing::TempDir() + "missing_texture.dds";
    EXPECT_TRUE(manager.GetTexture(missing.c_str(), Farhollow::SurfaceFormat_Unknown,
                                   Farhollow::Pool_Managed, true).IsNull());
    // The failed load left no key behind.
    EXPECT_TRUE(manager.GetTexture("missing_texture.dds", Farhollow::SurfaceFormat_Unknown,
                                   Farhollow::Pool_Managed, false).IsNull());
    EXPECT_EQ(render_.GetResourceCount(), 0u);
}

TEST_F(TextureManagerTest, GetNameCopiesWithinTheBufferAndReportsTheNeededSize) {
    CMTexMgr manager(&render_);
    const Handle h = manager.GetTexture(WriteDds("wall.dds").c_str(),
                                        Farhollow::SurfaceFormat_Unknown,
                                        Farhollow::Pool_Managed, true);
    ASSERT_FALSE(h.IsNull());
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    unsigned long size = 4;
    EXPECT_EQ(manager.GetName(h, buffer, &size), 0);
    EXPECT_EQ(std::string(buffer, 5), std::string("wal\0#", 5));
    EXPECT_EQ(size, 9u);
    size = sizeof buffer;
    EXPECT_EQ(manager.GetName(h, buffer, &size), 0);
    EXPECT_STREQ(buffer, "wall.dds");
    EXPECT_EQ(manager.GetName(h, nullptr, &size), 0);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(manager.GetName(Handle(0x00050003u), buffer, &size), kBadHandle);
}

TEST_F(TextureManagerTest, DefaultPoolTexturesComeBackManagedAfterAReset) {
    CMTexMgr manager(&render_);
    const Handle h = manager.GetTexture(WriteDds("sky.dds").c_str(),
                                        Farhollow::SurfaceFormat_Unknown,
                                        Farhollow::Pool_Default, true);
    ASSERT_FALSE(h.IsNull());
    CMTex* texture = manager.GetTexturePtr(h);
    EXPECT_EQ(texture->GetPool(), Farhollow::Pool_Default);
    ASSERT_TRUE(LoseAndReset());
    ASSERT_NE(texture->GetTexture(), nullptr);
    EXPECT_EQ(texture->GetPool(), Farhollow::Pool_Managed);
    EXPECT_EQ(FirstByteOfRow(texture->GetTexture(), 1), 16);
}

TEST_F(TextureManagerTest, AttachAdoptsOnceThenShares) {
    CMTexMgr manager(&render_);
    auto* mine = new CMTex(&render_);
    const Handle h = manager.Attach("combined_map", mine);
    ASSERT_FALSE(h.IsNull());
    EXPECT_EQ(manager.GetTexturePtr(h), mine);
    CMTex other(&render_);
    EXPECT_EQ(manager.Attach("combined_map", &other), h);  // other stays ours
    EXPECT_EQ(mine->GetReferenceCount(), 2);
    EXPECT_EQ(manager.Release(), 0);
    EXPECT_EQ(manager.GetTexturePtr(h), nullptr);
    EXPECT_EQ(render_.GetResourceCount(), 1u);  // only other remains registered
}

TEST(DdsFileTest, RefusesCutAndCorruptFiles) {
    std::vector<uint8_t> good(128 + 2 * 2 * 4, 0);
    std::memcpy(good.data(), "DDS ", 4);
    auto put = [&good](size_t at, uint32_t v) { std::memcpy(&good[at], &v, 4); };
    put(4, 124);
    put(12, 2);            // height
    put(16, 2);            // width
    put(76, 32);           // pixel format size
    put(80, 0x41);         // RGB with alpha
    put(88, 32);
    put(92, 0xFF0000);
    put(96, 0xFF00);
    put(100, 0xFF);
    put(104, 0xFF000000u);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        size_t size;
    } cases[] = {
        {"cut pixels", 0, 0, good.size() - 1},
        {"cut header", 0, 0, 100},
        {"bad magic", 0, 0x20534444u + 1, good.size()},
        {"bad header size", 4, 100, good.size()},
        {"zero width", 16, 0, good.size()},
        {"huge height", 12, 0x7FFFFFFF, good.size()},
        {"compressed", 80, 0x4, good.size()},
        {"cube", 112, 0x200, good.size()},
        {"odd masks", 92, 0xFF, good.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        if (c.at || c.value) std::memcpy(&bytes[c.at], &c.value, 4);
        IDirect3DTexture9* texture = nullptr;
        // Checks come before the device is used, so a placeholder device is never called.
        EXPECT_EQ(Farhollow::CreateTextureFromDds(reinterpret_cast<IDirect3DDevice9*>(&bytes),
                                                  bytes.data(), c.size, D3DPOOL_MANAGED,
                                                  &texture),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(texture, nullptr);
    }
}

}  // namespace
