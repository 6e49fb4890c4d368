// The state every graphic object of the process shares, and the draw batch being collected.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics2d/object/GObj.h"

struct DrawBatch {
    const TexPieceSlot* texture = nullptr;  // whose page the batch draws from, or none
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    UINT start = 0, count = 0;
    UINT counter = 0;  // the next object's first vertex in the buffer
    bool additive = false;
    DWORD ops[6] = {};  // colour op, arg 1, arg 2, alpha op, arg 1, arg 2 of stage 0
};

struct GObjShared {
    LONG liveCount = -1;  // -1 while no CGTexObj exists
    LONG objCount = -1;   // CGObj instances, same convention
    std::vector<CGTexObj*> live;  // sorted by address
    IDirect3DDevice9* device = nullptr;
    bool statesRecorded = false;
    DrawBatch batch;
    int beginCount = -1;
    HWND focusWindow = nullptr;
    D3DXMATRIX global;
    bool globalIdentity = true;
};

GObjShared& Shared();
// True when object is a live CGTexObj of this process.
bool IsLiveGObj(const void* object);
// The draw pass's device states (applied at each outermost BeginGObjStates).
void ApplyGObjStates(IDirect3DDevice9* device);
// Draws what the batch has collected.
void FlushGObjBatch();
// Posts a message of the library to the focus window.
void PostToFocus(UINT message, const void* object);
