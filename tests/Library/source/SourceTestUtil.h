// Helpers of the source tests: a private registry store, installing the test reader plug-ins and
// writing test sources.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/vcl/Registry.h"
#include "tests/platform/win32/TempFolder.h"

// Points the registry store at a fresh folder while it lives.
class ScopedRegistryStore {
  public:
    ScopedRegistryStore() {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            hadOld_ = true;
            old_ = old;
        }
        setenv("XDG_CONFIG_HOME", folder_.Path().c_str(), 1);
    }
    ~ScopedRegistryStore() {
        if (hadOld_)
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }
    // Writes a value under HKEY_CURRENT_USER\Software\FsrvPlugin.
    void AddPluginValue(const std::string& name, const std::string& path) {
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        if (!registry.OpenKey("\\Software\\FsrvPlugin", true)) throw std::runtime_error("registry");
        registry.WriteString(name, path);
    }

  private:
    TempFolder folder_;
    bool hadOld_ = false;
    std::string old_;
};

// Copies a built test plug-in ("TestReaderEx", "TestReaderPlain", "TestReaderBroken") into folder
// as fileName with the given mode; returns its path.
inline std::string InstallTestPlugin(const std::string& folder, const std::string& plugin,
                                     const std::string& fileName, mode_t mode = 0755) {
    const std::string path = folder + "/" + fileName;
    WriteWholeFile(path, ReadWholeFile(std::string(VR_SOURCE_PLUGIN_DIR) + "/" + plugin + ".fsp"));
    chmod(path.c_str(), mode);
    return path;
}

inline void WriteTextFile(const std::string& path, const std::string& text) {
    WriteWholeFile(path, text);
}
