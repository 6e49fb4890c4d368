// Reading the XML render configuration with TinyXML from a terminated copy of its bytes.
#include "engine/graphics3d/render/RenderConfiguration.h"

#include <tinyxml.h>

#include "engine/graphics3d/render/ShaderVersion.h"

namespace Farhollow {
namespace {

// "PS20" and "PS11" need that pixel shader version; any other profile, or none, always suits.
bool ProfileSuits(const char* profile, unsigned long version) {
    // Versions have the form 0xFFFFmmnn and compare as plain numbers. A device with 1.4 reports
    // 0xFFFF0104, which fails "PS20" but passes "PS11"; a version of 0 fails both.
    if (!profile) return true;
    const std::string p = profile;
    if (p == "PS20") return version >= PixelShaderVersion(2, 0);
    if (p == "PS11") return version >= PixelShaderVersion(1, 1);
    return true;
}

// The text of an element's first child, when it has one.
bool FirstChildValue(const TiXmlElement* element, std::string* value) {
    // The first child counts whatever its kind, so a comment placed before the text would be taken
    // as the value. A null element is accepted, which lets callers pass a failed lookup straight
    // in.
    const TiXmlNode* child = element ? element->FirstChild() : nullptr;
    if (!child) return false;
    *value = child->Value();
    return true;
}

}  // namespace

bool ParseRenderConfiguration(const char* data, std::size_t size, unsigned long pixelShaderVersion,
                              const std::string& baseDirectory, RenderConfigurationSink& sink) {
    // TinyXML reads up to a terminating zero, which the caller's bytes need not have. Null data
    // becomes an empty text, which the parser reports as an error.
    const std::string text(data ? data : "", data ? size : 0);
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    // Checked before the first sink call, so a malformed document cannot leave a half-told
    // configuration.
    if (document.Error()) return false;
    const TiXmlNode* renderNode = document.FirstChild("render");
    const TiXmlElement* render = renderNode ? renderNode->ToElement() : nullptr;
    if (!render) return true;
    if (const TiXmlElement* setup = render->FirstChildElement("setup")) {
        std::string name;
        if (FirstChildValue(setup->FirstChildElement("globalfx"), &name))
            sink.GlobalEffect(baseDirectory + name);
        if (FirstChildValue(setup->FirstChildElement("phasefx"), &name))
            sink.PhaseEffect(baseDirectory + name);
        for (const TiXmlElement* model = setup->FirstChildElement("modelfx"); model;
             model = model->NextSiblingElement("modelfx")) {
            // Several model effects may pass, and each is told in turn. One with no content is
            // skipped.
            if (ProfileSuits(model->Attribute("profile"), pixelShaderVersion) &&
                FirstChildValue(model, &name))
                sink.ModelEffect(baseDirectory + name);
        }
    }
    if (const TiXmlElement* options = render->FirstChildElement("options")) {
        for (const TiXmlElement* option = options->FirstChildElement("option"); option;
             option = option->NextSiblingElement("option")) {
            const char* name = option->Attribute("name");
            if (!name) continue;
            const char* fixed = option->Attribute("fixed");
            const char* preset = option->Attribute("default");
            // When both attributes are present "fixed" wins and "default" is ignored. An option
            // with neither is not told at all.
            if (fixed)
                sink.Option(name, fixed, true);
            else if (preset)
                sink.Option(name, preset, false);
        }
    }
    return true;
}

}  // namespace Farhollow
