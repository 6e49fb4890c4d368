// Fuzz target for the graphic-object loaders: the bytes are opened through the manager on a
// recording device (pages of 1024 x 512 or 256 x 256 by the input's length, so both the
// whole-image and the piece mode run), then updated, drawn, reset and closed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/graphics2d/manager/CGMan.h"
#include "tests/engine/support/FuzzDevice.h"

namespace {

HWND Window() { return fuzz_device::HeadlessWindow("GObjFuzz"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto config = kivo::d3d::TypicalAdapterConfig();
    if (size & 1) config.adapters[0].maxTextureWidth = config.adapters[0].maxTextureHeight = 512;
    fuzz_device::WithRecordingDevice(config, 800, 600, Window(), [&](IDirect3DDevice9* device) {
        CGMan man;
        if (man.Init(Window(), device, 64, nullptr, false) == 0) {
            CMem block;
            if (size) std::memcpy(block.Alloc(static_cast<unsigned>(size)), data, size);
            if (void* h = man.OpenGObjFromCMem(nullptr, block, 1)) {
                man.SetEffect(h, GOBJ_EFFECT_FADEIN, 100, 0, 0);
                man.UpdateObjects(50);
                man.Render();
                const POINT p{10, 10};
                man.PtCanClick(p);
                man.InvalidateDevice();
                man.ValidateDevice(device);
                man.Render();
                man.CloseGObj(h);
            }
        }
    });
    return 0;
}
