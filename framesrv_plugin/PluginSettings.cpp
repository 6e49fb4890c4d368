/*
 * Finds the plug-in's settings file and applies it to global reader options and to the entries of
 * the reader list. SettingsFileFor yields a path or an empty string, and LoadPluginSettings takes
 * the empty string as nothing to do. Each reader's entry is set only if it is already in the list,
 * so registration has to come first.
 */
#include "framesrv_plugin/PluginSettings.h"

#include <sys/stat.h>

#include <cstdlib>

#include "Library/app/IniFileEx.h"
#include "Library/avi/AVIReaders.h"
#include "Library/job/JobDataReader.h"
#include "Library/source/FsrvPluginList.h"
#include "Library/source/MediaReaders.h"
#include "Library/stream/LargeFileStream.h"

namespace fsp {
namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string SettingsFileFor(const std::string& pluginPath) {
    if (!pluginPath.empty()) {
        const size_t slash = pluginPath.rfind('/');
        const size_t dot = pluginPath.rfind('.');
        // Only a dot after the last slash starts an extension: "/opt/vidrune.fsp" gives
        // "/opt/vidrune.ini", while "/opt/v1.2/vidrune" just gains ".ini".
        const std::string beside =
            (dot != std::string::npos && (slash == std::string::npos || dot > slash)
                 ? pluginPath.substr(0, dot)
                 : pluginPath) +
            ".ini";
        if (IsRegularFile(beside)) return beside;
    }
    std::string config;
    // A relative XDG_CONFIG_HOME is ignored and HOME is tried instead.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        config = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        config = std::string(home) + "/.config";
    }
    if (!config.empty()) {
        const std::string user = config + "/vidrune/vidrune.ini";
        if (IsRegularFile(user)) return user;
    }
    return {};
}

// Most keys fall back to the value in force, so a missing key changes nothing. Values applied
// before an exception stay applied.
void LoadPluginSettings(const std::string& fileName) {
    if (fileName.empty()) return;
    try {
        TMemIniFileEx ini(fileName);
        SetDisableOSFileCacheMode(
            ini.ReadBool("Option", "DisableOSFileCacheMode", GetDisableOSFileCacheMode()));
        EnableSequenceOpenMode =
            ini.ReadBool("Option", "EnableSequenceOpenMode", EnableSequenceOpenMode);
        ResamplerInternalHighQualityMode = ini.ReadBool(
            "ExternalTool", "ResamplerInternalHighQualityMode", ResamplerInternalHighQualityMode);
        // The DV decoder's switches; EnableDVCodecYUV turns on the colour equations, with the
        // YUV equations (2) unless DVCodecColorSpace names others.
        TAVIReaderDVSettings& dv = AVIReaderDVSettings();
        dv.EnableDVCodec411to444 =
            ini.ReadBool("Option", "EnableDVCodec411to444", dv.EnableDVCodec411to444);
        dv.EnableDVCodec_dvsd = ini.ReadBool("Option", "EnableDVCodec_dvsd", dv.EnableDVCodec_dvsd);
        dv.EnableDVCodecColorSpace =
            ini.ReadBool("Option", "EnableDVCodecYUV", dv.EnableDVCodecColorSpace);
        // The fallback depends on the switch read just above, so the order matters; without this
        // key the result is 2 or 0, whatever was set before.
        dv.DVCodecColorSpace = ini.ReadInteger("Option", "DVCodecColorSpace",
                                               dv.EnableDVCodecColorSpace ? 2 : 0);
        TFsrvPluginList& list = FsrvPluginList();
        // The lock covers the whole walk, so count and items stay in step; the inner catch
        // releases it before passing the exception on.
        list.Lock();
        try {
            for (int32_t i = 0; i < list.GetCount(); ++i) {
                TFsrvPluginListItem* item = list.GetItem(i);
                const std::string& name = item->Name();
                // The keys are built from the reader's name, such as "VDRN.Priority" for a reader
                // named "VDRN".
                item->SetPriority(ini.ReadInteger("Framesrv", name + ".Priority", item->Priority()));
                item->SetEnabled(ini.ReadBool("Framesrv", name + ".Enabled", item->Enabled()));
            }
        } catch (...) {
            list.Unlock();
            throw;
        }
        list.Unlock();
    } catch (...) {
        // A settings file that cannot be read leaves the defaults.
    }
}

}  // namespace fsp
