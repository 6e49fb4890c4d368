/*
 * Builds and runs the rate control dialog, a notebook whose pages each serve one or more rate
 * control modes. The constructor makes the controls; the caller then sets Job and calls
 * LoadRateControls, which picks the page from the job's mode, fills the controls of all pages and
 * records the value each edit then holds. OKButtonClick compares the edits with that record and
 * writes back only the changed ones, so pressing OK without editing keeps the job's numbers.
 * FUpdating, raised while the code itself sets controls, stops the quality bars and their edits
 * from answering each other.
 */
#include "encoder/mpegsettings/RateControlForm.h"

#include <cmath>
#include <cstdlib>

#include "Library/mpegtool/StreamTexts.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/controls/DialogKeys.h"
#include "encoder/main/MainSettings.h"
#include "encoder/mpegsettings/BitRateUnit.h"
#include "encoder/mpegsettings/MPEGSettingsLocal.h"

using namespace mpegsettings_local;

namespace {

// The position in this array is the notebook page number; kPageHelp, PageOfMode and the
// constructor's Page(n) calls all rely on the same order.
constexpr const char* kPages[] = {"CBR", "VBR", "MVBR", "AVBR", "CQ"};
constexpr int kPageHelp[] = {38, 39, 40, 41, 42};

// Modes can share a page: Realtime_CQ opens the CQ page, and a mode without a case of its own
// opens the CBR page.
int PageOfMode(TMPEGVideoEncoder_RateControlMode mode) {
    switch (mode) {
        case MPEGVideoEncoder_RateControlMode_VBR_2PASS: return 1;
        case MPEGVideoEncoder_RateControlMode_VBR_Manual: return 2;
        case MPEGVideoEncoder_RateControlMode_VBR_Auto: return 3;
        case MPEGVideoEncoder_RateControlMode_CQ:
        case MPEGVideoEncoder_RateControlMode_Realtime_CQ: return 4;
        default: return 0;
    }
}

}  // namespace

TMPEGConfig_RateControlForm::TMPEGConfig_RateControlForm(TComponent* owner, TMainSettings& settings)
    : TForm(owner), settings_(settings) {
    SetName("MPEGConfig_RateControlForm");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(359);
    SetClientHeight(257);
    Notebook = MakeControl<TNotebook>(this, this, "Notebook", 0, 0, 359, 216);
    Notebook->SetPages({kPages[0], kPages[1], kPages[2], kPages[3], kPages[4]});
    Notebook->OnPageChanged = [this](TObject*) { NotebookPageChanged(); };
    OKButton = MakeControl<TButton>(this, this, "OKButton", 196, 224, 75, 25);
    OKButton->SetCaption("OK");
    OKButton->SetDefault(true);
    OKButton->SetModalResult(mrOk);
    OKButton->OnClick = [this](TObject*) { OKButtonClick(); };
    CancelButton = MakeControl<TButton>(this, this, "CancelButton", 277, 224, 75, 25);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetCancel(true);
    CancelButton->SetModalResult(mrCancel);

    TWinControl* cbr = Notebook->Page(0);
    CBR_BitRate = BitRateEdit(cbr, "CBR_BitRate", "&Bitrate:", 16);

    TWinControl* vbr = Notebook->Page(1);
    VBR_AvgBitRate = BitRateEdit(vbr, "VBR_AvgBitRate", "&Average bitrate:", 8);
    VBR_MaxBitRate = BitRateEdit(vbr, "VBR_MaxBitRate", "&Maximum bitrate:", 34);
    VBR_MinBitRate = BitRateEdit(vbr, "VBR_MinBitRate", "M&inimum bitrate:", 60);
    MakeControl<TLabel>(this, vbr, "VBR_PassModeLabel", 12, 90, 100, 13)->SetCaption("Max pass:");
    VBR_PassMode = MakeControl<TObjectComboBox>(this, vbr, "VBR_PassMode", 160, 86, 150, 21);
    // The object is a pass count. 0 stands for the two-pass algorithm; OKButtonClick stores a
    // nonzero one as VBR_MaxPassCount together with the MultipassCQ algorithm.
    VBR_PassMode->Add("2 pass (old type)", 0);
    VBR_PassMode->OnChange = [this](TObject*) { VBR_PassModeChange(); };
    VBR_Padding = PaddingBox(vbr, "VBR_Padding", 114);
    // These two calls ask for their labels as well, because VBR_PassModeChange enables and
    // disables the labels along with the edits.
    VBR_Quality_P = SpoilageEdit(vbr, "VBR_Quality_P", "&P picture spoilage:", 138, &VBR_Quality_PLabel);
    VBR_Quality_B = SpoilageEdit(vbr, "VBR_Quality_B", "&B picture spoilage:", 164, &VBR_Quality_BLabel);

    TWinControl* mvbr = Notebook->Page(2);
    MVBR_MaxBitRate = BitRateEdit(mvbr, "MVBR_MaxBitRate", "&Maximum bitrate:", 8);
    MVBR_MinBitRate = BitRateEdit(mvbr, "MVBR_MinBitRate", "M&inimum bitrate:", 34);
    MVBR_Padding = PaddingBox(mvbr, "MVBR_Padding", 62);
    MVBR_CQ_Quality_P = SpoilageEdit(mvbr, "MVBR_CQ_Quality_P", "&P picture spoilage when partial CQ:", 88);
    MVBR_CQ_Quality_B = SpoilageEdit(mvbr, "MVBR_CQ_Quality_B", "&B picture spoilage when partial CQ:", 114);

    // Makes the quality row used by the AVBR and CQ pages: a bar and an edit for one value from 0
    // to 100. The edit takes fractions while the bar has whole steps, so the edit is the one that
    // holds the exact value. The bar and edit parameters refer to the form's members, which are
    // filled in here.
    const auto quality = [this](TWinControl* page, const char* barName, const char* editName,
                                TScrollBar*& bar, TQySpinEdit*& edit) {
        MakeControl<TLabel>(this, page, (std::string(editName) + "Label").c_str(), 12, 12, 60, 13)
            ->SetCaption("Quality:");
        MakeControl<TLabel>(this, page, (std::string(barName) + "LowLabel").c_str(), 12, 36, 60, 13)
            ->SetCaption("Lowest(0)");
        bar = MakeControl<TScrollBar>(this, page, barName, 80, 34, 180, 17);
        bar->SetParams(0, 0, 100);
        MakeControl<TLabel>(this, page, (std::string(barName) + "HighLabel").c_str(), 266, 36, 80, 13)
            ->SetCaption("Highest(100)");
        edit = MakeControl<TQySpinEdit>(this, page, editName, 160, 8, 80, 21);
        edit->SetMinValue(0);
        edit->SetMaxValue(100);
        edit->SetIncrement(1);
        edit->SetCanFloatValue(true);
        // The handlers outlive this call, so they capture the control pointers by value rather
        // than the reference parameters.
        TScrollBar* b = bar;
        TQySpinEdit* e = edit;
        bar->OnChange = [this, b, e](TObject*) {
            if (FUpdating > 0) return;
            Updating updating(FUpdating);
            e->SetFloatValue(b->Position());
        };
        edit->OnChange = [this, b, e](TObject*) {
            // Typing 72.6 moves the bar to 73. Without the counter, a change event from the bar
            // would then write 73 back over the typed 72.6.
            if (FUpdating > 0) return;
            Updating updating(FUpdating);
            b->SetPosition(static_cast<int>(std::lround(static_cast<double>(e->FloatValue()))));
        };
        edit->OnKeyDown = [this](TObject*, WORD& key, TShiftState) { EditKeyDown(key); };
    };
    TWinControl* avbr = Notebook->Page(3);
    quality(avbr, "AVBR_Quality", "AVBR_QualityEdit", AVBR_Quality, AVBR_QualityEdit);
    AVBR_MaxBitRate = BitRateEdit(avbr, "AVBR_MaxBitRate", "&Maximum bitrate:", 64);
    AVBR_MinBitRate = BitRateEdit(avbr, "AVBR_MinBitRate", "M&inimum bitrate:", 90);
    AVBR_Padding = PaddingBox(avbr, "AVBR_Padding", 118);

    TWinControl* cq = Notebook->Page(4);
    quality(cq, "CQ_Quality", "CQ_QualityEdit", CQ_Quality, CQ_QualityEdit);
    CQ_MaxBitRate = BitRateEdit(cq, "CQ_MaxBitRate", "&Maximum bitrate:", 64);
    CQ_MinBitRate = BitRateEdit(cq, "CQ_MinBitRate", "M&inimum bitrate:", 90);
    CQ_Padding = PaddingBox(cq, "CQ_Padding", 118);
    CQ_Quality_P = SpoilageEdit(cq, "CQ_Quality_P", "&P picture spoilage:", 142);
    CQ_Quality_B = SpoilageEdit(cq, "CQ_Quality_B", "&B picture spoilage:", 168);
}

void TMPEGConfig_RateControlForm::EditKeyDown(WORD& key) {
    DialogEditKey(key, OKButton, CancelButton);
}

// Makes one row of caption, edit and unit label. The edit's value stays in the job's own unit and
// only its text is scaled. The unit label has no text yet: it and the edit are collected in lists
// so that LoadRateControls can set the unit texts and limits in one pass.
TQySpinEdit* TMPEGConfig_RateControlForm::BitRateEdit(TWinControl* page, const char* name,
                                                      const char* caption, int top) {
    MakeControl<TLabel>(this, page, (std::string(name) + "Label").c_str(), 12, top + 4, 140, 13)
        ->SetCaption(PlainCaption(caption));
    auto* edit = MakeControl<TQySpinEdit>(this, page, name, 160, top, 100, 21);
    edit->SetIncrement(50000);
    edit->SetAlignValue(true);
    edit->SetMinValue(0);
    // A starting limit only; LoadRateControls replaces both limits with the job's.
    edit->SetMaxValue(100000000);
    // Unless the step setting is 1, the text is the value divided by 1000: 6000000 shows as
    // "6000". The setting is read through settings_ at each call, so the settings object has to
    // outlive the form.
    edit->OnGetText = [this](TObject*, long double value, std::string& text) {
        text = ShortestDecimal(static_cast<double>(value / (settings_.MPEGVideoBitRateEditStep == 1 ? 1 : 1000)));
    };
    // The inverse of OnGetText, so both must use the same factor. The product is cut to a whole
    // number: "1234.5678" at factor 1000 is 1234567.8 and becomes 1234567.
    edit->OnGetValue = [this](TObject*, const std::string& text, long double& value) {
        char* end = nullptr;
        const long double typed = std::strtold(text.c_str(), &end);
        value = std::trunc(typed * (settings_.MPEGVideoBitRateEditStep == 1 ? 1 : 1000));
    };
    edit->OnKeyDown = [this](TObject*, WORD& key, TShiftState) { EditKeyDown(key); };
    auto* unit = MakeControl<TLabel>(this, page, (std::string(name) + "_StepLabel").c_str(), 266,
                              top + 4, 60, 13);
    unitLabels_.push_back(unit);
    bitRateEdits_.push_back(edit);
    return edit;
}

TQySpinEdit* TMPEGConfig_RateControlForm::SpoilageEdit(TWinControl* page, const char* name,
                                                       const char* caption, int top,
                                                       TLabel** label) {
    auto* l = MakeControl<TLabel>(this, page, (std::string(name) + "Label").c_str(), 12, top + 4, 200, 13);
    l->SetCaption(PlainCaption(caption));
    // label is optional; callers that never touch the caption again leave it out.
    if (label) *label = l;
    auto* edit = MakeControl<TQySpinEdit>(this, page, name, 230, top, 60, 21);
    edit->SetMinValue(-100);
    edit->SetMaxValue(100);
    edit->SetIncrement(1);
    edit->OnKeyDown = [this](TObject*, WORD& key, TShiftState) { EditKeyDown(key); };
    return edit;
}

TCheckBox* TMPEGConfig_RateControlForm::PaddingBox(TWinControl* page, const char* name, int top) {
    auto* box = MakeControl<TCheckBox>(this, page, name, 12, top, 330, 17);
    box->SetCaption("Enable padding not to be lower than minimum bit rate");
    return box;
}

void TMPEGConfig_RateControlForm::NotebookPageChanged() {
    // A negative page index, meaning no page, is treated as page 0, since it would otherwise read
    // before the array. Page 2 gives help context 40.
    SetHelpContext(kPageHelp[std::max(0, Notebook->PageIndex())]);
}

void TMPEGConfig_RateControlForm::VBR_PassModeChange() {
    // The list's own enabled state counts too, so this has to run again whenever that state
    // changes.
    const bool on = VBR_PassMode->SelectedObject(0) != 0 && VBR_PassMode->Enabled();
    for (TControl* c : std::initializer_list<TControl*>{VBR_Quality_P, VBR_Quality_B,
                                                        VBR_Quality_PLabel, VBR_Quality_BLabel})
        SetControlEnabled(c, on);
}

// Job must be set before this call. The steps depend on each other: limits before values, enabling
// before VBR_PassModeChange, and the record of shown values last.
void TMPEGConfig_RateControlForm::LoadRateControls() {
    // Held until the method returns, by an exception as well, so the quality handlers stay quiet
    // during the whole load.
    Updating updating(FUpdating);
    const TMPEGVideoConfig& v = Job->MPEG().Video();
    // The cap keeps the index within the names up to entry 6; a larger mode value shows that
    // entry's name.
    SetCaption(RateControlModeName()[std::min<size_t>(v.RateControlMode, 6)]);
    Notebook->SetPageIndex(PageOfMode(v.RateControlMode));
    // Called directly so that the help context is right even if SetPageIndex raises no change
    // event, for instance when the page is already showing.
    NotebookPageChanged();
    int32_t maxRate = 0, minRate = 0, minAvg = 0;
    v.GetBitRateRange(false, maxRate, minRate, minAvg);
    for (TLabel* unit : unitLabels_) unit->SetCaption(GetBitRateUnitText(settings_.MPEGVideoBitRateEditStep));
    // The limits go in before the values, so that the values meet this job's range and not the one
    // left by the constructor or an earlier load. A MaxBitRate of 0 or less counts as no limit of
    // its own and gives 100000000.
    for (TQySpinEdit* edit : bitRateEdits_) {
        edit->SetMinValue(v.MinBitRate);
        edit->SetMaxValue(v.MaxBitRate > 0 ? v.MaxBitRate : 100000000);
    }
    const bool editable = !v.RateControlMode_ReadOnly && !ReadOnly;
    // The maximum rates have a lock of their own, so they can be fixed while the rest of the page
    // stays editable.
    const bool maxEditable = editable && !v.MaxBitRate_ReadOnly;

    CBR_BitRate->SetValue(v.CBR_BitRate);
    VBR_AvgBitRate->SetValue(v.VBR_AvgBitRate);
    VBR_MaxBitRate->SetValue(v.VBR_MaxBitRate);
    VBR_MinBitRate->SetValue(v.VBR_MinBitRate);
    VBR_Padding->SetChecked(v.VBR_EnablePadding);
    VBR_Quality_P->SetFloatValue(v.VBR_Quality_P);
    VBR_Quality_B->SetFloatValue(v.VBR_Quality_B);
    MVBR_MaxBitRate->SetValue(v.MVBR_MaxBitRate);
    MVBR_MinBitRate->SetValue(v.MVBR_MinBitRate);
    MVBR_Padding->SetChecked(v.MVBR_EnablePadding);
    MVBR_CQ_Quality_P->SetFloatValue(v.MVBR_Quality_P);
    MVBR_CQ_Quality_B->SetFloatValue(v.MVBR_Quality_B);
    // The bar takes whole numbers only: a quality of 72.6 puts it at 72, while the edit below
    // keeps 72.6.
    AVBR_Quality->SetPosition(static_cast<int>(std::trunc(v.AVBR_Quality)));
    AVBR_QualityEdit->SetFloatValue(v.AVBR_Quality);
    AVBR_MaxBitRate->SetValue(v.AVBR_MaxBitRate);
    AVBR_MinBitRate->SetValue(v.AVBR_MinBitRate);
    AVBR_Padding->SetChecked(v.AVBR_EnablePadding);
    CQ_Quality->SetPosition(static_cast<int>(std::trunc(v.CQ_Quality)));
    CQ_QualityEdit->SetFloatValue(v.CQ_Quality);
    CQ_MaxBitRate->SetValue(v.CQ_MaxBitRate);
    CQ_MinBitRate->SetValue(v.CQ_MinBitRate);
    CQ_Padding->SetChecked(v.CQ_EnablePadding);
    CQ_Quality_P->SetFloatValue(v.CQ_Quality_P);
    CQ_Quality_B->SetFloatValue(v.CQ_Quality_B);
    // A stored pass count matters only with the MultipassCQ algorithm; under another one the list
    // shows the 0 item whatever the count is.
    const int64_t pass =
        v.VBR_MultipassVBRAlgorithm == MPEGVideoEncoder_MultipassVBRAlgorithm_MultipassCQ
            ? v.VBR_MaxPassCount
            : 0;
    VBR_PassMode->SelectObject(pass);
    // Read back from the list, not taken from pass, because SelectObject falls back to the first
    // item. With MultipassCQ, a count of 3 and no item for 3, the list shows 0 and 0 is recorded,
    // so OK without a new choice leaves the algorithm and the count of 3 alone.
    shownPassMode_ = VBR_PassMode->SelectedObject(0);

    SetControlsEnabled({CBR_BitRate, VBR_AvgBitRate, VBR_MinBitRate, VBR_PassMode, VBR_Padding,
                        MVBR_Padding, AVBR_Padding, CQ_Padding, MVBR_CQ_Quality_P,
                        MVBR_CQ_Quality_B, AVBR_Quality, AVBR_QualityEdit, AVBR_MinBitRate,
                        CQ_Quality, CQ_QualityEdit, CQ_MinBitRate, MVBR_MinBitRate, CQ_Quality_P,
                        CQ_Quality_B},
                       editable);
    SetControlsEnabled({VBR_MaxBitRate, MVBR_MaxBitRate, AVBR_MaxBitRate, CQ_MaxBitRate},
                       maxEditable);
    // Runs after the list has been enabled or disabled above, because it reads that state.
    VBR_PassModeChange();
    if (!editable) SetControlsEnabled({VBR_Quality_P, VBR_Quality_B}, false);

    // The record holds what each edit returns after loading, not the job's field. If a control
    // rounds or limits a value, that difference is then not mistaken for an edit by the user.
    shown_.clear();
    for (const TQySpinEdit* edit :
         {CBR_BitRate, VBR_AvgBitRate, VBR_MaxBitRate, VBR_MinBitRate, VBR_Quality_P,
          VBR_Quality_B, MVBR_MaxBitRate, MVBR_MinBitRate, MVBR_CQ_Quality_P, MVBR_CQ_Quality_B,
          AVBR_QualityEdit, AVBR_MaxBitRate, AVBR_MinBitRate, CQ_QualityEdit, CQ_MaxBitRate,
          CQ_MinBitRate, CQ_Quality_P, CQ_Quality_B})
        shown_[edit] = edit->FloatValue();
}

void TMPEGConfig_RateControlForm::OKButtonClick() {
    TMPEGVideoConfig& v = Job->MPEG().Video();
    // A locked job is left untouched, the padding flags included.
    if (v.RateControlMode_ReadOnly || ReadOnly) return;
    // An edit with no recorded value counts as changed, so its value is written and not silently
    // dropped.
    const auto changed = [this](const TQySpinEdit* edit) {
        const auto it = shown_.find(edit);
        return it == shown_.end() || it->second != edit->FloatValue();
    };
    // An unchanged edit leaves the field as it was. If a job rate of 12000000 came back from its
    // edit as 9800000 because of a limit, the job would still keep 12000000 until the user typed
    // something else.
    const auto rate = [&](const TQySpinEdit* edit, int32_t& field) {
        if (changed(edit)) field = static_cast<int32_t>(edit->Value());
    };
    const auto real = [&](const TQySpinEdit* edit, double& field) {
        if (changed(edit)) field = static_cast<double>(edit->FloatValue());
    };
    // All pages are written back, not just the visible one, matching what LoadRateControls filled
    // in.
    rate(CBR_BitRate, v.CBR_BitRate);
    rate(MVBR_MaxBitRate, v.MVBR_MaxBitRate);
    rate(MVBR_MinBitRate, v.MVBR_MinBitRate);
    // The padding boxes are stored without a comparison, since a check box shows its flag with no
    // rounding or limits.
    v.MVBR_EnablePadding = MVBR_Padding->Checked();
    real(MVBR_CQ_Quality_P, v.MVBR_Quality_P);
    real(MVBR_CQ_Quality_B, v.MVBR_Quality_B);
    const int64_t pass = VBR_PassMode->SelectedObject(0);
    // Algorithm and pass count change together, and only on a new choice; a count the list could
    // not show would otherwise be replaced by 0.
    if (pass != shownPassMode_) {
        v.VBR_MultipassVBRAlgorithm = pass != 0 ? MPEGVideoEncoder_MultipassVBRAlgorithm_MultipassCQ
                                                : MPEGVideoEncoder_MultipassVBRAlgorithm_2PASS;
        v.VBR_MaxPassCount = static_cast<int32_t>(pass);
    }
    rate(VBR_AvgBitRate, v.VBR_AvgBitRate);
    rate(VBR_MaxBitRate, v.VBR_MaxBitRate);
    rate(VBR_MinBitRate, v.VBR_MinBitRate);
    v.VBR_EnablePadding = VBR_Padding->Checked();
    real(VBR_Quality_P, v.VBR_Quality_P);
    real(VBR_Quality_B, v.VBR_Quality_B);
    // The quality is taken from the edit and not from the bar, which would lose the fraction.
    real(AVBR_QualityEdit, v.AVBR_Quality);
    rate(AVBR_MaxBitRate, v.AVBR_MaxBitRate);
    rate(AVBR_MinBitRate, v.AVBR_MinBitRate);
    v.AVBR_EnablePadding = AVBR_Padding->Checked();
    real(CQ_QualityEdit, v.CQ_Quality);
    rate(CQ_MaxBitRate, v.CQ_MaxBitRate);
    rate(CQ_MinBitRate, v.CQ_MinBitRate);
    v.CQ_EnablePadding = CQ_Padding->Checked();
    real(CQ_Quality_P, v.CQ_Quality_P);
    real(CQ_Quality_B, v.CQ_Quality_B);
    SetModalResult(mrOk);
}
