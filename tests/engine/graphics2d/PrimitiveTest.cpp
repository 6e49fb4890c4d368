// Primitive objects on the recording device: counts by type, drawing only after a commit,
// scaling and anchoring, colour, the fill bound and the two file forms.
#include <gtest/gtest.h>

#include "engine/graphics2d/primitive/CGPrimeObj.h"
#include "tests/engine/graphics2d/GManFixture.h"

namespace {

using namespace gman_test;

// Creates primitives through the manager or from file bytes built here, then checks the
// transformed vertices and the draw calls the device recorded. MakePrimitive lays out a file's
// tag, header and points, and can state a false vertex count. Write locks an object's vertices,
// fills them and commits them; until that commit a created object draws nothing. Prime gives
// access to the object behind a handle for the counts and vertices the manager does not expose.
Bytes MakePrimitive(bool longForm, uint32_t flags, uint32_t priority, uint32_t colour,
                    uint32_t type, const std::vector<std::pair<int32_t, int32_t>>& points,
                    uint32_t placement = 0, uint32_t count = ~0u) {
    Bytes b;
    for (char c : std::string(longForm ? "PRMB" : "PRM ")) b.push_back(static_cast<uint8_t>(c));
    // The default ~0u means the real number of points; another value goes into the header
    // unchecked. Tag and nine words make 40 bytes, and the placement word makes 44 in the long
    // form.
    for (uint32_t v : {flags, priority, colour, type,
                       count == ~0u ? static_cast<uint32_t>(points.size()) : count, 0u, 0u, 64u, 48u})
        PutWord(&b, v);
    if (longForm) PutWord(&b, placement);
    for (auto [x, y] : points) {
        PutWord(&b, static_cast<uint32_t>(x));
        PutWord(&b, static_cast<uint32_t>(y));
    }
    return b;
}

class PrimitiveTest : public GManFixture {
  protected:
    CGPrimeObj* Prime(void* h) { return static_cast<CGPrimeObj*>(Obj(h)); }
    // Points must not outnumber the vertices the object was created with, as the loop writes one
    // vertex for each point.
    void Write(void* h, unsigned mode, const std::vector<std::pair<float, float>>& points,
               D3DCOLOR colour = 0x12345678) {
        tagVSprite* v = man_->LockPrimeVertex(h, 1, mode);
        ASSERT_NE(v, nullptr);
        for (size_t i = 0; i < points.size(); ++i)
            v[i] = tagVSprite{points[i].first, points[i].second, 0.0f, 1.0f, colour, 0, 0, 0};
        // The second call, with 0, commits what was written; it passes the same mode as the lock,
        // so the coordinates are read in the unit they were written in.
        man_->LockPrimeVertex(h, 0, mode);
    }
};

TEST_F(PrimitiveTest, StripIsDrawnAloneOnlyAfterItsFirstCommit) {
    Start();
    void* h = man_->CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, 0xFF000000);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(man_->GetPriority(h), 0x10000u);
    EXPECT_FALSE(Prime(h)->GetState(gobj::kBatchable));
    // A strip's first triangle takes three vertices and each further one adds a triangle: 4 - 2 =
    // 2.
    EXPECT_EQ(Prime(h)->PrimitiveCount(), 2u);
    EXPECT_TRUE(Draws(RenderLog()).empty());
    Write(h, 2, {{0, 0}, {10, 0}, {0, 10}, {10, 10}});
    EXPECT_EQ(Draws(RenderLog()), (std::vector<std::string>{"DrawPrimitive(5, 0, 2)"}));
    unsigned n = 0;
    D3DPRIMITIVETYPE type{};
    EXPECT_EQ(man_->GetPrimeInfo(h, &n, &type), 0u);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(type, D3DPT_TRIANGLESTRIP);
}

TEST_F(PrimitiveTest, PrimitiveCountsByType) {
    Start();
    struct Case {
        unsigned n;
        D3DPRIMITIVETYPE type;
        uint32_t prims;
        bool batchable;
    };
    // Lists divide and drop the remainder, so 7 vertices give 2 triangles; strips and fans
    // subtract, so 5 make 4 lines and a fan of 6 makes 4 triangles. An unknown type still creates
    // an object, with nothing to draw. Only the list types can be batched, since joining two
    // strips would connect them.
    const Case cases[] = {
        {5, D3DPT_POINTLIST, 5, true},      {8, D3DPT_LINELIST, 4, true},
        {5, D3DPT_LINESTRIP, 4, false},     {9, D3DPT_TRIANGLELIST, 3, true},
        {7, D3DPT_TRIANGLELIST, 2, true},   {6, D3DPT_TRIANGLEFAN, 4, false},
        {4, static_cast<D3DPRIMITIVETYPE>(9), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n * 10 + c.type);
        void* h = man_->CreatePrimeObj(c.n, c.type, 0xFFFFFFFF);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Prime(h)->PrimitiveCount(), c.prims);
        EXPECT_EQ(Prime(h)->GetState(gobj::kBatchable) != 0, c.batchable);
    }
    // Zero vertices are refused outright, unlike an unknown type.
    EXPECT_EQ(man_->CreatePrimeObj(0, D3DPT_LINELIST, 0), nullptr);
    EXPECT_EQ(man_->GetLastError(), 0xFFFFFFFFu);
}

// A strip or fan with fewer vertices than its first primitive needs asks the device for
// nothing; the count must not wrap to 0xFFFFFFFF.
TEST_F(PrimitiveTest, ShortStripOrFanDrawsNothing) {
    Start();
    struct Case {
        unsigned n;
        D3DPRIMITIVETYPE type;
    };
    // With one vertex, n - 2 is below zero, which is where an unsigned count would wrap.
    const Case cases[] = {
        {1, D3DPT_TRIANGLESTRIP},
        {1, D3DPT_TRIANGLEFAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n * 10 + c.type);
        void* h = man_->CreatePrimeObj(c.n, c.type, 0xFFFFFFFF);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Prime(h)->PrimitiveCount(), 0u);
        // Committed first, so the missing draw is due to the count and not to a pending commit.
        Write(h, 2, {{5, 5}});
        EXPECT_TRUE(Draws(RenderLog()).empty());
        man_->CloseGObj(h);
    }
    // Two vertices make no triangle either; the count handed over stays zero.
    void* pair = man_->CreatePrimeObj(2, D3DPT_TRIANGLESTRIP, 0xFFFFFFFF);
    ASSERT_NE(pair, nullptr);
    Write(pair, 2, {{0, 0}, {10, 0}});
    EXPECT_TRUE(Draws(RenderLog()).empty());
}

TEST_F(PrimitiveTest, ScaledUnlessAnchored) {
    Start(1024, 768);  // 1.6 times the 640 x 480 layout
    struct Case {
        const char* name;
        uint32_t placement;
        unsigned mode;  // bit 0: client pixels
        float x, y;     // written
        float outX, outY;
    };
    // Placement 0 multiplies image coordinates by 1.6, so 10, 20 becomes 16, 32. Centred ones are
    // not scaled but moved by half the spare room: (1024 - 640) / 2 = 192 and (768 - 480) / 2 =
    // 144 give 202, 164. Client coordinates come out as written under both placements.
    const Case cases[] = {
        {"image, placement 0", 0, 2, 10, 20, 16, 32},
        {"image, centred", 0x22, 2, 10, 20, 202, 164},
        {"client, placement 0", 0, 3, 16, 32, 16, 32},
        {"client, centred", 0x22, 3, 10, 20, 10, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* h = man_->CreatePrimeObj(1, D3DPT_POINTLIST, 0xFFFFFFFF);
        ASSERT_NE(h, nullptr);
        man_->SetPlacement(h, c.placement);
        Write(h, c.mode, {{c.x, c.y}});
        const tagVSprite* t = Prime(h)->Transformed();
        EXPECT_FLOAT_EQ(t[0].x, c.outX);
        EXPECT_FLOAT_EQ(t[0].y, c.outY);
    }
}

TEST_F(PrimitiveTest, ColourIsTheObjectsNotTheVertexs) {
    Start();
    void* h = man_->CreatePrimeObj(2, D3DPT_LINELIST, 0xFF00FF00);
    // The vertices are written red, yet the object's green is what comes out.
    Write(h, 2, {{0, 0}, {5, 5}}, 0xFFFF0000);
    EXPECT_EQ(Prime(h)->Transformed()[1].diffuse, 0xFF00FF00u);
    man_->SetDiffuseColor(h, 0x800000FF);
    // The new colour is looked for in the transformed vertices only after this update.
    man_->UpdateObjects(1);
    EXPECT_EQ(Prime(h)->Transformed()[0].diffuse, 0x800000FFu);
    EXPECT_EQ(Prime(h)->Transformed()[1].diffuse, 0x800000FFu);
}

TEST_F(PrimitiveTest, FillsOnlyWhenAllVerticesFit) {
    Start();
    void* h = man_->CreatePrimeObj(3, D3DPT_TRIANGLELIST, 0xFFFFFFFF);
    Write(h, 2, {{1, 2}, {3, 4}, {5, 6}});
    tagVSprite buffer[3]{};
    // Room for two of three vertices: the call still returns the 3 it needs but writes nothing, so
    // x stays 0 instead of 1.
    EXPECT_EQ(Prime(h)->FillVertices(buffer, buffer + 2), 3);
    EXPECT_EQ(buffer[0].x, 0.0f);
    EXPECT_EQ(Prime(h)->FillVertices(buffer, buffer + 3), 3);
    EXPECT_EQ(buffer[2].x, 5.0f);
    EXPECT_EQ(buffer[2].y, 6.0f);
    // Primitives neither take nor block clicks.
    man_->SetClickMode(h, 1, 0);
    EXPECT_EQ(man_->PtCanClick(POINT{3, 4}), nullptr);
}

TEST_F(PrimitiveTest, LoadsBothFileForms) {
    Start(1024, 768);
    // The short form has no placement word and behaves as placement 0, so its points are scaled.
    void* shortForm = Open(MakePrimitive(false, 0, 20, 0xC0FF4040, 4, {{10, 10}, {30, 10}, {20, 30}}));
    void* longForm = Open(MakePrimitive(true, 0, 20, 0xC0FF4040, 3,
                                        {{10, 10}, {30, 10}, {20, 30}}, 0x11));
    ASSERT_NE(shortForm, nullptr);
    ASSERT_NE(longForm, nullptr);
    EXPECT_EQ(man_->GetType(shortForm), 0x1000u);
    EXPECT_EQ(man_->GetPriority(longForm), 20u);
    EXPECT_FLOAT_EQ(Prime(shortForm)->Transformed()[1].x, 48.0f);  // 30 scaled by 1.6
    EXPECT_FLOAT_EQ(Prime(longForm)->Transformed()[1].x, 30.0f);   // top-left anchored
    EXPECT_EQ(Prime(longForm)->Transformed()[1].diffuse, 0xC0FF4040u);
    RECT r{};
    man_->GetRect(longForm, &r, 2);
    EXPECT_EQ(r.right, 64);
    const auto draws = Draws(RenderLog());
    // A triangle list and a line strip cannot share a call, so there are two.
    EXPECT_EQ(draws.size(), 2u);
}

TEST_F(PrimitiveTest, MalformedFilesAreRefused) {
    Start();
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t code;
    };
    Bytes truncated = MakePrimitive(true, 0, 0, 0, 2, {{0, 0}, {1, 1}});
    // Removes one byte of the last coordinate, so the count is right but the data is not all
    // there.
    truncated.pop_back();
    // The count 0x40000000 times 8 bytes a point is 2 to the 33rd, which is 0 in 32 bits, so a
    // size computed that way would seem to fit. The header case keeps 30 of 44 bytes.
    const Case cases[] = {
        {"no vertices", MakePrimitive(false, 0, 0, 0, 2, {}), 0xFFFFFFFFu},
        {"count past the data", MakePrimitive(false, 0, 0, 0, 2, {{0, 0}}, 0, 0x40000000),
         CGPrimeObj::kShortData},
        {"last vertex cut", truncated, CGPrimeObj::kShortData},
        {"header cut", Bytes(truncated.begin(), truncated.begin() + 30), CGPrimeObj::kShortData},
        {"other tag", Bytes{'P', 'R', 'M', 'X', 0, 0, 0, 0}, 0xF1230101u},
    };
    const int imageSize[2] = {640, 480};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built without the manager, so Load returns the object's own code with no bits added.
        CGPrimeObj p(device_, imageSize);
        EXPECT_EQ(p.Load(ToCMem(c.bytes), nullptr, 1), c.code);
        tagVSprite v[4];
        // After a failed load the object claims no vertices, although the buffer has room for
        // four.
        EXPECT_EQ(p.FillVertices(v, v + 4), 0);
    }
}

}  // namespace
