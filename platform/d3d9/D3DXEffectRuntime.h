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

// The floats of a numeric value, converted from bool and int words.
std::vector<float> FloatsOf(const Value& value);
// "1, 0.5" for the call log.
std::string FormatValue(const Value& value);

}  // namespace kivo::d3d::fx
