#include "encoder/main/BatchEncodeForm.h"

#include <algorithm>

#include "Library/job/EncodeJobFile.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/OutputNames.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/StdCtrls.h"
#include "platform/vcl/SysUtils.h"

namespace {

TButton* MakeButton(TBatchEncodeForm* form, const char* name, const char* caption, int left, int top) {
    auto* button = new TButton(form);
    button->SetName(name);
    button->SetCaption(caption);
    button->SetParent(form);
    button->SetBounds(left, top, 80, 25);
    button->SetAnchors(akRight | akTop);
    return button;
}

}  // namespace

TBatchEncodeForm::TBatchEncodeForm(TComponent* owner, TMainForm* mainForm, std::string batchFileName)
    : TForm(owner), mainForm_(mainForm), batchFileName_(std::move(batchFileName)) {
    SetName("BatchEncodeForm");
    SetCaption("Batch encode");
    SetBorderStyle(bsSizeable);
    SetBounds(0, 0, 640, 320);
    Constraints().MinWidth = 450;
    Constraints().MinHeight = 273;
    SetAcceptFiles(true);
    OnDropFiles = [this](TObject*, const std::vector<std::string>& files) { DropFiles(files); };

    JobListBox = new TListView(this);
    JobListBox->SetName("JobListBox");
    JobListBox->SetParent(this);
    JobListBox->SetBounds(8, 8, 528, 300);
    JobListBox->SetAnchors(akLeft | akTop | akRight | akBottom);
    JobListBox->SetMultiSelect(true);
    JobListBox->SetRowSelect(true);
    JobListBox->SetReadOnly(true);
    JobListBox->AddColumn({"Output", 200});
    JobListBox->AddColumn({"Format", 450});
    JobListBox->AddColumn({"Status", 200});

    // Dragging an item onto another reorders the list.
    JobListBox->SetDragMode(dmAutomatic);
    JobListBox->OnDragOver = [this](TObject*, TObject* source, int x, int y, TDragState, bool& accept) {
        accept = source == JobListBox && JobListBox->GetItemAt(x, y) != nullptr;
    };
    JobListBox->OnDragDrop = [this](TObject*, TObject*, int x, int y) {
        DropOnItem(JobListBox->GetItemAt(x, y));
    };

    RunButton = MakeButton(this, "RunButton", "Run", 548, 8);
    AbortButton = MakeButton(this, "AbortButton", "Stop", 548, 38);
    AbortButton->SetEnabled(false);
    AbortButton->SetCancel(true);
    AddButton = MakeButton(this, "AddButton", "Add", 548, 80);
    DeleteJobButton = MakeButton(this, "DeleteJobButton", "Delete", 548, 110);
    ClearButton = MakeButton(this, "ClearButton", "Clear", 548, 140);
    LoadButton = MakeButton(this, "LoadButton", "Open list", 548, 182);
    SaveButton = MakeButton(this, "SaveButton", "Save list", 548, 212);
    SettingButton = MakeButton(this, "SettingButton", "Setting", 548, 254);
    SettingButton->OnClick = [this](TObject*) { SettingButtonClick(); };
    JobListBox->OnDblClick = [this](TObject*) { SettingButtonClick(); };

    RunButton->OnClick = [this](TObject*) { RunButtonClick(); };
    AbortButton->OnClick = [this](TObject*) { AbortButtonClick(); };
    DeleteJobButton->OnClick = [this](TObject*) { DeleteSelected(); };
    ClearButton->OnClick = [this](TObject*) { ClearList(); };

    if (!batchFileName_.empty()) {
        try {
            LoadList(batchFileName_);
        } catch (...) {
            // A missing or damaged current list starts the window empty.
        }
    }
    FillView();
}

TBatchEncodeForm::~TBatchEncodeForm() {
    SetAcceptFiles(false);
    SaveCurrent();
}

void TBatchEncodeForm::SaveCurrent() {
    if (batchFileName_.empty()) return;
    try {
        list_.SaveToFile(batchFileName_);
    } catch (...) {
    }
}

TBatchEncodeItem& TBatchEncodeForm::ItemOf(TListItem* item) const {
    return *static_cast<TBatchEncodeItem*>(item->Data());
}

void TBatchEncodeForm::FillView() {
    TListItems& items = JobListBox->Items();
    items.BeginUpdate();
    for (int i = 0; i < items.Count(); ++i) items.Item(i)->SetData(nullptr);
    items.Clear();
    for (int i = 0; i < list_.Count(); ++i) {
        TListItem* item = items.Add();
        item->SetData(&list_.Items(i));
        UpdateItem(item);
    }
    items.EndUpdate();
}

void TBatchEncodeForm::UpdateItem(TListItem* item) {
    if (!item || !item->Data()) return;
    TBatchEncodeItem& batchItem = ItemOf(item);
    const TMPEGEncodeJob& job = batchItem.Job();
    item->SetCaption(job.GetOutputFileCaption(job.OutputFileType));
    item->SetSubItems({GetOutputFormatText(job), batchItem.InformationText});
    item->SetImageIndex(batchItem.Working ? 1 : batchItem.Encoded ? 0 : -1);
}

TListItem* TBatchEncodeForm::AddJob(const TMPEGEncodeJob& job) {
    TBatchEncodeItem& batchItem = list_.Add();
    batchItem.SetJob(job);
    TListItem* item = JobListBox->Items().Add();
    item->SetData(&batchItem);
    UpdateItem(item);
    SaveCurrent();
    return item;
}

TListItem* TBatchEncodeForm::FindJob(const TMPEGEncodeJob& job) {
    for (int i = 0; i < JobListBox->Items().Count(); ++i) {
        TListItem* item = JobListBox->Items().Item(i);
        if (item->Data() && &ItemOf(item).Job() == &job) return item;
    }
    return nullptr;
}

void TBatchEncodeForm::ShowRunning() {
    RunButton->SetEnabled(false);
    ClearButton->SetEnabled(false);
    LoadButton->SetEnabled(false);
    AbortButton->SetEnabled(true);
}

void TBatchEncodeForm::ShowIdle() {
    RunButton->SetEnabled(true);
    ClearButton->SetEnabled(true);
    LoadButton->SetEnabled(true);
    AbortButton->SetEnabled(false);
}

void TBatchEncodeForm::AddFile(const std::string& fileName) {
    try {
        TBatchEncodeList loaded;
        loaded.LoadFromFile(fileName);
        for (int i = 0; i < loaded.Count(); ++i) AddJob(loaded.Items(i).Job());
        return;
    } catch (const std::exception&) {
        // Not a batch list: try it as one project.
    }
    TMPEGEncodeJob job;
    LoadEncodeJobFromFile(job, fileName);
    AddJob(job);
}

void TBatchEncodeForm::LoadList(const std::string& fileName) {
    TBatchEncodeList loaded;
    loaded.LoadFromFile(fileName);
    list_.Clear();
    for (int i = 0; i < loaded.Count(); ++i) list_.Add().Assign(loaded.Items(i));
    FillView();
}

void TBatchEncodeForm::SaveList(const std::string& fileName, bool textForm) {
    list_.SaveToFile(fileName, textForm);
}

void TBatchEncodeForm::RunButtonClick() {
    int notEncoded = 0;
    for (int i = 0; i < list_.Count(); ++i)
        if (!list_.Items(i).Encoded) ++notEncoded;
    if (notEncoded == 0) {
        if (list_.Count() == 0) throw Exception("No project has registered.");
        if (ShowMessageDlg(this,
                           "There are no project which has not executed. Do you wish to re-execute "
                           "all the pprojects?",
                           "Encode again", MsgDlgButtons({mbYes, mbNo}), mtConfirmation) != mrYes)
            throw EAbort("");
        for (int i = 0; i < list_.Count(); ++i) list_.Items(i).Encoded = false;
        for (int i = 0; i < JobListBox->Items().Count(); ++i) UpdateItem(JobListBox->Items().Item(i));
    }
    mainForm_->RunBatch();
}

void TBatchEncodeForm::AbortButtonClick() {
    if (mainForm_->StopButton->Enabled()) mainForm_->StopButton->Click();
}

void TBatchEncodeForm::DeleteSelected() {
    if (JobListBox->SelCount() == 0) return;
    if (ShowMessageDlg(this, "Delete selected project?", "Delete project", MsgDlgButtons({mbYes, mbNo}),
                       mtConfirmation) != mrYes)
        throw EAbort("");
    while (TListItem* item = JobListBox->Selected()) {
        TBatchEncodeItem& batchItem = ItemOf(item);
        if (batchItem.Working)
            throw Exception(Format("%s can not be deleted from list because it is currently working.",
                                   {item->Caption()}));
        const int index = item->Index();
        item->SetData(nullptr);
        JobListBox->Items().Delete(index);
        list_.Delete(index);
    }
    SaveCurrent();
}

void TBatchEncodeForm::ClearList() {
    if (ShowMessageDlg(this, "Clear the list?", "Clear", MsgDlgButtons({mbOK, mbCancel}),
                       mtConfirmation) != mrOk)
        throw EAbort("");
    for (int i = JobListBox->Items().Count() - 1; i >= 0; --i) {
        TListItem* item = JobListBox->Items().Item(i);
        if (ItemOf(item).Working) continue;
        item->SetData(nullptr);
        JobListBox->Items().Delete(i);
        list_.Delete(i);
    }
    SaveCurrent();
}

void TBatchEncodeForm::ToggleFinished() {
    bool anyFinished = false;
    for (int i = 0; i < JobListBox->Items().Count(); ++i) {
        TListItem* item = JobListBox->Items().Item(i);
        if (item->Selected() && ItemOf(item).Encoded) anyFinished = true;
    }
    for (int i = 0; i < JobListBox->Items().Count(); ++i) {
        TListItem* item = JobListBox->Items().Item(i);
        if (!item->Selected()) continue;
        ItemOf(item).Encoded = !anyFinished;
        UpdateItem(item);
    }
}

void TBatchEncodeForm::DropOnItem(TListItem* target) {
    TListItem* dragged = JobListBox->Selected();
    if (!dragged || !target || dragged == target) return;
    const int from = dragged->Index();
    const int to = target->Index();
    // After the target when the item came from above, before it otherwise: either way it ends
    // at the target's index once it has left its own place.
    JobListBox->Items().Move(from, to);
    list_.Move(from, to);
    for (int i = 0; i < JobListBox->Items().Count(); ++i) JobListBox->Items().Item(i)->SetData(&list_.Items(i));
    for (int i = 0; i < JobListBox->Items().Count(); ++i) JobListBox->Items().Item(i)->SetSelected(i == to);
    JobListBox->SetItemFocused(JobListBox->Items().Item(to));
    SaveCurrent();
}

void TBatchEncodeForm::DropFiles(const std::vector<std::string>& files) {
    bool added = false;
    for (std::string name : files) {
        if (name.size() > 255) name.resize(255);
        try {
            AddFile(name);
            added = true;
        } catch (const std::exception&) {
            // A dropped file that is neither list nor project is skipped.
        }
    }
    if (added) BringToFront();
}

void TBatchEncodeForm::SettingButtonClick() {
    TListItem* selected = JobListBox->Selected();
    if (!selected || !mainForm_) return;
    TBatchEncodeItem& item = ItemOf(selected);
    TMPEGConfigForm& form = GetMPEGConfigForm(mainForm_, mainForm_->Settings);
    if (form.EditJob(this, item.Job(), item.Working) != mrOk) return;
    UpdateItem(selected);
    SaveCurrent();
}
