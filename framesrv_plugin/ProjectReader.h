// The project reader: frame-server callbacks that open a project file (.vdp) and serve its
// filtered frames and audio through the job data reader. Open and close are serialised by one
// process-wide lock with a use count (the locked forms the exported table hands out); reads of
// one file are serialised by its handle's lock, reads of different files run in parallel. Every
// callback answers 0 or FSRV_E_FAIL and lets no exception out.
#pragma once

#include <cstdint>
#include <string>

#include "Library/source/FsrvPlugin.h"

namespace fsp {

// Entry points of the exported table and of the plug-in's own reader list.
int32_t OpenProject(const char* path, uintptr_t* handle);
int32_t CloseProject(uintptr_t handle);
int32_t LockedOpenProject(const char* path, uintptr_t* handle);
int32_t LockedCloseProject(uintptr_t handle);
int32_t GetFileInfo(uintptr_t handle, TFsrv_FileInfoRecord* info);
int32_t GetStreamInfo(uintptr_t handle, int32_t kind, void* info);
int32_t ReadData(uintptr_t handle, int32_t kind, void* request);

// Files opened through the locked forms and not yet closed.
int32_t UseCount();

// The info record ("Vidrune Project File Reader <major.minor>", "Vidrune project(*.vdp)|*.vdp").
int32_t GetPluginInfo(TFsrv_PluginInfoRecord* info);
// The table with the locked open and close (locked = true) or the plain ones.
int32_t GetPluginFunc(TFsrv_PluginFuncTable* table, bool locked);

// The version the name carries, cut to major.minor ("1.0.0" gives "1.0").
std::string ShortVersion(const std::string& version);

}  // namespace fsp
