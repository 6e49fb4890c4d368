// Fuzz target for text markup: the bytes (cut at the first NUL) become a text object with the
// demo font table on a recording device, revealed, drawn, reset and closed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/graphics2d/manager/CGMan.h"
#include "tests/engine/support/FuzzDevice.h"

namespace {

HWND Window() { return fuzz_device::HeadlessWindow("TextFuzz", VR_BIN_DIR); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Window()) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz_device::WithRecordingDevice(
        kivo::d3d::TypicalAdapterConfig(), 800, 600, Window(), [&](IDirect3DDevice9* device) {
            CGMan man;
            if (man.Init(Window(), device, 64, nullptr, false) == 0) {
                man.SetFontTable("dat\\zudat000.pak+font.tbl");
                man.SetFontSmooth(size & 1);
                if (void* h = man.CreateTextObj(text.c_str(), 10, 20, size % 3 ? 15 : 0)) {
                    for (int i = 0; i < 4; ++i) man.UpdateObjects(70);
                    man.Render();
                    man.UpdateObjects(0xFFFFFFFF);
                    man.SetPlacement(h, 0x22);
                    man.ResetText(h, text.c_str() + text.size() / 2, 5);
                    man.Render();
                    man.InvalidateDevice();
                    man.ValidateDevice(device);
                    man.CloseGObj(h);
                }
            }
        });
    fuzz_device::DrainMessages(Window());
    return 0;
}
