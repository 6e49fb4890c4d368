// The filter list of the advanced page: check marks, follow-up rules, hints and filter dialogs.
#include "Library/core/FrameRate.h"
#include "Library/job/JobSourceReaders.h"
#include "encoder/mpegsettings/FilterInfo.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"

namespace {

const TFilterInfo* InfoAt(const TCheckListBox& list, int index) {
    // Undoes the cast in FillFilterList. The list holds only the address, so the entry must
    // outlive it, and the handlers can tell filters apart by comparing pointers.
    return reinterpret_cast<const TFilterInfo*>(list.Objects(index));
}

bool IsFieldType(TVideoFilter_DeinterlaceType type) {
    return TMPEGEncodeJob_Source_Video::IsFieldRateDeinterlace(type);
}

}  // namespace

// Items start with an empty caption and no check mark set here. RefreshFilterList supplies both,
// so it has to run after this.
void TMPEGConfigForm::FillFilterList() {
    Video_FilterList->Clear();
    for (const TFilterInfo* info : FilterInfoClasses())
        Video_FilterList->AddItem("", reinterpret_cast<intptr_t>(info));
}

void TMPEGConfigForm::RefreshFilterList() {
    for (int i = 0; i < Video_FilterList->Count(); ++i) {
        const TFilterInfo* info = InfoAt(*Video_FilterList, i);
        Video_FilterList->SetChecked(i, info->GetEnabled(Source()));
        const std::string caption = info->GetCaption(Source());
        if (Video_FilterList->Items(i) != caption) Video_FilterList->SetItem(i, caption);
    }
}

// Selects the frame rate code that matches the source's current format, then runs the change
// handler by hand. A rate of zero or less, or a read-only frame rate, leaves the selection alone.
// Reading the format can throw, which FilterListClickCheck absorbs.
void TMPEGConfigForm::FrameRateFollowUp() {
    const TVideoFormat format = GetVideoFormat(Source().Video, true);
    if (format.FrameRate <= 0 || Video().FrameRate_ReadOnly) return;
    Video_FrameRate->SelectObject(FindFrameRateCode(format.FrameRate));
    VideoFrameRateChange();
}

void TMPEGConfigForm::FilterListClickCheck() {
    const int index = Video_FilterList->ItemIndex();
    if (index < 0) return;
    const TFilterInfo* info = InfoAt(*Video_FilterList, index);
    TMPEGEncodeJob_Source_Video& video = Source().Video;
    if (FReadOnly) {
        // Thrown and caught on the spot so that the refusal is reported while control still
        // reaches the line that puts the check mark back.
        try {
            throw Exception(kEncodingRefusal);
        } catch (...) {
            Application->HandleException(this);
        }
        Video_FilterList->SetChecked(index, info->GetEnabled(Source()));
        return;
    }
    const bool value = Video_FilterList->Checked(index);
    // The list already shows the new mark. While FUpdating is above zero the source is left as it
    // is.
    if (FUpdating == 0) info->SetEnabled(Source(), value);
    try {
        if (info == &FilterInfoOf(TFilterKind::SourceRange)) {
            if (FUpdating == 0 && !video.DeinterlaceEx.AutoProcess && video.DeinterlaceEx.Count() > 0)
                video.DeinterlaceEx.Enabled = false;
        } else if (info == &FilterInfoOf(TFilterKind::DeinterlaceEx)) {
            const TVideoFormat format = GetVideoFormat(video, true);
            if (FUpdating == 0 && format.FrameRate > 0 && !Video().FrameRate_ReadOnly) {
                // Conflicting filters are switched off first, because FrameRateFollowUp reads the
                // format from this same video source.
                if (value && IsFieldType(video.Deinterlace)) video.EnableDeinterlace = false;
                FrameRateFollowUp();
            }
        } else if (info == &FilterInfoOf(TFilterKind::Deinterlace)) {
            if (FUpdating == 0) {
                // The test looks at the deinterlace type, not at value, so clearing the mark runs
                // this branch too.
                if (IsFieldType(video.Deinterlace)) {
                    video.DeinterlaceEx.Enabled = false;
                    video.Enable32Pulldown = false;
                }
                FrameRateFollowUp();
            }
        } else if (info == &FilterInfoOf(TFilterKind::Pulldown32)) {
            if (FUpdating == 0) {
                if (IsFieldType(video.Deinterlace)) video.EnableDeinterlace = false;
                FrameRateFollowUp();
            }
        } else if (info == &FilterInfoOf(TFilterKind::ColorCorrection)) {
            // The two colour corrections exclude each other. Only ticking one clears the other, so
            // both can be off.
            if (value) video.ColorCorrection.EnableCustom = false;
        } else if (info == &FilterInfoOf(TFilterKind::CustomColorCorrection)) {
            if (value) video.ColorCorrection.Enabled = false;
        }
    } catch (...) {
        // A follow-up only helps the user along (an unreadable source has no frame rate to
        // pick); the toggle itself stays done.
    }
    // Also reached after a failed follow-up, so filters switched off above lose their marks in the
    // list.
    RefreshFilterList();
}

void TMPEGConfigForm::FilterListDblClick() {
    if (FReadOnly) throw Exception(kEncodingRefusal);
    const int index = Video_FilterList->ItemIndex();
    if (index < 0) return;
    const TFilterInfo* info = InfoAt(*Video_FilterList, index);
    if (!info->Edit(*this, *FWorkJob, Source())) return;
    // Must come before FilterListClickCheck, which reads the mark from the list and writes it to
    // the source. A stale mark would overwrite an enabled state changed in the dialog.
    RefreshFilterList();
    FilterListClickCheck();
}

void TMPEGConfigForm::FilterListMouseMove(int x, int y) {
    const int index = Video_FilterList->ItemAtPos({x, y}, true);
    if (index < 0) {
        Video_FilterList->SetHint("");
        return;
    }
    const std::string description = InfoAt(*Video_FilterList, index)->GetDescription();
    // Mouse moves arrive in quick succession, so the hint is set only when the text differs.
    if (Video_FilterList->Hint() != description) Video_FilterList->SetHint(description);
}
