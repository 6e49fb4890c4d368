/*
 * Converts PCM audio from one format to another with the engine in Resample.dll, pulling source
 * frames through OnRead as they are needed. The constructor binds the library on first use, works
 * out the output length, sizes the buffers and starts an engine, which the destructor stops. Read
 * serves output frames by position and carries unused input and output over to the next call. Its
 * state runs from feeding source (0) through draining (1) and fetching the remainder (2) to
 * finished (3); only Restart takes it back to 0.
 */
#include "Library/job/PCMAudioResampler.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Library/base/CPUFeatures.h"
#include "Library/job/PCMAudioResamplerLocal.h"
#include "resample/Resample.h"

namespace {

[[noreturn]] void RaiseResamplerError(const std::string& message) {
    // The messages are UTF-8 literals, some of them Japanese, and the exception takes wide text.
    throw EPCMAudioResamplerError(Utf8ToWide(message));
}

// The process-wide binding. The library stays loaded until the program ends.
ResampleEntryPoints& Binding() {
    static ResampleEntryPoints entries;
    return entries;
}

constexpr const char* kResampleLibraryName = "Resample.dll";

}  // namespace

void BindResampleLibrary(const std::string& fileName, ResampleEntryPoints& entries) {
    HMODULE module = LoadLibraryA(fileName.c_str());
    const std::string failure = "Can not load DLL file '" + fileName + "' .";
    if (!module) RaiseResamplerError(failure);
    // Entries are gathered in a local copy and handed over only when complete. After a failure the
    // caller's Module is still unset, so the next LoadResamplerDLL tries again.
    ResampleEntryPoints bound;
    bound.InitFilter = reinterpret_cast<decltype(bound.InitFilter)>(GetProcAddress(module, "InitFilter"));
    bound.Flow = reinterpret_cast<decltype(bound.Flow)>(GetProcAddress(module, "Flow"));
    bound.Drain = reinterpret_cast<decltype(bound.Drain)>(GetProcAddress(module, "Drain"));
    bound.GetBufferPtr =
        reinterpret_cast<decltype(bound.GetBufferPtr)>(GetProcAddress(module, "GetBufferPtr"));
    bound.GetBuffer = reinterpret_cast<decltype(bound.GetBuffer)>(GetProcAddress(module, "GetBuffer"));
    bound.Stop = reinterpret_cast<decltype(bound.Stop)>(GetProcAddress(module, "Stop"));
    // A library without every entry would crash at the first call instead of failing here.
    if (!bound.InitFilter || !bound.Flow || !bound.Drain || !bound.GetBufferPtr ||
        !bound.GetBuffer || !bound.Stop) {
        FreeLibrary(module);
        RaiseResamplerError(failure);
    }
    bound.Module = module;
    entries = bound;
}

void LoadResamplerDLL() {
    if (Binding().Module) return;
    // LoadLibraryA looks in the program's folder first, then along the system's search path.
    BindResampleLibrary(kResampleLibraryName, Binding());
}

void TPCMAudioResampler::DoRead(int32_t Count, int32_t BlockAlign, int64_t Position,
                                void* Buffer, int32_t& Done) {
    // Cleared first, so without a handler the source simply delivers no frames.
    Done = 0;
    if (OnRead) OnRead(this, Count, Position, BlockAlign, Buffer, Done);
}

TPCMAudioResampler_ResampleDLL::TPCMAudioResampler_ResampleDLL(const WAVEFORMATEX& SourceFormat,
                                                               int64_t SourceLength,
                                                               const WAVEFORMATEX& DestFormat,
                                                               bool HighQuality)
    : highQuality_(HighQuality) {
    LoadResamplerDLL();
    sourceFormat_ = SourceFormat;
    sourceLength_ = SourceLength;
    destFormat_ = DestFormat;
    // These values are divisors further down and in Read. A zero output rate makes outputLength_
    // zero, so Read returns before Restart could divide by it.
    if (sourceFormat_.nSamplesPerSec == 0 || sourceFormat_.nBlockAlign == 0 ||
        destFormat_.nBlockAlign == 0)
        RaiseResamplerError("Could not initialize resampling engine.");
    // Multiplied before dividing to keep the precision, and rounded down: 441000 frames at 44100
    // Hz become 480000 at 48000 Hz.
    outputLength_ = SourceLength * static_cast<int64_t>(destFormat_.nSamplesPerSec) /
                    static_cast<int64_t>(sourceFormat_.nSamplesPerSec);
    handle_ = std::make_unique<ResampleFilterHandle>();
    // A quarter second of each side; the output side has room for the engine's overshoot.
    inBuffer_.resize(static_cast<size_t>(sourceFormat_.nSamplesPerSec / 4) *
                     sourceFormat_.nBlockAlign);
    // For 48000 Hz and 4-byte frames this gives 12000 * 4 + 4096 = 52096 bytes.
    outBuffer_.resize(static_cast<size_t>(destFormat_.nSamplesPerSec / 4) *
                          destFormat_.nBlockAlign + 4096);
    StartEngine();
}

TPCMAudioResampler_ResampleDLL::~TPCMAudioResampler_ResampleDLL() { StopEngine(); }

void TPCMAudioResampler_ResampleDLL::StartEngine() {
    ResampleFormatParams params{};
    params.inputRate = static_cast<int32_t>(sourceFormat_.nSamplesPerSec);
    params.inputBits = sourceFormat_.wBitsPerSample;
    params.inputChannels = sourceFormat_.nChannels;
    params.outputRate = static_cast<int32_t>(destFormat_.nSamplesPerSec);
    params.outputBits = destFormat_.wBitsPerSample;
    params.outputChannels = destFormat_.nChannels;
    params.mode = highQuality_ ? 2 : 1;
    int32_t result;
    {
        TFPUStateGuard fpu;
        result = Binding().InitFilter(handle_.get(), &params, nullptr);
    }
    if (result != 0) RaiseResamplerError("Could not initialize resampling engine.");
    // Set only after a successful start, so StopEngine does not stop an engine that never ran.
    running_ = true;
}

void TPCMAudioResampler_ResampleDLL::StopEngine() {
    if (!running_) return;
    running_ = false;
    TFPUStateGuard fpu;
    Binding().Stop(handle_.get());
}

// Begins anew at an output position with a fresh engine. The source position follows from the
// ratio of the rates, rounded down: output frame 48000 of a 44100 to 48000 Hz conversion starts at
// source frame 44100. Buffered frames belong to the old place and are discarded.
void TPCMAudioResampler_ResampleDLL::Restart(int64_t position) {
    StopEngine();
    StartEngine();
    ++restartCount_;
    sourcePosition_ = position * static_cast<int64_t>(sourceFormat_.nSamplesPerSec) /
                      static_cast<int64_t>(destFormat_.nSamplesPerSec);
    outputPosition_ = position;
    state_ = 0;
    inBytes_ = inFrames_ = inConsumed_ = 0;
    outBytes_ = outFrames_ = outDelivered_ = 0;
}

// Going on from the last position uses what is buffered. With a 44100 Hz source, a jump of up to
// 66150 output frames ahead is covered by converting and dropping; a longer one, or a step back,
// restarts the engine. Done may end up below Count at the end of the audio or when the source
// delivers nothing.
void TPCMAudioResampler_ResampleDLL::Read(void* Buffer, int32_t BufferSize, int64_t Position,
                                          int64_t Count, int32_t& Done) {
    Done = 0;
    const int32_t srcAlign = sourceFormat_.nBlockAlign;
    const int32_t dstAlign = destFormat_.nBlockAlign;
    // Whole frames only, limited by buffer, request and remaining length: 4096 bytes of 4-byte
    // frames with Count 2000 and 100 frames left give 100.
    int64_t n = std::min<int64_t>(BufferSize / dstAlign, Count);
    n = std::max<int64_t>(0, std::min(outputLength_ - Position, n));
    if (!Buffer || BufferSize < 1 || Position < 0 || n == 0) return;

    // The bound compares output frames with a span of source frames, as the engine always has.
    if (Position < outputPosition_ ||
        static_cast<double>(Position) >
            static_cast<double>(outputPosition_) + 1.5 * sourceFormat_.nSamplesPerSec)
        Restart(Position);
    // Frames between the last position and this one are converted and dropped, so the frames
    // handed out are always the ones of the position asked for.
    int64_t skip = Position - outputPosition_;

    auto* out = static_cast<uint8_t*>(Buffer);
    const ResampleEntryPoints& lib = Binding();
    // Each pass refills the input if needed, runs the engine if its output is used up, drops
    // frames to be skipped, then copies out.
    while (n > 0) {
        bool progress = false;
        if (inBytes_ == 0 && state_ == 0) {
            if (sourcePosition_ >= sourceLength_) {
                inBytes_ = inFrames_ = inConsumed_ = 0;
                // The source is used up, so the engine step of this same pass can already drain.
                state_ = 1;
            } else {
                const int32_t want = static_cast<int32_t>(std::min<int64_t>(
                    sourceLength_ - sourcePosition_, static_cast<int64_t>(inBuffer_.size()) / srcAlign));
                int32_t got = 0;
                DoRead(want, srcAlign, sourcePosition_, inBuffer_.data(), got);
                // A handler that reports more than was asked for is held to the request, which
                // keeps the counts within inBuffer_.
                got = std::min(got, want);
                // The state stays 0 and the source position is unchanged, so the next Read asks
                // for the same frames again. Done keeps what was already delivered.
                if (got <= 0) return;
                inFrames_ = got;
                inBytes_ = got * srcAlign;
                inConsumed_ = 0;
                sourcePosition_ += got;
            }
            progress = true;
        }
        // The engine writes from the start of outBuffer_, so it may run only when everything there
        // has been handed out.
        if (outBytes_ == 0 && state_ != 3) {
            const int32_t offered = (inFrames_ - inConsumed_) * srcAlign;
            // Both sizes go in as what is available and come back as what was consumed or
            // produced.
            int32_t inSize = offered;
            const int32_t outCapacity = static_cast<int32_t>(outBuffer_.size());
            int32_t outSize = outCapacity;
            int32_t result = 0;
            {
                TFPUStateGuard fpu;
                if (state_ == 0) {
                    result = lib.Flow(handle_.get(), inBuffer_.data() + inConsumed_ * srcAlign,
                                      &inSize, outBuffer_.data(), &outSize);
                } else if (state_ == 1) {
                    result = lib.Drain(handle_.get(), outBuffer_.data(), &outSize);
                    inSize = 0;
                } else {
                    result = lib.GetBuffer(handle_.get(), outBuffer_.data(), &outSize);
                    inSize = 0;
                }
            }
            if (result != 0) RaiseResamplerError("An error occured when resampling audio.");
            // Larger sizes than offered would carry the counters past the ends of the buffers, so
            // they are treated as errors before being used.
            if (inSize > offered)
                RaiseResamplerError("Flow/Drain/GetBuffer 関数の ProcessInDataSize に入力よりも大きい値が返された");
            if (outSize > outCapacity)
                RaiseResamplerError("Flow/Drain/GetBuffer 関数の ProcessOutDataSize に入力よりも大きい値が返された");
            // While feeding, a call that neither takes nor gives anything would leave the same
            // input waiting for ever.
            if (inSize == 0 && outSize == 0 && state_ == 0)
                RaiseResamplerError("Flow 関数の ProcessInDataSize, ProcessOutDataSize が両方とも0だった");
            // Drain is called once. If it gave data, GetBuffer is called until it returns none; if
            // not, the engine is finished at once.
            if (state_ == 1)
                state_ = outSize > 0 ? 2 : 3;
            else if (state_ == 2 && outSize == 0)
                state_ = 3;
            outBytes_ = outSize;
            outFrames_ = outSize / dstAlign;
            outDelivered_ = 0;
            // Flow may take only part of the input. If it takes 8000 of 11025 frames, the
            // remaining 3025 are offered next time, and no refill happens until they are gone.
            inConsumed_ += inSize / srcAlign;
            if (inConsumed_ >= inFrames_) inBytes_ = inFrames_ = inConsumed_ = 0;
            progress = progress || inSize > 0 || outSize > 0;
        }
        if (outFrames_ > outDelivered_ && skip > 0) {
            const int32_t k = static_cast<int32_t>(std::min<int64_t>(outFrames_ - outDelivered_, skip));
            outDelivered_ += k;
            outputPosition_ += k;
            skip -= k;
            if (outDelivered_ >= outFrames_) outBytes_ = outFrames_ = outDelivered_ = 0;
            progress = true;
        }
        // Can follow the last drop within the same pass: with 12000 frames ready, 5000 to skip and
        // 1024 wanted, 5976 stay buffered for the next Read.
        if (outFrames_ > outDelivered_ && skip == 0) {
            const int32_t k = static_cast<int32_t>(std::min<int64_t>(outFrames_ - outDelivered_, n));
            std::memcpy(out, outBuffer_.data() + static_cast<size_t>(outDelivered_) * dstAlign,
                        static_cast<size_t>(k) * dstAlign);
            outDelivered_ += k;
            if (outDelivered_ >= outFrames_) outBytes_ = outFrames_ = outDelivered_ = 0;
            n -= k;
            Done += k;
            outputPosition_ += k;
            out += static_cast<size_t>(k) * dstAlign;
            progress = true;
        }
        // In state 3 with no output left nothing moves any more. The engine may yield fewer frames
        // than outputLength_ promises, and without this the loop would not end.
        if (!progress) break;
    }
}
