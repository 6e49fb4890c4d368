// The plug-in's settings: the program's own settings file, "vidrune.ini" beside the plug-in or
// else $XDG_CONFIG_HOME/vidrune/vidrune.ini (~/.config when unset). Read once when the plug-in
// loads; missing keys keep the current values and every error is ignored.
#pragma once

#include <string>

namespace fsp {

// The file the settings come from for a plug-in at pluginPath ("" when neither exists).
std::string SettingsFileFor(const std::string& pluginPath);

// Applies [Option] DisableOSFileCacheMode, EnableSequenceOpenMode and the DV switches, [ExternalTool]
// ResamplerInternalHighQualityMode and [Framesrv] <name>.Priority / <name>.Enabled of every
// reader in the plug-in's reader list.
void LoadPluginSettings(const std::string& fileName);

}  // namespace fsp
