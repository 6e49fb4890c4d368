// The configuration screen's engine options on the 3D engine's core singleton. Without a live
// core every option is unknown: no parameter is valid and nothing is set.
#include "engine/graphics3d/core/Core.h"
#include "game/screens/config/CfgManager.h"

namespace kivo::game::zu_config {

namespace {

constexpr long kNoCore = -1;

class CoreOptions final : public EngineOptions {
  public:
    std::vector<std::string> GetValidParameters(const std::string& option) override {
        std::vector<std::string> out;
        Farhollow::Core* core = Farhollow::Core::getSingletonPtr();
        if (!core) return out;
        for (auto it = core->GetValidParameters(option); it.HasMoreElements();)
            out.push_back(it.GetNext());
        return out;
    }
    std::string GetCurrentParameter(const std::string& option) override {
        Farhollow::Core* core = Farhollow::Core::getSingletonPtr();
        return core ? core->GetCurrentParameter(option) : std::string();
    }
    long SetOptionParameter(const std::string& option, const std::string& value) override {
        Farhollow::Core* core = Farhollow::Core::getSingletonPtr();
        return core ? core->SetOptionParameter(option, value) : kNoCore;
    }
    long ApplyOptions() override {
        Farhollow::Core* core = Farhollow::Core::getSingletonPtr();
        return core ? core->ApplyOptions() : kNoCore;
    }
};

EngineOptions* g_override = nullptr;

}  // namespace

EngineOptions& GameEngineOptions() {
    static CoreOptions core;
    return g_override ? *g_override : core;
}

void UseEngineOptions(EngineOptions* options) { g_override = options; }

}  // namespace kivo::game::zu_config
