// The video pages: stream-type refresh and its coupling, aspect ratios, frame rates, encode
// modes, profile and level, rate control, the VBV edit, arrangement and the GOP page.
#include <cmath>
#include <cstdlib>

#include "Library/core/EncoderTypes.h"
#include "Library/core/FrameRate.h"
#include "Library/mpegtool/StreamTexts.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/mpegsettings/FrameRateForm.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "encoder/mpegsettings/MPEGSettingsLocal.h"
#include "encoder/mpegsettings/RateControlForm.h"

using namespace mpegsettings_local;

namespace {

// 65535 still counts as a plain rate and 65536 as a divided one. RefreshGOPPattern uses this to
// show divided rates without B frames.
bool IsDividedFrameRate(uint32_t frameRate) { return frameRate > 0xFFFF; }

}  // namespace

// Spells out the frame types in display order. With i=1, p=2, b=2 a closed pattern gives "IBBPBBP"
// and an open one "BBIBBPBBP". An i of zero gives empty text.
std::string BuildGOPPattern(int32_t i, int32_t p, int32_t b, bool closed) {
    std::string text;
    const auto append = [&text](char c) {
        text += c;
        // Stops runaway patterns from large counts. The 1001st letter triggers the cut, so the
        // longest result is 1001 letters plus "...", and the false return makes the loops end at
        // once.
        if (text.size() > 1000) {
            text += "...";
            return false;
        }
        return true;
    };
    for (int32_t n = 0; n < i; ++n) {
        if (!closed)
            for (int32_t k = 0; k < b; ++k)
                if (!append('B')) return text;
        if (!append('I')) return text;
        for (int32_t m = 0; m < p; ++m) {
            for (int32_t k = 0; k < b; ++k)
                if (!append('B')) return text;
            if (!append('P')) return text;
        }
    }
    return text;
}

// Central refresh for everything that depends on the stream type. It also runs during loading and
// after lock changes, where the raised counter limits it to the display; after a user's change it
// stores the new type and may adjust the system and audio types as well.
void TMPEGConfigForm::VideoStreamTypeChange() {
    TMPEGVideoConfig& v = Video();
    const int64_t t = Video_StreamType->SelectedObject(v.StreamType);
    // The old type is taken before the field is overwritten below. The later test of t against o
    // needs it to tell a real change from a mere refresh.
    const int64_t o = v.StreamType;
    const bool mpeg2 = t == MPEGVideoEncoder_StreamType_MPEG2;
    // 2
    Video_ProfileAndLevelLabel->SetEnabled(mpeg2);
    Video_VideoFormatLabel->SetEnabled(mpeg2);
    Video_VideoEncodeModeLabel->SetEnabled(mpeg2);
    Video_YUVFormatLabel->SetEnabled(mpeg2);
    Video_DC_PrecLabel->SetEnabled(mpeg2);
    // These five settings are open under three conditions at once: MPEG-2 is selected, the setting
    // is not locked, and the dialog is not in browsing mode.
    SetControlEnabled(Video_ProfileAndLevel, mpeg2 && !(v.Profile_ReadOnly || v.Level_ReadOnly) && !FReadOnly);
    SetControlEnabled(Video_VideoFormat, mpeg2 && !v.VideoFormat_ReadOnly && !FReadOnly);
    SetControlEnabled(Video_VideoEncodeMode, mpeg2 && !v.VideoEncodeMode_ReadOnly && !FReadOnly);
    SetControlEnabled(Video_YUVFormat, mpeg2 && !v.YUVFormat_ReadOnly && !FReadOnly);
    SetControlEnabled(Video_DC_Prec, mpeg2 && !v.DC_prec_ReadOnly && !FReadOnly);
    // 3
    if (FUpdating == 0) v.StreamType = static_cast<TMPEGVideoEncoder_StreamType>(t);
    // 4
    int64_t a = Video_AspectRatio->SelectedObject(0);
    {
        // Clearing and refilling the list must not reach the stored aspect ratio, so the counter
        // is raised until the list is complete.
        Updating updating(FUpdating);
        Video_AspectRatio->Clear();
        // The two standards use different codes for the same shape, and code 3 occurs in both
        // lists with different meanings: any 16:9 display for MPEG-2, but 16:9 with 625 lines for
        // MPEG-1.
        if (mpeg2) {
            Video_AspectRatio->Add("1:1 (VGA)", 1);
            Video_AspectRatio->Add("4:3 Display", 2);
            Video_AspectRatio->Add("16:9 Display", 3);
            Video_AspectRatio->Add("2.21:1 Display", 4);
        } else {
            Video_AspectRatio->Add("1:1 (VGA)", 1);
            Video_AspectRatio->Add("4:3 525 line (NTSC)", 12);
            Video_AspectRatio->Add("4:3 625 line (PAL)", 8);
            Video_AspectRatio->Add("16:9 525 line (NTSC)", 6);
            Video_AspectRatio->Add("16:9 625 line (PAL)", 3);
        }
    }
    // 5
    if (t != o) {
        constexpr int64_t kPAL = 1, kNTSC = 2;
        if (mpeg2) {
            // An MPEG-1 code carries the television system, which MPEG-2 keeps in the video
            // format. So 12 (4:3, 525 lines) becomes 2 with NTSC, and 8 becomes 2 with PAL. Code 1
            // is the same in both and needs no change.
            switch (a) {
                case 3: Video_VideoFormat->SelectObject(kPAL); break;
                case 6: a = 3; Video_VideoFormat->SelectObject(kNTSC); break;
                case 8: a = 2; Video_VideoFormat->SelectObject(kPAL); break;
                case 12: a = 2; Video_VideoFormat->SelectObject(kNTSC); break;
                default: break;
            }
        } else {
            // The way back joins shape and video format into one code again: 2 with NTSC becomes
            // 12, and 3 with NTSC becomes 6.
            const int64_t f = Video_VideoFormat->SelectedObject(-1);
            if (a == 2 && f == kNTSC) a = 12;
            else if (a == 2 && f == kPAL) a = 8;
            else if (a == 3 && f == kNTSC) a = 6;
            else if (a == 3 && f == kPAL) a = 3;
        }
    }
    // 6
    Video_AspectRatio->SelectObject(a);
    // Called directly so that the translated code is stored after a user's change; during a
    // refresh the counter makes it do nothing.
    VideoAspectRatioChange();
    // 7
    RefreshFrameRateTexts();
    // 8
    TMPEGSystemConfig& s = System();
    // The system type follows the video type when the user changes it and neither of them is
    // locked. MPEG-2 video keeps system types 5, 6 and 7 and otherwise moves to 5; other video
    // moves to 1 unless the system type already is an MPEG-1 one.
    if (!v.StreamType_ReadOnly && !s.StreamType_ReadOnly && FUpdating == 0) {
        const int64_t system = System_StreamType->SelectedObject(s.StreamType);
        const bool allowed = mpeg2 ? (system == 5 || system == 6 || system == 7)
                                   : IsMPEG1System(system);
        if (!allowed) {
            ForceSystemStreamType(mpeg2 ? 5 : 1);
        }
    }
    // 9
    TMPEGAudioConfig& au = Audio();
    // Runs after the system step because it reads the system type that step may just have forced.
    // Audio codes above 2 are kept with system types 5 to 7 and replaced by MPEG-1 Layer II with
    // others.
    if (!v.StreamType_ReadOnly && !au.StreamType_ReadOnly && FUpdating == 0) {
        const int64_t system = System_StreamType->SelectedObject(s.StreamType);
        const int64_t audio = Audio_StreamType->SelectedObject(au.StreamType);
        const bool any = system == 5 || system == 6 || system == 7;
        if (!any && audio > 2) {
            ForceAudioStreamType(MPEGAudioEncoder_StreamType_MPEG1_Layer2);
        }
    }
}

void TMPEGConfigForm::VideoAspectRatioChange() {
    if (FUpdating == 0 && Video_AspectRatio->ItemIndex() >= 0)
        Video().AspectRatio = static_cast<int32_t>(Video_AspectRatio->SelectedObject());
}

// A rate that is not listed yet is added and selected, and then the texts are rebuilt, since the
// new item starts out empty.
void TMPEGConfigForm::SelectFrameRate(uint32_t frameRate) {
    if (Video_FrameRate->IndexOfObject(frameRate) < 0) {
        Video_FrameRate->Add("", frameRate);
        Video_FrameRate->SelectObject(frameRate);
        RefreshFrameRateTexts();
    } else {
        Video_FrameRate->SelectObject(frameRate);
    }
}

// The texts depend on the stream type and encode mode as well as on the rate, so the handlers of
// both call this again.
void TMPEGConfigForm::RefreshFrameRateTexts() {
    const bool pulldown =
        Video_StreamType->SelectedObject(Video().StreamType) == MPEGVideoEncoder_StreamType_MPEG2 &&
        Video_VideoEncodeMode->SelectedObject(Video().VideoEncodeMode) ==
            MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown;
    for (int i = 0; i < Video_FrameRate->Count(); ++i) {
        const auto value = static_cast<uint32_t>(Video_FrameRate->Object(i));
        uint32_t code = 0, divisor = 1;
        SplitFrameRateCode(value, code, divisor);
        std::string text;
        // With 3:2 pulldown, the film rates 1 and 2 are played at the rates three codes higher.
        // Code 1 is 23.976 fps and shows code 4, 29.97 fps, as the internal rate; code 2 pairs 24
        // with 30.
        if (pulldown && (value == 1 || value == 2)) {
            text = Format5g(static_cast<double>(GetFrameRate(value))) + " fps (internally " +
                   Format5g(static_cast<double>(GetFrameRate(value + 3))) + " fps)";
        } else if (divisor > 1) {
            // A divided rate shows the resulting speed first and the undivided base rate of its
            // code as the internal one.
            text = Format5g(static_cast<double>(GetFrameRate(value))) + " fps (internally " +
                   Format5g(static_cast<double>(GetFrameRate(code))) + " fps)";
        } else {
            text = Format5g(static_cast<double>(GetFrameRate(value))) + " fps";
        }
        Video_FrameRate->SetItemText(i, text);
    }
}

void TMPEGConfigForm::VideoFrameRateChange() {
    if (FUpdating == 0 && Video_FrameRate->ItemIndex() >= 0)
        Video().FrameRate = static_cast<int32_t>(Video_FrameRate->SelectedObject());
    RefreshGOPPattern();
}

// Offers the modes that suit a locked frame rate, or all named modes if the rate is free. The
// counter is raised throughout, so the stored mode survives the clearing, and the closing call to
// VideoEncodeModeChange just refreshes the frame rate texts.
void TMPEGConfigForm::RebuildEncodeModeList() {
    Updating updating(FUpdating);
    TMPEGVideoConfig& v = Video();
    Video_VideoEncodeMode->Clear();
    const auto& names = VideoEncodeModeName();
    const auto frameRate = static_cast<uint32_t>(Video_FrameRate->SelectedObject(v.FrameRate));
    // With the rate locked to code 1 or 2 and pulldown stored, pulldown is the sole choice.
    if (v.FrameRate_ReadOnly && (frameRate == 1 || frameRate == 2) &&
        v.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown) {
        Video_VideoEncodeMode->Add(names[2], 2);
    } else {
        for (size_t mode = 0; mode < names.size(); ++mode) {
            if (names[mode].empty()) continue;
            const auto m = static_cast<TMPEGVideoEncoder_VideoEncodeMode>(mode);
            // The stored mode stays in the list even if it does not fit the locked rate, so that
            // it can still be selected below.
            if (v.FrameRate_ReadOnly && m != v.VideoEncodeMode &&
                !VideoEncodeModeFitsFrameRate(m, frameRate))
                continue;
            Video_VideoEncodeMode->Add(names[mode], static_cast<int64_t>(mode));
        }
    }
    Video_VideoEncodeMode->SelectObject(v.VideoEncodeMode);
    VideoEncodeModeChange();
}

void TMPEGConfigForm::VideoEncodeModeChange() {
    if (FUpdating == 0 && Video_VideoEncodeMode->ItemIndex() >= 0)
        Video().VideoEncodeMode = static_cast<TMPEGVideoEncoder_VideoEncodeMode>(
            Video_VideoEncodeMode->SelectedObject());
    RefreshFrameRateTexts();
}

void TMPEGConfigForm::VideoProfileChange() {
    const int64_t profileLevel = Video_ProfileAndLevel->SelectedObject(-1);
    TMPEGVideoEncoder_ProfileLevelLimits limits{};
    // For an unknown or missing combination the lists hold just the basic choices: 4:2:0, and 8 to
    // 10 bits. The extra entries appear when the limits of the profile allow them.
    const bool known = profileLevel >= 0 &&
                       GetProfileLevelLimits(static_cast<int32_t>(profileLevel / 10000),
                                             static_cast<int32_t>(profileLevel % 10000), limits);
    // The selected code is saved before the list is cleared and selected again afterwards, so a
    // choice survives a profile change if the new list still offers it. DC precision below is
    // handled the same way.
    const int64_t yuv = Video_YUVFormat->SelectedObject(-1);
    Video_YUVFormat->Clear();
    Video_YUVFormat->Add("4:2:0", 1);
    if (known && limits.ChromaFormatsOtherThan420) Video_YUVFormat->Add("4:2:2", 2);
    Video_YUVFormat->SelectObject(yuv);
    const int64_t dc = Video_DC_Prec->SelectedObject(-1);
    Video_DC_Prec->Clear();
    Video_DC_Prec->Add("8 bits", 0);
    Video_DC_Prec->Add("9 bits", 1);
    Video_DC_Prec->Add("10 bits", 2);
    if (known && limits.DCPrecision11Bits) Video_DC_Prec->Add("11 bits", 3);
    Video_DC_Prec->SelectObject(dc);
}

void TMPEGConfigForm::VideoRateControlModeChange() {
    TMPEGVideoConfig& v = Video();
    const int64_t mode = Video_RateControlMode->SelectedObject(v.RateControlMode);
    // The bit rate edit applies to the two constant bit rate modes; with other modes it is
    // disabled along with its label.
    const bool cbr = mode == MPEGVideoEncoder_RateControlMode_CBR ||
                     mode == MPEGVideoEncoder_RateControlMode_Realtime_CBR;
    SetControlEnabled(Video_CBR_BitRate, cbr && !v.RateControlMode_ReadOnly && !FReadOnly);
    Video_CBR_BitRateLabel->SetEnabled(cbr);
    if (FUpdating == 0 && Video_RateControlMode->ItemIndex() >= 0)
        v.RateControlMode = static_cast<TMPEGVideoEncoder_RateControlMode>(mode);
    VideoStreamTypeChange();
}

// Rounds an odd size down to an even one when the edit is left. Text from "(" onward is ignored,
// so "225 (x)" is read as 225 and becomes 224. Empty or non-numeric input is left for the edit to
// deal with.
void TMPEGConfigForm::VBVBufferExit() {
    const std::string number = TrimText(Video_VBVBufferSize->Text().substr(
        0, Video_VBVBufferSize->Text().find('(')));
    char* end = nullptr;
    const long long value = std::strtoll(number.c_str(), &end, 10);
    if (!number.empty() && *end == '\0' && value % 2 != 0) Video_VBVBufferSize->SetValue(value - 1);
}

void TMPEGConfigForm::FrameRateButtonClick() {
    TMPEGConfig_FrameRateForm form(nullptr);
    form.FFrameRate = static_cast<uint32_t>(Video().FrameRate);
    // With the frame rate locked, the form still opens but just for viewing.
    form.FReadOnly = Video().FrameRate_ReadOnly || FReadOnly;
    if (ShowModalOver(this, form) == mrOk) {
        Updating updating(FUpdating);
        SelectFrameRate(form.FFrameRate);
    }
    // The selection above ran with the counter raised, so the new rate was not stored by the
    // change handler and is stored here, after that scope has ended.
    if (FUpdating == 0 && Video_FrameRate->ItemIndex() >= 0)
        Video().FrameRate = static_cast<int32_t>(Video_FrameRate->SelectedObject());
    RefreshGOPPattern();
}

void TMPEGConfigForm::RateControlButtonClick() {
    TMPEGConfig_RateControlForm form(nullptr, Settings);
    // The form edits the working job directly, and FWorkJob keeps ownership. The bit rate edit is
    // reloaded after OK because the form may have changed the value behind it.
    form.Job = FWorkJob.get();
    form.ReadOnly = FReadOnly;
    form.LoadRateControls();
    if (ShowModalOver(this, form) == mrOk) {
        Updating updating(FUpdating);
        Video_CBR_BitRate->SetValue(Video().CBR_BitRate);
    }
}

// ---- advanced page ------------------------------------------------------------------------------

void TMPEGConfigForm::RefreshImageArrange() {
    Updating updating(FUpdating);
    const auto& arrange = Source().Video.ImageArrange;
    Video_ImageArrange->SelectObject(arrange.ArrangeType);
    Video_ImageArrangeWidth->SetValue(arrange.Width);
    Video_ImageArrangeHeight->SetValue(arrange.Height);
    ImageArrangeChange();
}

void TMPEGConfigForm::ImageArrangeChange() {
    const int64_t type = Video_ImageArrange->SelectedObject(-1);
    if (FUpdating == 0 && type >= 0)
        Source().Video.ImageArrange.ArrangeType =
            static_cast<TMPEGEncodeJob_Source_Video_ImageArrangeType>(type);
    // Width and height can be entered for the custom size arrangement alone. RefreshImageArrange
    // calls this with the counter raised to get the same enabled state without storing anything.
    const bool custom = type == MPEGVideoConfig_ImageArrangeType_Center_ForceImageSize && !FReadOnly;
    SetControlsEnabled({Video_ImageArrangeWidth, Video_ImageArrangeHeight}, custom);
}

// ---- GOP page -----------------------------------------------------------------------------------

void TMPEGConfigForm::RefreshGOPPattern() {
    const auto frameRate = static_cast<uint32_t>(Video_FrameRate->SelectedObject(Video().FrameRate));
    const auto i = static_cast<int32_t>(Video_GOP_I_FrameCount->Value());
    const auto p = static_cast<int32_t>(Video_GOP_P_FrameCount->Value());
    const auto b = static_cast<int32_t>(Video_GOP_B_FrameCount->Value());
    std::string text;
    // B frames are left out and the group is treated as closed for a divided frame rate, so i=1
    // and p=4 shows "IPPPP" followed by the note.
    if (IsDividedFrameRate(frameRate))
        text = BuildGOPPattern(i, p, 0, true) + " (GOP for non-standard framerate)";
    else
        text = BuildGOPPattern(i, p, b, Video_GOP_BitStreamForEdit->Checked());
    if (GOPstruct->Text() != text) GOPstruct->SetText(text);
}

// The button's tag packs the three counts as i * 10000 + p * 100 + b. A tag of 10502 sets 1, 5 and
// 2, so P and B can be at most 99. The cast is unchecked, so this handler must be connected to
// TButton controls.
void TMPEGConfigForm::GOPButtonClick(TObject* sender) {
    const auto tag = static_cast<TComponent*>(static_cast<TButton*>(sender))->Tag();
    Video_GOP_I_FrameCount->SetValue(tag / 10000);
    Video_GOP_P_FrameCount->SetValue((tag / 100) % 100);
    Video_GOP_B_FrameCount->SetValue(tag % 100);
}

void TMPEGConfigForm::EnableIFrameListClick() {
    if (FUpdating == 0 && Video_EnableIFrameList->Checked())
        Video_SceneChange_ForceI->SetChecked(false);
    Video_IFrameListButton->SetEnabled(Video_EnableIFrameList->Checked());
}
