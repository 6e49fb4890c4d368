// Built-in readers for the list tests, each configured through a slot of FakeReaderConfigs():
// its name, filter, support mask, the stream mask of what it opens, and an optional action run
// inside OpenFile or ReadData (nested opens). Every slot has its own entry points, as distinct
// built-in readers do.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "Library/source/FsrvPluginList.h"

struct FakeReaderConfig {
    std::string name = "Fake";
    std::string filter = "All files(*.*)|*.*";
    int32_t support = 3;
    int32_t streamMask = FSRV_STREAM_VIDEO;
    bool infoFails = false;
    bool nullRead = false;  // leaves the ReadData entry of the table empty
    std::function<bool(const char*)> onOpen;  // false fails the open
    std::function<void()> onRead;
    int opens = 0;
};

constexpr int kFakeReaderSlots = 6;
inline FakeReaderConfig (&FakeReaderConfigs())[kFakeReaderSlots] {
    static FakeReaderConfig configs[kFakeReaderSlots];
    return configs;
}

template <int N>
struct FakeReader {
    static FakeReaderConfig& Config() { return FakeReaderConfigs()[N]; }
    static int32_t GetInfo(TFsrv_PluginInfoRecord* info) {
        if (Config().infoFails || info->Size != 528) return FSRV_E_FAIL;
        info->Support = Config().support;
        std::strncpy(info->Name, Config().name.c_str(), 255);
        std::strncpy(info->Filter, Config().filter.c_str(), 255);
        return FSRV_S_OK;
    }
    static int32_t Open(const char* name, uintptr_t* handle) {
        ++Config().opens;
        if (Config().onOpen && !Config().onOpen(name)) return FSRV_E_FAIL;
        *handle = 1;
        return FSRV_S_OK;
    }
    static int32_t Close(uintptr_t) { return FSRV_S_OK; }
    static int32_t FileInfo(uintptr_t, TFsrv_FileInfoRecord* info) {
        info->StreamMask = Config().streamMask;
        return FSRV_S_OK;
    }
    static int32_t StreamInfo(uintptr_t, int32_t kind, void* info) {
        if (kind == FSRV_STREAM_VIDEO) {
            auto* v = static_cast<TFsrv_VideoStreamInfo*>(info);
            v->FrameCount = 1, v->Width = 2, v->Height = 2, v->BitCount = 24;
        }
        return FSRV_S_OK;
    }
    static int32_t Read(uintptr_t, int32_t, void*) {
        if (Config().onRead) Config().onRead();
        return FSRV_S_OK;
    }
    static int32_t GetFunc(TFsrv_PluginFuncTable* table) {
        table->OpenFile = Open;
        table->CloseFile = Close;
        table->GetFileInfo = FileInfo;
        table->GetStreamInfo = StreamInfo;
        table->ReadData = Config().nullRead ? nullptr : Read;
        return FSRV_S_OK;
    }
    static TFsrv_PluginClass Class(int32_t priority = 0) {
        TFsrv_PluginClass cls;
        cls.GetPluginInfo = GetInfo;
        cls.GetPluginFunc = GetFunc;
        cls.Priority = priority;
        cls.Name = "FAKE" + std::to_string(N);
        return cls;
    }
};

inline void ResetFakeReaders() {
    for (auto& config : FakeReaderConfigs()) config = FakeReaderConfig{};
}
