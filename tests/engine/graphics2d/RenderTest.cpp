// The library drawing on the OpenGL device in a real window: pixels against the demo data's PNG
// sources, stretched and anchored objects on a larger back buffer, and a device reset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "platform/win32/WindowBackend.h"

namespace {

// Draws scenes through CGMan on a hardware device in a real window and compares the back buffer
// with pictures built on the CPU. Start makes window, device and manager, Open places archive
// members, and Frame renders once and returns the pixels as an Rgba. The expected side comes from
// PNG files read through ImageMagick, reduced to what each pixel kind can hold and blended by
// Composite; WorstDifference then gives the largest channel error. The reset tests compare two
// frames of the same scene instead.
struct Rgba {
    int width = 0, height = 0;
    std::vector<uint8_t> px;  // R, G, B, A
    // Rows are stored top to bottom without padding. There is no bounds check, so x and y must lie
    // inside a picture whose px is filled.
    const uint8_t* At(int x, int y) const { return &px[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Reads a picture through ImageMagick as 8-bit RGBA.
Rgba ReadPicture(const std::string& path) {
    Rgba out;
    const std::string size = "identify -format '%w %h' '" + path + "'";
    FILE* p = popen(size.c_str(), "r");
    if (!p) return out;
    // An unreadable picture becomes 0 x 0, which makes the later read ask for no bytes.
    if (std::fscanf(p, "%d %d", &out.width, &out.height) != 2) out.width = out.height = 0;
    pclose(p);
    const std::string read = "convert '" + path + "' -depth 8 RGBA:-";
    p = popen(read.c_str(), "r");
    if (!p) return out;
    out.px.resize(static_cast<size_t>(out.width) * out.height * 4);
    // The byte count must match the size from the first command exactly; a short read leaves px
    // empty while width and height stay set.
    if (std::fread(out.px.data(), 1, out.px.size(), p) != out.px.size()) out.px.clear();
    pclose(p);
    return out;
}

std::string PicturePath(const char* name) { return std::string(PLANISCA_DEMO_PICTURES) + "/" + name; }

// How a pixel kind stores a PNG pixel, as the values the device samples (0..1).
enum class Kind { k8888, k4444, k1555 };
// Drops the low bits as the narrower formats do, then scales to 0..1. For a channel of 200, k8888
// gives 200/255, k4444 gives 12/15 and k1555 gives 25/31; an alpha of 200 in k1555 gives 1, since
// one bit splits the range at 128.
void Stored(Kind kind, const uint8_t* rgba, double out[4]) {
    for (int c = 0; c < 4; ++c) {
        const unsigned v = rgba[c];
        switch (kind) {
            case Kind::k8888: out[c] = v / 255.0; break;
            case Kind::k4444: out[c] = (v >> 4) / 15.0; break;
            case Kind::k1555: out[c] = c == 3 ? (v >= 128 ? 1.0 : 0.0) : (v >> 3) / 31.0; break;
        }
    }
}

class RenderTest : public ::testing::Test {
  protected:
    // Has to run first in each test, as the other helpers use the device and manager it sets up.
    void Start(int width, int height) {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
        // The tests name archives by relative paths such as dat\zudat001.pak, so the working
        // directory must be set before anything is opened.
        ASSERT_EQ(::chdir(VR_BIN_DIR), 0);
        kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl);
        WNDCLASSEXA wc{sizeof wc, 0,       DefWindowProcA, 0,       0, nullptr,
                       nullptr,   nullptr, nullptr,        nullptr, "PlaniscaRender", nullptr};
        RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, "PlaniscaRender", "planisca-render", WS_POPUP, 0, 0, width,
                                  height, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ShowWindow(window_, SW_SHOWNORMAL);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        pp_.BackBufferWidth = static_cast<UINT>(width);
        pp_.BackBufferHeight = static_cast<UINT>(height);
        // Frame relies on this format when it copies four bytes per pixel.
        pp_.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp_.BackBufferCount = 1;
        pp_.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp_.hDeviceWindow = window_;
        pp_.Windowed = TRUE;
        pp_.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &pp_, &device_),
                  D3D_OK);
        InstallIPFProc();
        ASSERT_EQ(man_.Init(window_, device_, 0, nullptr, false), 0);
    }
    // Takes things down in the reverse order of Start: the manager lets go of its device objects
    // before the device goes, and the window goes last. The null checks cover a Start that stopped
    // halfway.
    void TearDown() override {
        man_.Release();
        UnInstallIPFProc();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        if (window_) DestroyWindow(window_);
    }

    // A failed open is recorded with the manager's last error and returns null without the move,
    // so callers that need the handle check it themselves.
    void* Open(const char* member, long x, long y) {
        void* h = man_.OpenGObj((std::string("dat\\zudat001.pak+") + member).c_str(), 1);
        EXPECT_NE(h, nullptr) << member << std::hex << " 0x" << man_.GetLastError();
        if (h) man_.Move(h, x, y, 0);
        return h;
    }

    // Draws one frame over the clear colour and reads the back buffer as RGBA.
    Rgba Frame(D3DCOLOR clear = 0xFF000000) {
        Rgba out;
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
        device_->BeginScene();
        man_.Render();
        device_->EndScene();
        IDirect3DSurface9* back = nullptr;
        // The pixels are read before Present, because D3DSWAPEFFECT_DISCARD leaves the back buffer
        // undefined afterwards.
        if (FAILED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return out;
        D3DLOCKED_RECT locked{};
        out.width = static_cast<int>(pp_.BackBufferWidth);
        out.height = static_cast<int>(pp_.BackBufferHeight);
        out.px.resize(static_cast<size_t>(out.width) * out.height * 4);
        if (SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x) {
                    // Rows are Pitch bytes apart, which can be more than width * 4. A pixel lies
                    // in memory as B, G, R, X, hence the swap of bytes 0 and 2 below.
                    const uint8_t* s = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
                    uint8_t* d = &out.px[(static_cast<size_t>(y) * out.width + x) * 4];
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                    // The X byte carries no defined value, so alpha is fixed at opaque.
                    d[3] = 255;
                }
            back->UnlockRect();
        }
        back->Release();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
        return out;
    }

    // Composites a picture's PNG (stored as the kind stores it) over expected at (x, y).
    static void Composite(Rgba* expected, const Rgba& picture, Kind kind, int x0, int y0) {
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                double s[4] = {};
                Stored(kind, picture.At(x, y), s);
                if (s[3] == 0.0) continue;  // the alpha test drops it
                uint8_t* d = &expected->px[(static_cast<size_t>(y0 + y) * expected->width + x0 + x) * 4];
                // Source-alpha blending, rounded to the nearest value. A k4444 pixel with colour
                // 255 and alpha 128 has s = 1 and alpha 8/15; over a 100 it gives 136 + 46.7,
                // stored as 183.
                for (int c = 0; c < 3; ++c)
                    d[c] = static_cast<uint8_t>(std::lround(s[c] * s[3] * 255.0 + d[c] * (1.0 - s[3])));
            }
    }

    // Compares colour only, over the size of a, so b must have the same dimensions. where
    // describes the first place with the largest error and is left alone when the pictures are
    // equal.
    static int WorstDifference(const Rgba& a, const Rgba& b, std::string* where) {
        int worst = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(a.At(x, y)[c] - b.At(x, y)[c]);
                    if (d > worst) {
                        worst = d;
                        char text[96];
                        std::snprintf(text, sizeof text, "(%d, %d) channel %d: %d, expected %d", x, y,
                                      c, a.At(x, y)[c], b.At(x, y)[c]);
                        *where = text;
                    }
                }
        return worst;
    }

    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    // Kept after Start because Frame takes the picture size from it and the reset tests pass it to
    // Reset again.
    D3DPRESENT_PARAMETERS pp_{};
    CGMan man_;
};

TEST_F(RenderTest, BackgroundAt640x480EqualsItsSource) {
    Start(640, 480);
    ASSERT_NE(Open("bg24.tbm", 0, 0), nullptr);
    const Rgba shot = Frame();
    // The process id keeps test processes running side by side from sharing a file.
    const std::string ppm = "/tmp/planisca-bg24-" + std::to_string(::getpid()) + ".ppm";
    FILE* f = std::fopen(ppm.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "P6\n%d %d\n255\n", shot.width, shot.height);
    // P6 has three bytes per pixel, so the alpha byte is skipped.
    for (size_t i = 0; i < shot.px.size(); i += 4) std::fwrite(&shot.px[i], 1, 3, f);
    std::fclose(f);
    // compare prints the count of differing pixels on stderr, so that is joined to the pipe; null:
    // discards the difference image.
    const std::string command = "compare -metric AE '" + ppm + "' '" + PicturePath("bg24.png") +
                                "' null: 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char answer[64] = {};
    ASSERT_NE(std::fgets(answer, sizeof answer, p), nullptr);
    pclose(p);
    std::remove(ppm.c_str());
    // atof also returns 0 for text that is no number, so an error message has to be ruled out by
    // its first character.
    EXPECT_EQ(std::string(answer).substr(0, 1), "0") << "differing pixels: " << answer;
    EXPECT_EQ(std::atof(answer), 0.0);
}

TEST_F(RenderTest, PicturesOverTheBackgroundMatchTheirComposite) {
    Start(640, 480);
    const Rgba background = ReadPicture(PicturePath("bg24.png"));
    const Rgba shapes = ReadPicture(PicturePath("shapes.png"));
    ASSERT_EQ(shapes.width, 96);
    Open("bg24.tbm", 0, 0);
    struct Placed {
        const char* member;
        Kind kind;
        int x, y;
    };
    // Drawn over the background; they do not overlap each other.
    const Placed placed[] = {
        {"pic_t32.tpc", Kind::k8888, 20, 30},   {"pic_4444.tpc", Kind::k4444, 150, 30},
        {"pic_1555.tpc", Kind::k1555, 280, 30}, {"pic_t8ab.tpc", Kind::k8888, 20, 200},
        {"pic_t4ab.tpc", Kind::k4444, 150, 200}, {"pic_t1ab.tpc", Kind::k1555, 280, 200},
    };
    Rgba expected = background;
    for (const Placed& p : placed) {
        void* h = Open(p.member, p.x, p.y);
        ASSERT_NE(h, nullptr);
        // Equal priorities draw by address: keep the pictures above the background.
        if (man_.GetPriority(h) == 0) man_.SetPriority(h, 1);
        Composite(&expected, shapes, p.kind, p.x, p.y);
    }
    const Rgba shot = Frame();
    std::string where;
    // One step of tolerance, since the device may round a blend differently from lround.
    EXPECT_LE(WorstDifference(shot, expected, &where), 1) << where;
}

TEST_F(RenderTest, StretchedObjectsCoverTheirMappedRectangleAndAnchoredOnesStayUnscaled) {
    Start(1024, 768);
    // Magenta marks pixels that nothing was drawn on.
    const D3DCOLOR clear = 0xFFFF00FF;
    // img16 at image (40, 30), 200 x 150, maps to client (64, 48) - (384, 288).
    void* image = man_.OpenGObj("dat\\zudat001.pak+img16.tbm", 1);
    ASSERT_NE(image, nullptr);
    const Rgba shapes = ReadPicture(PicturePath("shapes.png"));
    void* anchored = Open("pic_t32.tpc", 0, 0);
    man_.SetPlacement(anchored, 0x22);
    man_.Move(anchored, 500, 300, 0);  // client (692, 444)
    RECT r{};
    man_.GetRect(anchored, &r, 1);
    // The anchored object moves by half the extra space instead of scaling: 500 + (1024 - 640) / 2
    // = 692 and 300 + (768 - 480) / 2 = 444. Its width stays 96, so right is 788.
    EXPECT_EQ(r.left, 692);
    EXPECT_EQ(r.right, 788);
    const Rgba shot = Frame(clear);
    auto isClear = [&](int x, int y) {
        const uint8_t* p = shot.At(x, y);
        return p[0] == 255 && p[1] == 0 && p[2] == 255;
    };
    // Both axes scale by 1.6, so 40..240 becomes 64..384. Right and bottom are exclusive: column
    // 383 is the last one drawn and 384 must still show the clear colour.
    for (int y = 48; y < 288; ++y) {
        ASSERT_FALSE(isClear(64, y)) << y;
        ASSERT_FALSE(isClear(383, y)) << y;
        ASSERT_TRUE(isClear(63, y)) << y;
        ASSERT_TRUE(isClear(384, y)) << y;
    }
    for (int x = 64; x < 384; ++x) {
        ASSERT_FALSE(isClear(x, 48)) << x;
        ASSERT_FALSE(isClear(x, 287)) << x;
        ASSERT_TRUE(isClear(x, 47)) << x;
        ASSERT_TRUE(isClear(x, 288)) << x;
    }
    // Starting from the shot itself limits the comparison to the 96 x 96 area, which is put back
    // to the clear colour and composited anew.
    Rgba expected = shot;
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x) {
            uint8_t* d = &expected.px[(static_cast<size_t>(444 + y) * expected.width + 692 + x) * 4];
            d[0] = 255, d[1] = 0, d[2] = 255;
        }
    Composite(&expected, shapes, Kind::k8888, 692, 444);
    std::string where;
    EXPECT_LE(WorstDifference(shot, expected, &where), 1) << where;
}

TEST_F(RenderTest, AResetDeviceDrawsTheSameFrame) {
    Start(640, 480);
    Open("bg24.tbm", 0, 0);
    Open("pic_t8ab.tpc", 100, 100);
    Open("pic_1555.tpc", 300, 200);
    const Rgba before = Frame();
    EXPECT_EQ(man_.InvalidateDevice(), 0);
    // Direct3D 9 refuses a reset while default-pool resources are held, so InvalidateDevice comes
    // before it and ValidateDevice after it.
    ASSERT_EQ(device_->Reset(&pp_), D3D_OK);
    EXPECT_EQ(man_.ValidateDevice(device_), 0);
    const Rgba after = Frame();
    std::string where;
    EXPECT_EQ(WorstDifference(before, after, &where), 0) << where;
}

// Text drawn before a reset is drawn again after it, glyph for glyph, also when a second manager
// (as the game's own beside a screen's) loses and gets back the device around it.
TEST_F(RenderTest, AResetDeviceDrawsTheSameText) {
    Start(640, 480);
    ASSERT_EQ(man_.SetFontTable("dat\\zudat000.pak+font.tbl"), 1);
    CGMan other;
    ASSERT_EQ(other.Init(window_, device_, 0, nullptr, false), 0);
    void* text = man_.CreateTextObj("Reset text 0123", 40, 60, 0);
    ASSERT_NE(text, nullptr);
    man_.Show(text, 1);
    const Rgba before = Frame();
    size_t lit = 0;
    for (size_t i = 0; i < before.px.size(); i += 4) lit += before.px[i] > 128 ? 1 : 0;
    // Guards against two blank frames passing as equal: enough bright pixels must be there on the
    // black clear colour.
    ASSERT_GT(lit, 40u);
    // The second round starts from objects that were already restored once.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(man_.InvalidateDevice(), 0);
        // Both managers share the device, so both must let go before the one Reset.
        EXPECT_EQ(other.InvalidateDevice(), 0);
        ASSERT_EQ(device_->Reset(&pp_), D3D_OK);
        EXPECT_EQ(other.ValidateDevice(device_), 0);
        EXPECT_EQ(man_.ValidateDevice(device_), 0);
        const Rgba after = Frame();
        std::string where;
        EXPECT_EQ(WorstDifference(before, after, &where), 0) << where;
    }
    other.Release();
}

}  // namespace
