// Public interface of the Resample library: sample-rate, sample-format and channel-count
// conversion of 8- and 16-bit PCM, and decoding of compressed audio handed over in memory.
//
// Callers load the library at run time (LoadLibraryA("Resample.dll") finds libResample.so) and
// bind the exports below by their plain names, or link it directly. Every record that crosses the
// library boundary is defined here once, with native widths (pointers are 8 bytes).
//
// Resampler contract:
//  - The caller owns a ResampleFilterHandle; InitFilter fills it, Stop empties it.
//  - Flow converts as much as fits: on return *inputBytes holds the bytes consumed (never more than
//    offered) and *outputBytes the bytes produced (never more than offered; the output buffer is
//    written only within *outputBytes). One call takes at most 8192 samples per input channel.
//  - Drain (also exported as GetBuffer) delivers what the engines still hold once the input has
//    ended; call it until it produces 0 bytes, then Stop.
//  - Results: 0 success, -1 refused format / unknown mode / engine failure / not initialised,
//    -9 handle without a conversion or CPU mode out of range.
// A handle is used by one thread at a time; different handles are independent.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define RESAMPLE_API __declspec(dllexport)
#else
#define RESAMPLE_API __attribute__((visibility("default")))
#endif

extern "C" {

// Owned by the caller; its contents are the library's and need not be set before InitFilter.
struct ResampleFilterHandle {
    void* filter;     // the conversion object, or null when the handle is empty
    void* reserved;   // set to null by InitFilter, never written afterwards
    void* bufferPtr;  // set to null by InitFilter; returned by GetBufferPtr
};

// Seven 32-bit values in this order. Bits are 8 (unsigned, 128 = silence) or 16 (signed,
// little-endian); channels are 1 or 2, interleaved left, right. Mode 0 basic, 1 staged, 2 sinc.
struct ResampleFormatParams {
    int32_t inputRate;
    int32_t inputBits;
    int32_t inputChannels;
    int32_t outputRate;
    int32_t outputBits;
    int32_t outputChannels;
    int32_t mode;
};

// Optional tuning of mode 0 (InitFilter's third argument); null gives the defaults
// (interpolation 0, zero crossings 45, rolloff 0.8, beta 16).
struct ResampleTuningBasic {
    int32_t interpolation;  // 0 linear between table entries, else three-point quadratic
    int32_t zeroCrossings;
    float rolloff;  // strictly between 0.01 and 1
    float beta;     // Kaiser beta; 2 or less selects a cosine-sum window
};

// Optional tuning of mode 1; null gives the defaults (window 0, taps 1024, cutoff 0.95).
struct ResampleTuningStaged {
    int32_t window;  // 0 four-term cosine-sum window, else Hamming-like
    int32_t taps;    // minimum filter length of a stage
    float cutoff;    // cutoff factor relative to the lower Nyquist frequency of a stage
};

RESAMPLE_API int32_t InitFilter(ResampleFilterHandle* handle, const ResampleFormatParams* params,
                                const void* tuning);
RESAMPLE_API int32_t Flow(ResampleFilterHandle* handle, const void* input, int32_t* inputBytes,
                          void* output, int32_t* outputBytes);
RESAMPLE_API int32_t Drain(ResampleFilterHandle* handle, void* output, int32_t* outputBytes);
RESAMPLE_API int32_t GetBuffer(ResampleFilterHandle* handle, void* output, int32_t* outputBytes);
RESAMPLE_API void* GetBufferPtr(ResampleFilterHandle* handle);
RESAMPLE_API int32_t Stop(ResampleFilterHandle* handle);
// Process-wide CPU mode 0..4 (initially 0); it does not change any result.
RESAMPLE_API int32_t SwitchCPUMode(int32_t mode);
RESAMPLE_API int32_t GetCPUMode();

// ---- Decode interface: compressed audio fed from memory, PCM drained from a ring. ----
//
// DS_Decode_Init builds a decode graph over a copy of the initial data; DS_Decode_PostDataStream
// appends more bytes (input ring of 262144 bytes); DS_Decode_Run starts decoding; decoded 16-bit
// PCM goes to an output ring of 1048576 bytes that DS_Decode_GetPCMData drains. The graph ends
// when its input runs dry. DS_Decode_Exit tears everything down. Corrupt or truncated input ends
// the decode; it never crashes the caller.

// Owned by the caller, zero-filled by DS_Decode_Init. The words are the library's.
struct DecodeContext {
    void* grabFilter;
    void* ripFilter;
    void* readerStream;
    void* readerFilter;
    void* graph;
    void* graphBuilder;
    void* mediaControl;
    void* mediaEvent;
    void* dataCopy;
    void* inputRing;
    void* outputRing;
    void* reserved;  // stays null
};

struct DecodeInitArgs {
    DecodeContext* context;
    const void* data;  // initial compressed bytes (copied)
    int32_t length;
    int32_t rip;         // nonzero: the rip variant, paced in real time
    int32_t mpeg1Audio;  // nonzero: the data is MPEG-1 audio
};

RESAMPLE_API int32_t DS_Decode_Init(const DecodeInitArgs* args);
RESAMPLE_API int32_t DS_Decode_Run(DecodeContext* context);
RESAMPLE_API int32_t DS_Decode_Pause(DecodeContext* context);
RESAMPLE_API int32_t DS_Decode_Stop(DecodeContext* context);
RESAMPLE_API int32_t DS_Decode_Exit(DecodeContext* context, int32_t wait);
RESAMPLE_API int32_t DS_Decode_GetFilterStatus(DecodeContext* context);
RESAMPLE_API int32_t DS_Decode_GetChannels(DecodeContext* context);
RESAMPLE_API int32_t DS_Decode_GetSampleRate(DecodeContext* context);
RESAMPLE_API int32_t DS_Decode_GetSampleBits(DecodeContext* context);
RESAMPLE_API int32_t DS_Decode_PostDataStream(DecodeContext* context, const void* data,
                                              int32_t bytes, int32_t* posted);
RESAMPLE_API int32_t DS_Decode_GetPCMData(DecodeContext* context, void* buffer, int32_t capacity,
                                          int32_t* received);
RESAMPLE_API int32_t DS_Decode_WaitFor(DecodeContext* context, int32_t milliseconds);

}  // extern "C"
