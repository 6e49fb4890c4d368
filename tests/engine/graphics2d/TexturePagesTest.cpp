// The page pool on the recording device: probe, cell blocks, own pages, freeing, and the format
// answers for each pixel kind.
#include "engine/graphics2d/pages/TexturePages.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "GManFixture.h"

using gman_test::GManFixture;

namespace {

// Exercises the pool that packs texture pieces into shared pages, on a device that records calls
// and answers as its config says. Pool creates that device and starts the page pool; Allocate then
// hands out slots that the fixture owns. A slot refers to an allocation, which marks a block of 16
// x 8 pixel cells on a page, and the tests check blocks, page counts and result codes. Tests that
// need several configs run TearDown and Pool again for each.
class TexturePagesTest : public GManFixture {
  protected:
    void Pool(const kivo::d3d::VirtualAdapterConfig& config) {
        window_ = MakeWindow();
        // The adapter is chosen before Direct3DCreate9, so that the device made from it follows
        // this config.
        kivo::d3d::UseRecordingAdapter(config);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, 0, &pp, &device_), D3D_OK);
        // Kept rather than asserted, because the probe test also expects a failure code.
        poolResult_ = InitTexturePagePool(device_);
    }
    void TearDown() override {
        // Slots give their cells back when destroyed, so they go while the pool still exists, and
        // the pool goes before the base class takes down the device.
        slots_.clear();
        ShutdownTexturePagePool();
        GManFixture::TearDown();
    }
    // Expects success in exactly the format asked for. Each slot has its own heap object, so the
    // returned pointer stays valid while slots_ grows, up to TearDown.
    TexPieceSlot* Allocate(int w, int h, D3DFORMAT format = D3DFMT_A8R8G8B8) {
        slots_.push_back(std::make_unique<TexPieceSlot>());
        D3DFORMAT got{};
        EXPECT_EQ(AllocatePiece(slots_.back().get(), format, w, h, &got), 0u);
        EXPECT_EQ(got, format);
        return slots_.back().get();
    }
    // Gives the block in cells: first column, first row, columns, rows.
    static std::vector<int> Block(const TexPieceSlot* s) {
        const uint8_t* b = s->allocation->block;
        return {b[0], b[1], b[2], b[3]};
    }

    kivo::d3d::RecordingControl* control() { return kivo::d3d::GetRecordingControl(device_); }

    uint32_t poolResult_ = 0;
    std::vector<std::unique_ptr<TexPieceSlot>> slots_;
};

TEST_F(TexturePagesTest, ProbeTakesTheLargestPageTheDeviceGrants) {
    struct Case {
        UINT maxTexture;
        uint32_t result;
        UINT pageWidth, pageHeight, maxPiece;
    };
    // The page shrinks with the texture limit: 2048 gives 1024 x 512 and 512 gives 256 x 256,
    // while 128 yields an error and a pool with all sizes 0.
    for (const Case& c : {Case{2048, 0, 1024, 512, 1024}, Case{512, 0, 256, 256, 256},
                          Case{128, 0x51FF0000, 0, 0, 0}}) {
        SCOPED_TRACE(c.maxTexture);
        auto config = Config();
        config.adapters[0].maxTextureWidth = config.adapters[0].maxTextureHeight = c.maxTexture;
        Pool(config);
        EXPECT_EQ(poolResult_, c.result);
        const TexturePagePoolInfo info = GetTexturePagePoolInfo();
        EXPECT_EQ(info.pageWidth, c.pageWidth);
        EXPECT_EQ(info.pageHeight, c.pageHeight);
        EXPECT_EQ(info.maxPieceWidth, c.maxPiece);
        TearDown();
        // The framework calls TearDown once more after the test, so no stale pointers may remain.
        device_ = nullptr;
        d3d_ = nullptr;
        window_ = nullptr;
    }
}

TEST_F(TexturePagesTest, PiecesTakeWholeCellsWithTheirMargin) {
    Pool(Config());
    const TexPieceSlot* a = Allocate(30, 10);
    EXPECT_EQ(Block(a), (std::vector<int>{0, 0, 2, 2}));  // ceil(32/16) x ceil(12/8)
    EXPECT_EQ(a->rect[2], 30);
    EXPECT_EQ(a->cellRect[2], 32);
    EXPECT_EQ(a->cellRect[3], 16);
    // Texture coordinates are shifted by half a texel: the piece spans 0.5 to 30.5 of 1024 across
    // and ends at 10.5 of 512 down.
    EXPECT_FLOAT_EQ(a->tex[0], 0.5f / 1024.0f);
    EXPECT_FLOAT_EQ(a->tex[2], 30.5f / 1024.0f);
    EXPECT_FLOAT_EQ(a->tex[3], 10.5f / 512.0f);
    // Rows are searched within the first columns before moving right.
    EXPECT_EQ(Block(Allocate(30, 10)), (std::vector<int>{0, 2, 2, 2}));
    // A full-width piece has its margin clamped to the page: all 64 columns.
    const TexPieceSlot* wide = Allocate(1024, 20);
    // With the margin, 1026 pixels would need 65 columns, so the clamp matters. 20 + 2 rows of
    // pixels take 3 cells, starting at row 4 below the two pieces before.
    EXPECT_EQ(Block(wide), (std::vector<int>{0, 4, 64, 3}));
    EXPECT_EQ(wide->page, a->page);
    EXPECT_EQ(GetTexturePagePoolInfo().pages, 1u);
    // Another format never shares a page.
    const TexPieceSlot* other = Allocate(30, 10, D3DFMT_A4R4G4B4);
    EXPECT_NE(other->page, a->page);
    EXPECT_EQ(Block(other), (std::vector<int>{0, 0, 2, 2}));
}

TEST_F(TexturePagesTest, LargePiecesGetAPageOfTheirOwn) {
    Pool(Config());
    const TexPieceSlot* small = Allocate(10, 10);
    // Wider than the 1024 pixel page, so it cannot share one; its page gets exactly the size of
    // the piece.
    const TexPieceSlot* big = Allocate(1100, 100);
    EXPECT_NE(big->page, small->page);
    EXPECT_EQ(big->page->width, 1100u);
    EXPECT_EQ(big->page->height, 100u);
    // The block reaches the page edge, so locks cover every pixel of the piece.
    EXPECT_EQ(big->cellRect[2], 1100);
    EXPECT_EQ(big->cellRect[3], 100);
    EXPECT_EQ(GetTexturePagePoolInfo().pages, 2u);
    // Larger than the device can make: no page.
    TexPieceSlot huge;
    D3DFORMAT got{};
    EXPECT_EQ(AllocatePiece(&huge, D3DFMT_A8R8G8B8, 3000, 10, &got), 0x51FFFFFAu);
}

TEST_F(TexturePagesTest, FreedCellsAreZeroedAndTheLastFreeDestroysThePage) {
    Pool(Config());
    TexPieceSlot* a = Allocate(30, 10);
    TexPieceSlot* b = Allocate(30, 10);
    TexPieceLock lock{};
    ASSERT_EQ(LockPieceSlot(a, &lock), 0u);
    EXPECT_EQ(LockPieceSlot(a, &lock), 0xF1FFFFFFu);  // locked twice
    // The lock covers the whole cells, 32 x 16, not just the 30 x 10 piece.
    EXPECT_EQ(lock.blockWidth, 32);
    EXPECT_EQ(lock.blockHeight, 16);
    // Fills the margin as well, so the check for zeros further down proves that the complete block
    // is cleared.
    for (int y = 0; y < lock.blockHeight; ++y)
        std::memset(lock.bits + y * lock.pitch, 0xAB, 4 * lock.blockWidth);
    ASSERT_EQ(UnlockPieceSlot(a), 0u);

    // A copy shares the allocation: the cells stay used until the last holder lets go.
    auto copy = std::make_unique<TexPieceSlot>(*a);
    EXPECT_EQ(copy->allocation->refs.load(), 2);
    ReleasePieceSlot(a);
    EXPECT_NE(copy->page->columns[0], 0u);
    // Fetched before copy goes away; the page itself lives on because b still has cells there.
    TexturePage* page = copy->page;
    const uint64_t before = page->columns[0];
    copy.reset();
    // Each column has a bit mask with one bit per cell row. The first piece held rows 0 and 1, the
    // bits 0x3; b's rows 2 and 3 must stay set.
    EXPECT_EQ(page->columns[0], before & ~0x3ull);

    D3DLOCKED_RECT locked{};
    const RECT cells{0, 0, 32, 16};
    ASSERT_EQ(page->texture->LockRect(0, &locked, &cells, 0), D3D_OK);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32 * 4; ++x)
            ASSERT_EQ(static_cast<const uint8_t*>(locked.pBits)[y * locked.Pitch + x], 0)
                << "(" << x / 4 << ", " << y << ")";
    page->texture->UnlockRect(0);

    EXPECT_EQ(GetTexturePagePoolInfo().pages, 1u);
    ReleasePieceSlot(b);
    EXPECT_EQ(GetTexturePagePoolInfo().pages, 0u);
}

TEST_F(TexturePagesTest, LocksAndBindsNeedAPageWithItsTexture) {
    Pool(Config());
    TexPieceSlot empty;
    TexPieceLock lock{};
    // An empty slot gives different codes for lock and bind, whereas a slot whose page lost its
    // texture gives 0xF1FFFFFF for both.
    EXPECT_EQ(LockPieceSlot(&empty, &lock), 0xF1FFFFFFu);
    EXPECT_EQ(BindPageTexture(&empty), 0xF1FFFFF7u);
    TexPieceSlot* s = Allocate(8, 8);
    EXPECT_EQ(BindPageTexture(s), 0u);
    // Only the texture goes; page and allocation stay, so the same slot works again once
    // ValidateTexturePages has made a new texture.
    InvalidateTexturePages();
    EXPECT_EQ(s->page->texture, nullptr);
    EXPECT_EQ(BindPageTexture(s), 0xF1FFFFFFu);
    EXPECT_EQ(LockPieceSlot(s, &lock), 0xF1FFFFFFu);
    ValidateTexturePages(device_);
    ASSERT_NE(s->page->texture, nullptr);
    EXPECT_EQ(LockPieceSlot(s, &lock), 0u);
    EXPECT_EQ(UnlockPieceSlot(s), 0u);
}

TEST_F(TexturePagesTest, FormatChoicesFollowTheDevicesAnswers) {
    struct Case {
        const char* name;
        // Maps a requested format to the one the device answers with; a format without an entry is
        // granted as asked.
        std::map<D3DFORMAT, D3DFORMAT> granted;
        std::vector<D3DFORMAT> textureFormats;  // what CreateTexture takes
        D3DFORMAT t32, f4444, f1555, tbm16, tbm24, tbm32;
    };
    const std::vector<D3DFORMAT> all = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8,
                                        D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5,
                                        D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4};
    // The expected values trace a fallback. In the 16-bit case A4R4G4B4 is answered with R5G6B5,
    // which has no alpha, so the choice moves on to A8R8G8B8.
    const Case cases[] = {
        {"every format as asked", {}, all, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5,
         D3DFMT_R5G6B5, D3DFMT_R8G8B8, D3DFMT_A8R8G8B8},
        {"opaque answers",
         {{D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}, {D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4},
          {D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5}, {D3DFMT_R8G8B8, D3DFMT_X8R8G8B8}},
         all, D3DFMT_X8R8G8B8, D3DFMT_X4R4G4B4, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8,
         D3DFMT_A8R8G8B8},
        {"24 bits: X8R8G8B8, then A8R8G8B8 granted",
         {{D3DFMT_R8G8B8, D3DFMT_X8R8G8B8}}, all, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4,
         D3DFMT_A1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8},
        {"16-bit kinds fall back to 32 bits",
         {{D3DFMT_A4R4G4B4, D3DFMT_R5G6B5}, {D3DFMT_A1R5G5B5, D3DFMT_R5G6B5},
          {D3DFMT_R8G8B8, D3DFMT_A8R8G8B8}},
         all, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8,
         D3DFMT_A8R8G8B8},
        {"24 bits down to R5G6B5",
         {{D3DFMT_R8G8B8, D3DFMT_A1R5G5B5}}, all, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4,
         D3DFMT_A1R5G5B5, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8},
        {"nothing fits",
         {{D3DFMT_A8R8G8B8, D3DFMT_R5G6B5}, {D3DFMT_A4R4G4B4, D3DFMT_R5G6B5},
          {D3DFMT_A1R5G5B5, D3DFMT_R5G6B5}, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5},
          {D3DFMT_R8G8B8, D3DFMT_A1R5G5B5}},
         all, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN,
         D3DFMT_A8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = Config();
        config.adapters[0].textureFormatGranted = c.granted;
        config.adapters[0].formatsByUsage[0] = c.textureFormats;
        Pool(config);
        EXPECT_EQ(ChooseTexPictureFormat(MakeGObjTag("T32 ")), c.t32);
        EXPECT_EQ(ChooseTexPictureFormat(MakeGObjTag("T8aB")), c.t32);
        EXPECT_EQ(ChooseTexPictureFormat(MakeGObjTag("4444")), c.f4444);
        EXPECT_EQ(ChooseTexPictureFormat(MakeGObjTag("T1aB")), c.f1555);
        EXPECT_EQ(ChooseTbmFormat(16), c.tbm16);
        EXPECT_EQ(ChooseTbmFormat(24), c.tbm24);
        // Expected to be A8R8G8B8 in every case, even where the device answers that request with
        // another format.
        EXPECT_EQ(ChooseTbmFormat(32), c.tbm32);
        EXPECT_EQ(ChooseTexPictureFormat(MakeGObjTag("TBM ")), D3DFMT_UNKNOWN);
        // Found answers are remembered, and the cases expect different ones for the same question,
        // so each needs a fresh pool and device.
        TearDown();
        device_ = nullptr;
        d3d_ = nullptr;
        window_ = nullptr;
    }
}

TEST_F(TexturePagesTest, AnswersAreKeptOnceFound) {
    Pool(Config());
    const D3DFORMAT first = ChooseTbmFormat(24);
    const size_t asked = control()->CallLog().size();
    EXPECT_EQ(ChooseTbmFormat(24), first);
    // An unchanged call log shows that the second answer came without asking the device.
    EXPECT_EQ(control()->CallLog().size(), asked);
}

}  // namespace
