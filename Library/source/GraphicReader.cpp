#include "Library/source/GraphicReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "Library/source/GraphicDecode.h"
#include "Library/source/SequenceName.h"
#include "platform/dxpack/DIB.h"

namespace {

// Two-byte PPM samples make the largest files of a picture of the size bound.
constexpr int64_t kMaxFileBytes = 2 * kGraphicMaxPictureBytes + (int64_t{1} << 20);

struct TFsrvData_Graphic {
    std::mutex Lock;
    TSequenceName Name;
    int32_t Width = 0, Height = 0;
    int32_t FrameCount = 0;
    TGraphicKind Kind = TGraphicKind::kBMP;
    // Work memory kept from frame to frame, so a sequence allocates once.
    std::vector<uint8_t> Buffer;
    TDIB Picture;
};

// The file's first `limit` bytes (all of it when smaller); whole reports whether that is all.
void ReadFileStart(const std::string& path, std::vector<uint8_t>& data, int64_t limit,
                   bool* whole = nullptr) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EGraphicReaderError("ファイルを開けません");
    data.clear();
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxFileBytes;
    if (ok) {
        data.resize(static_cast<size_t>(std::min<int64_t>(st.st_size, limit)));
        size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = read(fd, data.data() + got, data.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        data.resize(got);
        if (whole) *whole = st.st_size <= limit;
    }
    close(fd);
    if (!ok) throw EGraphicReaderError("ファイルを開けません");
}

void ReadWholeFile(const std::string& path, std::vector<uint8_t>& data) {
    ReadFileStart(path, data, kMaxFileBytes);
}

// A TGA header with its colour map fits here (18 + 255 + 65,535 x 4 bytes); the other kinds
// announce themselves in their first bytes.
constexpr int64_t kProbeBytes = 512 * 1024;

// Whether the first bytes are those of a bitmap ("BM"), a portable pixmap ("P1".."P6") or a JPEG
// (FF D8). A TGA file has no signature, and no valid TGA header starts like these.
bool HasSignature(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 2) return false;
    return (bytes[0] == 'B' && bytes[1] == 'M') ||
           (bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6') ||
           (bytes[0] == 0xFF && bytes[1] == 0xD8);
}

void CopyText(char* dest, size_t size, const char* text) {
    std::strncpy(dest, text, size - 1);
    dest[size - 1] = 0;
}

int32_t GetPluginInfo(TFsrv_PluginInfoRecord* info) {
    if (info == nullptr || info->Size != sizeof(TFsrv_PluginInfoRecord)) return FSRV_E_FAIL;
    info->Version = 2;
    info->PluginType = 1;
    info->Support = FSRV_STREAM_VIDEO;
    CopyText(info->Name, sizeof info->Name, "BMP/PPM/TGA/JPG File Reader");
    CopyText(info->Filter, sizeof info->Filter,
             "Bitmap file(*.bmp)|*.bmp|PPM file(*.ppm)|*.ppm|TGA file(*.tga)|*.tga|"
             "JPEG file(*.jpg;*.jpeg)|*.jpg;*.jpeg");
    return FSRV_S_OK;
}

int32_t Open(const char* fileName, uintptr_t* handle) {
    if (fileName == nullptr || handle == nullptr) return FSRV_E_FAIL;
    try {
        auto data = std::make_unique<TFsrvData_Graphic>();
        // Any file of a list reaches this reader: a video is not read whole to be refused. Only
        // a file that announces a picture is read whole (a bitmap's probe loads all of it).
        std::vector<uint8_t> bytes;
        bool whole = false;
        ReadFileStart(fileName, bytes, kProbeBytes, &whole);
        if (!whole && HasSignature(bytes)) ReadWholeFile(fileName, bytes);
        bool found = false;
        // Whatever the extension: the first kind that reads the file wins.
        for (const TGraphicKind kind :
             {TGraphicKind::kBMP, TGraphicKind::kPPM, TGraphicKind::kTGA, TGraphicKind::kJPEG}) {
            try {
                ProbeGraphic(kind, bytes.data(), bytes.size(), data->Width, data->Height);
                data->Kind = kind;
                found = true;
                break;
            } catch (const std::exception&) {
            }
        }
        if (!found) return FSRV_E_FAIL;
        data->Name = MakeSequenceName(fileName);
        data->FrameCount = CountSequenceFiles(data->Name, INT32_MAX);
        *handle = reinterpret_cast<uintptr_t>(data.release());
        return FSRV_S_OK;
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t Close(uintptr_t handle) {
    delete reinterpret_cast<TFsrvData_Graphic*>(handle);
    return FSRV_S_OK;
}

int32_t GetFileInfo(uintptr_t handle, TFsrv_FileInfoRecord* info) {
    if (handle == 0 || info == nullptr || info->Size != sizeof(TFsrv_FileInfoRecord))
        return FSRV_E_FAIL;
    info->StreamMask = FSRV_STREAM_VIDEO;
    return FSRV_S_OK;
}

int32_t GetStreamInfo(uintptr_t handle, int32_t kind, void* info) {
    auto* data = reinterpret_cast<TFsrvData_Graphic*>(handle);
    auto* video = static_cast<TFsrv_VideoStreamInfo*>(info);
    if (data == nullptr || video == nullptr || kind != FSRV_STREAM_VIDEO ||
        video->Size != sizeof(TFsrv_VideoStreamInfo))
        return FSRV_E_FAIL;
    video->FrameCount = data->FrameCount;
    video->Rate = 0;
    video->Scale = 0;  // no rate of its own: the video reader decides it
    video->Width = data->Width;
    video->Height = data->Height;
    video->BitCount = 24;
    return FSRV_S_OK;
}

int32_t ReadData(uintptr_t handle, int32_t kind, void* request) {
    auto* data = reinterpret_cast<TFsrvData_Graphic*>(handle);
    auto* req = static_cast<TFsrv_VideoReadRequest*>(request);
    if (data == nullptr || req == nullptr || kind != FSRV_STREAM_VIDEO ||
        req->Size != sizeof(TFsrv_VideoReadRequest) || req->Frame < 0 ||
        req->Frame >= data->FrameCount || req->Buffer == nullptr || req->Pitch == 0)
        return FSRV_E_FAIL;
    try {
        std::lock_guard<std::mutex> hold(data->Lock);
        const std::string name = data->Name.digits == 0
                                     ? data->Name.NameOf(0)
                                     : data->Name.NameOf(data->Name.firstNumber + req->Frame);
        ReadWholeFile(name, data->Buffer);
        DecodeGraphic(data->Kind, data->Buffer.data(), data->Buffer.size(), data->Width,
                      data->Height, static_cast<uint8_t*>(req->Buffer), req->Pitch, &data->Picture);
        return FSRV_S_OK;
    } catch (...) {
        return FSRV_E_FAIL;
    }
}

int32_t GetPluginFunc(TFsrv_PluginFuncTable* table) {
    if (table == nullptr || table->Size != sizeof(TFsrv_PluginFuncTable)) return FSRV_E_FAIL;
    table->OpenFile = Open;
    table->CloseFile = Close;
    table->GetFileInfo = GetFileInfo;
    table->GetStreamInfo = GetStreamInfo;
    table->ReadData = ReadData;
    return FSRV_S_OK;
}

}  // namespace

int32_t GraphicReaderGetPluginInfo(TFsrv_PluginInfoRecord* info) { return GetPluginInfo(info); }
int32_t GraphicReaderGetPluginFunc(TFsrv_PluginFuncTable* table) { return GetPluginFunc(table); }

const TFsrv_PluginClass& GraphicReaderClass() {
    static const TFsrv_PluginClass cls = [] {
        TFsrv_PluginClass c;
        c.GetPluginInfo = GraphicReaderGetPluginInfo;
        c.GetPluginFunc = GraphicReaderGetPluginFunc;
        c.Priority = 0;
        c.Name = "GRAPHIC";
        return c;
    }();
    return cls;
}
