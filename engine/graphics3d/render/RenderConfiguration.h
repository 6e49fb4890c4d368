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

// Parses size bytes (not terminated; the parser never reads past them). False, with `out`
// empty, when the text is not an XML document; a document without "render" parses to an empty
// configuration. pixelShaderVersion is the device's (0xFFFFmmnn form, 0 for none).
TESSARINE_API bool ParseRenderConfiguration(const char* data, std::size_t size,
                                            unsigned long pixelShaderVersion,
                                            const std::string& baseDirectory,
                                            RenderConfiguration* out);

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
