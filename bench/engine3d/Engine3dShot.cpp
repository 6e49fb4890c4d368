// engine3d_shot: runs the 3D engine's frames in a window and writes the last one as PNG.
//
//   engine3d_shot --out shot.png [--config NAME] [--size WxH] [--frames N] [--dt S]
//                 [--option "NAME=VALUE"]... [--camera EX,EY,EZ:AX,AY,AZ] [--fov DEG]
//                 [--model PATH[@X,Y,Z]]... [--play] [--stats] [--reset-before-last]
//                 [--flare FILE [--flare-pos X,Y,Z]] [--debris FILE] [--effects LIST --effect ID]
//                 [--models-from FRAME]
//
// The engine core starts on the window's device from the render configuration NAME (by default
// "dat/3d/render.xml" beside the program), sets and applies the options, and opens the models
// (scene files, billboard and particle descriptions) into one scene; --play plays animation
// set 0 (or starts a particle model's emission). Every frame advances motion and effects,
// updates the models, clears to black, renders the scene for the camera, executes and presents.
// --stats prints the last frame's device statistics as name=value, then
// "frames=N ms_per_frame=M". --reset-before-last resets the device before the last frame (the
// picture must not change). --flare draws a lens flare of the source at --flare-pos (default
// 0,0,100), occluded by the models; --debris streams a debris field round the camera; --effects
// loads an effect list and --effect starts that definition in the scene. --models-from puts the
// models into the scene (and in front of the flare) only from that frame on, so that what follows
// a change mid-run shows. Needs an X display.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/objects/Debris.h"
#include "engine/graphics3d/objects/Effect.h"
#include "engine/graphics3d/objects/Flare.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/WindowBackend.h"
#include "platform/win32/Windows.h"
#include "tests/support/PngWrite.h"

namespace {

using namespace Farhollow;

// One --model argument; the position stays at the origin when the argument has no "@X,Y,Z" part.
struct ModelArgument {
    std::string path;
    XMath::Vector3 position{0, 0, 0};
};

// The initial values are the defaults for options not given. Empty strings for flare, debris and
// effects switch those features off, an effect of -1 starts none, and only out has to be supplied.
struct Arguments {
    std::string out;
    std::string config = "dat/3d/render.xml";
    int width = 800, height = 600;
    int frames = 60;
    float dt = 1.0f / 60.0f;
    std::vector<std::pair<std::string, std::string>> options;
    XMath::Vector3 eye{0, 0, -10}, at{0, 0, 0};
    float fovDeg = 45;
    std::vector<ModelArgument> models;
    bool play = false;
    bool stats = false;
    bool resetBeforeLast = false;
    std::string flare;
    XMath::Vector3 flarePos{0, 0, 100};
    std::string debris;
    std::string effects;
    long effect = -1;
    int modelsFrom = 0;
};

// Succeeds only when all three numbers are read. On failure the leading components may already be
// stored: "1,2" sets x and y and returns false, so callers give up on the whole command line then.
bool ParseVector(const std::string& text, XMath::Vector3* v) {
    return std::sscanf(text.c_str(), "%f,%f,%f", &v->x, &v->y, &v->z) == 3;
}

// Returns the usage exit status, so that main can print the problem and leave in one statement.
int Usage(const char* problem) {
    std::fprintf(stderr,
                 "engine3d_shot: %s\nusage: engine3d_shot --out shot.png [--config NAME] "
                 "[--size WxH] [--frames N] [--dt S] [--option \"NAME=VALUE\"]... "
                 "[--camera EX,EY,EZ:AX,AY,AZ] [--fov DEG] [--model PATH[@X,Y,Z]]... [--play] "
                 "[--stats] [--reset-before-last] [--flare FILE [--flare-pos X,Y,Z]] [--debris FILE] "
                 "[--effects LIST --effect ID] [--models-from FRAME]\n",
                 problem);
    return 2;
}

// Walks the arguments once and stops at the first bad one, leaving the reason in problem; *a may
// then be partly filled and must not be used. Repeated --option and --model arguments accumulate
// in order, while for the other options the last one wins.
bool Parse(int argc, char** argv, Arguments* a, std::string* problem) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // The following argument is copied before it is known whether this option takes a value.
        // Only need() consumes it: for "--out x.png" at i = 1, value is "x.png", need() moves i to
        // 2 and the loop goes on at 3. A flag never calls need(), so its successor is parsed as an
        // argument of its own.
        const std::string value = hasValue ? argv[i + 1] : "";
        const auto need = [&]() {
            if (!hasValue) *problem = arg + " needs a value";
            ++i;
            return hasValue;
        };
        if (arg == "--stats") {
            a->stats = true;
        } else if (arg == "--play") {
            a->play = true;
        } else if (arg == "--reset-before-last") {
            a->resetBeforeLast = true;
        } else if (arg == "--out") {
            if (!need()) return false;
            a->out = value;
        } else if (arg == "--config") {
            if (!need()) return false;
            a->config = value;
        } else if (arg == "--size") {
            if (!need()) return false;
            // Both dimensions must lie in 16..4096. They size the window, the back buffer and the
            // pixel vector, and their quotient is the camera's aspect ratio, so a zero height must
            // not get through.
            if (std::sscanf(value.c_str(), "%dx%d", &a->width, &a->height) != 2 || a->width < 16 ||
                a->height < 16 || a->width > 4096 || a->height > 4096) {
                *problem = "bad --size " + value;
                return false;
            }
        } else if (arg == "--frames") {
            if (!need()) return false;
            a->frames = std::atoi(value.c_str());
            if (a->frames < 1) {
                *problem = "bad --frames " + value;
                return false;
            }
        } else if (arg == "--dt") {
            if (!need()) return false;
            a->dt = std::strtof(value.c_str(), nullptr);
        } else if (arg == "--option") {
            if (!need()) return false;
            // The split is at the first '=', so the value may hold more of them: "A=B=C" sets
            // option A to "B=C".
            const auto eq = value.find('=');
            if (eq == std::string::npos) {
                *problem = "bad --option " + value + " (NAME=VALUE)";
                return false;
            }
            a->options.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else if (arg == "--camera") {
            if (!need()) return false;
            const auto colon = value.find(':');
            if (colon == std::string::npos || !ParseVector(value.substr(0, colon), &a->eye) ||
                !ParseVector(value.substr(colon + 1), &a->at)) {
                *problem = "bad --camera " + value;
                return false;
            }
        } else if (arg == "--fov") {
            if (!need()) return false;
            a->fovDeg = std::strtof(value.c_str(), nullptr);
        } else if (arg == "--flare") {
            if (!need()) return false;
            a->flare = value;
        } else if (arg == "--flare-pos") {
            if (!need()) return false;
            if (!ParseVector(value, &a->flarePos)) {
                *problem = "bad --flare-pos " + value;
                return false;
            }
        } else if (arg == "--debris") {
            if (!need()) return false;
            a->debris = value;
        } else if (arg == "--effects") {
            if (!need()) return false;
            a->effects = value;
        } else if (arg == "--effect") {
            if (!need()) return false;
            a->effect = std::strtol(value.c_str(), nullptr, 10);
        } else if (arg == "--models-from") {
            if (!need()) return false;
            a->modelsFrom = std::atoi(value.c_str());
            if (a->modelsFrom < 0) {
                *problem = "bad --models-from " + value;
                return false;
            }
        } else if (arg == "--model") {
            if (!need()) return false;
            ModelArgument m;
            // The last '@' separates the position, so a path may itself contain '@' if a position
            // follows it. Without any '@', at is npos and substr(0, npos) takes the whole text as
            // the path.
            const auto at = value.rfind('@');
            m.path = value.substr(0, at);
            if (at != std::string::npos && !ParseVector(value.substr(at + 1), &m.position)) {
                *problem = "bad --model position " + value;
                return false;
            }
            a->models.push_back(m);
        } else {
            *problem = "unknown argument " + arg;
            return false;
        }
    }
    // Checked after the loop because the options may come in any order.
    if (a->out.empty()) *problem = "--out is required";
    return !a->out.empty();
}

// Copies the back buffer into tightly packed rows of w pixels, four bytes each, as the X8R8G8B8
// format set in main requires. The vector starts zeroed and is returned that way if the buffer
// cannot be obtained or locked.
std::vector<uint32_t> ReadBackBuffer(IDirect3DDevice9* device, int w, int h) {
    std::vector<uint32_t> pixels(static_cast<std::size_t>(w) * h);
    IDirect3DSurface9* back = nullptr;
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
        SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        // Rows in the locked surface are Pitch bytes apart, which may exceed w * 4, so the row
        // address is computed in bytes before it is read as 32-bit pixels.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[static_cast<std::size_t>(y) * w + x] = reinterpret_cast<const uint32_t*>(
                    static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
        back->UnlockRect();
    }
    // GetBackBuffer adds a reference, which has to be given back even when the lock failed; a
    // reference still held would make a later device Reset fail.
    if (back) back->Release();
    return pixels;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    std::string problem;
    if (!Parse(argc, argv, &a, &problem)) return Usage(problem.c_str());
    // The backend has to be chosen before the first window is created.
    if (!kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl)) {
        std::fprintf(stderr, "engine3d_shot: no display for the window\n");
        return 1;
    }
    WNDCLASSEXA wc{sizeof wc, 0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr,
                   nullptr, "engine3d_shot", nullptr};
    RegisterClassExA(&wc);
    // A popup window has no frame, so its client area is exactly the requested size and matches
    // the back buffer one to one.
    HWND window = CreateWindowExA(0, "engine3d_shot", "engine3d_shot", WS_POPUP, 0, 0, a.width,
                                  a.height, nullptr, nullptr, nullptr, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // These parameters are used twice, to create the device and again for --reset-before-last, so
    // the reset restores the same size and formats.
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = static_cast<UINT>(a.width);
    pp.BackBufferHeight = static_cast<UINT>(a.height);
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    IDirect3DDevice9* device = nullptr;
    // The checks run left to right, so CreateDevice is reached only with a valid window and
    // Direct3D object.
    if (!window || !d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &device))) {
        std::fprintf(stderr, "engine3d_shot: cannot create the window's device\n");
        return 1;
    }

    // Holds the exit status. Once it is non-zero the frame loop, the PNG and the statistics are
    // skipped, but execution still runs through the clean-up at the end.
    int status = 0;
    {
        // The enclosing block ends the life of the core, flare, debris and effects before the
        // device is released below; moving them out of it would let their destructors run after
        // that release.
        Core core;
        core.Initialize(device, a.config);
        RenderDevice& render = core.GetRenderDevice();
        if (!render.IsValid()) {
            std::fprintf(stderr, "engine3d_shot: cannot read the render configuration %s\n",
                         a.config.c_str());
            status = 1;
        }
        // A refused option does not end the loop, so one run reports every bad option. The options
        // are applied together afterwards.
        for (const auto& [name, value] : a.options)
            if (core.SetOptionParameter(name, value) != 0) {
                std::fprintf(stderr, "engine3d_shot: option \"%s\" does not take \"%s\"\n",
                             name.c_str(), value.c_str());
                status = 2;
            }
        core.ApplyOptions();

        Camera* camera = core.CreateCamera("main", 0x7FFFFFFF);
        // SetProjection gets the angle in radians: the default 45 degrees becomes about 0.785. The
        // aspect ratio comes from the picture size, 800 / 600 = 1.333 by default.
        camera->SetProjection(a.fovDeg * 3.14159265f / 180.0f,
                              static_cast<float>(a.width) / static_cast<float>(a.height), 1.0f,
                              1000.0f);
        camera->SetView(a.eye, a.at, {0, 1, 0});
        Light* sky = core.CreateLight("sky", LightType_Hemisphere);
        sky->SetDiffuseColor({1, 1, 1, 1});
        sky->Activate(true);

        CMObjMgr& objects = core.GetObjectManager();
        CMScene* scene = core.CreateScene("shot");
        std::vector<Handle<tagModel>> models;
        for (const ModelArgument& m : a.models) {
            const Handle<tagModel> h = objects.OpenMObj(m.path.c_str());
            // A model that fails to open is left out of the list and the rest are still tried, so
            // all failures show in one run; the status then keeps any frame from being drawn.
            if (h.IsNull()) {
                std::fprintf(stderr, "engine3d_shot: cannot open the model %s\n", m.path.c_str());
                status = 1;
                continue;
            }
            objects.SetWorldTransform(h, m.position, {0, 0, 0}, {1, 1, 1});
            if (a.play) objects.SetAnimation(h, 0, Animation_Play, 0);
            // The model is only opened and placed here. It joins the scene in the frame loop, at
            // frame modelsFrom.
            models.push_back(h);
        }

        // The flare's occluders are the shot's models; the debris and the effects share its scene.
        CFlare flare("shot");
        const bool useFlare = !a.flare.empty();
        if (useFlare) {
            if (flare.Initialize(a.flare.c_str()) != 0) {
                std::fprintf(stderr, "engine3d_shot: cannot read the flare %s\n", a.flare.c_str());
                status = 1;
            }
            flare.SetPos(a.flarePos);
        }
        CDebris debris("shot");
        const bool useDebris = !a.debris.empty();
        if (useDebris) debris.Initialize(a.debris.c_str());
        CEffect effects(*scene);
        if (!a.effects.empty()) {
            effects.Init(a.effects.c_str());
            // InitPump is called until it returns true, so the list has finished loading before
            // Create looks up a definition in it.
            while (!effects.InitPump()) {
            }
            // With the default of -1 the list is loaded but no effect is started.
            if (a.effect >= 0 && effects.Create(static_cast<unsigned long>(a.effect)).IsNull()) {
                std::fprintf(stderr, "engine3d_shot: no effect %ld in %s\n", a.effect,
                             a.effects.c_str());
                status = 1;
            }
        }

        std::vector<uint32_t> last;
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; status == 0 && frame < a.frames; ++frame) {
            // The order matters: Direct3D 9 refuses a Reset while default-pool resources exist, so
            // the render device is invalidated first and validated again only after the reset
            // succeeded. With --frames 60 this happens before frame 59; with --frames 1, before
            // the only frame.
            if (a.resetBeforeLast && frame == a.frames - 1) {
                render.Invalidate();
                if (FAILED(device->Reset(&pp))) {
                    std::fprintf(stderr, "engine3d_shot: the device reset failed\n");
                    status = 1;
                    break;
                }
                render.Validate();
            }
            // The equality test adds the models exactly once. With 60 frames, --models-from 58
            // shows them in the last two frames, and 60 or more never adds them.
            if (frame == a.modelsFrom) {
                for (const Handle<tagModel> h : models) {
                    scene->AddObj(h, false);
                    if (useFlare) flare.AddCheckObj(h);
                }
            }
            render.SetElapsedTime(a.dt);
            // Models are advanced from frame 0 even while they are outside the scene. With
            // --models-from 30 and the default step they have already had 30 updates, half a
            // second of motion, when they are added.
            for (const Handle<tagModel> h : models) {
                objects.UpdateMotion(h, a.dt);
                objects.UpdateEffect(h, a.dt);
                objects.Update(h);
            }
            effects.Update(a.dt);
            if (useFlare) flare.Update(*camera, a.dt);
            if (useDebris) debris.Update(*camera, a.dt);
            // Direct3D 9 expects drawing between BeginScene and EndScene. Within the pair the
            // order is fixed: the scene and the flare are rendered before Execute, the flare's
            // tone map and the debris after it.
            device->BeginScene();
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
            scene->Render(*camera);
            if (useFlare) flare.Render(*camera);
            render.Execute();
            if (useFlare) flare.RenderFakeToneMap();
            if (useDebris) debris.Render(*camera);
            device->EndScene();
            // The read must come before Present, because the DISCARD swap effect leaves the back
            // buffer's contents undefined afterwards.
            if (frame == a.frames - 1) last = ReadBackBuffer(device, a.width, a.height);
            device->Present(nullptr, nullptr, nullptr, nullptr);
        }
        // The time spans the whole loop, including the read-back and any device reset, so
        // ms_per_frame is an average over all of it: 120 ms for 60 frames prints 2.000.
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - start).count();
        // Parse guarantees at least one frame, so with status 0 the last frame has been through
        // ReadBackBuffer by now.
        if (status == 0 && !WriteXrgbPng(a.out, a.width, a.height, last)) {
            std::fprintf(stderr, "engine3d_shot: cannot write %s\n", a.out.c_str());
            status = 1;
        }
        if (status == 0 && a.stats) {
            std::printf("draw_primitive_calls=%lu\ndraw_triangles=%lu\nexecute_calls=%lu\n"
                        "technique_changes=%lu\nqueued_operations=%lu\nexecuted_operations=%lu\n",
                        render.GetDrawPrimitiveCallCount(), render.GetDrawTriangleCount(),
                        render.GetExecuteCallCount(), render.GetTechniqueChangeCount(),
                        render.GetQueuedOperations(), render.GetExecutedOperations());
            for (const char* name : {"Glare", "Glare Type", "Pixel Shader", "Environment Map"})
                std::printf("option %s=%s\n", name, render.GetCurrentParameter(name).c_str());
            std::printf("frames=%d ms_per_frame=%.3f\n", a.frames, ms / a.frames);
        }
        // Bound objects hold the device; unbind before the core releases it.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        device->SetVertexDeclaration(nullptr);
        for (DWORD stage = 0; stage < 8; ++stage) device->SetTexture(stage, nullptr);
    }
    // The core is gone at this point, so the remaining objects are released in the reverse order
    // of their creation: device, Direct3D object, window.
    device->Release();
    d3d->Release();
    DestroyWindow(window);
    return status;
}
