/*
 * Passes sound requests straight to the CDS client: each method makes one client call and hands
 * back its result, so a failure reaches the caller just as the library reported it.
 */
#include "game/battle/sound/BattleSoundOutput.h"

#include "engine/sound/CDS.h"

namespace kivo::game {

void* CdsSoundOutput::OpenWave(const char* file, uint32_t mode) {
    return sound_->OpenWave(file, mode);
}
int CdsSoundOutput::PlayWave(void* wave, uint32_t flags, uint32_t ms) {
    return sound_->PlayWave(wave, flags, ms);
}
int CdsSoundOutput::CloseWave(void* wave) { return sound_->CloseWave(wave); }
int CdsSoundOutput::IsPlaying(void* wave) { return sound_->IsPlaying(wave); }
int CdsSoundOutput::SetFadeOut(void* wave, uint32_t ms) { return sound_->SetFadeOut(wave, ms); }
int CdsSoundOutput::SetVolume(void* wave, int32_t volume, int mode, uint32_t ms) {
    return sound_->SetVolume(wave, volume, mode, ms);
}
int CdsSoundOutput::GetFrequency(void* wave, uint32_t* hz) {
    // The client writes through a DWORD pointer, a different type from uint32_t* on Windows, hence
    // the local. It starts at 0 and is copied out whatever the result, so the caller reads 0 if
    // the call fails without writing.
    DWORD value = 0;
    const int ok = sound_->GetFrequency(wave, &value);
    *hz = value;
    return ok;
}
int CdsSoundOutput::SetFrequency(void* wave, uint32_t hz) {
    return sound_->SetFrequency(wave, hz);
}
int CdsSoundOutput::SetBufferParams(void* wave, const DS3DBUFFER& params, uint32_t apply) {
    return sound_->SetBufferParams(wave, &params, apply);
}
int CdsSoundOutput::SetListenerParams(const DS3DLISTENER& params, uint32_t apply) {
    return sound_->SetListenerParams(&params, apply);
}
int CdsSoundOutput::CommitDeferredSettings() { return sound_->CommitDeferredSettings(); }

}  // namespace kivo::game
