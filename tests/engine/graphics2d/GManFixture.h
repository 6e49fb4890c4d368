// A manager bound to a recording device on a headless window, and writers for small picture and
// image files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics2d/manager/CGMan.h"
#include "platform/d3d9/D3DRecording.h"
#include "platform/win32/WindowBackend.h"

namespace gman_test {

using Bytes = std::vector<uint8_t>;

// Appends v low byte first, so 0x01020304 is stored as 04 03 02 01 whatever the byte order of the
// host.
inline void PutWord(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Empty bytes give back a CMem on which Alloc was never called, so a test can pass "no data"
// without asking for a block of size zero.
inline CMem ToCMem(const Bytes& bytes) {
    CMem m;
    if (!bytes.empty()) std::memcpy(m.Alloc(static_cast<unsigned>(bytes.size())), bytes.data(), bytes.size());
    return m;
}

// A piece's place inside the whole picture: x and y are its top left corner, w and h are sizes and
// not the right and bottom edges.
struct PieceRect {
    uint32_t x, y, w, h;
};

// A texture picture. pixel(x, y) gives the pixel in the tag's own layout (32 or 16 bits).
inline Bytes MakePicture(const char* tag, uint32_t width, uint32_t height,
                         const std::vector<PieceRect>& pieces,
                         const std::function<uint32_t(uint32_t, uint32_t)>& pixel,
                         uint32_t flags = 0, uint32_t priority = 0, int32_t originX = 0,
                         int32_t originY = 0, uint32_t placement = 0) {
    // The tag needs at least four characters, padded with a space as in "T32 ". A 'B' in fourth
    // place adds the placement word to the header, which moves everything after it by four bytes.
    const bool longForm = tag[3] == 'B';
    // Tags starting with T3 or T8 store four bytes for a pixel, the others two.
    const bool wide = tag[0] == 'T' && (tag[1] == '3' || tag[1] == '8');
    Bytes b;
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
    for (uint32_t v : {flags, priority, static_cast<uint32_t>(originX), static_cast<uint32_t>(originY),
                       width, height, static_cast<uint32_t>(pieces.size())})
        PutWord(&b, v);
    if (longForm) PutWord(&b, placement);
    // The offset table is reserved as zeros first, because where a piece starts is known only once
    // the pieces before it are written. It is kept as an index, since b may move in memory as it
    // grows.
    const size_t table = b.size();
    b.resize(b.size() + 4 * pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        // Offsets count from the start of the file. With "T32 " and one piece, the tag and seven
        // words take 32 bytes and the table four, so the entry holds 36; the pixels follow the
        // four rectangle words at 52.
        const uint32_t at = static_cast<uint32_t>(b.size());
        for (int k = 0; k < 4; ++k) b[table + 4 * i + k] = static_cast<uint8_t>(at >> (8 * k));
        const PieceRect& p = pieces[i];
        for (uint32_t v : {p.x, p.y, p.w, p.h}) PutWord(&b, v);
        for (uint32_t y = 0; y < p.h; ++y) {
            // Padding is measured from the start of the row: three 16-bit pixels take 6 bytes and
            // get two zeros. Rows of 32-bit pixels need none.
            const size_t rowStart = b.size();
            for (uint32_t x = 0; x < p.w; ++x) {
                const uint32_t v = pixel(p.x + x, p.y + y);
                for (int k = 0; k < (wide ? 4 : 2); ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
            }
            while ((b.size() - rowStart) % 4) b.push_back(0);
        }
    }
    return b;
}

// An image. pixel(x, y) gives 0xRRGGBB for 24 bits or the R5G6B5 word for 16 bits.
inline Bytes MakeImage(bool longForm, uint32_t bits, uint32_t width, uint32_t height,
                       const std::vector<PieceRect>& pieces,
                       const std::function<uint32_t(uint32_t, uint32_t)>& pixel,
                       int32_t originX = 0, int32_t originY = 0, uint32_t placement = 0) {
    // Same scheme as MakePicture, but with nine header words, the bit depth among them. In the
    // short form the table therefore starts at 40, and a single piece at 44.
    Bytes b;
    for (char c : std::string(longForm ? "TBMB" : "TBM ")) b.push_back(static_cast<uint8_t>(c));
    for (uint32_t v : {0u, 0u, static_cast<uint32_t>(originX), static_cast<uint32_t>(originY), width,
                       height, static_cast<uint32_t>(pieces.size()), bits, 0u})
        PutWord(&b, v);
    if (longForm) PutWord(&b, placement);
    const size_t table = b.size();
    b.resize(b.size() + 4 * pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        const uint32_t at = static_cast<uint32_t>(b.size());
        for (int k = 0; k < 4; ++k) b[table + 4 * i + k] = static_cast<uint8_t>(at >> (8 * k));
        const PieceRect& p = pieces[i];
        for (uint32_t v : {p.x, p.y, p.w, p.h}) PutWord(&b, v);
        for (uint32_t y = 0; y < p.h; ++y) {
            const size_t rowStart = b.size();
            for (uint32_t x = 0; x < p.w; ++x) {
                const uint32_t v = pixel(p.x + x, p.y + y);
                // Low byte first, so a 24-bit pixel is stored blue, green, red. A row of three
                // such pixels takes 9 bytes and is padded to 12.
                for (uint32_t k = 0; k < bits / 8; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
            }
            while ((b.size() - rowStart) % 4) b.push_back(0);
        }
    }
    return b;
}

// One opaque 32-bit picture of a single piece.
inline Bytes SolidPicture(uint32_t w, uint32_t h, uint32_t argb = 0xFF808080u) {
    return MakePicture("T32 ", w, h, {{0, 0, w, h}}, [argb](uint32_t, uint32_t) { return argb; });
}

// There is no SetUp here: a test calls Start itself, after choosing the adapter or back buffer it
// wants. The members begin as null, so TearDown also copes with a Start that stopped halfway.
class GManFixture : public ::testing::Test {
  protected:
    static HWND MakeWindow() {
        kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless);
        // The window class outlives a single test, and registering the same name twice fails, so
        // it is done once per process.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXA wc{sizeof wc, 0,      DefWindowProcA, 0,      0, nullptr,
                           nullptr,   nullptr, nullptr,       nullptr, "GManTest", nullptr};
            RegisterClassExA(&wc);
            registered = true;
        }
        // A popup has no frame, so the client area is the full 640 x 480, and (640, 10) is already
        // outside. The size stays the same when Start is given another back buffer.
        return CreateWindowExA(0, "GManTest", "gman-test", WS_POPUP, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
    }

    // A recording adapter with 1024 x 512 pages unless the test narrows it.
    static kivo::d3d::VirtualAdapterConfig Config() { return kivo::d3d::TypicalAdapterConfig(); }

    // A failed ASSERT leaves only this function, not the test that called it; man_ may then still
    // be null.
    void Start(const kivo::d3d::VirtualAdapterConfig& config, UINT width = 640, UINT height = 480,
               unsigned vertexCount = 0) {
        window_ = MakeWindow();
        ASSERT_NE(window_, nullptr);
        // Selected before Direct3DCreate9, so that the recording adapter is in place when the
        // Direct3D object is made.
        kivo::d3d::UseRecordingAdapter(config);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = TRUE;
        pp.hDeviceWindow = window_;
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, 0, &pp, &device_), D3D_OK);
        control_ = kivo::d3d::GetRecordingControl(device_);
        man_ = std::make_unique<CGMan>();
        ASSERT_EQ(man_->Init(window_, device_, vertexCount, nullptr, false), 0);
    }
    void Start(UINT width = 640, UINT height = 480) { Start(Config(), width, height); }

    // The order matters: the manager goes while its device is still alive, then the device, then
    // the Direct3D object, and the window they were bound to last. Switching the adapter back
    // keeps the recording one from leaking into later tests in the same process.
    void TearDown() override {
        man_.reset();
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        kivo::d3d::UseOpenGLAdapter();
        if (window_) DestroyWindow(window_);
    }

    // A failed open is recorded with the manager's error code in hex but does not stop the test,
    // so the caller may get null.
    void* Open(const Bytes& bytes, int show = 1) {
        void* h = man_->OpenGObjFromCMem(nullptr, ToCMem(bytes), show);
        EXPECT_NE(h, nullptr) << std::hex << man_->GetLastError();
        return h;
    }
    // The cast from void* checks nothing and adjusts nothing; h must be a handle that really
    // points to a CGTexObj.
    static CGTexObj* Obj(void* h) { return static_cast<CGTexObj*>(h); }

    // Messages posted to the window so far (removed from its queue).
    std::vector<MSG> TakeMessages() {
        // The messages are taken out without being dispatched, so the window procedure never
        // handles them, and a second call returns only what was posted in between.
        std::vector<MSG> out;
        MSG m{};
        while (PeekMessageA(&m, window_, 0, 0, PM_REMOVE)) out.push_back(m);
        return out;
    }

    // The device calls of one Render, one line each.
    std::vector<std::string> RenderLog() {
        // Clearing first limits the result to this Render; calls logged earlier are lost unless
        // the test copied them.
        control_->ClearCallLog();
        man_->Render();
        return control_->CallLog();
    }
    // Finding the text at position 0 is a "starts with" test. The parenthesis belongs to it, so a
    // DrawPrimitiveUP line would not count.
    static std::vector<std::string> Draws(const std::vector<std::string>& log) {
        std::vector<std::string> out;
        for (const auto& line : log)
            if (line.rfind("DrawPrimitive(", 0) == 0) out.push_back(line);
        return out;
    }

    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    kivo::d3d::RecordingControl* control_ = nullptr;
    std::unique_ptr<CGMan> man_;
};

}  // namespace gman_test
