/*
 * Gathers PCM blocks into frames of 1536 sample frames and has an outside library turn each into
 * an AC-3 frame, which goes to the stream as big-endian words. ApplyConfig derives the codes,
 * channel pointers and buffers and opens the library; Encode fills input_ and calls EncodeFrame
 * whenever it is full; FlushPending pads and encodes the rest, then closes. The loaded module, its
 * entry point and the in-use flag live in one Binding shared by the whole process, so an encoder
 * must hold the claim made in Open before EncodeFrame may call the entry point.
 */
#include "Library/wave/DolbyAC3AudioEncoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Library/base/CPUFeatures.h"
#include "Library/base/WideText.h"
#include "platform/ac3enc/DolbySub.h"
#include "platform/win32/Windows.h"

const char* const kAC3EncoderAdapterLibraryName = "VrAC3.dll";

namespace {

VR_RESOURCESTRING(SAC3InUse, 4610,
                  u"Dolby Digital encoder is already in use.\r\rOnly single Dolby Digital can be "
                  u"used at a time.");
VR_RESOURCESTRING(SAC3CouldNotInitialize, 4611, u"Could not initialize Dolby Digital encoder.");
VR_RESOURCESTRING(SAC3FrameFailed, 4612, u"Dolby Digital encoder could not encode a frame.");

constexpr int32_t kSamplesPerFrame = kDolbySubSamplesPerFrame;
constexpr int32_t kSlots = kDolbySubChannelSlots;

// Process-wide binding state, guarded by the lock.
struct Binding {
    // Recursive because calls nest under it: Open holds it while calling AcquireAC3EncoderLibrary,
    // and ReleaseAC3EncoderLibrary while calling UnloadAC3EncoderLibrary. A plain mutex would lock
    // up there.
    std::recursive_mutex lock;
    std::string libraryName;
    HMODULE module = nullptr;
    TDolbySubProc entry = nullptr;
    int32_t references = 0;
    std::string defaultName;
    // Set while one encoder has the library open. It is separate from references, which also
    // counts holders that called AcquireAC3EncoderLibrary directly.
    bool inUse = false;
};

// A function-local static is built on first use, so the binding exists even when another unit's
// static initialization asks for it first.
Binding& State() {
    static Binding binding;
    return binding;
}

// Drops the module whatever the count says. Resetting references to 0 makes a
// ReleaseAC3EncoderLibrary that comes later return early instead of freeing the module twice.
void UnloadAC3EncoderLibrary() {
    Binding& b = State();
    std::lock_guard guard(b.lock);
    if (b.module != nullptr) FreeLibrary(b.module);
    b.module = nullptr;
    b.entry = nullptr;
    b.references = 0;
}

// Registers the unloading at program end when the unit starts; runs it when the unit ends.
struct UnitLifetime {
    UnitLifetime() {
        // Touching the binding here completes its construction before this object's. Statics are
        // destroyed in reverse order, so the binding is still alive when the destructor below uses
        // it.
        State();
        AddExitProc(UnloadAC3EncoderLibrary);
    }
    ~UnitLifetime() {
        RunExitProc(UnloadAC3EncoderLibrary);
        Binding& b = State();
        b.libraryName.clear();
        b.defaultName.clear();
    }
};
const UnitLifetime unitLifetime;

[[noreturn]] void RaiseBinding(PResStringRec text) {
    throw EDolbyAC3AudioEncoderError(LoadResWideString(text), kAC3EncoderFailure);
}

}  // namespace

bool AcquireAC3EncoderLibrary(const std::string& name) {
    Binding& b = State();
    std::lock_guard guard(b.lock);
    // The count grows only after both the load and the export lookup succeed, so a failure leaves
    // references at 0 and the next call tries again with its own name.
    if (b.references == 0) {
        b.libraryName = name;
        b.module = LoadLibraryA(name.c_str());
        if (b.module == nullptr) return false;
        b.entry = reinterpret_cast<TDolbySubProc>(GetProcAddress(b.module, kDolbySubExportName));
        if (b.entry == nullptr) {
            FreeLibrary(b.module);
            b.module = nullptr;
            return false;
        }
    }
    ++b.references;
    return true;
}

void ReleaseAC3EncoderLibrary() {
    Binding& b = State();
    std::lock_guard guard(b.lock);
    // Surplus releases are ignored, which keeps the count from going negative.
    if (b.references <= 0) return;
    if (--b.references == 0) UnloadAC3EncoderLibrary();
}

void SetAC3EncoderDefaultLibraryName(const std::string& name) {
    Binding& b = State();
    std::lock_guard guard(b.lock);
    b.defaultName = name;
}

std::string GetAC3EncoderDefaultLibraryName() {
    Binding& b = State();
    std::lock_guard guard(b.lock);
    return b.defaultName;
}

TDolbyAC3AudioEncoder::TDolbyAC3AudioEncoder(TLargeStream* stream, const std::string& libraryName,
                                             const TMPEGAudioEncoder_EncodeConfig& config)
    : stream_(stream), libraryName_(libraryName) {
    ApplyConfig(config);
}

TDolbyAC3AudioEncoder::~TDolbyAC3AudioEncoder() { Close(); }

// Lists less than ApplyConfig accepts: 44100 Hz and the 5.1 mode are taken there but not announced
// here.
void TDolbyAC3AudioEncoder::GetSupportInfo(TMPEGAudioEncoder_SupportInfo& info) {
    info = TMPEGAudioEncoder_SupportInfo{};
    info.StreamTypes = 1u << MPEGAudioEncoder_StreamType_Dolby_AC3;
    info.SampleRates = {32000, 48000};
    info.ChannelModes = (1u << audio_channel_mode::kStereo) |
                        (1u << audio_channel_mode::kDualChannel) |
                        (1u << audio_channel_mode::kMono);
    info.CRCMode = info.OriginalMode = info.CopyrightMode = info.PrivateMode =
        audio_flag_mode::kForcedOff;
    info.EmphasisTypes = 0;
}

void TDolbyAC3AudioEncoder::ApplyConfig(const TMPEGAudioEncoder_EncodeConfig& config) {
    config_ = config;
    if (config.StreamType != MPEGAudioEncoder_StreamType_Dolby_AC3) {
        throw EDolbyAC3AudioEncoderError(mpeg_error::kLayer3NotSupported);
    }
    // The code goes into bits 12 and up of the mode word in EncodeFrame; code 1 also switches on
    // the padding in NextFrameSizeCode.
    switch (config.SampleRate) {
        case 48000:
            sampleRateCode_ = 0;
            break;
        case 44100:
            sampleRateCode_ = 1;
            break;
        case 32000:
            sampleRateCode_ = 2;
            break;
        default:
            throw EMPEGAudioEncoderError(mpeg_error::kIllegalSampleFormat);
    }
    // Channel map: for each library slot (AC-3 order L, C, R, Ls, Rs, LFE) the input channel it
    // reads. Stereo and dual channel use slots 0 and 2, mono slot 1.
    static constexpr int32_t kTwoChannelMap[kSlots] = {0, 0, 1, 0, 0, 0};
    // Input order is L, R, C, LFE, Ls, Rs, so slot 1 (C) reads input channel 2 and slot 5 (LFE)
    // reads input channel 3.
    static constexpr int32_t kFiveOneMap[kSlots] = {0, 2, 1, 4, 5, 3};
    const int32_t* map = kTwoChannelMap;
    lowFrequency_ = false;
    switch (config.ChannelMode) {
        case audio_channel_mode::kStereo:
            codingMode_ = 2;
            break;
        case audio_channel_mode::kDualChannel:
            codingMode_ = 0;
            break;
        case audio_channel_mode::kMono:
            codingMode_ = 1;
            break;
        case kAC3ChannelMode51:
            codingMode_ = 7;
            lowFrequency_ = true;
            map = kFiveOneMap;
            break;
        default:
            throw EDolbyAC3AudioEncoderError(mpeg_error::kInvalidChannelMode);
    }
    channels_ = GetAudioChannelCount(config.ChannelMode);
    // Without a map every slot reads input channel 0, so the one mono channel is found whichever
    // slot is looked at.
    if (channels_ == 1) map = nullptr;

    TMPEGAudioEncoder_StreamTypeInfo_BitRateList rates;
    GetAudioBitRateList(MPEGAudioEncoder_StreamType_Dolby_AC3, config.SampleRate,
                        config.ChannelMode, config.BitsPerSample, rates);
    // The position in the list becomes the bit rate code, so the list must run in the same order
    // as kKbps in NextFrameSizeCode: 192 kbit/s has to sit at index 10. Entries below 1 never
    // match, not even a configured rate of 0.
    const auto match = std::find_if(rates.begin(), rates.end(), [&](int32_t rate) {
        return rate >= 1 && rate == config.BitRate;
    });
    if (match == rates.end()) throw EDolbyAC3AudioEncoderError(mpeg_error::kIllegalBitrate);
    bitRateCode_ = static_cast<int32_t>(match - rates.begin());

    // The adapter library built with the program stands in when nothing else is named.
    if (libraryName_.empty()) libraryName_ = GetAC3EncoderDefaultLibraryName();
    // The resolved name stays in libraryName_, so a later reopening asks for the same library even
    // if the default has been changed since.
    if (libraryName_.empty()) libraryName_ = kAC3EncoderAdapterLibraryName;

    // The buffers are allocated before Open. A constructor that throws does not run the
    // destructor, so an allocation failing after Open would leave the library claimed for the rest
    // of the process.
    output_.assign(kDolbySubOutputWords, 0);
    input_.assign(static_cast<size_t>(kSamplesPerFrame) * kSlots, 0.0);
    Open();

    // Each slot points at the first sample of its channel and steps by kSlots doubles to the next
    // sample frame. The pointers stay valid only while input_ is not resized.
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        channelMap_[slot] = map != nullptr ? map[slot] : 0;
        channelPointers_[slot] = input_.data() + channelMap_[slot];
        strides_[slot] = kSlots;
        zeroWords_[slot] = 0;
    }
    samplesPerFrame_ = kSamplesPerFrame;
    frameRate_ = static_cast<long double>(config.SampleRate) / kSamplesPerFrame;
}

// Claims the library for this encoder and tells it to begin a stream; does nothing when already
// open. The in-use test comes before the load, so a refused encoder takes no reference.
void TDolbyAC3AudioEncoder::Open() {
    if (open_) return;
    {
        TFPUStateGuard fpu;
        TDolbySubProc entry;
        {
            Binding& b = State();
            std::lock_guard guard(b.lock);
            if (b.inUse) RaiseBinding(SAC3InUse);
            if (!AcquireAC3EncoderLibrary(libraryName_)) RaiseBinding(SAC3CouldNotInitialize);
            // Claimed only after the load worked, so a missing library does not block later
            // attempts.
            b.inUse = true;
            entry = b.entry;
        }
        TDolbySubResult result{};
        TDolbySubCommand command{};
        command.Command = kDolbySubCommandOpen;
        entry(&result, command);
    }
    // The library starts a new stream: its padding pace starts again too.
    bitsWritten_ = 0;
    samplesWritten_ = 0;
    // Set last: after a binding error the encoder still counts as closed, Close leaves another
    // encoder's claim alone, and the next Encode tries to open again.
    open_ = true;
}

// Can be called repeatedly, from FlushPending and again from the destructor. The open_ test
// ensures that only the encoder that made the claim gives it up.
void TDolbyAC3AudioEncoder::Close() {
    if (!open_) return;
    open_ = false;
    Binding& b = State();
    std::lock_guard guard(b.lock);
    if (b.inUse) {
        b.inUse = false;
        ReleaseAC3EncoderLibrary();
    }
}

void TDolbyAC3AudioEncoder::Encode(const TMPEGAudioEncoder_PCMBufferInfo& data) {
    if (data.SampleRate != config_.SampleRate || data.Channels != channels_) {
        throw EDolbyAC3AudioEncoderError(mpeg_error::kIllegalSampleFormat2);
    }
    if (data.SampleFrames <= 0) return;
    // A block without samples is ignored, as the MPEG audio encoder does (silence needs none).
    if (data.SampleFormat != pcm_format::kSilence && data.Data == nullptr) return;

    switch (data.SampleFormat) {
        case pcm_format::kSilence:
        case pcm_format::kInt16:
        case pcm_format::kFloat32:
            break;
        case pcm_format::kAC3Frames:
            // Ready frames must cover whole AC-3 frames: 3072 sample frames count as 2, while 2000
            // are refused. Buffered PCM is flushed first to keep the stream in order, which also
            // closes the library.
            if (data.SampleFrames % kSamplesPerFrame == 0 && data.ByteCount >= 0) {
                FlushPending();
                stream_->WriteBuffer(data.Data, data.ByteCount);
                frameCount_ += data.SampleFrames / kSamplesPerFrame;
                return;
            }
            [[fallthrough]];
        default:
            throw EDolbyAC3AudioEncoderError(mpeg_error::kIllegalSampleFormat2);
    }

    // Reopens the library if a block of ready frames closed it; this raises if another encoder has
    // claimed it in the meantime.
    Open();
    dataPending_ = true;
    for (int32_t frame = 0; frame < data.SampleFrames; ++frame) {
        // A sample frame takes kSlots doubles whatever the channel count, so sample frame 10
        // starts at index 60 even for stereo.
        double* out = input_.data() + static_cast<size_t>(bufferedFrames_) * kSlots;
        const size_t first = static_cast<size_t>(frame) * channels_;
        if (data.SampleFormat == pcm_format::kInt16) {
            const auto* in = static_cast<const int16_t*>(data.Data) + first;
            // Full scale maps to -1.0 up to just under 1.0: -32768 gives -1.0 and 16384 gives 0.5.
            // Float samples are passed on without limiting.
            for (int32_t c = 0; c < channels_; ++c) out[c] = in[c] / 32768.0;
        } else if (data.SampleFormat == pcm_format::kFloat32) {
            const auto* in = static_cast<const float*>(data.Data) + first;
            for (int32_t c = 0; c < channels_; ++c) out[c] = in[c];
        } else {
            std::fill_n(out, channels_, 0.0);
        }
        // The count restarts before the frame is encoded, so that a failed frame cannot leave
        // the buffer overfull.
        if (++bufferedFrames_ == kSamplesPerFrame) {
            bufferedFrames_ = 0;
            EncodeFrame();
        }
    }
}

// Picks the size code of the next frame and advances the pace counters, so it must be called
// exactly once per frame. At 44.1 kHz and 192 kbit/s the exact size is 417.96 words: the first
// frame gets 417 (code 20), leaving 6672 bits where 6687 were due, so the second gets 418 (code
// 21).
int32_t TDolbyAC3AudioEncoder::NextFrameSizeCode() {
    const int32_t even = 2 * bitRateCode_;
    if (sampleRateCode_ != 1) return even;
    // 44.1 kHz: a frame of the even code holds a little less than the bit rate asks for; take the
    // odd code (one word more) whenever the stream has fallen behind the rate. Whole seconds of
    // both counters are dropped so that they stay small.
    static constexpr int32_t kKbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                          192, 224, 256, 320, 384, 448, 512, 576, 640};
    const int64_t bitRate = int64_t{kKbps[bitRateCode_]} * 1000;
    const int64_t sampleRate = config_.SampleRate;
    // Both counters lose the same second, which takes equal amounts from both sides of the
    // comparison below and so leaves its outcome unchanged.
    while (bitsWritten_ >= bitRate && samplesWritten_ >= sampleRate) {
        bitsWritten_ -= bitRate;
        samplesWritten_ -= sampleRate;
    }
    const bool padded = bitsWritten_ * sampleRate < samplesWritten_ * bitRate;
    const int64_t frameWords = bitRate * kSamplesPerFrame / (sampleRate * 16) + (padded ? 1 : 0);
    bitsWritten_ += frameWords * 16;
    samplesWritten_ += kSamplesPerFrame;
    return even + (padded ? 1 : 0);
}

// Encodes the 1536 sample frames in input_ and writes the result. The library must be open, since
// the entry point is null once it is unloaded.
void TDolbyAC3AudioEncoder::EncodeFrame() {
    std::fill(output_.begin(), output_.end(), 0);
    const int32_t frameSizeCode = NextFrameSizeCode();

    TDolbySubEncodeParams params{};
    params.Tag = kDolbySubParamsTag;
    params.Channels = channelPointers_;
    params.Strides = strides_;
    params.ZeroWords = zeroWords_;
    params.ModeWord = static_cast<uint16_t>((sampleRateCode_ << 12) | codingMode_ |
                                            (lowFrequency_ ? kDolbySubModeLowFrequencyOn : 0));
    params.Output = output_.data();
    // The size code sits in the high byte: code 21 becomes 0x1500.
    params.FrameSizeWord = static_cast<uint16_t>(frameSizeCode << 8);
    TDolbySubCommand command{};
    command.Command = kDolbySubCommandEncode;
    command.Params = &params;
    TDolbySubResult result{};
    TDolbySubProc entry;
    {
        Binding& b = State();
        std::lock_guard guard(b.lock);
        entry = b.entry;
    }
    int32_t words = 0;
    {
        TFPUStateGuard fpu;
        entry(&result, command);
        if (result.Status != nullptr) words = result.Status->WordCount;
    }
    // A frame that did not come out would shift every later frame against its time stamp.
    if (words <= 0 || words > kDolbySubOutputWords) {
        throw EDolbyAC3AudioEncoderError(LoadResWideString(SAC3FrameFailed), kAC3EncoderFailure);
    }
    // Past the check above, words lies within output_, so the copy below cannot read beyond it.
    ++frameCount_;
    std::vector<uint8_t> bytes(static_cast<size_t>(words) * 2);
    for (int32_t i = 0; i < words; ++i) {
        // The high byte goes first whatever the machine's byte order: 0x0B77 is written as 0B 77.
        bytes[2 * i] = static_cast<uint8_t>(output_[i] >> 8);
        bytes[2 * i + 1] = static_cast<uint8_t>(output_[i]);
    }
    stream_->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Both pending marks are cleared before encoding, so a frame that fails is not tried again. In
// that case Close is skipped here and left to the destructor.
void TDolbyAC3AudioEncoder::FlushPending() {
    if (dataPending_) {
        dataPending_ = false;
        if (bufferedFrames_ > 0) {
            // The buffer still holds the previous frame's samples behind the new ones. With 1000
            // buffered, sample frames 1000 to 1535 are zeroed.
            for (int32_t frame = bufferedFrames_; frame < kSamplesPerFrame; ++frame) {
                std::fill_n(input_.data() + static_cast<size_t>(frame) * kSlots, channels_, 0.0);
            }
            bufferedFrames_ = 0;
            EncodeFrame();
        }
    }
    Close();
}

void TDolbyAC3AudioEncoder::Finish() {
    if (finished_) return;
    // Nothing was encoded or buffered: one silent sample frame goes in, and FlushPending pads it
    // to a whole frame. Ready AC-3 frames raise frameCount_, so a stream made of them gets no
    // extra frame.
    if (frameCount_ == 0 && bufferedFrames_ == 0) {
        const std::vector<int16_t> silence(static_cast<size_t>(channels_), 0);
        TMPEGAudioEncoder_PCMBufferInfo one{};
        one.SampleFormat = pcm_format::kInt16;
        one.SampleRate = config_.SampleRate;
        one.Channels = channels_;
        one.Data = silence.data();
        one.SampleFrames = 1;
        Encode(one);
    }
    finished_ = true;
    FlushPending();
}
