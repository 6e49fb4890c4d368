// The search order of LoadRenderConfiguration (see RenderConfiguration.h).
#pragma once

#include "engine/graphics3d/render/RenderDevice.h"

namespace Farhollow {

// Tries the executable's folder first. For "/data/ui/render.xml" that means "render.xml" there,
// then the full name, and only success with the latter makes "/data/ui/" the base directory. An
// empty text counts as a failed load.
template <class Load>
std::string LoadRenderConfiguration(const std::string& name, const std::string& exeFolder,
                                    Load load, std::string* baseDirectory) {
    *baseDirectory = exeFolder;
    if (name.empty() || name[0] != '/') return load(exeFolder + name);
    std::string text = load(exeFolder + name.substr(FilePartStart(name)));
    if (!text.empty()) return text;
    text = load(name);
    if (!text.empty()) *baseDirectory = name.substr(0, FilePartStart(name));
    return text;
}

}  // namespace Farhollow
