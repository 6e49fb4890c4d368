/*
 * Hands each report straight to its handler on the calling thread, returning after the handler
 * does.
 */
#include "Library/core/BaseEncoder.h"

void TMPEGBaseEncoder::DoLog(const WideString& msg) {
    if (OnLog) OnLog(this, msg);
}

void TMPEGBaseEncoder::DoProgress() {
    if (OnProgress) OnProgress(this);
}

void TMPEGBaseAudioEncoder::GetSupportInfo(TMPEGAudioEncoder_SupportInfo& /*info*/) {
    AbstractError();
}
