/*
 * Plays PCM from a wave stream by pushing bytes into SDL's audio queue. The constructor checks the
 * format, opens the device and works out how many bytes to keep queued; Update then reads from the
 * source just what the queue lacks. Position is not stored but worked out from the start position,
 * the bytes queued since and those still waiting, so SetPosition has to reset these together.
 * Update must be called repeatedly while playing, or the queue runs dry.
 */
#include "platform/dxpack/WaveStream.h"

#include <SDL.h>

#include <algorithm>

namespace {

constexpr char kNoSoundDevice[] = "You need DirectX.";

}  // namespace

int64_t TCustomWaveStream2::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == soCurrent) base = position_;
    else if (origin == soEnd) base = Size();
    const int64_t target = base + offset;
    if (target < 0) return -1;
    position_ = target;
    return position_;
}

TSoundStream::TSoundStream(TCustomWaveStream2& source, uint32_t bufferLengthMs) : source_(source) {
    const WAVEFORMATEX& format = source.Format();
    if (format.wFormatTag != 1 || (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) ||
        format.nChannels < 1 || format.nChannels > 2 || format.nSamplesPerSec == 0 ||
        format.nBlockAlign == 0)
        throw Exception(kNoSoundDevice);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw Exception(kNoSoundDevice);
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(format.nSamplesPerSec);
    want.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.nChannels);
    want.samples = 1024;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw Exception(kNoSoundDevice);
    }
    // For example, 11025 Hz with 4-byte frames and 250 ms gives 11025 bytes, cut to 11024 so that
    // the buffer holds whole frames. The lower bound of one frame keeps a tiny length from giving
    // an empty buffer.
    const uint64_t bytes = uint64_t{format.nSamplesPerSec} * format.nBlockAlign * bufferLengthMs / 1000;
    bufferBytes_ = static_cast<uint32_t>(std::max<uint64_t>(bytes, format.nBlockAlign));
    bufferBytes_ -= bufferBytes_ % format.nBlockAlign;
}

TSoundStream::~TSoundStream() {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int64_t TSoundStream::Position() const {
    const int64_t pending = SDL_GetQueuedAudioSize(device_);
    const int64_t align = source_.Format().nBlockAlign;
    const int64_t heard = startPosition_ + queuedTotal_ - pending;
    return heard - heard % align;
}

void TSoundStream::SetPosition(int64_t bytes) {
    const int64_t align = source_.Format().nBlockAlign;
    bytes = std::max<int64_t>(0, bytes - bytes % align);
    // Old sound is dropped before the counters restart; otherwise its bytes would still count as
    // pending and Position would come out too low.
    SDL_ClearQueuedAudio(device_);
    startPosition_ = bytes;
    queuedTotal_ = 0;
    sourceEnded_ = false;
    source_.SetPosition(bytes);
    if (playing_) Update();
}

bool TSoundStream::Playing() const {
    return playing_ && !(sourceEnded_ && SDL_GetQueuedAudioSize(device_) == 0);
}

void TSoundStream::Play() {
    playing_ = true;
    Update();
    SDL_PauseAudioDevice(device_, 0);
}

void TSoundStream::Stop() {
    playing_ = false;
    SDL_PauseAudioDevice(device_, 1);
}

void TSoundStream::Update() {
    // An empty, failed or short read sets this flag and only SetPosition clears it, so Play alone
    // does not restart a finished stream.
    if (sourceEnded_) return;
    const uint32_t pending = SDL_GetQueuedAudioSize(device_);
    if (pending >= bufferBytes_) return;
    chunk_.resize(bufferBytes_ - pending);
    source_.SetPosition(startPosition_ + queuedTotal_);
    const int32_t got = source_.Read(chunk_.data(), static_cast<int32_t>(chunk_.size()));
    if (got <= 0) {
        sourceEnded_ = true;
        return;
    }
    SDL_QueueAudio(device_, chunk_.data(), static_cast<Uint32>(got));
    queuedTotal_ += got;
    if (static_cast<size_t>(got) < chunk_.size()) sourceEnded_ = true;
}
