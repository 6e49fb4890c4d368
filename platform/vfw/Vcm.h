// The codec manager: video compressors and decompressors named by FourCC, each a libavcodec
// codec found through the RIFF tag tables. A codec's state (ICM_GETSTATE / ICM_SETSTATE) is its
// options as text, "name=value" pairs joined by ':' that name options of the codec itself (and
// "g" and "bf", the key-frame distance and B-frame count of the codec context); no other
// option can be reached through it.
//
// Decompressors give 24-bit bottom-up RGB through libswscale (or YUY2 where the codec offers it:
// "CDVC", the DV decoder whose YUY2 repeats each chroma sample). A decoder that reorders frames
// (MPEG-4 with B frames, H.264) has no decompressor here: ICOpen for ICMODE_DECOMPRESS refuses
// it, and callers use the frame decompressor (AVIStreamGetFrameOpen) instead.
//
// Compressors take 24-bit bottom-up RGB and give one chunk per frame, without delay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vfw/Vfw.h"

struct VcmCodec;
using HIC = VcmCodec*;

constexpr uint32_t ICMODE_COMPRESS = 1, ICMODE_DECOMPRESS = 2, ICMODE_QUERY = 4;
constexpr intptr_t ICERR_OK = 0, ICERR_UNSUPPORTED = -1, ICERR_BADFORMAT = -2, ICERR_MEMORY = -3,
                   ICERR_INTERNAL = -4, ICERR_BADPARAM = -6, ICERR_ERROR = -100;
constexpr uint32_t ICCOMPRESS_KEYFRAME = 1;
constexpr uint32_t ICDECOMPRESS_HURRYUP = 0x80000000u, ICDECOMPRESS_NOTKEYFRAME = 0x08000000u;

constexpr uint32_t ICM_USER = 0x4000;
constexpr uint32_t ICM_GETSTATE = 0x5000, ICM_SETSTATE = 0x5001, ICM_GETINFO = 0x5002,
                   ICM_CONFIGURE = 0x500A, ICM_ABOUT = 0x500B, ICM_GETDEFAULTQUALITY = 0x501E,
                   ICM_GETDEFAULTKEYFRAMERATE = 0x502A;
// ICINFO::dwFlags: the compressor honours a quality (0..10000), and it predicts frames from
// earlier ones (so a key-frame interval means something).
constexpr uint32_t VIDCF_QUALITY = 0x1, VIDCF_TEMPORAL = 0x4;
constexpr uint32_t ICM_COMPRESS_GET_FORMAT = ICM_USER + 4, ICM_COMPRESS_GET_SIZE = ICM_USER + 5,
                   ICM_COMPRESS_QUERY = ICM_USER + 6, ICM_COMPRESS_BEGIN = ICM_USER + 7,
                   ICM_COMPRESS = ICM_USER + 8, ICM_COMPRESS_END = ICM_USER + 9,
                   ICM_DECOMPRESS_GET_FORMAT = ICM_USER + 10, ICM_DECOMPRESS_QUERY = ICM_USER + 11,
                   ICM_DECOMPRESS_BEGIN = ICM_USER + 12, ICM_DECOMPRESS = ICM_USER + 13,
                   ICM_DECOMPRESS_END = ICM_USER + 14, ICM_COMPRESS_FRAMES_INFO = ICM_USER + 70;

#pragma pack(push, 4)
struct ICINFO {
    uint32_t dwSize;  // 568
    uint32_t fccType;
    uint32_t fccHandler;
    uint32_t dwFlags;
    uint32_t dwVersion;
    uint32_t dwVersionICM;
    char16_t szName[16];
    char16_t szDescription[128];
    char16_t szDriver[128];
};
#pragma pack(pop)
static_assert(sizeof(ICINFO) == 568);

// ICM_COMPRESS_FRAMES_INFO's record (64 bytes on the system; native widths here).
struct ICCOMPRESSFRAMES {
    uint32_t dwFlags;
    BITMAPINFOHEADER* lpbiOutput;
    intptr_t lOutput;
    BITMAPINFOHEADER* lpbiInput;
    intptr_t lInput;
    LONG lStartFrame;
    LONG lFrameCount;
    LONG lQuality;  // 0..10000
    LONG lDataRate;
    LONG lKeyRate;
    uint32_t dwRate;
    uint32_t dwScale;
    uint32_t dwOverheadPerFrame;
    uint32_t dwReserved2;
};

// ICM_GETDEFAULTQUALITY and ICM_GETDEFAULTKEYFRAMERATE write a uint32_t to dw1 (ICERR_OK), or
// answer ICERR_UNSUPPORTED when the compressor has no such setting.
// ICM_COMPRESS_GET_FORMAT / ICM_DECOMPRESS_GET_FORMAT with a null output return the output
// format's size; ICM_*_QUERY answer ICERR_OK or ICERR_BADFORMAT; ICM_GETSTATE with a null buffer
// returns the state size.
intptr_t ICSendMessage(HIC hic, uint32_t msg, intptr_t dw1, intptr_t dw2);
// fccType ICTYPE_VIDEO; fccHandler a FourCC (case-insensitive) or an index (< 256) into the list
// of compressors. False when no codec answers.
bool ICInfo(uint32_t fccType, uint32_t fccHandler, ICINFO* info);
HIC ICOpen(uint32_t fccType, uint32_t fccHandler, uint32_t mode);
intptr_t ICClose(HIC hic);
// outFormat->biSizeImage receives the chunk size; *ckid is left alone; *flags gets AVIIF_KEYFRAME
// for a key frame.
intptr_t ICCompress(HIC hic, uint32_t flags, BITMAPINFOHEADER* outFormat, void* outData,
                    const BITMAPINFOHEADER* inFormat, const void* inData, uint32_t* ckid,
                    uint32_t* outFlags, LONG frameNumber, uint32_t frameSize, uint32_t quality,
                    const BITMAPINFOHEADER* prevFormat, const void* prevData);
intptr_t ICDecompress(HIC hic, uint32_t flags, const BITMAPINFOHEADER* inFormat, const void* inData,
                      const BITMAPINFOHEADER* outFormat, void* outData);
// Threads that one picture's colour conversion may use in decompressors converting on the
// calling thread from now on (0: the default, up to four). Workers that already run beside each
// other set 1. The bytes are the same for any count.
void ICSetThreadConversionThreads(int threads);

// The codec configuration window lives with the program's dialogs; it installs itself here
// (ICM_CONFIGURE calls it with the codec and the owner window and answers ICERR_OK when it ran;
// without it ICM_CONFIGURE is unsupported). It edits the codec's state through ICM_GETSTATE and
// ICM_SETSTATE.
using ICConfigureWindowFunc = intptr_t (*)(HIC hic, void* ownerWindow);
void ICSetConfigureWindow(ICConfigureWindowFunc func);

// The codec's about box, installed the same way (ICM_ABOUT; its query, dw1 == -1, answers
// ICERR_OK only while one is installed).
using ICAboutWindowFunc = intptr_t (*)(HIC hic, void* ownerWindow);
void ICSetAboutWindow(ICAboutWindowFunc func);

// The compressor's own option names a state may set ("g" included), sorted; empty for a
// decompressor.
std::vector<std::string> ICStateOptionNames(HIC hic);
// Whether every "name=value" pair of a state text names one of those options with a value the
// option takes; the first refused pair goes to refused.
bool ICCheckState(HIC hic, const std::string& state, std::string* refused);

// What the codec manager knows about a FourCC (for tests and texts): the libavcodec codec name
// of its decoder or encoder, or empty.
std::string ICCodecName(uint32_t fccHandler, bool encoder);
