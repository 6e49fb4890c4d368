// The audio and system pages: the audio refresh with its lists, the stream-type coupling of the
// audio and system types, the comment and the audio-edit button.
#include "Library/audio/MPEGAudioEncoderRecords.h"
#include "Library/core/EncoderTypes.h"
#include "Library/encoders/EncoderFactory.h"
#include "Library/mpegtool/StreamTexts.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/AudioEffectForm.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "encoder/mpegsettings/MPEGSettingsLocal.h"

using mpegsettings_local::IsMPEG1System;
using mpegsettings_local::Updating;

namespace {

// The system types accepted together with AC-3. They also leave audio types above 2 alone, where
// other system types force a change.
bool AnyAudioSystem(int64_t type) { return type == 5 || type == 6 || type == 7; }

}  // namespace

// Each item carries its type number as its object, and the choice is read back through that
// number. Layers 2 and 3 are also offered when the settings switch on their own encoder, even if
// IsAudioEncoderAvailable says no. Clearing drops the selection, so the caller has to select a
// type again.
void TMPEGConfigForm::RebuildAudioStreamTypeList() {
    Audio_StreamType->Clear();
    const auto& names = AudioStreamTypeName();
    for (uint8_t t = 0; t <= MPEGAudioEncoder_StreamType_LinearPCM; ++t) {
        const bool offered =
            IsAudioEncoderAvailable(t) ||
            (t == MPEGAudioEncoder_StreamType_MPEG1_Layer3 && Settings.UseMPEGAudioEncoder3) ||
            (t == MPEGAudioEncoder_StreamType_MPEG1_Layer2 && Settings.UseMPEGAudioEncoder2);
        if (offered) Audio_StreamType->Add(names[t], t);
    }
}

// Refills the lists that depend on the audio type, in order of dependence: sampling rates, channel
// modes, then the bit rates, which need both. The resulting choices go into the working copy even
// while FUpdating is raised; the type itself and the coupling to the other pages wait for a change
// by the user.
void TMPEGConfigForm::AudioStreamTypeChange() {
    TMPEGAudioConfig& a = Audio();
    const auto type = static_cast<uint8_t>(Audio_StreamType->SelectedObject(a.StreamType));
    // 1
    TMPEGAudioEncoder_SupportInfo info;
    GetAudioEncoderSupportInfo(type, info);
    // In a forced change FollowStreamType stores the type afterwards, so the steps below use the
    // local type and not a.StreamType.
    if (FUpdating == 0) a.StreamType = static_cast<TMPEGAudioEncoder_StreamType>(type);
    {
        Updating updating(FUpdating);
        // 2
        const int32_t previousRate = a.SamplingFrequency;
        Audio_SamplingFrequency->Clear();
        for (int32_t rate : info.SampleRates) Audio_SamplingFrequency->Add(IntToStr(rate), rate);
        if (Audio_SamplingFrequency->Count() > 0) Audio_SamplingFrequency->SetItemIndex(0);
        // Fallback for a previous rate the new type lacks; the last match wins. With 32000, 44100,
        // 48000 a previous 22050 ends at 48000, and a previous 96000 at 44100. An exact match
        // below overrides this.
        for (int i = 0; i < Audio_SamplingFrequency->Count(); ++i) {
            const int64_t rate = Audio_SamplingFrequency->Object(i);
            if (rate == 44100 || rate >= previousRate) Audio_SamplingFrequency->SetItemIndex(i);
        }
        if (Audio_SamplingFrequency->IndexOfObject(previousRate) >= 0)
            Audio_SamplingFrequency->SelectObject(previousRate);
        a.SamplingFrequency =
            static_cast<int32_t>(Audio_SamplingFrequency->SelectedObject(a.SamplingFrequency));
        ApplyItemLock(20);
        // 3
        const int32_t previousMode = a.ChannelMode;
        Audio_ChannelMode->Clear();
        for (uint8_t mode = 0; mode <= 9; ++mode) {
            if (!(info.ChannelModes & (1u << mode))) continue;
            if (mode == 3 && a.CantUseMono) continue;
            Audio_ChannelMode->Add(GetAudioChannelModeName(mode), mode);
        }
        Audio_ChannelMode->SelectObject(previousMode);
        a.ChannelMode = static_cast<int32_t>(Audio_ChannelMode->SelectedObject(a.ChannelMode));
        ApplyItemLock(21);
        // 4
        TMPEGAudioEncoder_StreamTypeInfo_BitRateList rates;
        // Reads the sampling rate and channel mode just stored above, so this step cannot move
        // before them.
        GetAudioBitRateList(static_cast<TMPEGAudioEncoder_StreamType>(type), a.SamplingFrequency,
                            static_cast<uint8_t>(a.ChannelMode), 16, rates);
        Audio_BitRate->Clear();
        int32_t lowest = 0, highest = 0;
        for (int32_t rate : rates) {
            if (rate <= 0) continue;
            Audio_BitRate->Add(IntToStr(rate / 1000), rate);
            if (lowest == 0 || rate < lowest) lowest = rate;
            if (rate > highest) highest = rate;
        }
        // Pulls the old bit rate into the offered range: 448000 becomes 384000 if that is the
        // highest. With no usable rate both bounds are 0, and so is the result.
        const int32_t bitRate = std::clamp(a.BitRate, lowest, std::max(lowest, highest));
        Audio_BitRate->SelectObject(bitRate);
        a.BitRate = static_cast<int32_t>(Audio_BitRate->SelectedObject(a.BitRate));
        ApplyItemLock(22);
        // 5
        const bool emphasis = info.EmphasisTypes != 0;
        Audio_EmphasisType->Clear();
        Audio_EmphasisType->Add("None", 0);
        if (emphasis) {
            Audio_EmphasisType->Add("50/15ms", 1);
            Audio_EmphasisType->Add("CCITT j.17", 2);
        }
        Audio_EmphasisType->SelectObject(a.EmphasisType);
        a.EmphasisType = static_cast<int32_t>(Audio_EmphasisType->SelectedObject(a.EmphasisType));
        ApplyItemLock(23);
        Audio_EmphasisTypeLabel->SetEnabled(emphasis);
        // Comes after ApplyItemLock, so that an unlocked item does not leave the list enabled for
        // a type without emphasis.
        if (!emphasis) SetControlEnabled(Audio_EmphasisType, false);
        // 6
        const auto setFlag = [this](TCheckBox* box, uint8_t mode, bool value, bool locked) {
            if (mode == audio_flag_mode::kUser) {
                box->SetChecked(value);
                box->SetEnabled(!locked && !FReadOnly);
            } else {
                box->SetChecked(mode == audio_flag_mode::kForcedOn);
                box->SetEnabled(false);
            }
        };
        setFlag(Audio_CalcCRC, info.CRCMode, a.CalcCRC, a.CalcCRC_ReadOnly);
        setFlag(Audio_OriginalFlag, info.OriginalMode, a.OriginalFlag, a.OriginalFlag_ReadOnly);
        setFlag(Audio_CopyrightFlag, info.CopyrightMode, a.CopyrightFlag, a.CopyrightFlag_ReadOnly);
        setFlag(Audio_PrivateFlag, info.PrivateMode, a.PrivateFlag, a.PrivateFlag_ReadOnly);
    }
    // 7
    TMPEGSystemConfig& s = System();
    // The scope above has ended, so FUpdating is 0 again if the user made the change. AC-3 with
    // system type 1 moves the system page to 5; another audio type with system type 0 moves it to
    // 1. A lock on either side stops this.
    if (!a.StreamType_ReadOnly && !s.StreamType_ReadOnly && FUpdating == 0) {
        const bool ac3 = type == MPEGAudioEncoder_StreamType_Dolby_AC3;
        const int64_t system = System_StreamType->SelectedObject(s.StreamType);
        const bool allowed = ac3 ? AnyAudioSystem(system) : (system >= 1 && system <= 7);
        if (!allowed) {
            ForceSystemStreamType(ac3 ? 5 : 1);
        }
    }
    // 8
    TMPEGVideoConfig& v = Video();
    if (!a.StreamType_ReadOnly && !v.StreamType_ReadOnly && FUpdating == 0) {
        // Read again, because the step above may have moved the system type.
        const int64_t system = System_StreamType->SelectedObject(s.StreamType);
        ForceVideoStreamType(IsMPEG1System(system) ? MPEGVideoEncoder_StreamType_MPEG1
                                                   : MPEGVideoEncoder_StreamType_MPEG2);
    }
}

void TMPEGConfigForm::SystemStreamTypeChange() {
    TMPEGSystemConfig& s = System();
    TMPEGVideoConfig& v = Video();
    TMPEGAudioConfig& a = Audio();
    const int64_t system = System_StreamType->SelectedObject(s.StreamType);
    if (!s.StreamType_ReadOnly && !v.StreamType_ReadOnly && FUpdating == 0) {
        ForceVideoStreamType(IsMPEG1System(system) ? MPEGVideoEncoder_StreamType_MPEG1
                                                   : MPEGVideoEncoder_StreamType_MPEG2);
    }
    if (!s.StreamType_ReadOnly && !a.StreamType_ReadOnly && FUpdating == 0) {
        const int64_t audio = Audio_StreamType->SelectedObject(a.StreamType);
        // System type 1 with audio type 3, for example, falls back to MPEG-1 Layer II.
        if (!AnyAudioSystem(system) && audio > 2) {
            ForceAudioStreamType(MPEGAudioEncoder_StreamType_MPEG1_Layer2);
        }
    }
}

namespace {

// Selects type in list, runs the list's change handler as an update of its own and keeps what the
// list then holds in kept.
template <class Type, class Change>
void FollowStreamType(TObjectComboBox& list, int& updatingCount, Type& kept, int64_t type,
                      const Change& change) {
    list.SelectObject(type);
    {
        // The raised count stops the handler from coupling onwards; otherwise two pages could keep
        // changing each other. As the audio handler does not store its type in this state, the
        // line after the scope does.
        Updating updating(updatingCount);
        change();
    }
    kept = static_cast<Type>(list.SelectedObject(kept));
}

}  // namespace

void TMPEGConfigForm::ForceVideoStreamType(int64_t type) {
    FollowStreamType(*Video_StreamType, FUpdating, Video().StreamType, type,
                     [this] { VideoStreamTypeChange(); });
}

void TMPEGConfigForm::ForceAudioStreamType(int64_t type) {
    FollowStreamType(*Audio_StreamType, FUpdating, Audio().StreamType, type,
                     [this] { AudioStreamTypeChange(); });
}

void TMPEGConfigForm::ForceSystemStreamType(int64_t type) {
    FollowStreamType(*System_StreamType, FUpdating, System().StreamType, type,
                     [this] { SystemStreamTypeChange(); });
}

void TMPEGConfigForm::CommentClick() {
    // A ticked box that is itself disabled keeps the memo disabled too.
    System_Comment->SetEnabled(System_EnableComment->Checked() && System_EnableComment->Enabled());
}

void TMPEGConfigForm::AudioEffectButtonClick() {
    TMPEGConfig_AudioEffectForm form(nullptr, Settings);
    // The dialog works directly on the working copy's source, not on the caller's job. After OK
    // the switch is set in both the box and the source, so the stored value does not depend on the
    // box's click handler.
    form.FSource = &Source();
    if (form.ShowModal() != mrOk) return;
    Audio_EnableAudioEffect->SetChecked(true);
    Source().Audio.Effect.Enabled = true;
}
