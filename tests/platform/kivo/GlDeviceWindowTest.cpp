// The OpenGL device draws an 8-bit back buffer without a depth buffer straight into a window of
// its size, and any other back buffer off screen. Each scene here is drawn both ways (the second
// back buffer differs only by an automatic depth buffer, with depth testing off) and the two
// pictures, read through the device and grabbed from the screen, must be equal pixel for pixel:
// rows, facing, scissor rows, rasterisation ties, texture targets and the fall back to the
// off-screen buffer in the middle of a frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "tests/platform/kivo/GlVertices.h"
#include "platform/win32/WindowBackend.h"

namespace {

// Side of the window, the back buffer and the depth surface that one scene makes. Scene
// coordinates are written for 48.
constexpr int kWindowSize = 48;
// The test repeats these three channels in its bg array to tell whether a scene drew anything, so
// both must change together.
constexpr D3DCOLOR kWindowBackground = 0xFF102030;

// Screen coordinates with rhw, which skip the transforms; the layout matches D3DFVF_XYZRHW |
// D3DFVF_DIFFUSE.
struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
};
// No rhw, so these vertices pass through the transforms and the viewport. They reach the
// rasteriser by another route than Vertex, and facing has to come out right on both.
struct WorldVertex {
    float x, y, z;
    D3DCOLOR diffuse;
};

// Three vertices make one triangle, so six give a count of 2. The cull mode is whatever the scene
// has set.
void Triangles(IDirect3DDevice9* d, const std::vector<Vertex>& v) {
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(v.size() / 3), v.data(),
                                 sizeof(Vertex)),
              D3D_OK);
}

// A clockwise rectangle (on the screen) from (x0, y0) to (x1, y1).
void Rect(IDirect3DDevice9* d, float x0, float y0, float x1, float y1, D3DCOLOR c) {
    Triangles(d, {{x0, y0, 0, 1, c}, {x1, y0, 0, 1, c}, {x1, y1, 0, 1, c},
                  {x0, y0, 0, 1, c}, {x1, y1, 0, 1, c}, {x0, y1, 0, 1, c}});
}

// Two triangles of each winding, in screen coordinates and through the transforms.
void Windings(IDirect3DDevice9* d) {
    // Red runs clockwise, green counter-clockwise, side by side in the upper half. The second pair
    // does the same in the lower half with blue and yellow. D3DCULL_CW should thus leave green and
    // yellow, D3DCULL_CCW red and blue, and a mirrored picture or a swapped facing changes the
    // result.
    Triangles(d, {{4, 4, 0, 1, 0xFFFF0000}, {20, 4, 0, 1, 0xFFFF0000}, {4, 20, 0, 1, 0xFFFF0000},
                  {24, 4, 0, 1, 0xFF00FF00}, {24, 20, 0, 1, 0xFF00FF00}, {40, 4, 0, 1, 0xFF00FF00}});
    // Identity transforms: clip space is the back buffer, y up.
    const WorldVertex w[6] = {{-0.9f, -0.1f, 0.5f, 0xFF0000FF}, {-0.1f, -0.1f, 0.5f, 0xFF0000FF},
                              {-0.9f, -0.9f, 0.5f, 0xFF0000FF}, {0.1f, -0.1f, 0.5f, 0xFFFFFF00},
                              {0.1f, -0.9f, 0.5f, 0xFFFFFF00}, {0.9f, -0.1f, 0.5f, 0xFFFFFF00}};
    // Without normals these vertices can show their own colour only because Draw turns lighting
    // off.
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, w, sizeof(WorldVertex)), D3D_OK);
}

struct WindowScene {
    const char* name;
    std::function<void(IDirect3DDevice9*)> draw;
};

// The scenes record no expected image. They need only be lopsided enough that a flipped, shifted
// or wrongly culled picture differs between the two ways of drawing.
std::vector<WindowScene> WindowScenes() {
    std::vector<WindowScene> scenes;
    // Edges on pixel centres (integer coordinates) and between them, and slanted edges.
    scenes.push_back({"ties", [](IDirect3DDevice9* d) {
                          // Integer edges pass through pixel centres, so the fill rule decides:
                          // this one covers columns 2 to 10 and rows 3 to 16. The next has its
                          // edges between centres, and the one-row bar after it meets the first
                          // just at a corner.
                          Rect(d, 2, 3, 11, 17, 0xFFFF8000);
                          Rect(d, 13.5f, 2.5f, 21.5f, 9.5f, 0xFF80FF00);
                          Rect(d, 11, 17, 30, 18, 0xFF00FFFF);
                          Triangles(d, {{30, 20, 0, 1, 0xFFFFFFFF},
                                        {47, 47, 0, 1, 0xFF0000FF},
                                        {30, 47, 0, 1, 0xFFFF0000}});
                      }});
    for (const DWORD cull : {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW})
        scenes.push_back({cull == D3DCULL_NONE ? "cull none"
                          : cull == D3DCULL_CW ? "cull cw"
                                               : "cull ccw",
                          [cull](IDirect3DDevice9* d) {
                              // Captured by value, as the scene runs after the loop has ended.
                              // Setting the mode before Windings applies it to both of its draws.
                              d->SetRenderState(D3DRS_CULLMODE, cull);
                              Windings(d);
                          }});
    scenes.push_back({"scissor and clears", [](IDirect3DDevice9* d) {
                          const D3DRECT rects[2] = {{1, 1, 9, 5}, {30, 35, 47, 46}};
                          ASSERT_EQ(d->Clear(2, rects, D3DCLEAR_TARGET, 0xFF00FF00, 1, 0), D3D_OK);
                          // Left, top, right, bottom, so rows 7 to 19. OpenGL counts scissor rows
                          // from the bottom, where the same band starts at 48 - 20 = 28; a missed
                          // conversion would show at once, because the band is not centred.
                          const RECT scissor{5, 7, 40, 20};
                          d->SetScissorRect(&scissor);
                          d->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
                          Rect(d, 0, 0, 48, 48, 0xFFFF00FF);
                          // Cleared with the scissor test still on, and reaching past the
                          // scissor's lower edge at row 20, so both ways must treat the overlap
                          // alike.
                          const D3DRECT low{0, 15, 48, 30};
                          ASSERT_EQ(d->Clear(1, &low, D3DCLEAR_TARGET, 0xFFFFFFFF, 1, 0), D3D_OK);
                      }});
    scenes.push_back({"viewport", [](IDirect3DDevice9* d) {
                          // Origin (6, 20), 30 wide and 21 high, which leaves 20 rows above but 7
                          // below, so a viewport measured from the wrong edge lands elsewhere.
                          const D3DVIEWPORT9 v{6, 20, 30, 21, 0, 1};
                          ASSERT_EQ(d->SetViewport(&v), D3D_OK);
                          // With no rectangles given, Clear fills the viewport and not the whole
                          // target.
                          ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1, 0),
                                    D3D_OK);
                          d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
                          Windings(d);
                      }});
    // A texture target between back-buffer draws, then the texture drawn on the back buffer.
    scenes.push_back({"texture target", [](IDirect3DDevice9* d) {
                          // Drawn before the target changes, to check that the back buffer keeps
                          // its picture while the texture is rendered.
                          Rect(d, 0, 0, 24, 12, 0xFF00FF80);
                          IDirect3DTexture9* t = nullptr;
                          ASSERT_EQ(d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET,
                                                     D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t,
                                                     nullptr),
                                    D3D_OK);
                          IDirect3DSurface9 *level = nullptr, *back = nullptr;
                          // Both getters hand out references the scene must release. The saved
                          // back buffer is what the target is set back to.
                          t->GetSurfaceLevel(0, &level);
                          d->GetRenderTarget(0, &back);
                          ASSERT_EQ(d->SetRenderTarget(0, level), D3D_OK);
                          d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1, 0);
                          d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
                          // Clockwise, so it survives the CCW culling just set provided facing is
                          // not reversed on a texture target. It fills one corner of the texture,
                          // which makes an upside-down result visible.
                          Triangles(d, {{0, 0, 0, 1, 0xFFFFFF00}, {16, 0, 0, 1, 0xFFFFFF00},
                                        {0, 10, 0, 1, 0xFFFF0000}});
                          ASSERT_EQ(d->SetRenderTarget(0, back), D3D_OK);
                          // Shifted by half a pixel: the quad covers columns 10 to 41 and rows 14
                          // to 45, so 32 pixels show 16 texels, two pixels to a texel.
                          const TexVertex q[4] = {{9.5f, 13.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                                                  {41.5f, 13.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                                                  {9.5f, 45.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                                                  {41.5f, 45.5f, 0, 1, 0xFFFFFFFF, 1, 1}};
                          d->SetTexture(0, t);
                          d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
                          ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q,
                                                       sizeof(TexVertex)),
                                    D3D_OK);
                          d->SetTexture(0, nullptr);
                          // The texture is in the default pool, and Draw begins the next picture
                          // with a Reset that would fail while it is alive.
                          level->Release();
                          back->Release();
                          t->Release();
                      }});
    // A depth surface of its own under the back buffer's colour moves the picture drawn so far
    // off screen in the middle of the frame.
    scenes.push_back({"depth surface under the back buffer", [](IDirect3DDevice9* d) {
                          Rect(d, 3, 3, 30, 25, 0xFFFF0000);
                          IDirect3DSurface9* depth = nullptr;
                          ASSERT_EQ(d->CreateDepthStencilSurface(kWindowSize, kWindowSize, D3DFMT_D24S8,
                                                                 D3DMULTISAMPLE_NONE, 0, FALSE,
                                                                 &depth, nullptr),
                                    D3D_OK);
                          ASSERT_EQ(d->SetDepthStencilSurface(depth), D3D_OK);
                          // Overlaps the red rectangle between (20, 10) and (30, 25), so the
                          // result shows both that the earlier picture was carried over and that
                          // the later draw landed on top of it.
                          Rect(d, 20, 10, 44, 40, 0xFF00FF00);
                          // Detached before the scene drops its reference, so nothing of the depth
                          // surface stays in use for the next Reset.
                          d->SetDepthStencilSurface(nullptr);
                          depth->Release();
                      }});
    return scenes;
}

std::vector<uint8_t> BackBufferRgb(IDirect3DDevice9* d) {
    std::vector<uint8_t> rgb;
    IDirect3DSurface9* back = nullptr;
    EXPECT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // EXPECT does not stop the function, so a missing surface is caught here; the empty result
    // then fails the size check in the test.
    if (!back) return rgb;
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < kWindowSize; ++y)
        for (int x = 0; x < kWindowSize; ++x) {
            const uint8_t* p = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
            // Memory holds blue, green, red and an unused byte. The order is turned round to match
            // the bytes of ScreenRgb, so the two can be compared directly.
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    back->UnlockRect();
    back->Release();
    return rgb;
}

std::vector<uint8_t> ScreenRgb() {
    const std::string grab = "/tmp/gl-window-test-" + std::to_string(::getpid()) + ".rgb";
    const std::string command = "import -window root -crop " + std::to_string(kWindowSize) + "x" +
                                std::to_string(kWindowSize) + "+0+0 +repage -depth 8 rgb:" + grab;
    // If the grab fails the vector is short or empty, and FirstDifference reports that as a
    // difference in size.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(grab, std::ios::binary);
    std::vector<uint8_t> screen((std::istreambuf_iterator<char>(in)), {});
    std::remove(grab.c_str());
    return screen;
}

// The first differing pixel, or -1.
int FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Pictures of different length count as differing at pixel 0. Two empty ones would pass as
    // equal, which is why the test checks the size of one of them first.
    if (a.size() != b.size()) return 0;
    // Three bytes make a pixel, so a difference in byte 7 is reported as pixel 2.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return static_cast<int>(i / 3);
    return -1;
}

class GlDeviceWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
        ASSERT_TRUE(kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl));
        WNDCLASSEXA wc{sizeof wc, 0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr,
                       nullptr, nullptr, "GlDeviceWindowTest", nullptr};
        RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, "GlDeviceWindowTest", "gl-window-test", WS_POPUP, 0, 0,
                                  kWindowSize, kWindowSize, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ShowWindow(window_, SW_SHOWNORMAL);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        // Starts without a depth buffer; Draw resets the device to the variant it needs before
        // each picture.
        D3DPRESENT_PARAMETERS pp = Parameters(false);
        ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_),
                  D3D_OK);
    }
    void TearDown() override {
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        DestroyWindow(window_);
    }
    // The flag is the sole difference between the two ways of drawing, so a difference in the
    // pictures can be put down to the path taken.
    D3DPRESENT_PARAMETERS Parameters(bool depth) const {
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = kWindowSize;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = depth;
        // Has an effect only when the automatic depth buffer is enabled.
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return pp;
    }

    // One scene drawn one way: the back buffer as read through the device, and the screen after
    // Present, both as RGB bytes.
    struct Pictures {
        std::vector<uint8_t> back, screen;
    };
    Pictures Draw(const WindowScene& scene, bool depth) {
        Pictures out;
        D3DPRESENT_PARAMETERS pp = Parameters(depth);
        // Besides switching the depth buffer, Reset puts the states back to their defaults, so a
        // scene does not inherit the cull mode or scissor of the one before.
        EXPECT_EQ(device_->Reset(&pp), D3D_OK);
        // Direct3D 9 turns depth testing on by default when there is an automatic depth buffer.
        // Left on, it could drop pixels in one variant and not in the other.
        device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, kWindowBackground, 1, 0), D3D_OK);
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        scene.draw(device_);
        EXPECT_EQ(device_->EndScene(), D3D_OK);
        // Before Present, because the discard swap effect does not keep the back buffer's
        // contents. The screen, in turn, can be grabbed only after it.
        out.back = BackBufferRgb(device_);
        EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        out.screen = ScreenRgb();
        return out;
    }

    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

TEST_F(GlDeviceWindowTest, WindowAndOffScreenBackBuffersGiveTheSamePictures) {
    for (const WindowScene& scene : WindowScenes()) {
        SCOPED_TRACE(scene.name);
        const Pictures window = Draw(scene, false);
        const Pictures offScreen = Draw(scene, true);
        // Fatal, since the loop below reads three bytes at a time and the comparisons mean nothing
        // on an empty picture.
        ASSERT_EQ(window.back.size(), static_cast<size_t>(kWindowSize * kWindowSize * 3));
        // The scene draws something: an all-background picture would prove nothing.
        const uint8_t bg[3] = {0x10, 0x20, 0x30};
        // Becomes true at the first pixel that differs from the background in any channel, which
        // also ends the loop.
        bool drawn = false;
        for (size_t i = 0; i < window.back.size() && !drawn; i += 3)
            drawn = window.back[i] != bg[0] || window.back[i + 1] != bg[1] ||
                    window.back[i + 2] != bg[2];
        EXPECT_TRUE(drawn);
        const int back = FirstDifference(window.back, offScreen.back);
        EXPECT_EQ(back, -1) << "back buffers differ at (" << back % kWindowSize << ", " << back / kWindowSize
                            << ")";
        const int screen = FirstDifference(window.screen, offScreen.screen);
        EXPECT_EQ(screen, -1) << "screens differ at (" << screen % kWindowSize << ", "
                              << screen / kWindowSize << ")";
        // Ties the two kinds of picture together: the screen must show what the device read back.
        // With the two checks above, the four pictures are then all the same.
        EXPECT_EQ(FirstDifference(window.back, window.screen), -1);
    }
}

}  // namespace
