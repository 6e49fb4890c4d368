// gman_bench: the 2D library drawing frames of sprites on the OpenGL device in a real window,
// or, with --peer sdl, the same quads through SDL2's renderer.
//
//   gman_bench [--size WxH] [--open NAME]... [--sprites N] [--frames N] [--shot OUT.png]
//              [--peer sdl]
//
// Objects open by name (loose file or archive+member, from the program's folder) at the files'
// own positions; the sprites are copies of one demo picture spread over the image. The last
// line is "frames=N draws=D ms_per_frame=F", draws being the objects drawn per frame.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "platform/win32/WindowBackend.h"
#include "tests/support/PngWrite.h"

namespace {

// The picture that --sprites multiplies. Both renderers load it by this name, so they draw the
// same image.
constexpr const char* kSpriteName = "dat\\zudat001.pak+pic_t32.tpc";
constexpr const char* kDefaultOpen = "dat\\zudat001.pak+bg24.tbm";

// The command line after parsing. The size is that of the window; positions stay in the 640 x 480
// image whatever the window measures.
struct Options {
    int width = 640, height = 480;
    std::vector<std::string> open;
    int sprites = 0;
    int frames = 300;
    std::string shot;
    bool sdl = false;
};

// Reads the options from left to right. Unknown options, and options without their value, reach
// the final else and are refused.
bool Parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &o->width, &o->height) != 2 || o->width <= 0 ||
                o->height <= 0)
                return false;
        } else if (a == "--open" && hasValue) {
            o->open.push_back(argv[++i]);
        } else if (a == "--sprites" && hasValue) {
            o->sprites = std::atoi(argv[++i]);
        } else if (a == "--frames" && hasValue) {
            o->frames = std::atoi(argv[++i]);
        } else if (a == "--shot" && hasValue) {
            o->shot = argv[++i];
        } else if (a == "--peer" && hasValue && std::string(argv[i + 1]) == "sdl") {
            o->sdl = true;
            ++i;
        } else {
            return false;
        }
    }
    // With no --open the default background is used; a single --open replaces it and isn't added
    // to it.
    if (o->open.empty()) o->open.push_back(kDefaultOpen);
    // Zero sprites is a valid request, so a value atoi can't read passes as 0 there, while the
    // same for --frames is refused. The frame count must be positive because the time is divided
    // by it.
    return o->sprites >= 0 && o->frames > 0;
}

// Deterministic sprite positions inside the 640 x 480 image.
struct Spread {
    uint32_t state = 12345;
    // Returns a value from 0 to range - 1, so the range must be positive. The state wraps modulo
    // 2^32, and the low 8 bits are dropped because they repeat with short periods in such a
    // generator. From the initial state, Next(600) gives 13884438 % 600 = 438.
    int Next(int range) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(range));
    }
};

// A picture or image decoded to 32-bit ARGB for the peer, with its own position.
struct Decoded {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> argb;
};

// Reads a little-endian word if all four bytes lie inside the block: with a size of 40, offset 36
// works and 37 fails. A failure clears *ok and success never sets it again, so a caller can make
// several reads and test once.
uint32_t Word(const uint8_t* b, size_t size, size_t at, bool* ok) {
    if (at + 4 > size) {
        *ok = false;
        return 0;
    }
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Reads the 32-bit picture kinds and 16/24-bit images (what the demo data's benchmark uses).
bool Decode(const char* name, Decoded* out) {
    // The block is read in three stages: the tag picks the kind, fixed fields give position and
    // size, and a table of offsets leads to the parts, which are copied into one ARGB picture. A
    // false return can leave *out partly filled.
    CMem block;
    if (LoadToCMem(name, &block) != 0) return false;
    const auto* b = static_cast<const uint8_t*>(block.GetPtr());
    const size_t size = block.GetSize();
    bool ok = size >= 4;
    if (!ok) return false;
    const std::string tag(reinterpret_cast<const char*>(b), 4);
    const bool image = tag == "TBM " || tag == "TBMB";
    const bool picture = tag == "T32 " || tag == "T8aB";
    if (!image && !picture) return false;
    out->x = static_cast<int32_t>(Word(b, size, 12, &ok));
    out->y = static_cast<int32_t>(Word(b, size, 16, &ok));
    out->width = static_cast<int>(Word(b, size, 20, &ok));
    out->height = static_cast<int>(Word(b, size, 24, &ok));
    const uint32_t count = Word(b, size, 28, &ok);
    // Only images store a depth; the two picture kinds are read as 32 bits.
    const uint32_t bits = image ? Word(b, size, 32, &ok) : 32;
    // The offset table starts after a header whose length depends on the kind: 40 bytes for "TBM
    // ", 44 for "TBMB", 32 for "T32 " and 36 for "T8aB".
    const size_t table = image ? (tag == "TBMB" ? 44 : 40) : (tag == "T8aB" ? 36 : 32);
    if (!ok || out->width <= 0 || out->height <= 0 || out->width > 4096 || out->height > 4096 ||
        (bits != 16 && bits != 24 && bits != 32))
        return false;
    // Pixels that no part covers stay 0, which is fully transparent when the peer blends the
    // texture.
    out->argb.assign(static_cast<size_t>(out->width) * out->height, 0);
    for (uint32_t i = 0; i < count && ok; ++i) {
        // A table entry is the offset of a part from the start of the block. The part begins with
        // x, y, width and height, 16 bytes, and its pixel rows follow.
        const size_t at = Word(b, size, table + 4 * i, &ok);
        const uint32_t px = Word(b, size, at, &ok), py = Word(b, size, at + 4, &ok);
        const uint32_t pw = Word(b, size, at + 8, &ok), ph = Word(b, size, at + 12, &ok);
        // Rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes and occupy
        // 16.
        const size_t rowBytes = (size_t{pw} * (bits / 8) + 3) & ~size_t{3};
        if (!ok || px + pw > static_cast<uint32_t>(out->width) ||
            py + ph > static_cast<uint32_t>(out->height) || at + 16 + rowBytes * ph > size)
            return false;
        for (uint32_t y = 0; y < ph; ++y)
            for (uint32_t x = 0; x < pw; ++x) {
                const uint8_t* s = b + at + 16 + y * rowBytes + x * (bits / 8);
                uint32_t v;
                // Pixels are stored blue first. 32-bit ones keep their own alpha, while the other
                // depths have none and are made opaque.
                if (bits == 32)
                    v = s[0] | s[1] << 8 | s[2] << 16 | static_cast<uint32_t>(s[3]) << 24;
                else if (bits == 24)
                    v = 0xFF000000u | s[2] << 16 | s[1] << 8 | s[0];
                else {
                    // Five bits of red, six of green and five of blue, widened by shifting with
                    // zeros below: 0xFFFF becomes 0xFFF8FCF8, so full white ends slightly under
                    // 255.
                    const uint32_t w = s[0] | s[1] << 8;
                    v = 0xFF000000u | ((w >> 11) << 3) << 16 | (((w >> 5) & 0x3F) << 2) << 8 |
                        (w & 0x1F) << 3;
                }
                // Parts overwrite one another without blending, so where two overlap the later one
                // in the table shows.
                out->argb[static_cast<size_t>(py + y) * out->width + px + x] = v;
            }
    }
    return ok;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Draws the same quads through SDL. Everything is decoded and made into textures before the clock
// starts, so the loop measures only drawing and presenting.
int RunPeer(const Options& o) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "gman_bench: SDL: %s\n", SDL_GetError());
        return 1;
    }
    // The library samples its pages with linear filtering; the peer does the same work.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_Window* window = SDL_CreateWindow("gman_bench (SDL)", 0, 0, o.width, o.height, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    // This also catches a failed window, because the renderer is then null.
    if (!renderer) {
        std::fprintf(stderr, "gman_bench: SDL renderer: %s\n", SDL_GetError());
        return 1;
    }
    // Drawn in image coordinates, stretched to the window like the library's objects.
    SDL_RenderSetScale(renderer, o.width / 640.0f, o.height / 480.0f);
    struct Drawn {
        SDL_Texture* texture;
        SDL_Rect rect;
    };
    // The order in this list is the drawing order: opened objects first, sprites over them.
    std::vector<Drawn> drawn;
    auto textureOf = [renderer](const Decoded& d) {
        // SDL reads the scale quality hint when a texture is created, so the hint must be set
        // before the first call of this lambda.
        SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_STATIC, d.width, d.height);
        // The last argument is the length of a row in bytes, four for each ARGB pixel.
        SDL_UpdateTexture(t, nullptr, d.argb.data(), d.width * 4);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        return t;
    };
    for (const std::string& name : o.open) {
        Decoded d;
        if (!Decode(name.c_str(), &d)) {
            std::fprintf(stderr, "gman_bench: cannot read %s\n", name.c_str());
            return 1;
        }
        drawn.push_back({textureOf(d), {d.x, d.y, d.width, d.height}});
    }
    if (o.sprites > 0) {
        Decoded sprite;
        if (!Decode(kSpriteName, &sprite)) return 1;
        // One texture serves all the sprites; the entries differ only in their rectangles.
        SDL_Texture* t = textureOf(sprite);
        Spread spread;
        for (int i = 0; i < o.sprites; ++i) {
            // Subtracting the sprite's size keeps it wholly inside the image: a width of 32 gives
            // x from 0 to 607. x is drawn before y, as in RunLibrary, so both get the same
            // positions from the same start state.
            const int x = spread.Next(640 - sprite.width), y = spread.Next(480 - sprite.height);
            drawn.push_back({t, {x, y, sprite.width, sprite.height}});
        }
    }
    std::vector<uint8_t> rgb;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < o.frames; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (const Drawn& d : drawn) SDL_RenderCopy(renderer, d.texture, nullptr, &d.rect);
        // The pixels must be read before the present, after which the back buffer's content is
        // undefined. Only the last frame is read, but that read falls inside the measured time.
        if (frame == o.frames - 1 && !o.shot.empty()) {
            rgb.resize(static_cast<size_t>(o.width) * o.height * 3);
            SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), o.width * 3);
        }
        SDL_RenderPresent(renderer);
    }
    const double seconds = Seconds(start);
    // The PNG is written after the time was taken, so encoding it doesn't count.
    if (!o.shot.empty() && !WriteRgbPng(o.shot, o.width, o.height, rgb.data())) return 1;
    // 1.5 s for 300 frames prints as 5.000 ms per frame.
    std::printf("peer=sdl frames=%d draws=%zu ms_per_frame=%.3f\n", o.frames, drawn.size(),
                seconds * 1000.0 / o.frames);
    // Destroying the renderer frees its textures too, so the shared pointers in the list need no
    // clean-up of their own.
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    return 0;
}

// Draws through the library on a Direct3D device: window, device, manager, objects, then the timed
// loop.
int RunLibrary(const Options& o) {
    if (!kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl)) {
        std::fprintf(stderr, "gman_bench: needs a display\n");
        return 1;
    }
    WNDCLASSEXA wc{sizeof wc, 0,       DefWindowProcA, 0,       0, nullptr,
                   nullptr,   nullptr, nullptr,        nullptr, "GManBench", nullptr};
    RegisterClassExA(&wc);
    // A popup window has no border or caption, so its client area is the full requested size and
    // matches the back buffer.
    const HWND window = CreateWindowExA(0, "GManBench", "gman_bench", WS_POPUP, 0, 0, o.width,
                                        o.height, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = static_cast<UINT>(o.width);
    pp.BackBufferHeight = static_cast<UINT>(o.height);
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    // Presents don't wait for the display's refresh, so the result shows drawing time and not the
    // monitor's rate.
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9* device = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                         &pp, &device))) {
        std::fprintf(stderr, "gman_bench: no Direct3D device\n");
        return 1;
    }
    int status = 0;
    {
        // The inner scope destroys the manager before the device it was initialised with is
        // released below.
        CGMan man;
        if (man.Init(window, device, 0, nullptr, false) != 0) return 1;
        size_t objects = 0;
        for (const std::string& name : o.open) {
            if (!man.OpenGObj(name.c_str(), 1)) {
                std::fprintf(stderr, "gman_bench: cannot open %s (0x%08x)\n", name.c_str(),
                             man.GetLastError());
                return 1;
            }
            ++objects;
        }
        if (o.sprites > 0) {
            // The source of the copies is opened with 0, where the drawn objects get 1, and it
            // isn't added to the count. The reported draws thus match the peer's list.
            void* sprite = man.OpenGObj(kSpriteName, 0);
            if (!sprite) return 1;
            RECT r{};
            man.GetRect(sprite, &r, 0);
            Spread spread;
            for (int i = 0; i < o.sprites; ++i) {
                void* copy = man.CopyGObj(sprite, 1);
                // Width and height come from the rectangle's differences. x is taken from the
                // generator before y, the order the peer uses.
                const long x = spread.Next(640 - (r.right - r.left));
                const long y = spread.Next(480 - (r.bottom - r.top));
                man.Move(copy, x, y, 0);
                // Equal priorities draw by address; rising ones keep the order of creation,
                // which the peer follows.
                man.SetPriority(copy, static_cast<unsigned long>(i) + 1);
                ++objects;
            }
        }
        std::vector<uint8_t> rgb;
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < o.frames; ++frame) {
            MSG m{};
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            device->BeginScene();
            // A fixed step of 16 instead of the elapsed time, so each run moves the objects
            // through the same states however fast it draws.
            man.UpdateObjects(16);
            man.Render();
            device->EndScene();
            // Has to come before Present: with the discard swap effect the back buffer's content
            // is undefined afterwards.
            if (frame == o.frames - 1 && !o.shot.empty()) {
                IDirect3DSurface9* back = nullptr;
                D3DLOCKED_RECT locked{};
                if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
                    SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
                    rgb.resize(static_cast<size_t>(o.width) * o.height * 3);
                    for (int y = 0; y < o.height; ++y)
                        for (int x = 0; x < o.width; ++x) {
                            // Rows are found through the surface's pitch, which may be larger than
                            // four bytes times the width. The pixels are stored as blue, green,
                            // red and an unused byte, so the copy reverses the three for RGB.
                            const uint8_t* s = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
                            uint8_t* d = &rgb[(static_cast<size_t>(y) * o.width + x) * 3];
                            d[0] = s[2], d[1] = s[1], d[2] = s[0];
                        }
                    back->UnlockRect();
                }
                // Outside the if because GetBackBuffer may have succeeded and LockRect failed; the
                // reference it gave still has to be returned.
                if (back) back->Release();
            }
            device->Present(nullptr, nullptr, nullptr, nullptr);
        }
        const double seconds = Seconds(start);
        // An empty buffer means that the back buffer could not be read. That turns the exit code
        // to 1, but the timing line is still printed.
        if (!o.shot.empty() && (rgb.empty() || !WriteRgbPng(o.shot, o.width, o.height, rgb.data())))
            status = 1;
        std::printf("frames=%d draws=%zu ms_per_frame=%.3f\n", o.frames, objects,
                    seconds * 1000.0 / o.frames);
    }
    // Released from the inside out: the device, then the object that created it, then the window
    // it drew in.
    device->Release();
    d3d->Release();
    DestroyWindow(window);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!Parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: gman_bench [--size WxH] [--open NAME]... [--sprites N] [--frames N] "
                     "[--shot OUT.png] [--peer sdl]\n");
        return 2;
    }
    // Names are found from the program's folder, as the game finds its data.
    char folder[4096];
    // The folder changes before any file is opened, so loose names and a relative --shot path are
    // both resolved from the program's folder.
    if (Fundara::GetModuleFilePath(nullptr, folder, sizeof folder) == 0 || ::chdir(folder) != 0) {
        std::fprintf(stderr, "gman_bench: cannot enter the program's folder\n");
        return 1;
    }
    // Needed before either renderer runs, since both open names of the archive+member form. It is
    // removed only after they have returned, when the manager is already gone.
    InstallIPFProc();
    const int status = o.sdl ? RunPeer(o) : RunLibrary(o);
    UnInstallIPFProc();
    return status;
}
