// How plug-in files are loaded safely: only by absolute path, only regular files owned by the
// user or root that neither the group nor others may write. The check is made on the opened file
// and the library is mapped from that same descriptor, so the file cannot be swapped in between.
#pragma once

#include <string>

// The path made absolute (against the current folder) and lexically normal ("." and ".."
// resolved, repeated "/" merged); no link is followed.
std::string NormalPluginPath(const std::string& path);

// True when the file at path may be loaded as a plug-in.
bool IsTrustedPluginFile(const std::string& path);

// The loaded module, or null when the path is not absolute, the file is not trusted or the
// loader refuses it. Free it with FreePluginModule.
void* LoadPluginModule(const std::string& path);
// Releases a module of LoadPluginModule (null is ignored). The code stays mapped until exit.
void FreePluginModule(void* module);
