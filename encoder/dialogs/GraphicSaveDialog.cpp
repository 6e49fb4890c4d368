/*
 * Adds a JPEG quality panel below the file controls of a save dialog. The dialog owns the panel,
 * and the panel refers back to the dialog to learn which file type is chosen. Execute moves the
 * quality into the panel and, on success, back out, while showing the panel or changing the type
 * re-evaluates whether the field is enabled.
 */
#include "encoder/dialogs/GraphicSaveDialog.h"

#include "Library/ui/DialogUtl.h"
#include "encoder/controls/QySpinEdit.h"
#include "encoder/dialogs/DialogsLocal.h"

using namespace dialogs_local;

TGraphicSaveDialogForm::TGraphicSaveDialogForm(TComponent* owner, TGraphicSaveDialog& dialog)
    : TForm(owner), dialog_(dialog) {
    SetName("GraphicSaveDialogForm");
    SetBorderStyle(bsNone);
    SetClientWidth(454);
    SetClientHeight(42);
    QualityLabel = MakeLabel(this, this, "QualityLabel", "JPEG Quality:", 8, 13);
    JPEGCompressionQuality =
        MakeControl<TQySpinEdit>(this, this, "JPEGCompressionQuality", 88, 10, 73, 21);
    JPEGCompressionQuality->SetMinValue(1);
    JPEGCompressionQuality->SetMaxValue(100);
    JPEGCompressionQuality->SetIncrement(1);
    PercentLabel = MakeLabel(this, this, "PercentLabel", "%", 166, 13);
    // The panel does not close on its own: caNone cancels that, and the request goes to the whole
    // dialog.
    OnClose = [this](TObject*, TCloseAction& action) {
        action = caNone;
        dialog_.CloseDialog();
    };
}

void TGraphicSaveDialogForm::DoShow() {
    UpdateQualityEnabled();
    TForm::DoShow();
}

void TGraphicSaveDialogForm::UpdateQualityEnabled() {
    // A shown window holds the live choice in its type list; before that, the dialog's FilterIndex
    // stands in.
    const TCustomExtDialogWindow* window = dialog_.ShownWindow();
    const int index = window ? window->FilterIndex() : dialog_.FilterIndex;
    SetControlEnabled(JPEGCompressionQuality, index == TGraphicSaveDialog::kJPEGFilterIndex);
}

TGraphicSaveDialog::TGraphicSaveDialog(TComponent* owner) : TSaveCustomExtDialog(owner) {
    Options = ofOverwritePrompt | ofPathMustExist;
    panel_ = new TGraphicSaveDialogForm(this, *this);
    SetBottomPanel(panel_);
}

bool TGraphicSaveDialog::Execute() {
    panel_->JPEGCompressionQuality->SetValue(JPEGQuality);
    // Returning early on cancel keeps JPEGQuality as the caller set it, even if the field was
    // edited.
    if (!TSaveCustomExtDialog::Execute()) return false;
    JPEGQuality = int32_t(panel_->JPEGCompressionQuality->Value());
    return true;
}

void TGraphicSaveDialog::DoTypeChange() {
    TSaveCustomExtDialog::DoTypeChange();
    panel_->UpdateQualityEnabled();
}
