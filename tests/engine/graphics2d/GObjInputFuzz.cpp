// Fuzz target for the input objects (scroll bars, button sets): the bytes are opened through the
// manager as an object of the demo archive (so part and element names reach the demo pictures),
// then driven by updates, mouse and key input and a device reset, and closed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/graphics2d/buttonset/IRat.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "tests/engine/support/FuzzDevice.h"

namespace {

HWND Window() { return fuzz_device::HeadlessWindow("InputFuzz", VR_BIN_DIR); }

}  // namespace

// Input that is refused at any stage also ends with 0, so only a crash or a sanitizer report
// counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Window()) return 0;
    fuzz_device::WithRecordingDevice(
        kivo::d3d::TypicalAdapterConfig(), 640, 480, Window(), [&](IDirect3DDevice9* device) {
            // Local to the callback, so the manager is destroyed before the callback returns,
            // while the device it was given is still in use.
            CGMan man;
            if (man.Init(Window(), device, 64, nullptr, false) == 0) {
                CMem block;
                if (size) std::memcpy(block.Alloc(static_cast<unsigned>(size)), data, size);
                if (void* h = man.OpenGObjFromCMem("dat\\zudat001.pak+fuzz", block, 1)) {
                    SetFocus(Window());
                    for (int i = 0; i < 8; ++i) {
                        man.UpdateObjects(40);
                        // The eight points run from (30, 20) to (450, 300), crossing the 640 x 480
                        // area diagonally.
                        const POINT p{static_cast<LONG>(60 * i + 30),
                                      static_cast<LONG>(40 * i + 20)};
                        CGMan::OnMouseMove(0, p);
                        // Each round presses at p, lets a frame pass with the button held, drags 3
                        // right and 90 down, and releases back at p. The lowest drag point is
                        // (453, 390), still inside the area.
                        CGMan::OnLButtonDown(MK_LBUTTON, p);
                        CGMan::OnUpdateFrame(0.7f);
                        CGMan::OnMouseMove(MK_LBUTTON, POINT{p.x + 3, p.y + 90});
                        CGMan::OnLButtonUp(0, p);
                        // Even rounds press Return and odd ones Tab, four of each.
                        CGMan::OnKeyDown(i % 2 ? VK_TAB : VK_RETURN, 0);
                        CGMan::OnUpdateFrame(0.05f);
                        CGMan::OnKeyUp(i % 2 ? VK_TAB : VK_RETURN, 0);
                    }
                    // The input decides what kind of object was opened, so either interface may be
                    // null. Each one obtained is released before the object is closed.
                    if (IRat* rat = man.GetRatInterface(h)) {
                        rat->Play();
                        rat->SetPos(rat->GetWaitPos() + 1);
                        rat->EnableButton(rat->EnumButtonID(0), 0);
                        rat->Release();
                    }
                    if (IScrollBar* bar = man.GetScrollbarInterface(h, 100)) {
                        bar->SetRange(3, 50, 7);
                        bar->SetPos(49);
                        bar->Release();
                    }
                    // One step far longer than the 320 that the eight rounds add up to.
                    man.UpdateObjects(5000);
                    man.Render();
                    // The reset comes while h is still open, so that the object itself has to go
                    // through it.
                    man.InvalidateDevice();
                    man.ValidateDevice(device);
                    man.CloseGObj(h);
                }
            }
            // Runs even when Init or the open failed, so messages left by one input do not reach
            // the next.
            fuzz_device::DrainMessages(Window());
        });
    return 0;
}
