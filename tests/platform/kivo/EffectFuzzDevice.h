// One recording device for a fuzz target's whole run.
#pragma once

#include "platform/d3d9/D3DRecording.h"
#include "platform/d3d9/d3dx9.h"

// Gives fuzz targets one recording Direct3D 9 device and runs a finished effect against it. The
// device is made on the first call and the same pointer comes back afterwards, so an effect is
// created and drawn on the same device. A run walks the techniques and passes, then reads the
// parameters and their annotations, and last empties the call log so it doesn't grow from input to
// input.
inline IDirect3DDevice9* FuzzRecordingDevice() {
    static IDirect3DDevice9* device = [] {
        auto config = kivo::d3d::TypicalAdapterConfig();
        config.adapters[0].caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
        config.adapters[0].caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
        kivo::d3d::UseRecordingAdapter(config);
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = 16;
        pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        IDirect3DDevice9* created = nullptr;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &created);
        d3d->Release();
        return created;
    }();
    return device;
}

// Every technique's passes once, with a draw each; the call log is dropped.
inline void FuzzRunEffect(ID3DXEffect* effect) {
    IDirect3DDevice9* device = FuzzRecordingDevice();
    D3DXEFFECT_DESC desc{};
    effect->GetDesc(&desc);
    for (UINT t = 0; t < desc.Techniques; ++t) {
        effect->SetTechnique(effect->GetTechnique(t));
        effect->ValidateTechnique(effect->GetTechnique(t));
        UINT passes = 0;
        // A technique that can't begin is left without End, as there is no Begin to pair with it.
        if (FAILED(effect->Begin(&passes, 0))) continue;
        for (UINT p = 0; p < passes; ++p) {
            const float v[3][4] = {};
            effect->Pass(p);
            device->SetFVF(D3DFVF_XYZRHW);
            // The stride of 16 is one vertex of four floats, the layout of D3DFVF_XYZRHW.
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 16);
        }
        effect->End();
    }
    for (UINT i = 0; i < desc.Parameters; ++i) {
        D3DXHANDLE h = effect->GetParameter(nullptr, i);
        D3DXPARAMETER_DESC p{};
        effect->GetParameterDesc(h, &p);
        float f[64] = {};
        effect->GetValue(h, f, sizeof f);
        for (UINT a = 0; a < p.Annotations; ++a) {
            const char* text = nullptr;
            effect->GetString(effect->GetAnnotation(h, a), &text);
        }
    }
    kivo::d3d::GetRecordingControl(device)->ClearCallLog();
}
