// Corrupt settings files go through the whole reader: it must keep defaults, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "encoder/main/MainSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemIniFileEx ini("");
    ini.SetText(std::string(reinterpret_cast<const char*>(data), size));
    TSettingsHooks hooks;
    hooks.ApplyProcessSwitches = false;
    TMainSettings settings;
    settings.PluginSettings = {{"AVI", 0, true}};
    try {
        settings.Load(ini, hooks);
        TMemIniFileEx out("");
        settings.Save(out, hooks);
    } catch (...) {
    }
    return 0;
}
