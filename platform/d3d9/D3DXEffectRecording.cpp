// Passes on the recording device: nothing is linked; at each draw the pass notes in the call log
// the uniforms its shaders would receive, as the OpenGL pass uploads them (only what changed
// since this pass last drew), and the texture unit of each sampler.
#include "platform/d3d9/D3DXEffectRuntime.h"

namespace kivo::d3d::fx {
namespace {

class RecordingPass : public PassProgram {
  public:
    RecordingPass(EffectRuntime& effect, EffectHost& host, uint32_t technique, uint32_t pass)
        : effect_(effect), host_(host), technique_(technique), pass_(pass) {
        noted_.assign(effect.GetModel().parameters.size(), 0);
    }

    bool Linked(std::string*) const override { return true; }

    unsigned PrepareDraw(const EffectDrawContext&) override {
        effect_.Commit();
        const Model& model = effect_.GetModel();
        const Pass& pass = model.techniques[technique_].passes[pass_];
        const std::vector<int32_t> stages = SamplerStages(model, pass);
        for (int32_t shader : {pass.vertexShader, pass.pixelShader}) {
            if (shader < 0) continue;
            for (uint32_t p : model.shaders[shader].parameters) {
                const Parameter& parameter = model.parameters[p];
                if (noted_[p] >= effect_.ChangeStamp(p) || parameter.registerSet == kVertexConstants ||
                    parameter.registerSet == kPixelConstants)
                    continue;
                noted_[p] = effect_.ChangeStamp(p);
                if (!host_.NotesEffectCalls()) continue;
                if (parameter.value.IsSampler())
                    host_.NoteEffectCall("Sampler(" + parameter.name + ", " +
                                         std::to_string(stages[p]) + ")");
                else
                    host_.NoteEffectCall("Uniform(" + parameter.name + " = " +
                                         FormatValue(effect_.ParameterValue(p)) + ")");
            }
        }
        return 1;
    }

  private:
    EffectRuntime& effect_;
    EffectHost& host_;
    uint32_t technique_, pass_;
    std::vector<uint64_t> noted_;
};

}  // namespace

std::unique_ptr<PassProgram> MakeRecordingPassProgram(EffectRuntime& effect, EffectHost& host,
                                                      uint32_t technique, uint32_t pass) {
    return std::make_unique<RecordingPass>(effect, host, technique, pass);
}

}  // namespace kivo::d3d::fx
