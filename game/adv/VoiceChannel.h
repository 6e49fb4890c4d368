// The shared voice channel: spoken lines play one at a time from the installation's voice folder.
// The adventure scene points it at the folder, the message text plays each message's voice, the
// backlog replays voices, and every change of screen stops the current one.
//
// One process-wide channel lives while at least one VoiceChannelUse exists; Instance is valid only
// then. Window thread only; the use count is atomic because it guards creation and destruction.
#pragma once

#include <string>

class CDS;

namespace kivo::game {

class VoiceChannel {
  public:
    ~VoiceChannel();
    VoiceChannel(const VoiceChannel&) = delete;
    VoiceChannel& operator=(const VoiceChannel&) = delete;

    // The current channel, or null when no use is held.
    static VoiceChannel* Instance();

    // The sound client (not owned) and the folder that voice names are relative to.
    bool SetSource(CDS* sound, const std::string& folder);
    // Closes the current voice and plays folder + name at volume (hundredths of a decibel below
    // full, as CDS::SetVolume mode 0 takes it). False without a sound client, for a missing file,
    // and for a name that would leave the folder (absolute, or holding ".."): scripts name voices,
    // and a script must not reach files elsewhere. A wave that opened but whose volume could not
    // be set stays open and silent.
    bool Play(const std::string& name, int volume);
    void Close();
    bool IsPlaying();

    const std::string& Folder() const { return folder_; }
    void* Wave() const { return wave_; }

  private:
    friend class VoiceChannelUse;
    VoiceChannel() = default;

    std::string folder_;
    CDS* sound_ = nullptr;
    void* wave_ = nullptr;
};

// Holds one use of the channel: the first use creates it, the last one destroys it (closing its
// voice).
class VoiceChannelUse {
  public:
    VoiceChannelUse();
    ~VoiceChannelUse();
    VoiceChannelUse(const VoiceChannelUse&) = delete;
    VoiceChannelUse& operator=(const VoiceChannelUse&) = delete;
};

// True when a script's voice name stays inside the voice folder: not empty, not absolute (no
// leading separator, no drive letter) and no ".." anywhere.
bool IsVoiceNameInsideFolder(const std::string& name);

}  // namespace kivo::game
