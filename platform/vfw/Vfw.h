// The video-file interfaces the AVI units call: the AVI file library (files, streams, the frame
// decompressor) and the codec manager (compressors and decompressors keyed by FourCC). Records
// keep the system's field order with native widths; they never cross a file as a whole (the AVI
// units read and write them field by field).
//
// Backed by FFmpeg: files open through libavformat's AVI demultiplexer, codecs are libavcodec's,
// pictures leave through libswscale with the readers' flags (bicubic, accurate rounding, full
// chroma interpolation). Nothing here throws: results are HRESULTs, ICERR_* codes or null.
#pragma once

#include <cstdint>

#include "platform/acm/MmReg.h"

using HRESULT = int32_t;
using FOURCC = uint32_t;
using LONG = int32_t;

constexpr FOURCC MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr FOURCC streamtypeVIDEO = MakeFourCC('v', 'i', 'd', 's');
constexpr FOURCC streamtypeAUDIO = MakeFourCC('a', 'u', 'd', 's');
constexpr FOURCC ICTYPE_VIDEO = MakeFourCC('v', 'i', 'd', 'c');

#ifndef VR_BITMAPINFOHEADER_DEFINED
#define VR_BITMAPINFOHEADER_DEFINED
struct BITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;  // positive: bottom-up rows
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
#endif
constexpr uint32_t BI_RGB = 0, BI_BITFIELDS = 3;

constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_UNSUPPORTED = HRESULT(0x80044065);
constexpr HRESULT AVIERR_BADFORMAT = HRESULT(0x80044066);
constexpr HRESULT AVIERR_MEMORY = HRESULT(0x80044067);
constexpr HRESULT AVIERR_BADPARAM = HRESULT(0x8004406A);
constexpr HRESULT AVIERR_FILEOPEN = HRESULT(0x80044069);
constexpr HRESULT AVIERR_NODATA = HRESULT(0x80044071);
constexpr HRESULT AVIERR_BUFFERTOOSMALL = HRESULT(0x80044074);

constexpr uint32_t AVIIF_KEYFRAME = 0x10;
constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr LONG FIND_NEXT = 0x1, FIND_PREV = 0x4, FIND_KEY = 0x10, FIND_ANY = 0x20,
               FIND_FORMAT = 0x40, FIND_TYPE = 0xF0, FIND_DIR = 0x0F;
constexpr uint32_t OF_SHARE_DENY_WRITE = 0x20;

#pragma pack(push, 4)
struct AVISTREAMINFOW {
    uint32_t fccType;
    uint32_t fccHandler;
    uint32_t dwFlags;
    uint32_t dwCaps;
    uint16_t wPriority;
    uint16_t wLanguage;
    uint32_t dwScale;
    uint32_t dwRate;
    uint32_t dwStart;
    uint32_t dwLength;
    uint32_t dwInitialFrames;
    uint32_t dwSuggestedBufferSize;
    uint32_t dwQuality;
    uint32_t dwSampleSize;
    int32_t rcLeft, rcTop, rcRight, rcBottom;
    uint32_t dwEditCount;
    uint32_t dwFormatChangeCount;
    char16_t szName[64];
};
#pragma pack(pop)
static_assert(sizeof(AVISTREAMINFOW) == 204);

// Reference-counted interfaces: Release frees the object with the last reference.
struct IAVIUnknown {
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

  protected:
    virtual ~IAVIUnknown() = default;
};

// One stream of an AVI file, addressed by sample number.
struct IAVIStream : IAVIUnknown {
    virtual HRESULT Create(intptr_t lParam1, intptr_t lParam2) = 0;
    virtual HRESULT Info(AVISTREAMINFOW* psi, LONG size) = 0;
    // A position, or -1 when none is found.
    virtual LONG FindSample(LONG pos, LONG flags) = 0;
    virtual HRESULT ReadFormat(LONG pos, void* format, LONG* formatSize) = 0;
    virtual HRESULT SetFormat(LONG pos, void* format, LONG formatSize) = 0;
    // Without a buffer: the byte size and sample count at start.
    virtual HRESULT Read(LONG start, LONG samples, void* buffer, LONG bufferSize, LONG* bytes,
                         LONG* samplesRead) = 0;
    virtual HRESULT Write(LONG start, LONG samples, const void* buffer, LONG bufferSize,
                          uint32_t flags, LONG* samplesWritten, LONG* bytesWritten) = 0;
    virtual HRESULT Delete(LONG start, LONG samples) = 0;
    virtual HRESULT ReadData(uint32_t fcc, void* data, LONG* size) = 0;
    virtual HRESULT WriteData(uint32_t fcc, const void* data, LONG size) = 0;
    virtual HRESULT SetInfo(AVISTREAMINFOW* info, LONG size) = 0;
};

struct IAVIFile : IAVIUnknown {
    // The lParam-th stream of type fccType (0: any type); AVIERR_NODATA when there is none.
    virtual HRESULT GetStream(IAVIStream** stream, uint32_t fccType, LONG lParam) = 0;
};

// Decodes frames of a stream in any order; the frame decompressor reads ahead through the stream
// so that codecs that reorder frames give frame n for sample n.
struct IGetFrame : IAVIUnknown {
    // A packed DIB (BITMAPINFOHEADER then bottom-up 24-bit bits) valid until the next call, or
    // null when the frame cannot be decoded.
    virtual void* GetFrame(LONG pos) = 0;
};

void AVIFileInit();
void AVIFileExit();
// Opens an AVI file read-only; mode and handler are accepted for the callers' sake.
HRESULT AVIFileOpenA(IAVIFile** file, const char* fileName, uint32_t mode, const void* handler);
uint32_t AVIFileRelease(IAVIFile* file);
uint32_t AVIStreamRelease(IAVIStream* stream);
// wanted: null or a format asking for 24-bit RGB; other formats are refused (null result).
IGetFrame* AVIStreamGetFrameOpen(IAVIStream* stream, const BITMAPINFOHEADER* wanted);
HRESULT AVIStreamGetFrameClose(IGetFrame* getFrame);
