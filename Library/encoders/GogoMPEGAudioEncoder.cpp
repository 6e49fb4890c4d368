/*
 * Encodes layer III audio through an outside library that is loaded at run time and works by
 * callbacks. Encode copies PCM into a ring buffer and calls processFrame, during which the library
 * fetches samples through GogoReadPCM and hands back finished frames through GogoWriteFrames,
 * which go to the output stream. Finish drains the ring and closes the coder; Cleanup gives back
 * the engine, the library and the ring. The library module is shared and counted, but one encoder
 * at a time holds the engine. Where both locks are needed, the engine's is taken before the
 * library's.
 */
#include "Library/encoders/GogoMPEGAudioEncoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Library/base/CPUFeatures.h"
#include "Library/base/WideText.h"
#include "platform/mpge/MPGE.h"
#include "platform/win32/Windows.h"

const char* const kMPGEAdapterLibraryName = "VrMPGE.dll";

namespace {

VR_RESOURCESTRING(SGogoInUse, 5300,
                  u"Gogo engine is already in use.\r\rOnly one Gogo engine can be used at a time.");
VR_RESOURCESTRING(SGogoCouldNotInitialize, 5301, u"Could not initialize Gogo engine.");
VR_RESOURCESTRING(SGogoEncodeError, 5302, u"An error occurred while encoding.");

// Twice the processing threshold, and a multiple of the 2-byte mono and 4-byte stereo sample
// frames, so a frame written by Encode never straddles the end of the ring.
constexpr int32_t kRingSize = 262144;
// The library is asked for frames only while this much PCM waits.
constexpr int32_t kProcessThreshold = 131072;

// The library: its name, module, entries and users, guarded by the lock.
struct Library {
    // Recursive because the functions nest: Acquire holds it while calling Load, which locks again
    // and on failure calls Unload, which locks a third time.
    std::recursive_mutex lock;
    std::string name;  // MPEGAudioEncoderLibraryName
    HMODULE module = nullptr;
    int32_t useCount = 0;
    TMPGEInitializeWork initializeWork = nullptr;
    TMPGESetConfigure setConfigure = nullptr;
    TMPGEGetConfigure getConfigure = nullptr;
    TMPGEDetectConfigure detectConfigure = nullptr;
    TMPGEProcessFrame processFrame = nullptr;
    TMPGECloseCoder closeCoder = nullptr;
    TMPGEEndCoder endCoder = nullptr;
    TMPGEGetUnitStates getUnitStates = nullptr;
    TMPGEGetVersion getVersion = nullptr;
};

Library& Lib() {
    static Library library;
    return library;
}

// The engine: whether an encoder holds it, and which (the routines act for that one).
struct Engine {
    std::recursive_mutex lock;
    bool inUse = false;
    // Set and cleared together with inUse. The callbacks receive no object pointer, so this is how
    // they find their encoder.
    TGogoMPEGAudioEncoder* current = nullptr;
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}

// Creating both statics inside this constructor makes them finish before gogoLifetime does, so
// they are destroyed after it and its destructor can still use them.
struct GogoLifetime {
    GogoLifetime() {
        Lib();
        TheEngine();
        AddExitProc(UnloadMPEGAudioEncoderDLL);
    }
    ~GogoLifetime() {
        RunExitProc(UnloadMPEGAudioEncoderDLL);
        Lib().name.clear();
    }
};
const GogoLifetime gogoLifetime;

// Every library call with the caller's floating-point state kept.
template <typename F, typename... Args>
int32_t Call(F entry, Args... args) {
    TFPUStateGuard guard;
    return entry(args...);
}

[[noreturn]] void RaiseEngine(PResStringRec text) {
    throw EGogoMPEGAudioEncoderError(LoadResWideString(text), kEUnexpected);
}

template <typename T>
bool Resolve(HMODULE module, const char* name, T& entry) {
    entry = reinterpret_cast<T>(GetProcAddress(module, name));
    return entry != nullptr;
}

}  // namespace

bool LoadMPEGAudioEncoderDLL() {
    Library& l = Lib();
    std::lock_guard guard(l.lock);
    {
        TFPUStateGuard fpu;  // the library's initialisers run inside the load
        l.module = LoadLibraryA(l.name.c_str());
    }
    if (l.module == nullptr) return false;
    // The chain stops at the first entry that is missing, which leaves the later pointers null.
    const bool complete = Resolve(l.module, "MPGE_initializeWork", l.initializeWork) &&
                          Resolve(l.module, "MPGE_setConfigure", l.setConfigure) &&
                          Resolve(l.module, "MPGE_getConfigure", l.getConfigure) &&
                          Resolve(l.module, "MPGE_detectConfigure", l.detectConfigure) &&
                          Resolve(l.module, "MPGE_processFrame", l.processFrame) &&
                          Resolve(l.module, "MPGE_closeCoder", l.closeCoder) &&
                          Resolve(l.module, "MPGE_endCoder", l.endCoder) &&
                          Resolve(l.module, "MPGE_getUnitStates", l.getUnitStates) &&
                          Resolve(l.module, "MPGE_getVersion", l.getVersion);
    if (!complete) {
        // Frees the module and clears the entries already resolved. It also zeroes useCount, which
        // loses nothing because Acquire loads only while the count is 0.
        UnloadMPEGAudioEncoderDLL();
        return false;
    }
    return true;
}

// The name counts only for the first user; while the module is in use, later callers share it
// whatever name they pass. The count rises only after a successful load, so a failed call must not
// be paired with a release.
bool AcquireMPEGAudioEncoderDLL(const std::string& libraryName) {
    Library& l = Lib();
    std::lock_guard guard(l.lock);
    if (l.useCount == 0) {
        l.name = libraryName;
        if (!LoadMPEGAudioEncoderDLL()) return false;
    }
    ++l.useCount;
    return true;
}

void ReleaseMPEGAudioEncoderDLL() {
    Library& l = Lib();
    std::lock_guard guard(l.lock);
    // A release after a forced unload finds the count at 0 and does nothing.
    if (l.useCount <= 0) return;
    if (--l.useCount == 0) UnloadMPEGAudioEncoderDLL();
}

// Unloads regardless of the number of users and clears each entry pointer, since they would point
// into freed code. Calling it with nothing loaded only resets the fields.
void UnloadMPEGAudioEncoderDLL() {
    Library& l = Lib();
    std::lock_guard guard(l.lock);
    if (l.module != nullptr) {
        TFPUStateGuard fpu;
        FreeLibrary(l.module);
    }
    l.module = nullptr;
    l.useCount = 0;
    l.initializeWork = nullptr;
    l.setConfigure = nullptr;
    l.getConfigure = nullptr;
    l.detectConfigure = nullptr;
    l.processFrame = nullptr;
    l.closeCoder = nullptr;
    l.endCoder = nullptr;
    l.getUnitStates = nullptr;
    l.getVersion = nullptr;
}

int32_t MPEGAudioEncoderLibraryUseCount() {
    Library& l = Lib();
    std::lock_guard guard(l.lock);
    return l.useCount;
}

TGogoMPEGAudioEncoder::TGogoMPEGAudioEncoder(TLargeStream* outputStream,
                                             const std::string& libraryName,
                                             const TMPEGAudioEncoder_EncodeConfig& config)
    : outputStream_(outputStream), libraryName_(libraryName) {
    ringSize_ = kRingSize;
    void* ring = nullptr;
    GetAlignedMem(ring, ringSize_);
    ring_ = static_cast<uint8_t*>(ring);
    // The destructor does not run for an object whose constructor throws, so the ring and any
    // engine claim must be released here.
    try {
        Configure(config);
    } catch (...) {
        Cleanup();  // a failed configure releases what it took
        throw;
    }
}

TGogoMPEGAudioEncoder::~TGogoMPEGAudioEncoder() { Cleanup(); }

// Runs from the destructor and after a failed Configure, so it copes with a partly set up encoder.
// The coder is closed and ended before the library is released, because the release may unload the
// code those entries point to. With current cleared first, a callback during closing finds no
// encoder.
void TGogoMPEGAudioEncoder::Cleanup() {
    if (ownsEngine_) {
        Engine& e = TheEngine();
        std::lock_guard guard(e.lock);
        Library& l = Lib();
        e.inUse = false;
        e.current = nullptr;
        if (coderOpen_) Call(l.closeCoder);
        coderOpen_ = false;
        Call(l.endCoder);
        ReleaseMPEGAudioEncoderDLL();
        ownsEngine_ = false;
    }
    FreeAlignedMem(ring_);
    ring_ = nullptr;
}

// Checks the settings before touching shared state, then claims the engine, passes the settings on
// and opens the coder. The engine lock is held to the end, so no second encoder can claim it
// midway.
void TGogoMPEGAudioEncoder::Configure(const TMPEGAudioEncoder_EncodeConfig& config) {
    config_ = config;
    if (config_.StreamType != MPEGAudioEncoder_StreamType_MPEG1_Layer3) {
        throw EMPEGAudioEncoderError(mpeg_error::kLayer3NotSupported);
    }
    if (config_.SampleRate != 32000 && config_.SampleRate != 44100 && config_.SampleRate != 48000) {
        throw EMPEGAudioEncoderError(mpeg_error::kIllegalSampleFormat);
    }
    // Also keeps the index into the four-entry kModes table within bounds.
    if (config_.ChannelMode >= 4) throw EMPEGAudioEncoderError(mpeg_error::kInvalidChannelMode);
    channels_ = GetAudioChannelCount(config_.ChannelMode);
    TMPEGAudioEncoder_StreamTypeInfo_BitRateList rates;
    GetAudioBitRateList(MPEGAudioEncoder_StreamType_MPEG1_Layer3, config_.SampleRate,
                        config_.ChannelMode, 16, rates);
    // The first test refuses zero and negative rates whatever the list contains.
    if (config_.BitRate < 1 ||
        std::find(rates.begin(), rates.end(), config_.BitRate) == rates.end()) {
        throw EMPEGAudioEncoderError(mpeg_error::kIllegalBitrate);
    }

    Engine& e = TheEngine();
    std::lock_guard guard(e.lock);
    if (e.inUse) RaiseEngine(SGogoInUse);
    if (!AcquireMPEGAudioEncoderDLL(libraryName_)) RaiseEngine(SGogoCouldNotInitialize);
    Library& l = Lib();
    if (Call(l.initializeWork) != kMPGENoError) {
        // ownsEngine_ is not yet set, so Cleanup would skip this reference and it has to be
        // returned here.
        ReleaseMPEGAudioEncoderDLL();
        RaiseEngine(SGogoCouldNotInitialize);
    }
    // From here on Cleanup undoes the claim, so the later failures can simply throw.
    ownsEngine_ = true;
    e.inUse = true;
    e.current = this;

    TMPGEInputDescription input{&TGogoMPEGAudioEncoder::GogoReadPCM, -1, 16, config_.SampleRate,
                                channels_};
    static constexpr uintptr_t kModes[4] = {kMPGEModeStereo, kMPGEModeJointStereo,
                                            kMPGEModeDualChannel, kMPGEModeMono};
    // Setting 1 is passed as 1, setting 2 as 3 and the rest as 0.
    const uintptr_t emphasis = config_.Emphasis == 1 ? 1 : (config_.Emphasis == 2 ? 3 : 0);
    const uintptr_t rate = static_cast<uintptr_t>(config_.SampleRate);
    // Applied from top to bottom, stopping at the first refusal. The bit rate is passed in
    // thousands, so 128000 becomes 128; input and output rates are equal, so no resampling is
    // requested.
    const struct {
        uint32_t mode;
        uintptr_t param1, param2;
    } settings[] = {
        {kMPGEConfigInput, kMPGEInputUserFunction, reinterpret_cast<uintptr_t>(&input)},
        {kMPGEConfigOutput, kMPGEOutputUserFunction,
         reinterpret_cast<uintptr_t>(&TGogoMPEGAudioEncoder::GogoWriteFrames)},
        {26, 0, 0},
        {kMPGEConfigChannelMode, kModes[config_.ChannelMode], 0},
        {kMPGEConfigBitRate, static_cast<uintptr_t>(config_.BitRate / 1000), 0},
        {kMPGEConfigInputRate, rate, 0},
        {kMPGEConfigOutputRate, rate, 0},
        {8, 0, 0},
        {9, 0, 0},
        {kMPGEConfigEmphasis, emphasis, 0},
        {19, 0, 0},
    };
    for (const auto& s : settings) {
        if (Call(l.setConfigure, s.mode, s.param1, s.param2) != kMPGENoError) {
            RaiseEngine(SGogoCouldNotInitialize);
        }
    }
    if (Call(l.detectConfigure) != kMPGENoError) RaiseEngine(SGogoCouldNotInitialize);
    // Set only once detectConfigure has succeeded, so closeCoder is not called for a coder that
    // never opened.
    coderOpen_ = true;
    int32_t samples = 0;
    // A count below 1 is refused because it is the divisor for the frame rate: 44100 Hz with 1152
    // samples gives about 38.28 frames per second.
    if (Call(l.getConfigure, kMPGEConfigFrameSamples, static_cast<void*>(&samples)) !=
            kMPGENoError ||
        samples < 1) {
        RaiseEngine(SGogoCouldNotInitialize);
    }
    samplesPerFrame_ = samples;
    framesPerSecond_ = static_cast<long double>(config_.SampleRate) / samplesPerFrame_;
}

void TGogoMPEGAudioEncoder::Encode(const TMPEGAudioEncoder_PCMBufferInfo& data) {
    if ((data.SampleFormat != pcm_format::kSilence && data.SampleFormat != pcm_format::kInt16) ||
        data.SampleRate != config_.SampleRate || data.Channels != channels_) {
        throw EGogoMPEGAudioEncoderError(mpeg_error::kIllegalSampleFormat2);
    }
    const auto* source = static_cast<const uint8_t*>(data.Data);
    const int32_t frameBytes = 2 * channels_;
    int32_t remaining = data.SampleFrames;
    Library& l = Lib();
    while (remaining > 0) {
        // Each processFrame call lowers buffered_ through ReadPCM. Once below the threshold, more
        // than 131072 bytes are free, at least 32768 stereo frames, so n is at least 1 and the
        // outer loop advances.
        while (buffered_ >= kProcessThreshold) {
            if (Call(l.processFrame) != kMPGENoError) RaiseEngine(SGogoEncodeError);
        }
        const int32_t n = std::min(remaining, (ringSize_ - buffered_) / frameBytes);
        int32_t bytes = n * frameBytes;
        while (bytes > 0) {  // two pieces when the ring wraps
            // With writePos_ at 262000 and 1000 bytes to store, the first piece is 144 bytes and
            // the second 856, starting again at 0.
            const int32_t piece = std::min(bytes, ringSize_ - writePos_);
            // Silence, or a null data pointer, is stored as zeros of the same length, which keeps
            // the timing.
            if (source != nullptr && data.SampleFormat == pcm_format::kInt16) {
                std::memcpy(ring_ + writePos_, source, piece);
                source += piece;
            } else {
                std::memset(ring_ + writePos_, 0, piece);
            }
            writePos_ = (writePos_ + piece) % ringSize_;
            // Equal read and write positions mean either empty or full; this count tells them
            // apart.
            buffered_ += piece;
            bytes -= piece;
        }
        remaining -= n;
        DoProgress();
    }
}

void TGogoMPEGAudioEncoder::Finish() {
    if (finished_) return;
    // Set before draining, because ReadPCM pads a short request only when it sees this flag. It
    // also makes a second call return at once, even if the first one threw.
    finished_ = true;
    Library& l = Lib();
    while (buffered_ > 0) {
        const int32_t r = Call(l.processFrame);
        if (r > 1) {
            throw EGogoMPEGAudioEncoderError(
                LoadResWideString(SGogoEncodeError) + Utf8ToWide(std::to_string(r)), kEUnexpected);
        }
        if (r == kMPGEEndOfInput) break;
    }
    if (coderOpen_) {
        // Cleared before the call so that Cleanup does not close the coder again. Cleanup still
        // ends the coder and frees the engine, so a finished encoder blocks others until it is
        // destroyed.
        coderOpen_ = false;
        Call(l.closeCoder);
    }
}

// Copies up to length bytes out of the ring, in pieces where it wraps. Before Finish, a short
// result cannot occur as long as one processFrame call asks for at most 131072 bytes, because
// Encode waits for that much. After Finish, a request for 4608 bytes with 1000 left gets those
// 1000 and 3608 zeros.
int32_t TGogoMPEGAudioEncoder::ReadPCM(void* buffer, int32_t length) {
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < length && buffered_ > 0) {
        const int32_t piece = std::min({length - done, buffered_, ringSize_ - readPos_});
        std::memcpy(out + done, ring_ + readPos_, piece);
        readPos_ = (readPos_ + piece) % ringSize_;
        buffered_ -= piece;
        done += piece;
    }
    if (done == length) return kMPGERoutineOk;
    if (!finished_) return kMPGERoutineShort;
    std::memset(out + done, 0, length - done);  // the last frame is padded with silence
    return kMPGERoutineOk;
}

int32_t TGogoMPEGAudioEncoder::WriteFrames(const void* buffer, int32_t length) {
    try {
        // Inside the try because growing the buffer can throw as well as the write.
        outputBuffer_.assign(static_cast<const char*>(buffer), length);
        outputStream_->WriteBuffer(outputBuffer_.data(), length);
        return kMPGERoutineOk;
    } catch (...) {
        // Nothing may unwind through the library; it reports the failure from processFrame.
        return kMPGERoutineShort;
    }
}

int32_t TGogoMPEGAudioEncoder::GogoReadPCM(void* buffer, int32_t length) {
    TGogoMPEGAudioEncoder* current = TheEngine().current;
    return current != nullptr ? current->ReadPCM(buffer, length) : kMPGERoutineNoEncoder;
}

// Without a current encoder the frames are dropped and success is reported, unlike GogoReadPCM,
// which returns a code of its own for that case.
int32_t TGogoMPEGAudioEncoder::GogoWriteFrames(const void* buffer, int32_t length) {
    TGogoMPEGAudioEncoder* current = TheEngine().current;
    return current != nullptr ? current->WriteFrames(buffer, length) : kMPGERoutineOk;
}

// Describes what Configure accepts: layer III, the same three sample rates, and channel modes 0 to
// 3 as the four low bits of 0x0F. The record is reset first so nothing of the caller's old
// contents remains.
void TGogoMPEGAudioEncoder::GetSupportInfo(TMPEGAudioEncoder_SupportInfo& info) {
    info = TMPEGAudioEncoder_SupportInfo{};
    info.StreamTypes = 1u << MPEGAudioEncoder_StreamType_MPEG1_Layer3;
    info.SampleRates = {32000, 44100, 48000};
    info.ChannelModes = 0x0F;
    info.CRCMode = info.OriginalMode = info.CopyrightMode = info.PrivateMode =
        audio_flag_mode::kForcedOff;
    info.EmphasisTypes = 0;
}
