// The XML render configuration: the effect files of the render device (global, phase, and the
// model effects that suit the device's pixel shader version) and preset render option values.
//
// <render>
//   <setup><globalfx>NAME</globalfx><phasefx>NAME</phasefx>
//          <modelfx profile="PS20|PS11|FIXED">NAME</modelfx>...</setup>
//   <options><option name="..." default="..."/> <option name="..." fixed="..."/>...</options>
// </render>
//
// Only those elements and attributes mean anything. The process locale is left alone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/graphics3d/TessarineApi.h"

namespace Farhollow {

struct RenderConfiguration {
    struct OptionValue {
        std::string name;
        std::string value;
        bool fixed = false;
    };
    // Full names (the base directory prepended); empty when not given.
    std::string globalEffect;
    std::string phaseEffect;
    // Every model effect that suits the device, in document order.
    std::vector<std::string> modelEffects;
    // In document order: an element with "fixed" gives that value fixed, else its "default".
    std::vector<OptionValue> options;
};

// What a configuration says, in document order.
class RenderConfigurationSink {
  public:
    virtual void GlobalEffect(const std::string& file) = 0;
    virtual void PhaseEffect(const std::string& file) = 0;
    virtual void ModelEffect(const std::string& file) = 0;
    virtual void Option(const std::string& name, const std::string& value, bool fixed) = 0;

  protected:
    ~RenderConfigurationSink() = default;
};

// Parses size bytes (not terminated; the parser never reads past them) and tells the sink what
// they configure: effect files with the base directory prepended (only the model effects that
// suit pixelShaderVersion, 0xFFFFmmnn, 0 for none) and option presets. False, having told
// nothing, when the text is not an XML document; a document without "render" tells nothing.
TESSARINE_API bool ParseRenderConfiguration(const char* data, std::size_t size,
                                            unsigned long pixelShaderVersion,
                                            const std::string& baseDirectory,
                                            RenderConfigurationSink& sink);

// The same, collected. Inline: the strings are made on the caller's side of the library.
inline bool ParseRenderConfiguration(const char* data, std::size_t size,
                                     unsigned long pixelShaderVersion,
                                     const std::string& baseDirectory, RenderConfiguration* out) {
    struct Collector final : RenderConfigurationSink {
        RenderConfiguration* c;
        explicit Collector(RenderConfiguration* to) : c(to) {}
        void GlobalEffect(const std::string& f) override { c->globalEffect = f; }
        void PhaseEffect(const std::string& f) override { c->phaseEffect = f; }
        void ModelEffect(const std::string& f) override { c->modelEffects.push_back(f); }
        void Option(const std::string& n, const std::string& v, bool fixed) override {
            c->options.push_back({n, v, fixed});
        }
    };
    *out = RenderConfiguration();
    Collector collector(out);
    return ParseRenderConfiguration(data, size, pixelShaderVersion, baseDirectory, collector);
}

// Where the configuration named `name` is read from, for the executable's folder `exeFolder`
// (with its final '/'): a relative name only there; an absolute one (beginning with '/') first
// by its file part there, then as given, when its own folder becomes the base directory.
// `load` reads a whole file into the string (empty: nothing loaded). Returns the text and sets
// *baseDirectory; empty text when nothing could be loaded.
template <class Load>
std::string LoadRenderConfiguration(const std::string& name, const std::string& exeFolder,
                                    Load load, std::string* baseDirectory);

}  // namespace Farhollow

#include "engine/graphics3d/render/RenderConfigurationLoad.h"
