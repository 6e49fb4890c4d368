// vidrune.fsp's exports and its load and unload work: the bit-rewriter self-check, the reader
// list with its built-in readers, the settings, and the project reader registered in the
// plug-in's own list (so that a project whose source is another project opens through it).
#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "Library/avi/AVIReaders.h"
#include "Library/codec/WaveReader.h"
#include "Library/source/DSReader.h"
#include "Library/source/FsrvPluginList.h"
#include "Library/source/SequenceFileReader.h"
#include "Library/stream/BitRewriterCheck.h"
#include "framesrv_plugin/PluginSettings.h"
#include "framesrv_plugin/ProjectReader.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Windows.h"

#define VR_FSP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The bit-rewriter self-check, run once at the first call: when it fails every entry point
// answers E_FAIL instead of serving streams built on a broken rewriter, and the host goes on.
std::once_flag checkOnce;
std::atomic<bool> checked{false};
bool SelfCheckPassed() {
    std::call_once(checkOnce, [] { checked = CheckBitRewriter(); });
    return checked;
}
// The reader list, settings and own registration start with the first file opened: a host
// that only asks for the records (a list probing the folder) costs nothing and leaves nothing.
std::atomic<bool> healthy{false};
std::atomic<bool> started{false};
std::once_flag startOnce;

int32_t OwnInfo(TFsrv_PluginInfoRecord* info) { return fsp::GetPluginInfo(info); }
int32_t OwnFunc(TFsrv_PluginFuncTable* table) { return fsp::GetPluginFunc(table, false); }

TFsrv_PluginClass OwnClass() {
    TFsrv_PluginClass cls;
    cls.GetPluginInfo = &OwnInfo;
    cls.GetPluginFunc = &OwnFunc;
    cls.Name = "VDRN";
    cls.Description = "Vidrune project";
    return cls;
}

std::string PluginPath() {
    Dl_info info{};
    if (!::dladdr(reinterpret_cast<void*>(&PluginPath), &info) || !info.dli_fname) return {};
    char resolved[4096];
    return ::realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

// The start-up work runs at the first call into the plug-in rather than in a load-time
// constructor, whose order against the static objects of the units it uses is not defined.
void PluginLoad() {
    started = true;
    if (!SelfCheckPassed()) return;
    try {
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        RegisterAVIReaders();
        RegisterWaveReader();
        FsrvPluginList().RegisterPluginClass(OwnClass(), false);
        fsp::LoadPluginSettings(fsp::SettingsFileFor(PluginPath()));
        healthy = true;
    } catch (...) {
        // A plug-in that cannot start answers E_FAIL; it never ends its host.
    }
}

bool Healthy() {
    std::call_once(startOnce, PluginLoad);
    return healthy;
}

__attribute__((destructor)) void PluginUnload() {
    if (!started || !healthy) return;
    try {
        FsrvPluginList().UnregisterPluginClass(OwnClass());
    } catch (...) {
    }
}

int32_t HealthyOpen(const char* path, uintptr_t* handle) {
    return Healthy() ? fsp::LockedOpenProject(path, handle) : FSRV_E_FAIL;
}

}  // namespace

VR_FSP_EXPORT int32_t fsrvGetPluginInfo(TFsrv_PluginInfoRecord* info) {
    if (!SelfCheckPassed()) return FSRV_E_FAIL;
    try {
        return fsp::GetPluginInfo(info);
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

VR_FSP_EXPORT int32_t fsrvGetPluginFunc(TFsrv_PluginFuncTable* table) {
    if (!SelfCheckPassed()) return FSRV_E_FAIL;
    const int32_t result = fsp::GetPluginFunc(table, true);
    if (result == FSRV_S_OK) table->OpenFile = &HealthyOpen;
    return result;
}

// Registers ("Register") or removes ("UnRegister") the plug-in's path as the value "Vidrune"
// under the current user's "Software\FsrvPlugin", where reader lists look for plug-in files.
VR_FSP_EXPORT void RunDLL_FramesrvInstall(void* /*window*/, void* /*instance*/,
                                          const char* commandLine, int /*show*/) {
    if (!Healthy() || !commandLine) return;
    const bool reg = std::strcmp(commandLine, "Register") == 0;
    const bool unreg = std::strcmp(commandLine, "UnRegister") == 0;
    if (!reg && !unreg) return;
    try {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\FsrvPlugin", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return;
        }
        if (reg) {
            const std::string path = PluginPath();
            RegSetValueExA(key, "Vidrune", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>(path.size() + 1));
        } else {
            RegDeleteValueA(key, "Vidrune");
        }
        RegCloseKey(key);
    } catch (...) {
    }
}
