// The OpenGL device on a real window: each scene is drawn on 32- and 16-bit back buffers, and
// both the back buffer read through the device and the screen grabbed by ImageMagick must equal
// the image the scene computes for itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "tests/platform/kivo/GlVertices.h"
#include "platform/win32/WindowBackend.h"

namespace {

// Side in pixels of the window, the back buffer and the expected image. The scenes use fixed
// coordinates from 0 to 64, so a smaller value would put some of them outside Expected::px.
constexpr int kSize = 64;
// Expected::px starts out with the same red, green and blue as fractions; change both together, or
// pixels no scene touches will be reported as wrong.
constexpr D3DCOLOR kBackground = 0xFF203040;

// What a pixel should hold, as the exact fraction the pipeline computes before it stores it.
struct Expected {
    // Row by row from the top left. Fractions are kept instead of bytes so that one image serves
    // both back buffer formats and is rounded just once, at the depth of the format under test.
    std::vector<std::array<double, 3>> px =
        std::vector<std::array<double, 3>>(kSize * kSize, {0x20 / 255.0, 0x30 / 255.0, 0x40 / 255.0});
    // The right and bottom edges are left out, which matches the Direct3D fill rule: a rectangle
    // from 10 to 30 covers pixels 10 to 29. Nothing is clipped, so the corners must lie within 0
    // to kSize.
    void Fill(int x0, int y0, int x1, int y1, std::array<double, 3> c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) px[y * kSize + x] = c;
    }
    void Set(int x, int y, std::array<double, 3> c) { px[y * kSize + x] = c; }
    std::array<double, 3> At(int x, int y) const { return px[y * kSize + x]; }
};

// The top byte is ignored, so 0xFF20C0A0 and 0x20C0A0 give the same result and callers may leave
// the alpha out.
std::array<double, 3> Rgb(D3DCOLOR c) {
    return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0};
}

// The members follow the order the FVF code below prescribes, position with rhw first and then the
// diffuse colour; sizeof this struct is passed as the stride.
struct ColorVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
};
constexpr DWORD kColorFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr DWORD kTexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A clockwise rectangle as two triangles of a list.
void DrawRect(IDirect3DDevice9* d, float x0, float y0, float x1, float y1, D3DCOLOR c) {
    // Direct3D 9 puts pixel centres on integer coordinates, so these edges run exactly through
    // centres. The top-left rule then keeps x0 and y0 and drops x1 and y1, the same pixels
    // Expected::Fill sets.
    const ColorVertex v[6] = {{x0, y0, 0, 1, c}, {x1, y0, 0, 1, c}, {x1, y1, 0, 1, c},
                              {x0, y0, 0, 1, c}, {x1, y1, 0, 1, c}, {x0, y1, 0, 1, c}};
    d->SetFVF(kColorFvf);
    // A failed ASSERT here returns from this helper alone; the scene that called it carries on.
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ColorVertex)), D3D_OK);
}

// A textured rectangle whose pixel centres fall on texel centres.
void DrawTexturedRect(IDirect3DDevice9* d, float x0, float y0, float x1, float y1, D3DCOLOR c) {
    // The half pixel shift moves the edges between pixel centres. With 16 pixels over 4 texels the
    // first centre gets u = 0.5 / 16, which is 0.125 of a texel, and the fourth 0.875, so four
    // pixels fall inside one texel and none on a border.
    const TexVertex v[4] = {{x0 - 0.5f, y0 - 0.5f, 0, 1, c, 0, 0},
                            {x1 - 0.5f, y0 - 0.5f, 0, 1, c, 1, 0},
                            {x0 - 0.5f, y1 - 0.5f, 0, 1, c, 0, 1},
                            {x1 - 0.5f, y1 - 0.5f, 0, 1, c, 1, 1}};
    d->SetFVF(kTexFvf);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TexVertex)), D3D_OK);
}

// A managed texture of w x h texels of one 32-bit colour each, given as A8R8G8B8 words.
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* d, int w, int h,
                               const std::function<D3DCOLOR(int, int)>& texel) {
    IDirect3DTexture9* t = nullptr;
    // EXPECT and not ASSERT, because a fatal assertion can be used only in a function returning
    // void. The caller owns the returned texture and releases it.
    EXPECT_EQ(d->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Rows are found through Pitch, which may be larger than w * 4.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                texel(x, y);
    t->UnlockRect(0);
    return t;
}

// Channels narrower than 8 bits are sampled as 8-bit values made by repeating their bits, as
// Mesa holds them (and as Direct3D hardware expands them).
double Replicate(uint32_t v, int width) {
    // Whole copies of v are appended until there are at least 8 bits, then the surplus low bits
    // are cut. For width 5 and v = 22 (10110) two copies make 1011010110, and dropping 2 bits
    // leaves 10110101 = 181. A width of 0 would never end the loop, so the caller has to exclude
    // it, and v must fit in width bits.
    uint32_t out = 0;
    int bits = 0;
    for (; bits < 8; bits += width) out = out << width | v;
    return static_cast<double>(out >> (bits - 8));
}

struct FormatCase {
    D3DFORMAT format;
    const char* name;
    int bits[4];  // a, r, g, b widths (alpha 0 with an X: ignored bits)
    // Kept apart from the widths because an X format has a first channel with bits in it that must
    // still be read as opaque.
    bool hasAlpha;
};

// Scenes() makes one scene out of each row. The texel packing below assumes blue in the lowest
// bits, then green, red and alpha, so a format laid out otherwise would need more than a new row.
const FormatCase kFormats[] = {
    {D3DFMT_R8G8B8, "R8G8B8", {0, 8, 8, 8}, false},
    {D3DFMT_A8R8G8B8, "A8R8G8B8", {8, 8, 8, 8}, true},
    {D3DFMT_X8R8G8B8, "X8R8G8B8", {8, 8, 8, 8}, false},
    {D3DFMT_R5G6B5, "R5G6B5", {0, 5, 6, 5}, false},
    {D3DFMT_X1R5G5B5, "X1R5G5B5", {1, 5, 5, 5}, false},
    {D3DFMT_A1R5G5B5, "A1R5G5B5", {1, 5, 5, 5}, true},
    {D3DFMT_A4R4G4B4, "A4R4G4B4", {4, 4, 4, 4}, true},
    {D3DFMT_X4R4G4B4, "X4R4G4B4", {4, 4, 4, 4}, false},
};

// Draws a 4 x 4 texture of the format 1:1 per 4 x 4 pixel block with alpha blending on: texels of
// alpha 0 leave the background; X formats read alpha 1 whatever their X bits hold (0 here).
void TextureFormatScene(IDirect3DDevice9* d, Expected& e, const FormatCase& f) {
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, f.format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // This can be 3 for the 24-bit format, which is why texels are written byte by byte further
    // down instead of as whole words.
    const int bpp = static_cast<int>(D3DFormatBytesPerPixel(f.format));
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 4; ++tx) {
            // Number of the texel, 0 to 15, from which its channel values are derived.
            const int n = ty * 4 + tx;
            uint32_t value = 0;
            int shift = 0;
            double channel[4];
            for (int c = 3; c >= 0; --c) {  // b, g, r, a from the low bits up
                const int width = f.bits[c];
                // Largest value of the channel, 31 for 5 bits. With a width of 0 it is 0, and v
                // stays 0 as well.
                const uint32_t max = (1u << width) - 1;
                uint32_t v = 0;
                // Alpha is either zero or full: texels 0, 3, 6, 9, 12 and 15 are transparent and
                // the others opaque, so blending never has to mix two colours. Colour channels get
                // a scattered value that depends on texel and channel: for n = 1, blue (c = 3) and
                // 5 bits it is (22 * 37 + 3) % 32 = 17.
                if (c == 0)
                    v = f.hasAlpha ? (n % 3 == 0 ? 0 : max) : 0;
                else
                    v = (static_cast<uint32_t>(n * 7 + c * 5) * 37u + 3u) % (max + 1);
                value |= v << shift;
                shift += width;
                // The expected sample is the value widened to 8 bits, so the 17 above becomes 140
                // / 255. A channel without bits counts as 1, which also keeps a width of 0 away
                // from Replicate.
                channel[c] = width ? Replicate(v, width) / 255.0 : 1.0;
            }
            uint8_t* p = static_cast<uint8_t*>(locked.pBits) + ty * locked.Pitch + tx * bpp;
            // Lowest byte first, the order in which Direct3D formats lie in memory.
            for (int b = 0; b < bpp; ++b) p[b] = static_cast<uint8_t>(value >> (8 * b));
            // For an X format channel[0] comes from the zero bits written above and would be 0, so
            // the opaque value has to be chosen by hasAlpha.
            const double alpha = f.hasAlpha ? channel[0] : 1.0;
            // A transparent texel leaves its block at the background. Texel (1, 2) covers the
            // pixels from (20, 24) up to but not including (24, 28).
            if (alpha > 0)
                e.Fill(16 + 4 * tx, 16 + 4 * ty, 20 + 4 * tx, 20 + 4 * ty,
                       {channel[1], channel[2], channel[3]});
        }
    t->UnlockRect(0);
    d->SetTexture(0, t);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawTexturedRect(d, 16, 16, 32, 32, 0xFFFFFFFF);
    // Unbound before the scene gives up its reference, so the device is not left with a texture
    // the scene no longer owns.
    d->SetTexture(0, nullptr);
    t->Release();
}

// Chosen so that the operations give different pictures. ADD saturates red and green but gives
// 0xE0 in blue; MODULATEALPHA_ADDCOLOR scales the diffuse colour by the texel alpha 0x80 first and
// stays below 1 in all three channels.
constexpr D3DCOLOR kTexel = 0x804080C0, kDiffuse = 0xFFFF8020;

void StageScene(IDirect3DDevice9* d, Expected& e, DWORD op) {
    // The texels are all alike, so the result depends on the stage operation and not on where the
    // texture is sampled.
    IDirect3DTexture9* t = MakeTexture(d, 2, 2, [](int, int) { return kTexel; });
    d->SetTexture(0, t);
    d->SetTextureStageState(0, D3DTSS_COLOROP, op);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    DrawTexturedRect(d, 8, 8, 40, 24, kDiffuse);
    d->SetTexture(0, nullptr);
    t->Release();
    const auto T = Rgb(kTexel), D = Rgb(kDiffuse);
    // The texel's alpha matters only as a factor inside MODULATEALPHA_ADDCOLOR; blending and alpha
    // test are not switched on in this scene.
    const double ta = (kTexel >> 24) / 255.0;
    std::array<double, 3> r{};
    for (int c = 0; c < 3; ++c) switch (op) {
            // With stage 0 disabled no texture stage takes part, and the interpolated diffuse
            // colour reaches the target unchanged although a texture is bound.
            case D3DTOP_DISABLE: r[c] = D[c]; break;
            case D3DTOP_SELECTARG1: r[c] = T[c]; break;
            // Products are taken on fractions: green is 128 / 255 * 128 / 255, which comes to
            // 64.25 / 255 and is stored as 64 in 8 bits.
            case D3DTOP_MODULATE: r[c] = T[c] * D[c]; break;
            case D3DTOP_ADD: r[c] = std::min(T[c] + D[c], 1.0); break;
            // Stands for MODULATEALPHA_ADDCOLOR, the one remaining operation Scenes() passes. Red
            // is 64 + 128 = 192 out of 255. An operation added to that list needs its own case
            // here.
            default: r[c] = std::min(T[c] + ta * D[c], 1.0); break;
        }
    e.Fill(8, 8, 40, 24, r);
}

void AlphaTestScene(IDirect3DDevice9* d, Expected& e) {
    // Alpha rises by 0x20 per texel column; the test keeps alpha >= 0x80.
    IDirect3DTexture9* t =
        MakeTexture(d, 8, 1, [](int x, int) { return (static_cast<D3DCOLOR>(x) * 0x20u) << 24 | 0x00C0FF40u; });
    d->SetTexture(0, t);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAREF, 0x80);
    // With GREATEREQUAL the texel whose alpha equals the reference passes too. A plain GREATER
    // would start the visible part one texel, or 8 pixels, further right.
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    DrawTexturedRect(d, 0, 30, 64, 34, 0xFFFFFFFF);
    d->SetTexture(0, nullptr);
    t->Release();
    // Eight texels over 64 pixels make 8 pixels a texel. Texel 4 is the first with alpha 0x80, so
    // the strip is visible from x = 32. Blending is off, hence the full colour even where alpha is
    // just half.
    e.Fill(32, 30, 64, 34, Rgb(0x00C0FF40));
}

// The 2D library's state with no texture bound: stage 0 modulates the missing texture (white)
// with the diffuse colour, and the alpha test drops only what is fully transparent, blending off.
void UntexturedAlphaTestScene(IDirect3DDevice9* d, Expected& e) {
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // The alpha is modulated as well, so the alpha test sees the diffuse alpha times that of the
    // missing texture. If the latter counted as 0 instead of 1, all the quads here would vanish.
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    DrawRect(d, 4, 4, 60, 20, 0xFF20C0A0);
    e.Fill(4, 4, 60, 20, Rgb(0x20C0A0));
    // Alpha 1 is greater than the reference 0, and with blending off the colour is written at full
    // strength, not at 1 / 255.
    DrawRect(d, 4, 24, 30, 40, 0x01F08040);  // the least alpha that passes
    e.Fill(4, 24, 30, 40, Rgb(0xF08040));
    DrawRect(d, 34, 24, 60, 40, 0x00F08040);  // dropped: the background stays
    // The same quad as a strip of pre-transformed vertices, as full-screen fades draw it.
    const ColorVertex strip[4] = {{10, 44, 0, 1, 0xFF4060E0}, {50, 44, 0, 1, 0xFF4060E0},
                                  {10, 60, 0, 1, 0xFF4060E0}, {50, 60, 0, 1, 0xFF4060E0}};
    d->SetFVF(kColorFvf);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(ColorVertex)), D3D_OK);
    e.Fill(10, 44, 50, 60, Rgb(0x4060E0));
}

// Serves both blend modes: destBlend chooses the source factor to go with it and the picture to
// expect.
void BlendScene(IDirect3DDevice9* d, Expected& e, DWORD destBlend) {
    // An opaque ground first, so that the blended result is checked against a colour written by a
    // draw and not by the clear.
    DrawRect(d, 0, 0, 64, 64, 0xFF406080);
    e.Fill(0, 0, 64, 64, Rgb(0xFF406080));
    // Left half alpha 0xFF, right half alpha 0: each texel covers 8 x 16 pixels.
    IDirect3DTexture9* t = MakeTexture(d, 2, 1, [](int x, int) {
        return x == 0 ? 0xFF30A0F0u : 0x0030A0F0u;
    });
    d->SetTexture(0, t);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Additive blending uses ONE for both factors, so the texel's alpha drops out; the other mode
    // weighs source and destination by that alpha.
    d->SetRenderState(D3DRS_SRCBLEND, destBlend == D3DBLEND_ONE ? D3DBLEND_ONE : D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, destBlend);
    DrawTexturedRect(d, 16, 16, 32, 32, 0xFFFFFFFF);
    d->SetTexture(0, nullptr);
    t->Release();
    const auto dst = Rgb(0xFF406080), src = Rgb(0x30A0F0);
    std::array<double, 3> sum{};
    // The target clamps at 1: red is 0x40 + 0x30 = 0x70, while green, 0x60 + 0xA0 = 0x100, just
    // exceeds the range and is cut to full.
    for (int c = 0; c < 3; ++c) sum[c] = std::min(dst[c] + src[c], 1.0);
    if (destBlend == D3DBLEND_ONE) {
        e.Fill(16, 16, 32, 32, sum);  // additive: the alpha does not matter
    } else {
        e.Fill(16, 16, 24, 32, src);  // opaque half replaces, transparent half leaves the ground
    }
}

// Every type is drawn in a single colour, so the picture tells which pixels the primitive covers
// and nothing else. The triangle cases list their corners clockwise, since the default cull mode
// drops the other winding.
void PrimitiveScene(IDirect3DDevice9* d, Expected& e, D3DPRIMITIVETYPE type) {
    const D3DCOLOR c = 0xFFE0C010;
    const auto rgb = Rgb(c);
    d->SetFVF(kColorFvf);
    // The count is in primitives, not vertices: three vertices make two lines of a strip, and four
    // make two triangles of a strip or fan.
    auto draw = [&](std::vector<ColorVertex> v, UINT count) {
        ASSERT_EQ(d->DrawPrimitiveUP(type, count, v.data(), sizeof(ColorVertex)), D3D_OK);
    };
    switch (type) {
        case D3DPT_POINTLIST:
            // The third point sits on the last pixel of the buffer, where an offset of one pixel
            // would push it out of the picture.
            draw({{5, 5, 0, 1, c}, {7, 9, 0, 1, c}, {63, 63, 0, 1, c}}, 3);
            e.Set(5, 5, rgb);
            e.Set(7, 9, rgb);
            e.Set(63, 63, rgb);
            break;
        case D3DPT_LINELIST:  // the last pixel of a line is left out
            // A line from x = 10 to 20 lights pixels 10 to 19, hence Fill with the end point as
            // its excluded edge.
            draw({{10, 50, 0, 1, c}, {20, 50, 0, 1, c}, {40, 10, 0, 1, c}, {40, 20, 0, 1, c}}, 2);
            e.Fill(10, 50, 20, 51, rgb);
            e.Fill(40, 10, 41, 20, rgb);
            break;
        case D3DPT_LINESTRIP:
            // The corner (20, 56) is left out by the first line but drawn as the start of the
            // second, so the strip has no gap there; just its final end point (20, 60) stays dark.
            draw({{10, 56, 0, 1, c}, {20, 56, 0, 1, c}, {20, 60, 0, 1, c}}, 2);
            e.Fill(10, 56, 20, 57, rgb);
            e.Fill(20, 56, 21, 60, rgb);
            break;
        case D3DPT_TRIANGLELIST:
            draw({{4, 4, 0, 1, c}, {20, 4, 0, 1, c}, {20, 12, 0, 1, c},
                  {4, 4, 0, 1, c}, {20, 12, 0, 1, c}, {4, 12, 0, 1, c}}, 2);
            e.Fill(4, 4, 20, 12, rgb);
            break;
        case D3DPT_TRIANGLESTRIP:
            // Zigzag order. The second triangle of a strip has the opposite winding, which
            // Direct3D allows for when culling, so both halves must appear.
            draw({{30, 40, 0, 1, c}, {50, 40, 0, 1, c}, {30, 44, 0, 1, c}, {50, 44, 0, 1, c}}, 2);
            e.Fill(30, 40, 50, 44, rgb);
            break;
        // The triangle fan. Its vertices go round the rectangle, and both triangles share the
        // first one.
        default:
            draw({{2, 20, 0, 1, c}, {9, 20, 0, 1, c}, {9, 61, 0, 1, c}, {2, 61, 0, 1, c}}, 2);
            e.Fill(2, 20, 9, 61, rgb);
            break;
    }
}

// The draw function does two things at once: it issues the device calls and records in Expected
// what they should leave behind.
struct Scene {
    std::string name;
    std::function<void(IDirect3DDevice9*, Expected&)> draw;
};

std::vector<Scene> Scenes() {
    std::vector<Scene> scenes;
    scenes.push_back({"quad (10,20)-(30,40)", [](IDirect3DDevice9* d, Expected& e) {
                          DrawRect(d, 10, 20, 30, 40, 0xFFFF0000);
                          e.Fill(10, 20, 30, 40, {1, 0, 0});
                      }});
    // Expected is not touched, so the whole image must stay background. The corners go down first
    // and then back up to the right, which is counter-clockwise on a screen whose y points down.
    scenes.push_back({"counter-clockwise triangles are culled", [](IDirect3DDevice9* d, Expected&) {
                          const ColorVertex v[3] = {{0, 0, 0, 1, 0xFFFFFFFF},
                                                    {0, 30, 0, 1, 0xFFFFFFFF},
                                                    {30, 0, 0, 1, 0xFFFFFFFF}};
                          d->SetFVF(kColorFvf);
                          d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ColorVertex));
                      }});
    // The format row is captured by value, so the scene does not depend on the loop variable once
    // it is stored.
    for (const FormatCase& f : kFormats)
        scenes.push_back({std::string("texture ") + f.name,
                          [f](IDirect3DDevice9* d, Expected& e) { TextureFormatScene(d, e, f); }});
    const std::pair<DWORD, const char*> ops[] = {
        {D3DTOP_DISABLE, "DISABLE"}, {D3DTOP_SELECTARG1, "SELECTARG1"},
        {D3DTOP_MODULATE, "MODULATE"}, {D3DTOP_ADD, "ADD"},
        {D3DTOP_MODULATEALPHA_ADDCOLOR, "MODULATEALPHA_ADDCOLOR"}};
    // The init-capture op = op is needed because C++17 does not let a lambda capture a structured
    // binding by name; the loop over the primitive types does the same.
    for (auto [op, name] : ops)
        scenes.push_back({std::string("stage 0 ") + name,
                          [op = op](IDirect3DDevice9* d, Expected& e) { StageScene(d, e, op); }});
    scenes.push_back({"alpha test", AlphaTestScene});
    scenes.push_back({"alpha test without a texture", UntexturedAlphaTestScene});
    scenes.push_back({"DESTBLEND INVSRCALPHA",
                      [](IDirect3DDevice9* d, Expected& e) { BlendScene(d, e, D3DBLEND_INVSRCALPHA); }});
    scenes.push_back({"DESTBLEND ONE",
                      [](IDirect3DDevice9* d, Expected& e) { BlendScene(d, e, D3DBLEND_ONE); }});
    const std::pair<D3DPRIMITIVETYPE, const char*> types[] = {
        {D3DPT_POINTLIST, "POINTLIST"}, {D3DPT_LINELIST, "LINELIST"},
        {D3DPT_LINESTRIP, "LINESTRIP"}, {D3DPT_TRIANGLELIST, "TRIANGLELIST"},
        {D3DPT_TRIANGLESTRIP, "TRIANGLESTRIP"}, {D3DPT_TRIANGLEFAN, "TRIANGLEFAN"}};
    for (auto [type, name] : types)
        scenes.push_back({name, [type = type](IDirect3DDevice9* d, Expected& e) {
                              PrimitiveScene(d, e, type);
                          }});
    return scenes;
}

// The stored value of a fraction in an n-bit channel, and that value as 8 bits on the screen.
uint32_t Quantise(double v, int bits) {
    return static_cast<uint32_t>(std::lround(v * ((1 << bits) - 1)));
}
// Undoes Quantise as far as the depth allows: 12 in 6 bits comes back as 48.57, rounded to 49, not
// the original 48. For 8 bits the value is unchanged.
uint32_t Expand(uint32_t q, int bits) {
    return static_cast<uint32_t>(std::lround(q * 255.0 / ((1 << bits) - 1)));
}

// The window and the device are made once and shared by the tests of the suite. A test must
// therefore release what it creates, above all in the default pool, or a later Reset on the shared
// device is refused.
class GlDeviceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
        ASSERT_TRUE(kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl));
        WNDCLASSEXA wc{sizeof wc, 0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr,
                       nullptr, nullptr, "GlDeviceTest", nullptr};
        RegisterClassExA(&wc);
        // A popup without a frame at the screen's origin, so that its client area is exactly the
        // corner that CheckScenes crops from the root window.
        window_ = CreateWindowExA(0, "GlDeviceTest", "gl-device-test", WS_POPUP, 0, 0, kSize,
                                  kSize, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ShowWindow(window_, SW_SHOWNORMAL);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp = Parameters(D3DFMT_X8R8G8B8);
        ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_),
                  D3D_OK);
    }
    static void TearDownTestSuite() {
        // The device goes before the object that made it, and the window last. The null checks
        // cover a setup that stopped half way.
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        DestroyWindow(window_);
    }
    static D3DPRESENT_PARAMETERS Parameters(D3DFORMAT format) {
        // Members not set below stay zero, so there is no automatic depth buffer and no
        // multisampling.
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = kSize;
        pp.BackBufferFormat = format;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        // Present does not wait for the vertical blank, which would add up over the many scenes.
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return pp;
    }

    // Draws every scene on a back buffer of the format and checks both images.
    void CheckScenes(D3DFORMAT format, const int bits[3]) {
        D3DPRESENT_PARAMETERS pp = Parameters(format);
        ASSERT_EQ(device_->Reset(&pp), D3D_OK);
        // The process id keeps test processes that run side by side from overwriting each other's
        // grab.
        const std::string grab = "/tmp/gl-device-test-" + std::to_string(::getpid()) + ".rgb";
        for (const Scene& scene : Scenes()) {
            SCOPED_TRACE(scene.name);
            Expected expected;
            ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), D3D_OK);
            ASSERT_EQ(device_->BeginScene(), D3D_OK);
            // Each scene starts from the device's defaults.
            ASSERT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);  // inside a scene
            // Drawn right after the refused Reset, so the picture also shows that the refusal left
            // the open scene usable.
            scene.draw(device_, expected);
            ASSERT_EQ(device_->EndScene(), D3D_OK);
            // Read before Present, since D3DSWAPEFFECT_DISCARD leaves the back buffer's contents
            // undefined afterwards.
            CheckBackBuffer(expected, format, bits);
            ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
            // The rgb: output is raw, three bytes a pixel from the top left and no header, so the
            // bytes can be indexed directly.
            const std::string command = "import -window root -crop " + std::to_string(kSize) + "x" +
                                        std::to_string(kSize) + "+0+0 +repage -depth 8 rgb:" + grab;
            ASSERT_EQ(std::system(command.c_str()), 0);
            std::ifstream in(grab, std::ios::binary);
            const std::string screen(std::istreambuf_iterator<char>(in), {});
            // Guards the indexing below against a short or missing grab.
            ASSERT_EQ(screen.size(), static_cast<size_t>(kSize * kSize * 3));
            int mismatches = 0;
            // Stops after five wrong pixels. The break in the channel loop makes a pixel count
            // once even if several of its channels differ.
            for (int i = 0; i < kSize * kSize && mismatches < 5; ++i)
                for (int c = 0; c < 3; ++c) {
                    // The fraction is rounded to the back buffer's depth first and then widened,
                    // because the screen can show no more than the buffer held. On 16 bits the
                    // background's red 0x20 is stored as 4 and must appear as 33.
                    const uint32_t want = Expand(Quantise(expected.px[i][c], bits[c]), bits[c]);
                    const uint32_t got = static_cast<uint8_t>(screen[i * 3 + c]);
                    if (want != got) {
                        ADD_FAILURE() << "screen pixel (" << i % kSize << ", " << i / kSize
                                      << ") channel " << c << ": " << got << ", expected " << want;
                        ++mismatches;
                        break;
                    }
                }
            // Scenes leave their states behind: start the next from the defaults.
            ASSERT_EQ(device_->Reset(&pp), D3D_OK);
        }
        std::remove(grab.c_str());
    }

    void CheckBackBuffer(const Expected& expected, D3DFORMAT format, const int bits[3]) {
        IDirect3DSurface9* back = nullptr;
        // The surface comes with a reference of its own, released at the end; Direct3D 9 does not
        // reset a device while the application still holds the back buffer.
        ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        int mismatches = 0;
        for (int y = 0; y < kSize && mismatches < 5; ++y)
            for (int x = 0; x < kSize && mismatches < 5; ++x) {
                const uint8_t* row = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch;
                uint32_t got[3];
                // Here channels are compared as stored, in 5, 6 and 5 bits, without widening them.
                // The background must read as 4, 12 and 8.
                if (format == D3DFMT_R5G6B5) {
                    const uint16_t v = static_cast<uint16_t>(row[x * 2] | row[x * 2 + 1] << 8);
                    got[0] = v >> 11;
                    got[1] = (v >> 5) & 0x3F;
                    got[2] = v & 0x1F;
                } else {
                    // X8R8G8B8 lies in memory as blue, green, red and the unused byte.
                    got[0] = row[x * 4 + 2];
                    got[1] = row[x * 4 + 1];
                    got[2] = row[x * 4];
                }
                for (int c = 0; c < 3; ++c) {
                    const uint32_t want = Quantise(expected.At(x, y)[c], bits[c]);
                    if (got[c] != want) {
                        ADD_FAILURE() << "back buffer pixel (" << x << ", " << y << ") channel "
                                      << c << ": " << got[c] << ", expected " << want;
                        ++mismatches;
                        break;
                    }
                }
            }
        back->UnlockRect();
        back->Release();
    }

    static inline HWND window_ = nullptr;
    static inline IDirect3D9* d3d_ = nullptr;
    static inline IDirect3DDevice9* device_ = nullptr;
};

TEST_F(GlDeviceTest, ScenesOn32BitBackBuffer) {
    const int bits[3] = {8, 8, 8};
    CheckScenes(D3DFMT_X8R8G8B8, bits);
}

TEST_F(GlDeviceTest, ScenesOn16BitBackBuffer) {
    const int bits[3] = {5, 6, 5};
    CheckScenes(D3DFMT_R5G6B5, bits);
}

// The desktop size is fixed, so the test has to run on a display of 1280 x 1024.
TEST_F(GlDeviceTest, AdapterOffersTheDesktopAndSmallerModes) {
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_EQ(desktop.Width, 1280u);
    EXPECT_EQ(desktop.Height, 1024u);
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        SCOPED_TRACE(format);
        const UINT count = d3d_->GetAdapterModeCount(0, format);
        // At least the desktop's own mode and one more, for the check that the desktop is among
        // them to be more than a single-entry list.
        ASSERT_GE(count, 2u);
        D3DDISPLAYMODE mode{};
        bool hasDesktop = false;
        for (UINT i = 0; i < count; ++i) {
            ASSERT_EQ(d3d_->EnumAdapterModes(0, format, i, &mode), D3D_OK);
            EXPECT_LE(mode.Width, desktop.Width);
            EXPECT_LE(mode.Height, desktop.Height);
            EXPECT_EQ(mode.Format, format);
            hasDesktop |= mode.Width == desktop.Width && mode.Height == desktop.Height;
        }
        EXPECT_TRUE(hasDesktop);
        // The index count is one past the last mode and must be refused, not wrapped or clamped.
        EXPECT_EQ(d3d_->EnumAdapterModes(0, format, count, &mode), D3DERR_INVALIDCALL);
    }
    // A format with alpha is not a display format in Direct3D 9, so it has no modes.
    EXPECT_EQ(d3d_->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), 0u);
    EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
    // Full screen (the last argument is FALSE) the back buffer is not converted to the display
    // format, so a 32-bit buffer on a 16-bit mode must be turned down.
    EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, FALSE),
              D3DERR_NOTAVAILABLE);
}

TEST_F(GlDeviceTest, TextureRequirementsAndDefaultPoolBlockReset) {
    // Zero asks for a default: the height becomes 256 and the levels a full chain. The width 300
    // is kept although it is no power of two. The longer side halves 300, 150, 75, 37, 18, 9, 4,
    // 2, 1, which makes 9 levels.
    UINT w = 300, h = 0, levels = 0;
    D3DFORMAT format = D3DFMT_A8R3G3B2;
    ASSERT_EQ(D3DXCheckTextureRequirements(device_, &w, &h, &levels, 0, &format, D3DPOOL_MANAGED),
              D3D_OK);
    EXPECT_EQ(format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 256u);
    EXPECT_EQ(levels, 9u);
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 1, 0, D3DFMT_X4R4G4B4, D3DPOOL_DEFAULT, &t, nullptr),
              D3D_OK);
    D3DPRESENT_PARAMETERS pp = Parameters(D3DFMT_X8R8G8B8);
    // A living texture in the default pool blocks Reset; once it is released the same call
    // succeeds, which also hands the shared device back in working order.
    EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);
    t->Release();
    EXPECT_EQ(device_->Reset(&pp), D3D_OK);
}

TEST_F(GlDeviceTest, FullScreenIsABorderlessTopMostWindowOfTheModesSize) {
    // Placed away from the corner and in another size, so the rectangle checked below can only
    // come from the device having moved and resized the window.
    const HWND window = CreateWindowExA(0, "GlDeviceTest", "full-screen", 0x80CA0000u, 100, 100,
                                        320, 240, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // No device window is named, so Direct3D takes the one passed to CreateDevice. This is a
    // second device beside the shared one, made from the same d3d_.
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 640;
    pp.BackBufferHeight = 480;
    pp.BackBufferFormat = D3DFMT_R5G6B5;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = FALSE;
    pp.FullScreen_RefreshRateInHz = 60;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &device), D3D_OK);
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 640);
    EXPECT_EQ(rect.bottom, 480);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_CAPTION, 0u);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)) & WS_EX_TOPMOST,
              WS_EX_TOPMOST);
    D3DDISPLAYMODE mode{};
    // The mode reported must be the full-screen one, 16 bits deep, and not the desktop's.
    ASSERT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 640u);
    EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Released before its window is destroyed, as the device still presents into it until then.
    device->Release();
    DestroyWindow(window);
}

}  // namespace
