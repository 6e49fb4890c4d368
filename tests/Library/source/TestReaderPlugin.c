/* A reader plug-in file for the tests, built four ways: with the extension entry (the "*.tsrc"
 * reader, which also answers the file questions and keeps the last read options), without it
 * (a catch-all reader), broken (its info entry fails), and with an empty ReadData entry.
 *
 * A source is a text file: "TSRC" and then key=value pairs, for example
 *   TSRC frames=10 rate=30000 scale=1001 width=16 height=8 samples=4800 hz=48000 bits=16
 *   channels=2 seed=3
 * frames=0 or samples=0 leaves that kind out. The picture and sound values are fixed functions
 * of the seed and position (see TestReaderPattern.h), so a test computes what it must read. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Library/source/FsrvPlugin.h"
#include "tests/Library/source/TestReaderPattern.h"

#if defined(__GNUC__)
#define EXPORT __attribute__((visibility("default")))
#else
#define EXPORT
#endif

/* The handle given to callers is a pointer to this record. OpenFile allocates it and CloseFile
   frees it, so a handle must not be used after CloseFile. The text file itself is closed again
   inside OpenFile, and later reads work from the parsed description. */
typedef struct Source {
    TestSourceDesc desc;
    char name[1024];
} Source;

EXPORT int32_t fsrvGetPluginInfo(TFsrv_PluginInfoRecord* info) {
#ifdef TEST_READER_BROKEN
    (void)info;
    return FSRV_E_FAIL;
#else
    /* The caller must fill in Size before the call. It has to match exactly, so a record of
       another layout is refused before anything is written to it. */
    if (info == NULL || info->Size != (int32_t)sizeof(TFsrv_PluginInfoRecord)) return FSRV_E_FAIL;
    info->Version = 2;
    info->PluginType = 1;
    info->Support = FSRV_STREAM_VIDEO | FSRV_STREAM_AUDIO;
#ifdef TEST_READER_EX
    strcpy(info->Name, "Test Source Reader");
    strcpy(info->Filter, "Test source(*.tsrc)|*.tsrc");
#else
    strcpy(info->Name, "Plain Test Reader");
    strcpy(info->Filter, "All files(*.*)|*.*");
#endif
    return FSRV_S_OK;
#endif
}

static int32_t OpenFile(const char* fileName, uintptr_t* handle) {
    FILE* f;
    char text[512];
    size_t n;
    Source* source;
    if (fileName == NULL || handle == NULL) return FSRV_E_FAIL;
    f = fopen(fileName, "rb");
    if (f == NULL) return FSRV_E_FAIL;
    /* One byte is kept back for the terminating zero, because ParseTestSource scans the text as a
       C string. Text past the first 511 bytes is therefore ignored. */
    n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    source = (Source*)calloc(1, sizeof *source);
    if (source == NULL) return FSRV_E_FAIL;
    /* On a parse failure the record is freed here and *handle stays unwritten, so the caller has
       nothing to close. */
    if (!ParseTestSource(text, &source->desc)) {
        free(source);
        return FSRV_E_FAIL;
    }
    /* The copy is limited to 1023 bytes, and calloc has already zeroed the last one, so the name
       ends in a zero even when it is cut short. */
    strncpy(source->name, fileName, sizeof source->name - 1);
    *handle = (uintptr_t)source;
    return FSRV_S_OK;
}

static int32_t CloseFile(uintptr_t handle) {
    /* A zero handle does no harm here, since free accepts a null pointer. */
    free((Source*)handle);
    return FSRV_S_OK;
}

static int32_t GetFileInfo(uintptr_t handle, TFsrv_FileInfoRecord* info) {
    const Source* s = (const Source*)handle;
    if (s == NULL || info == NULL || info->Size != 8) return FSRV_E_FAIL;
    /* The mask follows the counts in the description. A source with frames=0 and samples=4800, for
       example, reports sound only. */
    info->StreamMask = (s->desc.frames > 0 ? FSRV_STREAM_VIDEO : 0) |
                       (s->desc.samples > 0 ? FSRV_STREAM_AUDIO : 0);
    return FSRV_S_OK;
}

static int32_t GetStreamInfo(uintptr_t handle, int32_t kind, void* info) {
    const Source* s = (const Source*)handle;
    /* Both stream records begin with their size and are 32 bytes long, so the size can be checked
       through an int32_t pointer before kind decides which record it is. */
    if (s == NULL || info == NULL || *(int32_t*)info != 32) return FSRV_E_FAIL;
    if (kind == FSRV_STREAM_VIDEO && s->desc.frames > 0) {
        TFsrv_VideoStreamInfo* v = (TFsrv_VideoStreamInfo*)info;
        v->FrameCount = s->desc.frames;
        v->Rate = s->desc.rate;
        v->Scale = s->desc.scale;
        v->Width = s->desc.width;
        v->Height = s->desc.height;
        v->BitCount = s->desc.bitCount;
        return FSRV_S_OK;
    }
    if (kind == FSRV_STREAM_AUDIO && s->desc.samples > 0) {
        TFsrv_AudioStreamInfo* a = (TFsrv_AudioStreamInfo*)info;
        a->SampleCount = s->desc.samples;
        a->Rate = s->desc.hz;
        a->Scale = 1;
        a->Channels = s->desc.channels;
        a->BitsPerSample = s->desc.bits;
        /* Bytes per sound frame across all channels: 2 channels of 16 bits give 2 * 16 / 8 = 4. */
        a->BlockAlign = s->desc.channels * s->desc.bits / 8;
        return FSRV_S_OK;
    }
    return FSRV_E_FAIL;
}

static int32_t ReadData(uintptr_t handle, int32_t kind, void* request) {
    const Source* s = (const Source*)handle;
    if (s == NULL || request == NULL) return FSRV_E_FAIL;
    if (kind == FSRV_STREAM_VIDEO && s->desc.frames > 0) {
        const TFsrv_VideoReadRequest* r = (const TFsrv_VideoReadRequest*)request;
        int32_t y;
        if (r->Size != 24 || r->Frame < 0 || r->Frame >= s->desc.frames || r->Buffer == NULL ||
            r->Pitch == 0)
            return FSRV_E_FAIL;
        /* Row y starts y * Pitch bytes from Buffer, and widening y first keeps the product from
           being formed in 32 bits. Each row receives width * 3 bytes, so the buffer must have room
           for that much at every step. */
        for (y = 0; y < s->desc.height; ++y)
            TestPictureRow(&s->desc, r->Frame, y, (uint8_t*)r->Buffer + (ptrdiff_t)y * r->Pitch);
        return FSRV_S_OK;
    }
    if (kind == FSRV_STREAM_AUDIO && s->desc.samples > 0) {
        TFsrv_AudioReadRequest* r = (TFsrv_AudioReadRequest*)request;
        const int32_t block = s->desc.channels * s->desc.bits / 8;
        int64_t count;
        if (r->Size != 32 || r->Buffer == NULL || r->BufferSize <= 0 || r->Start < 0 ||
            r->Start >= s->desc.samples)
            return FSRV_E_FAIL;
        /* The request is cut to what the source still has and then to what the buffer holds. With
           samples=4800, Start 4700 and Count 500, 100 sound frames remain; at 4 bytes each, a
           200-byte buffer lowers that to 50. */
        count = r->Count;
        if (count > s->desc.samples - r->Start) count = s->desc.samples - r->Start;
        if (count > r->BufferSize / block) count = r->BufferSize / block;
        TestSamples(&s->desc, r->Start, (int32_t)count, (uint8_t*)r->Buffer);
        /* Only the reported number is raised by overstate. The buffer still holds just count sound
           frames, which lets a test see how a caller copes with a Result that is too large. */
        r->Result = (int32_t)count + s->desc.overstate;
        return FSRV_S_OK;
    }
    return FSRV_E_FAIL;
}

EXPORT int32_t fsrvGetPluginFunc(TFsrv_PluginFuncTable* table) {
    if (table == NULL || table->Size != (int32_t)sizeof(TFsrv_PluginFuncTable)) return FSRV_E_FAIL;
    table->OpenFile = OpenFile;
    table->CloseFile = CloseFile;
    table->GetFileInfo = GetFileInfo;
    table->GetStreamInfo = GetStreamInfo;
#ifdef TEST_READER_NULL_ENTRY
    (void)ReadData;
    table->ReadData = NULL; /* a foreign reader that leaves an entry empty */
#else
    table->ReadData = ReadData;
#endif
    return FSRV_S_OK;
}

#ifdef TEST_READER_EX
/* Keeps this starting value until the first ReadDataEx call. It belongs to the loaded plug-in and
   not to a handle, so all open sources share it. */
static int32_t lastFlags = 0x12345678;

static int32_t ReadDataEx(uintptr_t handle, int32_t kind, void* request,
                          const TFsrv_ReadOptions* options) {
    TFsrv_ReadOptions effective = {8, -1};
    /* At most 8 bytes are taken, so a longer record is accepted and its tail ignored. A record
       whose Size is 4 replaces only the size field and leaves Flags at -1, the same value a null
       options pointer gives. */
    if (options != NULL) memcpy(&effective, options, options->Size < 8 ? options->Size : 8);
    /* Stored before the read, so the flags are kept even when ReadData then fails. */
    lastFlags = effective.Flags;
    return ReadData(handle, kind, request);
}

static int32_t Query(uintptr_t handle, TFsrv_QueryRequest* request) {
    static const TFsrv_GUID countQuery = FSRV_QUERY_FILECOUNT;
    static const TFsrv_GUID nameQuery = FSRV_QUERY_FILENAME;
    const Source* s = (const Source*)handle;
    if (s == NULL || request == NULL) return FSRV_E_FAIL;
    if (memcmp(&request->Query, &countQuery, sizeof countQuery) == 0) {
        const int32_t one = 1;
        if (request->BufferSize < 4) return FSRV_E_FAIL;
        /* Copying bytes puts no alignment demand on the caller's buffer. */
        memcpy(request->Buffer, &one, 4);
        request->ResultSize = 4;
        return FSRV_S_OK;
    }
    /* The count query answers one file, so 0 is the only index that has a name. */
    if (memcmp(&request->Query, &nameQuery, sizeof nameQuery) == 0 && request->Index == 0) {
        size_t n = strlen(s->name) + 1;
        /* The length includes the terminating zero. A smaller buffer gets only the bytes that fit,
           and ResultSize tells how many were copied. */
        if (n > request->BufferSize) n = request->BufferSize;
        memcpy(request->Buffer, s->name, n);
        request->ResultSize = (int32_t)n;
        return FSRV_S_OK;
    }
    return FSRV_E_FAIL;
}

/* The flags of the last ReadDataEx call, for the tests. */
static int32_t LastReadFlags(void) { return lastFlags; }

/* Entries are returned as untyped pointers, so the caller must cast each one back to the signature
   that belongs to its index. An unknown index gives NULL, which is how a caller learns that an
   entry is not offered. */
EXPORT void* fsrvGetPluginFuncEx(uint32_t index) {
    switch (index) {
        case FSRV_FUNC_READDATAEX:
            return (void*)ReadDataEx;
        case FSRV_FUNC_QUERY:
            return (void*)Query;
        case 0x7E570001u:
            return (void*)LastReadFlags;
        default:
            return NULL;
    }
}
#endif
