/*
 * Plays a battle's music, voices and positional effects through a sound output, and hands out
 * handles that callers use to steer them. Requests sit in channels: channel 0 for music, then one
 * per voice, then one per sound element of the loaded table. Voices and streams start in the call
 * that asks for them, while element sounds are only queued and are started, ranked by distance and
 * silenced by BattleSoundUpdate. The handle table knows every live request, and the channels hold
 * entries pointing to them, so a request must leave both before it is deleted. End messages from
 * the output arrive in BattleSoundOnNotify, which frees one-shots and leaves loops to be started
 * again.
 */
#include "game/battle/sound/BattleSoundManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "engine/base/table/IdxRead.h"

namespace kivo::game {
namespace {

// A table's element and voice counts beyond these are not real stages: they only come from a
// damaged file, and would make millions of channels.
constexpr int32_t kMaxElements = 4096;
constexpr int32_t kMaxVoiceCount = 4096;
constexpr uint32_t kStartFadeMs = 3000;  // the time word of a plain start

// The fallback covers missing text only; text that is not a number reads as 0, as atof does.
float DecimalOr(const char* text, float fallback) {
    return text != nullptr ? static_cast<float>(std::atof(text)) : fallback;
}

// Negative counts become 0 and large ones the limit, so -1 gives 0 and 5000 with a limit of 4096
// gives 4096.
int32_t Bounded(int32_t value, int32_t limit) {
    return value < 0 ? 0 : value > limit ? limit : value;
}

float DistanceSquared(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

D3DVECTOR AsVector(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

// Removes the first entry of `handle`; false when the channel has none.
bool RemoveEntry(std::vector<SoundChannelEntry>& channel, uint32_t handle) {
    for (auto it = channel.begin(); it != channel.end(); ++it) {
        if (it->handle == handle) {
            // Only the entry goes, the request stays alive. The erase invalidates the iterator, so
            // the search ends here.
            channel.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace

// The raw output pointer is taken from the owned one, so ownOutput_ has to be declared before out_
// in the class.
BattleSoundManager::BattleSoundManager(CDS* sound, uint32_t no3D)
    : ownOutput_(std::make_unique<CdsSoundOutput>(sound)), out_(ownOutput_.get()), no3D_(no3D) {
    // The music channel exists from the start, because streams and the music volume use
    // channels_[0] without a table having been loaded.
    channels_.resize(1);
}

BattleSoundManager::BattleSoundManager(BattleSoundOutput* output, uint32_t no3D)
    : out_(output), no3D_(no3D) {
    channels_.resize(1);
}

// Runs before the members are destroyed, so an owned output is still there to close the waves.
BattleSoundManager::~BattleSoundManager() { BattleSoundReleaseAll(); }

uint32_t BattleSoundManager::LoadSoundElements(const char* dataDirectory, const char* tableFile) {
    CIdxRead table;
    bool opened = false;
    try {
        opened = !shutDown_ && tableFile != nullptr && table.Open(tableFile) != 0;
    } catch (const std::exception&) {
        opened = false;  // an old binary table form: unreadable like a missing file
    }
    if (!opened) {
        // A table that cannot be opened still goes through the normal load. That releases the old
        // sounds and elements and resets the listener, so nothing of the previous stage remains.
        CIdxRead empty;
        LoadSoundElementTable(empty, dataDirectory);
        return 0;
    }
    return LoadSoundElementTable(table, dataDirectory);
}

// Replaces the whole sound set and returns 1 when the section was found. Handles given out earlier
// are released, whatever the result.
uint32_t BattleSoundManager::LoadSoundElementTable(const CIdxRead& table,
                                                   const char* dataDirectory) {
    // Has to come before the counts change: channel positions depend on voiceCount_, and the
    // channels are rebuilt below without freeing any requests.
    BattleSoundReleaseAll();
    elements_.clear();
    voiceCount_ = 0;
    const bool found = !shutDown_ && table.OpenSection("SoundElements") != 0;
    float distance = 1.0f, rolloff = 1.0f, doppler = 1.0f;
    if (found) {
        const int32_t count = Bounded(table.GetIntFromKey("Num"), kMaxElements);
        char folder[261] = {};
        table.GetStrFromKey("Path", folder, sizeof folder);
        distance = DecimalOr(table.GetStrFromKey("Distance"), 1.0f);
        rolloff = DecimalOr(table.GetStrFromKey("Rolloff"), 1.0f);
        doppler = DecimalOr(table.GetStrFromKey("Doppler"), 1.0f);
        voiceCount_ = static_cast<uint32_t>(Bounded(table.GetIntFromKey("VOICE"), kMaxVoiceCount));
        elements_.resize(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            SoundElement& e = elements_[static_cast<size_t>(i)];
            // Each element takes a block of ten rows, of which the first eight are read: element 2
            // has its name in row 20 and its hold time in row 27.
            const int32_t row = 10 * i;
            const char* name = table.GetStrFromIdx(row);
            // A path too long for the buffer is cut off, still with its terminator.
            std::snprintf(e.path, sizeof e.path, "%s%s%s", dataDirectory ? dataDirectory : "",
                          folder, name ? name : "");
            e.voiceLimit = static_cast<uint32_t>(table.GetIntFromIdx(row + 1));
            e.insideCone = static_cast<uint32_t>(table.GetIntFromIdx(row + 2));
            e.outsideCone = static_cast<uint32_t>(table.GetIntFromIdx(row + 3));
            e.coneOutsideVolume = table.GetIntFromIdx(row + 4);
            e.minDistance = static_cast<float>(table.GetIntFromIdx(row + 5));
            e.maxDistance = static_cast<float>(table.GetIntFromIdx(row + 6));
            // Kept squared so that range tests need no square root. With a maximum of 50 the limit
            // is 2500, and a source 30 and 40 units away on two axes gives 900 + 1600 = 2500,
            // which already counts as out of range.
            e.maxDistanceSquared = e.maxDistance * e.maxDistance;
            e.holdTime = DecimalOr(table.GetStrFromIdx(row + 7), 0.4f);
        }
    }
    // One music channel, the voices, then the elements: 3 voices and 5 elements make 9 channels,
    // with element 0 in channel 4.
    channels_.assign(voiceCount_ + 1 + elements_.size(), {});
    ResetListener(distance, rolloff, doppler);
    return found ? 1 : 0;
}

// Puts the listener at the origin, looking along positive z with y up. The structure is filled
// even with 3D off, as its position also serves the distance ranking.
void BattleSoundManager::ResetListener(float distance, float rolloff, float doppler) {
    listener_ = DS3DLISTENER{};
    listener_.dwSize = sizeof(DS3DLISTENER);
    listener_.vOrientFront = {0.0f, 0.0f, 1.0f};
    listener_.vOrientTop = {0.0f, 1.0f, 0.0f};
    listener_.flDistanceFactor = distance;
    listener_.flRolloffFactor = rolloff;
    listener_.flDopplerFactor = doppler;
    if (no3D_ == 0) out_->SetListenerParams(listener_, DS3D_IMMEDIATE);
}

bool BattleSoundManager::Plays(const SoundRequest& r) const {
    return r.wave != nullptr && out_->IsPlaying(r.wave) != 0;
}

// May be called repeatedly: the pointer is cleared, so a wave is closed once and a null one marks
// a request without sound.
void BattleSoundManager::CloseWave(SoundRequest* r) {
    if (r->wave != nullptr) out_->CloseWave(r->wave);
    r->wave = nullptr;
}

// Ends a request completely, but does not touch the channel. The caller must remove the entry
// itself and must not use its request pointer afterwards.
void BattleSoundManager::Drop(const SoundChannelEntry& entry) {
    CloseWave(entry.request);
    handles_.Release(entry.handle);
    delete entry.request;
}

uint32_t BattleSoundManager::Frequency(const SoundRequest& r) const {
    return PitchedFrequency(r.baseFrequency, r.pitch);
}

DS3DBUFFER BattleSoundManager::ElementBuffer(const SoundRequest& r, const SoundElement& e) const {
    DS3DBUFFER b{};
    b.dwSize = sizeof(DS3DBUFFER);
    b.vPosition = AsVector(r.position);
    b.vVelocity = AsVector(r.velocity);
    b.dwInsideConeAngle = e.insideCone;
    b.dwOutsideConeAngle = e.outsideCone;
    b.vConeOrientation = AsVector(r.coneDirection);
    b.lConeOutsideVolume = e.coneOutsideVolume;
    b.flMinDistance = e.minDistance;
    b.flMaxDistance = e.maxDistance;
    b.dwMode = DS3DMODE_NORMAL;
    return b;
}

// Only queues the sound; no file is opened here. The handle stays 0 after shutdown or for an
// unknown element. Otherwise it is valid at once, although BattleSoundIsPlaying reports the sound
// as not playing until an update has started it.
void BattleSoundManager::BattleSoundPlay(uint32_t* handle, uint32_t element, uint32_t openMode,
                                         uint32_t loop, const D3DXVECTOR3& position,
                                         const D3DXVECTOR3& velocity,
                                         const D3DXVECTOR3& direction) {
    *handle = 0;
    if (shutDown_ || element >= elements_.size()) return;
    auto* r = new SoundRequest;
    r->openMode = no3D_ != 0 ? kSoundModeNo3D : openMode;
    r->loop = loop;
    // Aged by the hold time already, so that the next update may start it.
    r->age = elements_[element].holdTime;
    r->position = position;
    r->velocity = velocity;
    r->coneDirection = direction;
    *handle = handles_.Allocate(r);
    channels_[voiceCount_ + 1 + element].push_back({r, *handle});
}

// Opens and starts the file within the call, unlike an element sound. The handle stays 0 when the
// voice does not exist or the file does not open.
void BattleSoundManager::BattleSoundPlayVoice(uint32_t* handle, const char* file, uint32_t voice,
                                              uint32_t openMode, const D3DXVECTOR3& position,
                                              const D3DXVECTOR3& velocity,
                                              const D3DXVECTOR3& direction, uint32_t useVolume,
                                              int32_t volume) {
    *handle = 0;
    if (shutDown_ || voice >= voiceCount_) return;
    std::vector<SoundChannelEntry>& channel = channels_[voice + 1];
    // One voice per channel: what it still holds goes first.
    for (const SoundChannelEntry& old : channel) {
        // An entry with a stale handle may point to a deleted request, so only valid ones are
        // dropped.
        if (handles_.IsValid(old.handle)) Drop(old);
    }
    channel.clear();

    auto* r = new SoundRequest;
    r->openMode = no3D_ != 0 ? kSoundModeNo3D : openMode;
    r->position = position;
    r->velocity = velocity;
    r->coneDirection = direction;
    r->wave = out_->OpenWave(file, r->openMode);
    // The previous voice has already been cut off at this point, even though the new one does not
    // start.
    if (r->wave == nullptr) {
        delete r;
        return;
    }
    out_->GetFrequency(r->wave, &r->baseFrequency);
    out_->SetVolume(r->wave, useVolume == 1 ? volume : voiceVolume_, 0, 0);
    out_->PlayWave(r->wave, 0, kStartFadeMs);
    r->started = 1;
    r->age = 0.0f;
    *handle = handles_.Allocate(r);
    channel.push_back({r, *handle});
}

// Opens the file without playing it. The stream is known to the handle table alone until
// BattleSoundPlayStream puts it on the music channel.
void BattleSoundManager::BattleSoundOpenStream(uint32_t* handle, const char* file) {
    *handle = 0;
    if (shutDown_) return;
    auto* r = new SoundRequest;
    r->openMode = kSoundModePlain;
    r->started = 1;
    r->dirty = 0;
    r->wave = out_->OpenWave(file, kSoundModePlain);
    if (r->wave == nullptr) {
        delete r;
        return;
    }
    *handle = handles_.Allocate(r);
}

// The music channel holds at most two streams: the last is the current one, and one before it is
// still fading out. Modes 0 and 1 cut the current stream off; other modes fade it out while the
// new one starts. With A playing, B in mode 2 gives A, B; then C in mode 2 closes A and leaves B,
// C.
uint32_t BattleSoundManager::BattleSoundPlayStream(uint32_t handle, uint32_t loop, uint32_t mode,
                                                   uint32_t time) {
    SoundRequest* stream = handles_.Resolve(handle);
    if (stream == nullptr) return kSoundBadHandle;
    stream->loop = loop;
    stream->age = 0.0f;
    std::vector<SoundChannelEntry>& music = channels_[0];
    // A stream played again while it is on the channel moves to the end and keeps its wave.
    RemoveEntry(music, handle);
    if (music.size() >= 2) {
        // Pushing a stream out closes its wave but keeps the request, so its handle still resolves
        // until it is stopped or everything is released.
        CloseWave(music.front().request);
        music.erase(music.begin());
    }
    if (stream->wave != nullptr) out_->SetVolume(stream->wave, musicVolume_, 0, 0);
    SoundRequest* current = music.empty() ? nullptr : music.back().request;
    if (mode == 0 || mode == 1) {
        if (current != nullptr) {
            CloseWave(current);
            music.pop_back();
        }
        if (stream->wave != nullptr) {
            if (mode == 0) {
                out_->PlayWave(stream->wave, loop != 0 ? 1 : 0, kStartFadeMs);
            } else {
                out_->PlayWave(stream->wave, loop != 0 ? 5 : 4, time);
            }
        }
    } else {
        // The same time goes to both streams, so the old one's fade-out and the new one's start
        // overlap.
        if (current != nullptr && current->wave != nullptr) out_->SetFadeOut(current->wave, time);
        if (stream->wave != nullptr) out_->PlayWave(stream->wave, loop != 0 ? 5 : 4, time);
    }
    music.push_back({stream, handle});
    return 0;
}

// With fade 1 the request lives on until its end message arrives, so the handle stays valid
// meanwhile. Otherwise the sound is closed and the handle released within the call.
uint32_t BattleSoundManager::BattleSoundStop(uint32_t handle, uint32_t fade, uint32_t time) {
    SoundRequest* r = handles_.Resolve(handle);
    if (r == nullptr) return kSoundBadHandle;
    // A request that never opened a wave cannot end by itself: it would start later as a
    // one-shot. It stops at once instead.
    if (fade == 1 && r->wave != nullptr) {
        out_->SetFadeOut(r->wave, time);
        // Without this, BattleSoundOnNotify would keep the faded request as a loop and an element
        // channel would start it again.
        r->loop = 0;
        return 0;
    }
    // A stream that was opened but never played is on no channel; the search then finds nothing
    // and the request is dropped all the same.
    for (auto& channel : channels_) {
        if (RemoveEntry(channel, handle)) break;
    }
    Drop({r, handle});
    return 0;
}

// Returns 0 while the sound plays and a nonzero code otherwise, so the result must not be read as
// a boolean.
int32_t BattleSoundManager::BattleSoundIsPlaying(uint32_t handle) {
    const SoundRequest* r = handles_.Resolve(handle);
    if (r == nullptr) return static_cast<int32_t>(kSoundBadHandle);
    return Plays(*r) ? 0 : static_cast<int32_t>(kSoundNotPlaying);
}

// Only records the pitch. For an element sound, UpdateElementChannel computes the frequency from
// the wave's base frequency when it starts or refreshes the request.
uint32_t BattleSoundManager::BattleSoundSetPitch(uint32_t handle, int32_t pitch) {
    SoundRequest* r = handles_.Resolve(handle);
    if (r == nullptr) return kSoundBadHandle;
    r->pitch = pitch;
    r->dirty = 1;
    return 0;
}

// Only stores the new values and marks them; the output hears of them in a later update pass.
uint32_t BattleSoundManager::BattleSoundSet3DParams(uint32_t handle, const D3DXVECTOR3& position,
                                                    const D3DXVECTOR3& velocity,
                                                    const D3DXVECTOR3& direction) {
    SoundRequest* r = handles_.Resolve(handle);
    if (r == nullptr) return kSoundBadHandle;
    r->position = position;
    r->velocity = velocity;
    r->coneDirection = direction;
    r->dirty = 1;
    return 0;
}

void BattleSoundManager::BattleSoundSetListener(const D3DXVECTOR3& position,
                                                const D3DXVECTOR3& velocity,
                                                const D3DXVECTOR3& front, const D3DXVECTOR3& top) {
    listener_.vPosition = AsVector(position);
    listener_.vVelocity = AsVector(velocity);
    listener_.vOrientFront = AsVector(front);
    listener_.vOrientTop = AsVector(top);
    // Deferred, so the move is heard together with the moved sources once BattleSoundUpdate
    // commits the settings.
    if (no3D_ == 0) out_->SetListenerParams(listener_, DS3D_DEFERRED);
}

void BattleSoundManager::BattleSoundSetMusicVolume(int32_t volume) {
    musicVolume_ = volume;
    const std::vector<SoundChannelEntry>& music = channels_[0];
    // Only the current stream changes; one that is fading out in front of it is left alone.
    // Streams played later take the stored volume.
    if (!music.empty() && music.back().request->wave != nullptr) {
        out_->SetVolume(music.back().request->wave, volume, 0, 0);
    }
}

// Fades out the looping element sounds but leaves their loop mark set. Their end messages close
// the waves and keep the requests, and UpdateElementChannel passes over loops while the pause
// lasts. Switching the pause off merely clears the flag; later updates start the loops again.
void BattleSoundManager::BattleSoundPauseLoops(uint32_t on, uint32_t time) {
    if (on == 0) {
        loopsPaused_ = 0;
        return;
    }
    // A repeated pause call must not restart fades that are already running.
    if (loopsPaused_ != 0) return;
    loopsPaused_ = 1;
    for (size_t c = voiceCount_ + 1; c < channels_.size(); ++c) {
        for (const SoundChannelEntry& entry : channels_[c]) {
            SoundRequest* r = handles_.Resolve(entry.handle);
            if (r != nullptr && r->loop != 0 && r->wave != nullptr) out_->SetFadeOut(r->wave, time);
        }
    }
}

void BattleSoundManager::BattleSoundOnNotify(uint32_t message, void* wave, uintptr_t /*param*/) {
    if (message != kSoundEndedMessage || wave == nullptr) return;
    for (auto& channel : channels_) {
        for (auto it = channel.begin(); it != channel.end(); ++it) {
            SoundRequest* r = handles_.Resolve(it->handle);
            if (r == nullptr || r->wave != wave) continue;
            CloseWave(r);
            // A loop has to wait out its hold time again before an update reopens it.
            r->age = 0.0f;
            if (r->loop == 0) {
                // Copied first, because the erase invalidates the entry that Drop still needs.
                const SoundChannelEntry entry = *it;
                channel.erase(it);
                Drop(entry);
            }
            return;
        }
    }
}

void BattleSoundManager::BattleSoundReleaseAll() {
    // Through the handle table: it also holds streams that never reached a channel.
    for (SoundRequest* r : handles_.LiveRequests()) {
        CloseWave(r);
        delete r;
    }
    // The requests are deleted by now, so both the handles and the channel entries that refer to
    // them have to go.
    handles_.Clear();
    for (auto& channel : channels_) channel.clear();
}

// From here on new plays leave their handle at 0, and loading a table gives an empty sound set.
void BattleSoundManager::Shutdown() {
    BattleSoundReleaseAll();
    shutDown_ = true;
}

// Adds the time to every request on a channel at each call, but does the remaining work only when
// the update interval has passed. Hold times therefore follow the real time between passes.
uint32_t BattleSoundManager::BattleSoundUpdate(float dt) {
    for (auto& channel : channels_) {
        for (const SoundChannelEntry& entry : channel) {
            if (SoundRequest* r = handles_.Resolve(entry.handle)) r->age += dt;
        }
    }
    updateClock_ += dt;
    if (updateClock_ < updateInterval_) return 0;
    updateClock_ = 0.0f;

    // Music and voices: fixed, all-round 3D settings for whatever moved.
    for (uint32_t c = 0; c <= voiceCount_ && c < channels_.size(); ++c) {
        for (const SoundChannelEntry& entry : channels_[c]) {
            SoundRequest* r = handles_.Resolve(entry.handle);
            if (r == nullptr) continue;
            if (r->dirty != 0 && r->openMode == kSoundModePositional && Plays(*r)) {
                DS3DBUFFER b{};
                b.dwSize = sizeof(DS3DBUFFER);
                b.vPosition = AsVector(r->position);
                b.vVelocity = AsVector(r->velocity);
                b.dwInsideConeAngle = b.dwOutsideConeAngle = 360;
                b.vConeOrientation = AsVector(r->coneDirection);
                b.lConeOutsideVolume = 0;
                b.flMinDistance = 10.0f;
                b.flMaxDistance = 10000.0f;
                b.dwMode = DS3DMODE_NORMAL;
                out_->SetBufferParams(r->wave, b, DS3D_DEFERRED);
            }
            r->dirty = 0;
        }
    }
    for (uint32_t i = 0; i < elements_.size(); ++i) UpdateElementChannel(i);
    // Must follow both loops: it applies their deferred buffer settings and the deferred listener
    // in one step.
    if (no3D_ == 0) out_->CommitDeferredSettings();

    uint32_t requests = 0, playing = 0;
    for (const auto& channel : channels_) {
        for (const SoundChannelEntry& entry : channel) {
            const SoundRequest* r = handles_.Resolve(entry.handle);
            if (r == nullptr) continue;
            ++requests;
            if (Plays(*r)) ++playing;
        }
    }
    // The peaks count requests on channels, taken once per pass, so a stream that was never played
    // is not included.
    peakRequests_ = std::max(peakRequests_, requests);
    peakPlaying_ = std::max(peakPlaying_, playing);
    return 0;
}

// Decides which of one element's requests may sound. The order matters: stale entries leave before
// any request is read, the distances are measured before the sort, and the voice limit then counts
// in sorted order, nearest first.
void BattleSoundManager::UpdateElementChannel(uint32_t element) {
    std::vector<SoundChannelEntry>& channel = channels_[voiceCount_ + 1 + element];
    if (channel.empty()) return;
    const SoundElement& e = elements_[element];
    const D3DXVECTOR3 ear(listener_.vPosition.x, listener_.vPosition.y, listener_.vPosition.z);

    // Entries whose handle went stale have no request to look at; they leave here.
    std::erase_if(channel, [&](const SoundChannelEntry& x) { return !handles_.IsValid(x.handle); });
    for (const SoundChannelEntry& entry : channel) {
        SoundRequest* r = entry.request;
        if (r->openMode == kSoundModePositional)
            r->distanceSquared = DistanceSquared(ear, r->position);
    }
    // A stable sort keeps requests at equal distance in their order, so they do not trade places
    // around the voice limit from pass to pass.
    std::stable_sort(channel.begin(), channel.end(),
                     [](const SoundChannelEntry& a, const SoundChannelEntry& b) {
                         return a.request->distanceSquared < b.request->distanceSquared;
                     });

    // Out of range: a loop falls silent and waits, a one-shot is gone.
    std::erase_if(channel, [&](const SoundChannelEntry& entry) {
        SoundRequest* r = entry.request;
        if (r->openMode != kSoundModePositional || r->distanceSquared < e.maxDistanceSquared) {
            return false;
        }
        if (r->loop != 0) {
            CloseWave(r);
            // Reset on every pass out of range, so a loop that comes back waits its full hold time
            // before it sounds.
            r->age = 0.0f;
            return false;
        }
        Drop(entry);
        return true;
    });

    // Beyond the voice limit, what has sounded for its hold time is silenced.
    uint32_t playing = 0;
    uint32_t k = 0;
    std::erase_if(channel, [&](const SoundChannelEntry& entry) {
        SoundRequest* r = entry.request;
        // The rank counts removed entries too, so it is the place in the sorted list: with a limit
        // of 2 and five entries, ranks 2 to 4 lie beyond it.
        const uint32_t rank = k++;
        if (rank < e.voiceLimit) {
            if (Plays(*r)) ++playing;
            return false;
        }
        // A sound that started a moment ago may finish its hold time beyond the limit, which keeps
        // sounds from being cut off as soon as the ranking changes.
        if (!(r->age > e.holdTime)) return false;
        if (r->loop == 0) {
            Drop(entry);
            return true;
        }
        CloseWave(r);
        r->age = 0.0f;
        return false;
    });

    // Start the nearest waiting requests and refresh the playing ones while voices are free.
    for (size_t i = 0; i < channel.size() && playing < e.voiceLimit;) {
        SoundRequest* r = channel[i].request;
        const bool positional = r->openMode == kSoundModePositional;
        if (loopsPaused_ != 0 && r->loop != 0) {
            ++i;
            continue;
        }
        if (Plays(*r)) {
            if (r->dirty != 0) {
                if (positional) out_->SetBufferParams(r->wave, ElementBuffer(*r, e), DS3D_DEFERRED);
                out_->SetFrequency(r->wave, Frequency(*r));
                r->dirty = 0;
            }
            ++i;
            continue;
        }
        // The last condition is a one-shot that has played and now waits for its end message;
        // starting it again would play it twice.
        if (r->distanceSquared >= e.maxDistanceSquared || !(r->age > e.holdTime) ||
            (r->loop == 0 && r->wave != nullptr && r->started != 0)) {
            ++i;
            continue;
        }
        if (r->wave == nullptr) {
            r->wave = out_->OpenWave(e.path, r->openMode);
            if (r->wave == nullptr) {
                // A one-shot whose file does not open is given up, while a loop stays queued and
                // tries again in the next pass.
                if (r->loop == 0) {
                    Drop(channel[i]);
                    channel.erase(channel.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
                continue;
            }
            out_->GetFrequency(r->wave, &r->baseFrequency);
        }
        out_->SetVolume(r->wave, effectVolume_, 0, 0);
        out_->SetFrequency(r->wave, Frequency(*r));
        // Immediate and before the start, so that the first moment is already heard from the right
        // place without waiting for the commit.
        if (positional) out_->SetBufferParams(r->wave, ElementBuffer(*r, e), DS3D_IMMEDIATE);
        // If the start fails, the open wave is kept and started stays as it was, so a new request
        // is tried again in the next pass without reopening the file.
        if (out_->PlayWave(r->wave, r->loop, kStartFadeMs) != 0) {
            r->dirty = 0;
            r->started = 1;
            r->age = 0.0f;
            ++playing;
        }
        ++i;
    }
}

}  // namespace kivo::game
