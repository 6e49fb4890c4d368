// What the pass programs of the two devices read of their effect.
#pragma once

#include <memory>
#include <string>

#include "platform/d3d9/D3DXEffectHost.h"
#include "platform/d3d9/D3DXEffectModel.h"

namespace kivo::d3d::fx {

class EffectRuntime {
  public:
    virtual const Model& GetModel() const = 0;
    virtual const Value& ParameterValue(uint32_t parameter) const = 0;
    // Grows with every write; a parameter's stamp is that of its last write.
    virtual uint64_t ChangeStamp(uint32_t parameter) const = 0;
    // Sends what changed since the last commit to the device: textures of the pass's states and
    // samplers, register-bound constants.
    virtual void Commit() = 0;

  protected:
    ~EffectRuntime() = default;
};

class PassProgram : public EffectPass {
  public:
    virtual ~PassProgram() = default;
    // False with the reason in log when the programs did not compile or link.
    virtual bool Linked(std::string* log) const = 0;
};

// One linked program for the pass (the context must be current).
std::unique_ptr<PassProgram> MakeGlPassProgram(EffectRuntime& effect, uint32_t technique,
                                               uint32_t pass);
// A pass that notes the values its shaders would receive at each draw.
std::unique_ptr<PassProgram> MakeRecordingPassProgram(EffectRuntime& effect, EffectHost& host,
                                                      uint32_t technique, uint32_t pass);

// One word of a value of the type as a float, and back.
float WordToFloat(D3DXPARAMETER_TYPE type, uint32_t word);
uint32_t FloatToWord(D3DXPARAMETER_TYPE type, float value);

// What a pass's states read of the effect's parameters.
struct PassValues {
    const std::vector<Value>& values;
    const std::vector<std::vector<IDirect3DBaseTexture9*>>& textures;  // per texture parameter
    const std::vector<uint64_t>& changed;                               // change stamps
};
// The pass's states, its samplers' states and its register-bound constants through the device's
// calls; with since > 0 only what takes its value from a parameter written after that stamp.
void ApplyPass(IDirect3DDevice9* device, const Model& model, const PassValues& values,
               int32_t technique, int32_t pass, uint64_t since);

// The floats of a numeric value, converted from bool and int words.
std::vector<float> FloatsOf(const Value& value);
// "1, 0.5" for the call log.
std::string FormatValue(const Value& value);

}  // namespace kivo::d3d::fx
