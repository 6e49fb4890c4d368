/* The frame-server reader plug-in interface: the records and entry points that the reader list,
 * the built-in readers and reader plug-in files (*.fsp) share. Plain C, so plug-ins written in C
 * include it too.
 *
 * Every record starts with its own size in bytes, which the caller fills in; a callee that does
 * not accept the size fails. Results are 0 for success, anything else (readers here return
 * FSRV_E_FAIL) for failure; no exception ever leaves an entry point. Handles are the reader's own
 * pointer-sized values; 0 never names an open file.
 *
 * Records are 4-byte packed: records without addresses keep their 32-bit sizes, records holding
 * addresses grow by the wider pointers (checked by the static assertions below).
 */
#ifndef VR_LIBRARY_SOURCE_FSRVPLUGIN_H
#define VR_LIBRARY_SOURCE_FSRVPLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FSRV_S_OK 0
#define FSRV_E_FAIL ((int32_t)0x80004005u)

/* Stream kinds; as mask bits the same values. */
#define FSRV_STREAM_VIDEO 1
#define FSRV_STREAM_AUDIO 2

/* Indexes answered by fsrvGetPluginFuncEx. */
#define FSRV_FUNC_GETPLUGININFO 0x80000000u
#define FSRV_FUNC_GETPLUGINFUNC 0x80000001u
#define FSRV_FUNC_OPENFILE 0x80000002u
#define FSRV_FUNC_CLOSEFILE 0x80000003u
#define FSRV_FUNC_GETFILEINFO 0x80000004u
#define FSRV_FUNC_GETSTREAMINFO 0x80000005u
#define FSRV_FUNC_READDATA 0x80000006u
#define FSRV_FUNC_READDATAEX 7u
#define FSRV_FUNC_QUERY 8u
#define FSRV_FUNC_OPENIDENTIFIER 10u

typedef struct TFsrv_GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} TFsrv_GUID;

#pragma pack(push, 4)

typedef struct TFsrv_PluginInfoRecord {
    int32_t Size; /* 528 */
    int32_t Version;
    int32_t PluginType;
    int32_t Support; /* stream mask the reader can serve */
    char Name[256];
    char Filter[256]; /* "description|mask;mask|description|mask..." */
} TFsrv_PluginInfoRecord;

typedef struct TFsrv_FileInfoRecord {
    int32_t Size; /* 8 */
    int32_t StreamMask;
} TFsrv_FileInfoRecord;

typedef struct TFsrv_VideoStreamInfo {
    int32_t Size; /* 32 */
    int64_t FrameCount;
    uint32_t Rate;
    uint32_t Scale; /* frames per second = Rate / Scale */
    int32_t Width;
    int32_t Height;
    int32_t BitCount; /* the host accepts 24 only */
} TFsrv_VideoStreamInfo;

typedef struct TFsrv_AudioStreamInfo {
    int32_t Size; /* 32 */
    int64_t SampleCount;
    uint32_t Rate; /* samples per second times Scale */
    uint32_t Scale;
    int32_t Channels;
    int32_t BitsPerSample;
    int32_t BlockAlign;
} TFsrv_AudioStreamInfo;

/* Height rows of Width blue, green, red pixels; row r at Buffer + r * Pitch. */
typedef struct TFsrv_VideoReadRequest {
    int32_t Size; /* 24 */
    int64_t Frame;
    void* Buffer;  /* first byte of the top row */
    int32_t Pitch; /* negative for a bottom-up buffer */
} TFsrv_VideoReadRequest;

typedef struct TFsrv_AudioReadRequest {
    int32_t Size; /* 32 */
    int64_t Start;
    int32_t Count;
    int32_t Result; /* sample frames delivered, written by the reader */
    int32_t BufferSize;
    void* Buffer;
} TFsrv_AudioReadRequest;

typedef struct TFsrv_ReadOptions {
    int32_t Size; /* 8 */
    int32_t Flags;
} TFsrv_ReadOptions;

typedef struct TFsrv_QueryRequest {
    int32_t Size; /* 40 */
    TFsrv_GUID Query;
    int32_t Index;
    uint32_t BufferSize;
    void* Buffer;
    int32_t ResultSize; /* written by the reader */
} TFsrv_QueryRequest;

typedef int32_t (*TFsrv_OpenFileFunc)(const char* fileName, uintptr_t* handle);
typedef int32_t (*TFsrv_CloseFileFunc)(uintptr_t handle);
typedef int32_t (*TFsrv_GetFileInfoFunc)(uintptr_t handle, TFsrv_FileInfoRecord* info);
/* info: TFsrv_VideoStreamInfo or TFsrv_AudioStreamInfo by kind. */
typedef int32_t (*TFsrv_GetStreamInfoFunc)(uintptr_t handle, int32_t kind, void* info);
/* request: TFsrv_VideoReadRequest or TFsrv_AudioReadRequest by kind. */
typedef int32_t (*TFsrv_ReadDataFunc)(uintptr_t handle, int32_t kind, void* request);
typedef int32_t (*TFsrv_ReadDataExFunc)(uintptr_t handle, int32_t kind, void* request,
                                        const TFsrv_ReadOptions* options);
typedef int32_t (*TFsrv_QueryFunc)(uintptr_t handle, TFsrv_QueryRequest* request);
/* identifier: the host's own identifier object; offered to built-in readers only. */
typedef int32_t (*TFsrv_OpenIdentifierFunc)(const void* identifier, uintptr_t* handle);

typedef struct TFsrv_PluginFuncTable {
    int32_t Size; /* 44 */
    TFsrv_OpenFileFunc OpenFile;
    TFsrv_CloseFileFunc CloseFile;
    TFsrv_GetFileInfoFunc GetFileInfo;
    TFsrv_GetStreamInfoFunc GetStreamInfo;
    TFsrv_ReadDataFunc ReadData;
} TFsrv_PluginFuncTable;

#pragma pack(pop)

/* The exports of a plug-in file; fsrvGetPluginFuncEx is optional. */
typedef int32_t (*TFsrv_GetPluginInfoFunc)(TFsrv_PluginInfoRecord* info);
typedef int32_t (*TFsrv_GetPluginFuncFunc)(TFsrv_PluginFuncTable* table);
typedef void* (*TFsrv_GetPluginFuncExFunc)(uint32_t index);

#define FSRV_EXPORT_GETPLUGININFO "fsrvGetPluginInfo"
#define FSRV_EXPORT_GETPLUGINFUNC "fsrvGetPluginFunc"
#define FSRV_EXPORT_GETPLUGINFUNCEX "fsrvGetPluginFuncEx"

/* Questions of the Query entry. The file count answers a 32-bit integer (BufferSize >= 4); the
 * file name copies min(BufferSize, length + 1) bytes of source file Index. */
#define FSRV_QUERY_FILECOUNT                                                            \
    {                                                                                   \
        0xE422CAC0u, 0x511D, 0x453B, { 0xA5, 0x98, 0xA4, 0x59, 0x3C, 0x39, 0xC0, 0x2A } \
    }
#define FSRV_QUERY_FILENAME                                                             \
    {                                                                                   \
        0x0F7FD92Eu, 0xEC5B, 0x40D3, { 0xA8, 0xCC, 0x29, 0x3C, 0x66, 0x46, 0x27, 0x5A } \
    }

#ifdef __cplusplus
}
#define FSRV_STATIC_ASSERT static_assert
#else
#define FSRV_STATIC_ASSERT _Static_assert
#endif

FSRV_STATIC_ASSERT(sizeof(TFsrv_PluginInfoRecord) == 528, "plug-in info record");
FSRV_STATIC_ASSERT(sizeof(TFsrv_PluginFuncTable) == 44, "function table");
FSRV_STATIC_ASSERT(sizeof(TFsrv_FileInfoRecord) == 8, "file info record");
FSRV_STATIC_ASSERT(sizeof(TFsrv_VideoStreamInfo) == 32, "video stream info");
FSRV_STATIC_ASSERT(sizeof(TFsrv_AudioStreamInfo) == 32, "audio stream info");
FSRV_STATIC_ASSERT(sizeof(TFsrv_VideoReadRequest) == 24, "video read request");
FSRV_STATIC_ASSERT(sizeof(TFsrv_AudioReadRequest) == 32, "audio read request");
FSRV_STATIC_ASSERT(sizeof(TFsrv_ReadOptions) == 8, "read options");
FSRV_STATIC_ASSERT(sizeof(TFsrv_QueryRequest) == 40, "query request");

#endif
