// How an effect's pass takes the place of a device's fixed pipeline.
//
// Both devices implement EffectHost. While a pass is set, the device calls its PrepareDraw just
// before every draw: the pass then writes what changed since the last draw (values set after
// Pass reach that draw) and, on the OpenGL device, puts its linked program in use.
#pragma once

#include <string>

#include "platform/d3d9/D3DLocal.h"

namespace kivo::d3d {

// Float constant registers of the shader stages, four floats each.
constexpr UINT kVertexShaderConstants = 256, kPixelShaderConstants = 224;

struct EffectDrawContext {
    const DeviceState* state;
    const VertexLayout* layout;
    const float* vertexConstants;  // kVertexShaderConstants x 4
    const float* pixelConstants;   // kPixelShaderConstants x 4
};

class EffectPass {
  public:
    // The OpenGL program to draw with (1 on devices without programs); 0 refuses the draw.
    virtual unsigned PrepareDraw(const EffectDrawContext& context) = 0;

  protected:
    ~EffectPass() = default;
};

class EffectHost {
  public:
    // The pass to draw with, or null for the fixed pipeline. Not held: the effect clears it
    // before the pass goes.
    virtual void SetEffectPass(EffectPass* pass) = 0;
    virtual EffectPass* GetEffectPass() const = 0;
    // True for the OpenGL device, whose context is made current here.
    virtual bool PrepareOpenGL() = 0;
    // A line for the recording device's call log; nothing elsewhere.
    virtual void NoteEffectCall(const std::string& line) = 0;
    // False where NoteEffectCall keeps nothing, so that no line need be made.
    virtual bool NotesEffectCalls() const = 0;

  protected:
    ~EffectHost() = default;
};

inline EffectHost* GetEffectHost(IDirect3DDevice9* device) {
    return dynamic_cast<EffectHost*>(device);
}

}  // namespace kivo::d3d
