#include "game/adv/VoiceChannel.h"

#include <atomic>

#include "engine/sound/CDS.h"

namespace kivo::game {
namespace {

// -1 while no channel exists; the use that brings it to 0 creates the channel and raises it to 1,
// the release that brings it to 0 lowers it to -1 and destroys the channel.
std::atomic<int> gUses{-1};
VoiceChannel* gChannel = nullptr;

}  // namespace

VoiceChannelUse::VoiceChannelUse() {
    if (++gUses == 0) {
        gChannel = new VoiceChannel();
        ++gUses;
    }
}

VoiceChannelUse::~VoiceChannelUse() {
    if (--gUses == 0) {
        --gUses;
        delete gChannel;
        gChannel = nullptr;
    }
}

VoiceChannel* VoiceChannel::Instance() { return gChannel; }

VoiceChannel::~VoiceChannel() { Close(); }

bool VoiceChannel::SetSource(CDS* sound, const std::string& folder) {
    sound_ = sound;
    folder_ = folder;
    return true;
}

bool VoiceChannel::Play(const std::string& name, int volume) {
    if (sound_ == nullptr) return false;
    Close();
    if (!IsVoiceNameInsideFolder(name)) return false;
    const std::string path = folder_ + name;
    wave_ = sound_->OpenWave(path.c_str(), 8);
    if (wave_ == nullptr) return false;
    if (sound_->SetVolume(wave_, volume, 0, 0) == 0) return false;
    return sound_->PlayWave(wave_, 16, 0) != 0;
}

void VoiceChannel::Close() {
    if (sound_ == nullptr || wave_ == nullptr) return;
    sound_->CloseWave(wave_);
    wave_ = nullptr;
}

bool VoiceChannel::IsPlaying() { return sound_ != nullptr && sound_->IsPlaying(wave_) != 0; }

bool IsVoiceNameInsideFolder(const std::string& name) {
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    return name.find("..") == std::string::npos;
}

}  // namespace kivo::game
