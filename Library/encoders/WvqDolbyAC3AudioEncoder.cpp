/*
 * Turns PCM into AC-3 frames by calling function pointers taken from a plug-in library that all
 * encoders in the process share. One locked record holds the module, its table and the use count;
 * an encoder joins the count, copies the table, and then calls through its copy without the lock.
 * PCM gathers in a one-frame buffer, and each full frame goes through the plug-in to the stream.
 * Finishing, or a switch to ready-made AC-3 frames, pads and codes the remainder and closes the
 * plug-in's handle, which the next PCM opens again.
 */
#include "Library/encoders/WvqDolbyAC3AudioEncoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Library/base/CPUFeatures.h"
#include "Library/base/WideText.h"
#include "Library/encoders/FloatToPCM16.h"
#include "platform/win32/Windows.h"

const char* const kSoundPluginDefaultFileName = "VrSoundAC3.dll";

namespace {

VR_RESOURCESTRING(SAC3CouldNotInitialize, 5310, u"Could not initialize Dolby Digital encoder.");
VR_RESOURCESTRING(SAC3EncodeError, 5311, u"An error occurred while encoding.");

constexpr uint32_t kEUnexpected = 0x8000FFFF;
constexpr int32_t kOutBufferSize = 262144;

struct Plugin {
    // Recursive because AcquireSoundPlugin holds it while calling LoadSoundPlugin and
    // UnloadSoundPlugin, which lock it again; a plain mutex would deadlock there.
    std::recursive_mutex lock;  // SoundPluginLock
    std::string fileName = kSoundPluginDefaultFileName;
    HMODULE module = nullptr;
    TSoundPluginTable table{};
    int32_t users = 0;
    bool failed = false;
};

Plugin& ThePlugin() {
    static Plugin plugin;
    return plugin;
}

struct AC3PluginLifetime {
    AC3PluginLifetime() {
        // Constructing the record here, inside this constructor, makes it outlive the lifetime
        // object: statics are destroyed in reverse order, so the destructor below can still use
        // it.
        ThePlugin();
        AddExitProc(UnloadSoundPlugin);
    }
    ~AC3PluginLifetime() {
        RunExitProc(UnloadSoundPlugin);
        ThePlugin().fileName.clear();
    }
};
const AC3PluginLifetime ac3PluginLifetime;

[[noreturn]] void RaisePlugin(PResStringRec text) {
    throw EWvqDolbyAC3AudioEncoderError(LoadResWideString(text), kEUnexpected);
}

}  // namespace

void SetSoundPluginFileName(const std::string& fileName) {
    Plugin& p = ThePlugin();
    std::lock_guard guard(p.lock);
    p.fileName = fileName;
}

std::string GetSoundPluginFileName() {
    Plugin& p = ThePlugin();
    std::lock_guard guard(p.lock);
    return p.fileName;
}

bool LoadSoundPlugin() {
    Plugin& p = ThePlugin();
    std::lock_guard guard(p.lock);
    TFPUStateGuard fpu;
    // Overwrites the module handle without freeing an earlier one, so nothing may be loaded on
    // entry; AcquireSoundPlugin unloads first for this reason.
    p.module = LoadLibraryA(p.fileName.c_str());
    if (p.module == nullptr) return false;
    TSoundPluginTable& t = p.table;
    auto byName = [&](int index) { return GetProcAddress(p.module, kSoundPluginExportNames[index]); };
    auto info2 = reinterpret_cast<TSoundPluginGetPluginInfo2>(
        GetProcAddress(p.module, kSoundPluginInfoExportName));
    if (info2 != nullptr) {
        TSoundPluginInfo2 info;
        // Zeroing first means an entry the plug-in leaves unfilled stays null and fails the
        // completeness test below.
        std::memset(&info, 0, sizeof info);
        info.Size = kSoundPluginInfoSize;
        if (info2(&info) != 0) {
            UnloadSoundPlugin();
            return false;
        }
        t.GetPluginStatus = info.GetPluginStatus;
        t.EncodeOpen = info.EncodeOpen;
        t.Encode = info.Encode;
        t.EncodeGetData = info.EncodeGetData;
        t.EncodeClose = info.EncodeClose;
        t.DecodeOpen = info.DecodeOpen;
        t.GetWaveFormat = info.GetWaveFormat;
        t.SetSeekPoint = info.SetSeekPoint;
        t.Decode = info.Decode;
        t.DecodeClose = info.DecodeClose;
        t.DecodePostData = info.DecodePostData;
        // Looked up by export name on this path too, so a plug-in that fills the info record must
        // still export this one entry.
        t.ShowAbout = reinterpret_cast<TSoundPluginShowAbout>(byName(11));
    } else {
        t.GetPluginStatus = reinterpret_cast<TSoundPluginGetPluginStatus>(byName(0));
        t.EncodeOpen = reinterpret_cast<TSoundPluginEncodeOpen>(byName(1));
        t.Encode = reinterpret_cast<TSoundPluginEncode>(byName(2));
        t.EncodeGetData = reinterpret_cast<TSoundPluginEncodeGetData>(byName(3));
        t.EncodeClose = reinterpret_cast<TSoundPluginEncodeClose>(byName(4));
        t.DecodeOpen = reinterpret_cast<TSoundPluginDecodeOpen>(byName(5));
        t.GetWaveFormat = reinterpret_cast<TSoundPluginGetWaveFormat>(byName(6));
        t.SetSeekPoint = reinterpret_cast<TSoundPluginSetSeekPoint>(byName(7));
        t.Decode = reinterpret_cast<TSoundPluginDecode>(byName(8));
        t.DecodeClose = reinterpret_cast<TSoundPluginDecodeClose>(byName(9));
        t.DecodePostData = reinterpret_cast<TSoundPluginDecodePostData>(byName(10));
        t.ShowAbout = reinterpret_cast<TSoundPluginShowAbout>(byName(11));
    }
    // One null entry rejects the whole plug-in, even a decoding entry that the encoder does not
    // call. Callers can therefore use a loaded table without testing its pointers.
    const bool complete = t.GetPluginStatus && t.EncodeOpen && t.Encode && t.EncodeGetData &&
                          t.EncodeClose && t.DecodeOpen && t.GetWaveFormat && t.SetSeekPoint &&
                          t.Decode && t.DecodeClose && t.DecodePostData && t.ShowAbout;
    if (!complete) {
        UnloadSoundPlugin();
        return false;
    }
    return true;
}

// Does not look at the use count. Tables copied out earlier keep their old addresses, so no
// encoder may call through its copy after this.
void UnloadSoundPlugin() {
    Plugin& p = ThePlugin();
    std::lock_guard guard(p.lock);
    p.table = TSoundPluginTable{};
    if (p.module != nullptr) {
        TFPUStateGuard fpu;
        FreeLibrary(p.module);
    }
    p.module = nullptr;
}

// The count rises only after a successful load, so a failed acquire needs no release. Two acquires
// load once and leave the count at 2; the second release then unloads.
bool AcquireSoundPlugin() {
    Plugin& p = ThePlugin();
    std::lock_guard guard(p.lock);
    if (p.failed) return false;
    if (p.users == 0) {
        UnloadSoundPlugin();
        if (!LoadSoundPlugin()) {
            p.failed = true;
            return false;
        }
    }
    ++p.users;
    return true;
}

void ReleaseSoundPlugin() {
    Plugin& p = ThePlugin();
    std::lock_guard guard(p.lock);
    // An unmatched release is ignored. A count of -1 would make the next acquire skip loading and
    // end at 0 users with an empty table.
    if (p.users <= 0) return;
    if (--p.users == 0) UnloadSoundPlugin();
}

void GetSoundPluginTable(TSoundPluginTable& table) {
    Plugin& p = ThePlugin();
    std::lock_guard guard(p.lock);
    // The copy stays usable while its holder is counted as a user, since that keeps the module
    // loaded.
    table = p.table;
}

bool SoundPluginFailed() {
    Plugin& p = ThePlugin();
    std::lock_guard guard(p.lock);
    return p.failed;
}

int32_t SoundPluginUsers() {
    Plugin& p = ThePlugin();
    std::lock_guard guard(p.lock);
    return p.users;
}

TWvqDolbyAC3AudioEncoder::TWvqDolbyAC3AudioEncoder(TLargeStream* stream,
                                                   const TMPEGAudioEncoder_EncodeConfig& config)
    : stream_(stream) {
    try {
        Setup(config);
    } catch (...) {
        // A destructor does not run for an object whose constructor threw, so the handle and the
        // use count must be given back here.
        Release();
        throw;
    }
}

TWvqDolbyAC3AudioEncoder::~TWvqDolbyAC3AudioEncoder() { Release(); }

void TWvqDolbyAC3AudioEncoder::Release() {
    // Closing comes first because releasing the last use unloads the code that EncodeClose points
    // into. Both steps clear their marker, so a second call does nothing.
    CloseEncoder();
    if (holdsPlugin_) {
        holdsPlugin_ = false;
        ReleaseSoundPlugin();
    }
}

void TWvqDolbyAC3AudioEncoder::Setup(const TMPEGAudioEncoder_EncodeConfig& config) {
    // All settings are checked before the plug-in is acquired, so a bad configuration neither
    // loads it nor marks it as failed.
    config_ = config;
    if (config_.StreamType != MPEGAudioEncoder_StreamType_Dolby_AC3) {
        throw EWvqDolbyAC3AudioEncoderError(mpeg_error::kLayer3NotSupported);
    }
    int32_t rateCode;
    switch (config_.SampleRate) {
        case 48000: rateCode = 0; break;
        case 44100: rateCode = 1; break;
        case 32000: rateCode = 2; break;
        default: throw EMPEGAudioEncoderError(mpeg_error::kIllegalSampleFormat);
    }
    int32_t coding;
    switch (config_.ChannelMode) {
        case audio_channel_mode::kStereo: coding = 2; break;
        case audio_channel_mode::kDualChannel: coding = 0; break;
        case audio_channel_mode::kMono: coding = 1; break;
        default: throw EWvqDolbyAC3AudioEncoderError(mpeg_error::kInvalidChannelMode);
    }
    channels_ = GetAudioChannelCount(config_.ChannelMode);
    TMPEGAudioEncoder_StreamTypeInfo_BitRateList rates;
    GetAudioBitRateList(MPEGAudioEncoder_StreamType_Dolby_AC3, config_.SampleRate,
                        config_.ChannelMode, 16, rates);
    // The plug-in receives the position of the bit rate in the list, not the rate itself: a match
    // with the third entry gives 2. Entries below 1 are skipped, so a configured rate of 0 cannot
    // match one.
    int32_t index = -1;
    for (size_t i = 0; i < rates.size(); ++i) {
        if (rates[i] >= 1 && rates[i] == config_.BitRate) {
            index = static_cast<int32_t>(i);
            break;
        }
    }
    if (index < 0) throw EWvqDolbyAC3AudioEncoderError(mpeg_error::kIllegalBitrate);

    if (!AcquireSoundPlugin()) RaisePlugin(SAC3CouldNotInitialize);
    // Set before anything else can throw, so that Release returns the use if opening the encoder
    // fails.
    holdsPlugin_ = true;
    GetSoundPluginTable(table_);
    // Kept in a member because OpenEncoder passes the same parameters again each time it reopens
    // after a flush.
    params_ = {coding, index, rateCode, 0, 0, kOutBufferSize};
    // Room for two channels in every mode, 3072 values; mono packs its samples into the first
    // 1536.
    frameBuffer_.assign(static_cast<size_t>(kSoundPluginFrameSamples) * 2, 0);
    outBuffer_.assign(kOutBufferSize, 0);
    OpenEncoder();
    frameSamples_ = kSoundPluginFrameSamples;
    // For example 48000 / 1536 = 31.25 frames per second.
    frameRate_ = static_cast<long double>(config_.SampleRate) / frameSamples_;
}

void TWvqDolbyAC3AudioEncoder::OpenEncoder() {
    // A nonzero handle means open, which lets Encode call this on every PCM request.
    if (handle_ != 0) return;
    {
        TFPUStateGuard fpu;
        handle_ = table_.EncodeOpen(0, &params_, sizeof params_, 0);
    }
    if (handle_ == 0) RaisePlugin(SAC3CouldNotInitialize);
}

void TWvqDolbyAC3AudioEncoder::CloseEncoder() {
    if (handle_ == 0) return;
    TFPUStateGuard fpu;
    table_.EncodeClose(handle_);
    handle_ = 0;
}

// Both callers pass a full frame, so stereo sends 1536 * 2 * 2 = 6144 bytes. The caller resets
// buffered_ afterwards.
void TWvqDolbyAC3AudioEncoder::EncodeFrame() {
    const int32_t bytes = buffered_ * channels_ * 2;
    int32_t consumed, produced;
    {
        TFPUStateGuard fpu;
        consumed = table_.Encode(handle_, frameBuffer_.data(), bytes);
    }
    // The plug-in must take the whole frame; a partial count is an error, as nothing here would
    // resend the rest.
    if (consumed != bytes) RaisePlugin(SAC3EncodeError);
    ++frameCount_;
    {
        TFPUStateGuard fpu;
        produced = table_.EncodeGetData(handle_, outBuffer_.data(), kOutBufferSize);
    }
    // A result of zero or less writes nothing and raises nothing, yet the frame has already been
    // counted.
    if (produced > 0) stream_->WriteBuffer(outBuffer_.data(), produced);
}

void TWvqDolbyAC3AudioEncoder::Flush() {
    if (pending_) {
        // Cleared before coding, so a flush that throws does not code the same remainder again on
        // a later call.
        pending_ = false;
        if (buffered_ > 0) {
            // The buffer still holds samples of earlier frames behind the new ones. With 500
            // stereo sample frames waiting, values 1000 to 3071 are zeroed.
            std::fill(frameBuffer_.begin() + static_cast<ptrdiff_t>(buffered_) * channels_,
                      frameBuffer_.begin() + static_cast<ptrdiff_t>(frameSamples_) * channels_, 0);
            buffered_ = frameSamples_;
            EncodeFrame();
            buffered_ = 0;
        }
    }
    CloseEncoder();
}

void TWvqDolbyAC3AudioEncoder::Encode(const TMPEGAudioEncoder_PCMBufferInfo& data) {
    // Tested before the empty check, so even a request without samples raises an error when its
    // rate or channel count differs.
    if (data.SampleRate != config_.SampleRate || data.Channels != channels_) {
        throw EWvqDolbyAC3AudioEncoderError(mpeg_error::kIllegalSampleFormat2);
    }
    if (data.SampleFrames == 0) return;
    switch (data.SampleFormat) {
        case pcm_format::kSilence:
        case pcm_format::kInt16:
        case pcm_format::kFloat32: {
            OpenEncoder();
            pending_ = true;
            int32_t done = 0;
            while (done < data.SampleFrames) {
                // Takes what fits in the frame or what is left, whichever is less. With 1000
                // waiting and 2000 arriving, the first piece is 536 and completes a frame; the
                // other 1464 stay for the next call.
                const int32_t piece = std::min(frameSamples_ - buffered_, data.SampleFrames - done);
                int16_t* dest = frameBuffer_.data() + static_cast<ptrdiff_t>(buffered_) * channels_;
                const size_t values = static_cast<size_t>(piece) * channels_;
                const size_t offset = static_cast<size_t>(done) * channels_;
                if (data.SampleFormat == pcm_format::kInt16) {
                    std::memcpy(dest, static_cast<const int16_t*>(data.Data) + offset, values * 2);
                } else if (data.SampleFormat == pcm_format::kFloat32) {
                    ConvertFloatToPCM16(dest, static_cast<const float*>(data.Data) + offset,
                                        static_cast<int32_t>(values));
                } else {
                    std::fill_n(dest, values, int16_t{0});
                }
                buffered_ += piece;
                done += piece;
                if (buffered_ == frameSamples_) {
                    EncodeFrame();
                    buffered_ = 0;
                }
            }
            return;
        }
        case pcm_format::kAC3Frames:
            // Ready frames must cover whole frames of 1536: 3072 sample frames count as 2, while
            // 2000 fall through to the error below.
            if (data.SampleFrames % kSoundPluginFrameSamples == 0) {
                // Waiting PCM has to reach the stream before these frames, or the audio would come
                // out of order.
                Flush();
                stream_->WriteBuffer(data.Data, data.ByteCount);
                frameCount_ += data.SampleFrames / kSoundPluginFrameSamples;
                return;
            }
            break;
        default:
            break;
    }
    throw EWvqDolbyAC3AudioEncoderError(mpeg_error::kIllegalSampleFormat2);
}

void TWvqDolbyAC3AudioEncoder::Finish() {
    if (finished_) return;
    if (frameCount_ == 0 && buffered_ == 0) {
        // Two values are enough for one sample frame in mono or stereo. It leaves one sample frame
        // waiting, which Flush pads to a full silent frame.
        const int16_t silence[2] = {0, 0};
        Encode(TMPEGAudioEncoder_PCMBufferInfo{pcm_format::kInt16, config_.SampleRate, channels_,
                                               silence, 1, 0});
    }
    finished_ = true;
    Flush();
}

void TWvqDolbyAC3AudioEncoder::GetSupportInfo(TMPEGAudioEncoder_SupportInfo& info) {
    info = TMPEGAudioEncoder_SupportInfo{};
    info.StreamTypes = 1u << MPEGAudioEncoder_StreamType_Dolby_AC3;
    // These rates and the channel modes below mirror the cases Setup accepts; change them
    // together.
    info.SampleRates = {32000, 44100, 48000};
    info.ChannelModes = (1u << audio_channel_mode::kStereo) |
                        (1u << audio_channel_mode::kDualChannel) |
                        (1u << audio_channel_mode::kMono);
    info.CRCMode = info.OriginalMode = info.CopyrightMode = info.PrivateMode =
        audio_flag_mode::kForcedOff;
    info.EmphasisTypes = 0;
}
