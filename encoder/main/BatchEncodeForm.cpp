/*
 * Shows the batch list as rows and lets the user add, edit, reorder, save and run its jobs. list_
 * holds the jobs, and a row carries just a pointer to its item in Data, so both sides must change
 * together: deleting a row removes its job through OnDeletion, while a row whose Data was cleared
 * first goes alone. Edits change the job in place, refresh the row through UpdateItem and usually
 * write the current list with SaveCurrent. Running is left to the main form, and the Working mark
 * keeps several commands away from a job in progress.
 */
#include "encoder/main/BatchEncodeForm.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "Library/app/AppUtl.h"

#include "Library/job/EncodeJobFile.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/main/MainForm.h"
#include "encoder/main/OutputNames.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "encoder/preview/JobPreviewForm.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Menus.h"
#include "platform/forms/StdCtrls.h"
#include "platform/vcl/SysUtils.h"

namespace {

// The form is passed as owner, which in the VCL manner frees the button. Anchoring right and top
// keeps the column at the right edge when the form is resized.
TButton* MakeButton(TBatchEncodeForm* form, const char* name, const char* caption, int left, int top) {
    auto* button = new TButton(form);
    button->SetName(name);
    button->SetCaption(caption);
    button->SetParent(form);
    button->SetBounds(left, top, 80, 25);
    button->SetAnchors(akRight | akTop);
    return button;
}

// The items' state pictures: 0 finished (a green tick), 1 encoding now (a blue arrow).
std::vector<QImage> StateImages() {
    // The order of the images is a contract with UpdateItem, which picks them by index.
    std::vector<QImage> images;
    for (int kind = 0; kind < 2; ++kind) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (kind == 0) {
            painter.setPen(QPen(QColor(0, 128, 0), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(QPolygonF({QPointF(3, 8.5), QPointF(6.5, 12), QPointF(13, 4)}));
        } else {
            QPainterPath arrow;
            arrow.addPolygon(QPolygonF({QPointF(4, 2.5), QPointF(13, 8), QPointF(4, 13.5)}));
            arrow.closeSubpath();
            painter.fillPath(arrow, QColor(0, 64, 192));
        }
        images.push_back(image);
    }
    return images;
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
    // Dropped files go through DropFiles, which skips unreadable ones quietly, unlike the Add
    // button, where a load error reaches the user's click handler.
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
    JobListBox->SetImages(StateImages());

    // A row that goes takes its own job with it, wherever that job stands in the list.
    JobListBox->OnDeletion = [this](TObject*, TListItem* item) {
        auto* batchItem = static_cast<TBatchEncodeItem*>(item->Data());
        // Null Data marks a detached row. FillView and the destructor rely on this to remove rows
        // without touching list_.
        if (!batchItem) return;
        item->SetData(nullptr);
        // The job is found by its address and not by the row's index, so the right one goes even
        // while the two orders differ.
        const int index = list_.IndexOf(batchItem);
        if (index >= 0) list_.Delete(index);
    };

    // Dragging an item onto another reorders the list.
    JobListBox->SetDragMode(dmAutomatic);
    // Accepts a drag that started in this list and is over a row; empty space and other sources
    // are refused.
    JobListBox->OnDragOver = [this](TObject*, TObject* source, int x, int y, TDragState, bool& accept) {
        accept = source == JobListBox && JobListBox->GetItemAt(x, y) != nullptr;
    };
    JobListBox->OnDragDrop = [this](TObject*, TObject*, int x, int y) {
        DropOnItem(JobListBox->GetItemAt(x, y));
    };

    RunButton = MakeButton(this, "RunButton", "Run", 548, 8);
    AbortButton = MakeButton(this, "AbortButton", "Stop", 548, 38);
    // Nothing runs yet; from here on ShowRunning and ShowIdle switch this button opposite to Run,
    // Clear and Open.
    AbortButton->SetEnabled(false);
    // In the VCL a cancel button also answers the Esc key.
    AbortButton->SetCancel(true);
    AddButton = MakeButton(this, "AddButton", "Add", 548, 80);
    DeleteJobButton = MakeButton(this, "DeleteJobButton", "Delete", 548, 110);
    ClearButton = MakeButton(this, "ClearButton", "Clear", 548, 140);
    LoadButton = MakeButton(this, "LoadButton", "Open list", 548, 182);
    SaveButton = MakeButton(this, "SaveButton", "Save list", 548, 212);
    JobListBox->OnDblClick = [this](TObject*) { ListEditMPEGConfigClick(); };

    OpenDialog = new TOpenDialog(this);
    OpenDialog->SetName("OpenDialog");
    OpenDialog->DefaultExt = "vbq";
    OpenDialog->Filter = "Batch encode list(*.vbq)|*.vbq|All files(*.*)|*.*";
    SaveDialog = new TSaveDialog(this);
    SaveDialog->SetName("SaveDialog");
    SaveDialog->DefaultExt = "vbq";
    SaveDialog->Filter =
        "Batch encode list(*.vbq)|*.vbq|Batch encode list-text format(*.vbq)|*.vbq|All files(*.*)|*.*";
    SaveDialog->Options = ofHideReadOnly | ofOverwritePrompt;
    OpenProjectDialog = new TOpenDialog(this);
    OpenProjectDialog->SetName("OpenProjectDialog");
    OpenProjectDialog->DefaultExt = "vdp";
    OpenProjectDialog->Options = ofHideReadOnly | ofAllowMultiSelect | ofFileMustExist;
    OpenProjectDialog->Filter =
        "All Job files(*.vdp;*.vbq)|*.vdp;*.vbq|Vidrune Project(*.vdp)|*.vdp|Batch encode list(*.vbq)|*.vbq|"
        "All files(*.*)|*.*";
    OpenProjectDialog->Title = "Select project file to encode";
    CreatePopupMenu();
    AddButton->OnClick = [this](TObject*) { AddJobMenuItemClick(); };
    LoadButton->OnClick = [this](TObject*) { LoadButtonClick(); };
    SaveButton->OnClick = [this](TObject*) { SaveButtonClick(); };

    RunButton->OnClick = [this](TObject*) { RunButtonClick(); };
    AbortButton->OnClick = [this](TObject*) { AbortButtonClick(); };
    DeleteJobButton->OnClick = [this](TObject*) { DeleteSelected(); };
    ClearButton->OnClick = [this](TObject*) { ClearList(); };

    // LoadList reads into a temporary list first, so a file that fails to load leaves list_ empty
    // and not half filled.
    if (!batchFileName_.empty()) {
        try {
            LoadList(batchFileName_);
        } catch (...) {
            // A missing or damaged current list starts the window empty.
        }
    }
    FillView();
}

// Saves while list_ is still whole, then detaches the rows. Without clearing OnDeletion and Data,
// rows removed during the view's destruction could reach into a list_ that is already gone.
TBatchEncodeForm::~TBatchEncodeForm() {
    SetAcceptFiles(false);
    SaveCurrent();
    // The list goes before the view: the view's own deletions must free nothing.
    JobListBox->OnDeletion = nullptr;
    for (int i = 0; i < JobListBox->Items().Count(); ++i) JobListBox->Items().Item(i)->SetData(nullptr);
}

// Write errors are swallowed because this also runs in the destructor, where an escaping exception
// would end the program, and after edits that have already taken effect. An empty name means there
// is no current list to keep.
void TBatchEncodeForm::SaveCurrent() {
    if (batchFileName_.empty()) return;
    try {
        list_.SaveToFile(batchFileName_);
    } catch (...) {
    }
}

// Dereferences Data without a check, so the row must be attached to a job; callers that may meet a
// detached row test Data first.
TBatchEncodeItem& TBatchEncodeForm::ItemOf(TListItem* item) const {
    return *static_cast<TBatchEncodeItem*>(item->Data());
}

// Rebuilds the rows from list_ in list order. Selection is lost, since the old rows are removed
// and new ones made.
void TBatchEncodeForm::FillView() {
    TListItems& items = JobListBox->Items();
    items.BeginUpdate();
    // Detaching comes before Clear; otherwise OnDeletion would remove the jobs about to be shown.
    for (int i = 0; i < items.Count(); ++i) items.Item(i)->SetData(nullptr);
    items.Clear();
    for (int i = 0; i < list_.Count(); ++i) {
        TListItem* item = items.Add();
        // The row keeps this address, so items must stay where they are in memory while others are
        // added, moved or deleted.
        item->SetData(&list_.Items(i));
        UpdateItem(item);
    }
    items.EndUpdate();
}

// Copies the job's state into the row's texts and picture. Call it after a change to the job,
// Encoded or Working, because the row does not follow by itself.
void TBatchEncodeForm::UpdateItem(TListItem* item) {
    if (!item || !item->Data()) return;
    TBatchEncodeItem& batchItem = ItemOf(item);
    const TMPEGEncodeJob& job = batchItem.Job();
    item->SetCaption(job.GetOutputFileCaption(job.OutputFileType));
    item->SetSubItems({GetOutputFormatText(job), batchItem.InformationText});
    // Working wins over Encoded, so a job being encoded again shows the arrow. -1 shows no
    // picture.
    item->SetImageIndex(batchItem.Working ? 1 : batchItem.Encoded ? 0 : -1);
}

// Adds the job to the end of both list_ and the view, which keeps their orders equal, and saves at
// once. The row is returned so that a caller can go on with it.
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
        // Compares addresses, not contents: the argument must be the job inside the list, and a
        // copy of it gives nullptr.
        if (item->Data() && &ItemOf(item).Job() == &job) return item;
    }
    return nullptr;
}

// Open is locked because LoadList would throw away the item being encoded. Add and Delete stay
// usable, and DeleteSelected refuses a working job itself.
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

// Tries the file as a batch list first and as a single project second, so the extension plays no
// part. An error from the second attempt goes to the caller, before a row has been added for it.
void TBatchEncodeForm::AddFile(const std::string& fileName) {
    try {
        TBatchEncodeList loaded;
        loaded.LoadFromFile(fileName);
        // Only the jobs are handed on, not the items' Encoded marks; LoadList, in contrast,
        // assigns whole items.
        for (int i = 0; i < loaded.Count(); ++i) AddJob(loaded.Items(i).Job());
        return;
    } catch (const std::exception&) {
        // Not a batch list: try it as one project.
    }
    TMPEGEncodeJob job;
    LoadEncodeJobFromFile(job, fileName);
    AddJob(job);
}

// Replaces the whole list. The load goes into a temporary, so if it throws, the present jobs and
// rows stay as they were.
void TBatchEncodeForm::LoadList(const std::string& fileName) {
    TBatchEncodeList loaded;
    loaded.LoadFromFile(fileName);
    // From here until FillView the rows still hold pointers to the old items. FillView just
    // overwrites them, so nothing that calls ItemOf may be put in between.
    list_.Clear();
    for (int i = 0; i < loaded.Count(); ++i) list_.Add().Assign(loaded.Items(i));
    FillView();
}

void TBatchEncodeForm::SaveList(const std::string& fileName, bool textForm) {
    list_.SaveToFile(fileName, textForm);
}

// Starts the batch if some job is still unfinished. When all are finished, it asks and then clears
// every Encoded mark, so that the run has work again; an empty list is an error.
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
    // Goes through the main form's own Stop button, so both buttons share one path, and does
    // nothing while that one is disabled.
    if (mainForm_->StopButton->Enabled()) mainForm_->StopButton->Click();
}

void TBatchEncodeForm::DeleteSelected() {
    if (JobListBox->SelCount() == 0) return;
    if (ShowMessageDlg(this, "Delete selected project?", "Delete project", MsgDlgButtons({mbYes, mbNo}),
                       mtConfirmation) != mrYes)
        throw EAbort("");
    // Asks for the first selected row again after every deletion, since the indexes shift. The
    // loop ends because the deleted row leaves the selection.
    while (TListItem* item = JobListBox->Selected()) {
        TBatchEncodeItem& batchItem = ItemOf(item);
        if (batchItem.Working)
            throw Exception(Format("%s can not be deleted from list because it is currently working.",
                                   {item->Caption()}));
        // Deleting the row is enough: OnDeletion removes the job from list_.
        JobListBox->Items().Delete(item->Index());
    }
    SaveCurrent();
}

void TBatchEncodeForm::ClearList() {
    if (ShowMessageDlg(this, "Clear the list?", "Clear", MsgDlgButtons({mbOK, mbCancel}),
                       mtConfirmation) != mrOk)
        throw EAbort("");
    // Runs backwards so that a deletion does not shift rows still to be visited. With three rows
    // and row 1 working, row 2 goes, row 1 is kept and row 0 goes.
    for (int i = JobListBox->Items().Count() - 1; i >= 0; --i) {
        TListItem* item = JobListBox->Items().Item(i);
        if (ItemOf(item).Working) continue;
        JobListBox->Items().Delete(i);
    }
    SaveCurrent();
}

// One finished row in the selection is enough to clear the mark on all selected rows; only when
// none is finished are they all marked.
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
    // Both indexes are taken before the move, because Index changes with it.
    const int from = dragged->Index();
    const int to = target->Index();
    // After the target when the item came from above, before it otherwise: either way it ends
    // at the target's index once it has left its own place.
    JobListBox->Items().Move(from, to);
    // The list takes the view's order; each row keeps its own job.
    for (int i = 0; i < JobListBox->Items().Count(); ++i) {
        // Rows before i are already in place, so the wanted job is found at i or later and is
        // pulled forward. Dragging A onto C in A B C gives the view B C A; list_ goes through B A
        // C to B C A.
        const int at = list_.IndexOf(&ItemOf(JobListBox->Items().Item(i)));
        if (at >= 0 && at != i && i < list_.Count()) list_.Move(at, i);
    }
    // Leaves the moved row as the sole selection, at the target's old index.
    for (int i = 0; i < JobListBox->Items().Count(); ++i) JobListBox->Items().Item(i)->SetSelected(i == to);
    JobListBox->SetItemFocused(JobListBox->Items().Item(to));
    SaveCurrent();
}

void TBatchEncodeForm::DropFiles(const std::vector<std::string>& files) {
    TWaitCursor wait;
    bool added = false;
    // Taken by value because a name longer than 255 bytes is cut before use.
    for (std::string name : files) {
        if (name.size() > 255) name.resize(255);
        try {
            AddFile(name);
            added = true;
        } catch (const std::exception&) {
            // A dropped file that is neither list nor project is skipped.
        }
    }
    // The window comes forward if at least one file was added, not for a drop that brought
    // nothing.
    if (added) BringToForeground();
}

void TBatchEncodeForm::CreatePopupMenu() {
    PopupMenu = new TPopupMenu(this);
    PopupMenu->SetName("PopupMenu");
    // Adds an item to the given parent, or to the top level when parent is null. Items without a
    // name stay unnamed, and "-" makes a separator.
    const auto item = [this](TMenuItem* parent, const char* name, const char* caption,
                             std::function<void()> onClick) {
        auto* m = new TMenuItem(this);
        if (*name) m->SetName(name);
        m->SetCaption(caption);
        if (onClick) m->OnClick = [onClick](TObject*) { onClick(); };
        if (parent)
            parent->Add(m);
        else
            PopupMenu->Add(m);
        return m;
    };
    ListEditOutput = item(nullptr, "ListEditOutput", "&Output", [this] { ListEditOutputClick(); });
    // The four kinds must stay the first children of this submenu: PopupMenuPopup and
    // ListEditOutputClick reach them as Items(0) to Items(3). The tag holds the kind to compare
    // with a job's OutputFileType.
    for (int kind = 0; kind < 4; ++kind) {
        TMenuItem* m = item(ListEditOutput, ("ListEditOutput" + std::to_string(kind)).c_str(),
                            GetOutputKindName(kind).c_str(), [this, kind] { ListEditOutputItemClick(kind); });
        m->SetRadioItem(true);
        m->SetTag(kind);
    }
    // Tag 100 lies outside the kinds 0 to 3, so this item cannot be taken for one.
    item(ListEditOutput, "", "-", nullptr)->SetTag(100);
    ListEditChangeOutputDir = item(ListEditOutput, "ListEditChangeOutputDir", "Change folder to save",
                                   [this] { ListEditChangeOutputDirClick(); });
    ListEditChangeOutputDir->SetTag(100);
    ListEditOutputStreamType = item(nullptr, "ListEditOutputStreamType", "Stream &type", nullptr);
    ListEditOutputStreamType->SetVisible(false);
    for (const TStreamTypeItem& type : kStreamTypeItems) {
        // Copied out of the loop so that the click handler holds its own value.
        const uint8_t value = type.Value;
        TMenuItem* m = item(ListEditOutputStreamType, "", type.Caption,
                            [this, value] { ListEditOutputStreamTypeItemClick(value); });
        m->SetRadioItem(true);
        m->SetTag(value);
    }
    ListEditMPEGConfig = item(nullptr, "ListEditMPEGConfig", "&MPEG setting", [this] { ListEditMPEGConfigClick(); });
    ListEditFinished = item(nullptr, "ListEditFinished", "&Finished", [this] { ListEditFinishedClick(); });
    item(nullptr, "", "-", nullptr);
    ListItemPreview = item(nullptr, "ListItemPreview", "&Preview...", [this] { ListItemPreviewClick(); });
    ListItemSaveToFile = item(nullptr, "ListItemSaveToFile", "&Save project", [this] { ListItemSaveToFileClick(); });
    item(nullptr, "", "-", nullptr);
    ListEditDelete = item(nullptr, "ListEditDelete", "&Delete", [this] { DeleteSelected(); });
    ListEditDelete->SetShortCut("Del");
    ListSelectAll = item(nullptr, "ListSelectAll", "Select &all", [this] { ListSelectAllClick(); });
    ListSelectAll->SetShortCut("Ctrl+A");
    ListSelectAllFinished = item(nullptr, "ListSelectAllFinished", "Select all &executed items",
                                 [this] { ListSelectAllFinishedClick(); });
    PopupMenu->OnPopup = [this](TObject*) { PopupMenuPopup(); };
    JobListBox->SetPopupMenu(PopupMenu);
}

// With several rows selected this gives null as well, which is how the commands for one job
// decline a multiple selection.
TListItem* TBatchEncodeForm::SingleSelection() const {
    return JobListBox->SelCount() == 1 ? JobListBox->Selected() : nullptr;
}

// Throws with the row's caption put into format, which therefore needs one %s. A null or detached
// row passes.
void TBatchEncodeForm::CheckNotWorking(TListItem* item, const char* format) const {
    if (item && item->Data() && ItemOf(item).Working) throw Exception(Format(format, {item->Caption()}));
}

// Sets the menu's state from the selection: commands that edit one job need exactly one row, while
// finish, delete and change folder take any number. ListEditFinishedClick calls it too, to bring
// the check mark up to date.
void TBatchEncodeForm::PopupMenuPopup() {
    TListItem* single = SingleSelection();
    const bool any = JobListBox->SelCount() > 0;
    for (int i = 0; i < 4; ++i) ListEditOutput->Items(i)->SetEnabled(single != nullptr);
    ListEditOutputStreamType->SetEnabled(single != nullptr);
    ListEditMPEGConfig->SetEnabled(single != nullptr);
    ListItemPreview->SetEnabled(single != nullptr);
    ListItemSaveToFile->SetEnabled(single != nullptr);
    ListEditFinished->SetEnabled(any);
    ListEditDelete->SetEnabled(any);
    ListEditChangeOutputDir->SetEnabled(any);
    bool anyFinished = false;
    for (int i = 0; i < JobListBox->Items().Count(); ++i) {
        TListItem* item = JobListBox->Items().Item(i);
        if (item->Selected() && ItemOf(item).Encoded) anyFinished = true;
    }
    // Checked if any selected row is finished, even when others are not.
    ListEditFinished->SetChecked(anyFinished);
    const bool notEmpty = JobListBox->Items().Count() > 0;
    ListSelectAll->SetEnabled(notEmpty);
    ListSelectAllFinished->SetEnabled(notEmpty);
    if (single) {
        const TMPEGConfig& mpeg = ItemOf(single).Job().MPEG();
        for (int i = 0; i < ListEditOutputStreamType->Count(); ++i) {
            TMenuItem* m = ListEditOutputStreamType->Items(i);
            // A read-only stream type is shown with its mark but cannot be changed from the menu.
            m->SetEnabled(!mpeg.OutputStreamType_ReadOnly);
            if (m->Tag() == mpeg.OutputStreamType) m->SetChecked(true);
        }
    }
}

// In the VCL a parent item is clicked as its submenu opens, so the mark is set just before the
// kinds are seen. Being radio items, they lose their old mark when another is checked.
void TBatchEncodeForm::ListEditOutputClick() {
    TListItem* single = SingleSelection();
    if (!single) return;
    const int kind = ItemOf(single).Job().OutputFileType;
    for (int i = 0; i < 4; ++i)
        if (ListEditOutput->Items(i)->Tag() == kind) ListEditOutput->Items(i)->SetChecked(true);
}

void TBatchEncodeForm::ListEditOutputItemClick(int kind) {
    TListItem* selected = SingleSelection();
    if (!selected || !mainForm_) return;
    CheckNotWorking(selected, "%s can not be edited because it is currently working.");
    TBatchEncodeItem& item = ItemOf(selected);
    // The type is stored after this call, so if it throws, the job keeps its former type and mark.
    mainForm_->ChooseOutputFile(item.Job(), kind, 1);
    item.Job().OutputFileType = static_cast<TMPEGEncodeJob_OutputFileType>(kind);
    // A changed job counts as unfinished, so RunButtonClick finds work to do again.
    item.Encoded = false;
    UpdateItem(selected);
    SaveCurrent();
}

namespace {

// Returns a reference into the job, so the caller can both read the name and replace it. It is
// valid as long as the job is, and follows the type the job has now.
std::string& OutputNameByKind(TMPEGEncodeJob& job) {
    switch (job.OutputFileType) {
        case MPEGEncodeJob_OutputFileType_AVI: return job.OutputConfig_AVI.OutputFileName;
        case MPEGEncodeJob_OutputFileType_WAVE: return job.OutputConfig_Wave.OutputFileName;
        case MPEGEncodeJob_OutputFileType_Graphic: return job.OutputConfig_Graphic.OutputFileName;
        default: return job.OutputFileName;
    }
}

}  // namespace

void TBatchEncodeForm::ListEditChangeOutputDirClick() {
    // The first selected item gives the start folder.
    TListItem* selected = nullptr;
    for (int i = 0; i < JobListBox->Items().Count() && !selected; ++i)
        if (JobListBox->Items().Item(i)->Selected()) selected = JobListBox->Items().Item(i);
    if (!selected) return;
    const char* kBusy = "%s can not be edited because it is currently working.";
    CheckNotWorking(selected, kBusy);
    std::string folder = std::filesystem::path(OutputNameByKind(ItemOf(selected).Job())).parent_path().string();
    if (!SelectFolder(this, "Change folder to save", false, folder)) throw EAbort("");
    for (int i = 0; i < JobListBox->Items().Count(); ++i) {
        TListItem* listItem = JobListBox->Items().Item(i);
        if (!listItem->Selected()) continue;
        // The check before the dialog covered the first selected row alone, so every further one
        // is tested before its name changes.
        CheckNotWorking(listItem, kBusy);
        TBatchEncodeItem& item = ItemOf(listItem);
        std::string& name = OutputNameByKind(item.Job());
        // Just the folder changes: "old/clip.mpg" with the folder "new" becomes clip.mpg in "new".
        name = (std::filesystem::path(folder) / std::filesystem::path(name).filename()).string();
        item.Encoded = false;
        UpdateItem(listItem);
    }
    SaveCurrent();
}

void TBatchEncodeForm::ListEditOutputStreamTypeItemClick(uint8_t value) {
    TListItem* selected = SingleSelection();
    if (!selected) return;
    TBatchEncodeItem& item = ItemOf(selected);
    item.Job().MPEG().OutputStreamType = static_cast<TMPEGConfig_OutputStreamType>(value);
    item.Encoded = false;
    UpdateItem(selected);
    SaveCurrent();
}

void TBatchEncodeForm::ListEditFinishedClick() {
    // The mark the menu showed decides: any finished item in the selection clears them all.
    PopupMenuPopup();
    // The mark is inverted for the whole selection. With one of two selected rows finished it is
    // checked, so value is false and both end up unfinished.
    const bool value = !ListEditFinished->Checked();
    for (int i = 0; i < JobListBox->Items().Count(); ++i) {
        TListItem* item = JobListBox->Items().Item(i);
        if (!item->Selected()) continue;
        ItemOf(item).Encoded = value;
        UpdateItem(item);
    }
    SaveCurrent();
}

void TBatchEncodeForm::ListItemPreviewClick() {
    TListItem* selected = SingleSelection();
    if (!selected) return;
    TJobPreviewForm preview(nullptr);
    // The preview works on the list's own job, not a copy, so that item must stay in the list
    // while the dialog is open.
    preview.Job = &ItemOf(selected).Job();
    ShowModalOver(this, preview);
}

void TBatchEncodeForm::ListItemSaveToFileClick() {
    TListItem* selected = SingleSelection();
    if (!selected || !mainForm_) return;
    const TMPEGEncodeJob& job = ItemOf(selected).Job();
    // This dialog belongs to the main form, which is why a cancelled save puts the earlier file
    // name back.
    TSaveDialog& dialog = *mainForm_->SaveProjectDialog;
    const std::string earlier = dialog.FileName;
    // The proposal comes from the output name: "out/clip.mpg" suggests clip.vdp.
    std::filesystem::path proposal = std::filesystem::path(job.GetOutputFileName(job.OutputFileType)).filename();
    proposal.replace_extension(".vdp");
    if (proposal.stem().empty()) proposal = "Untitled.vdp";
    const std::filesystem::path earlierPath(earlier);
    // The folder of the dialog's last file is kept: after "work/a.vdp" the proposal is clip.vdp in
    // "work".
    dialog.FileName = earlierPath.has_parent_path() ? (earlierPath.parent_path() / proposal).string() : proposal.string();
    EnterDialogFolder(dialog.InitialDir);
    if (!dialog.Execute()) {
        dialog.FileName = earlier;
        return;
    }
    dialog.InitialDir = GetDialogFolder(dialog.FileName, dialog.InitialDir);
    SaveEncodeJobToFile(job, dialog.FileName, dialog.FilterIndex == 2);
}

void TBatchEncodeForm::ListSelectAllClick() {
    for (int i = 0; i < JobListBox->Items().Count(); ++i) JobListBox->Items().Item(i)->SetSelected(true);
}

void TBatchEncodeForm::ListSelectAllFinishedClick() {
    for (int i = 0; i < JobListBox->Items().Count(); ++i) {
        TListItem* item = JobListBox->Items().Item(i);
        // Sets the selection afresh, so unfinished rows that were selected drop out of it.
        item->SetSelected(ItemOf(item).Encoded);
    }
}

void TBatchEncodeForm::AddJobMenuItemClick() {
    EnterDialogFolder(OpenProjectDialog->InitialDir);
    if (!OpenProjectDialog->Execute()) throw EAbort("");
    OpenProjectDialog->InitialDir = GetDialogFolder(OpenProjectDialog->FileName, OpenProjectDialog->InitialDir);
    std::vector<std::string> files = OpenProjectDialog->Files;
    // Falls back to the single name when the dialog fills in no list of files.
    if (files.empty()) files.push_back(OpenProjectDialog->FileName);
    JobListBox->Items().BeginUpdate();
    // Ends the update even when AddFile throws; otherwise the view would stay in its update state.
    // Files added before the error remain.
    struct EndUpdate {
        TListView* view;
        ~EndUpdate() { view->Items().EndUpdate(); }
    } end{JobListBox};
    for (const std::string& file : files) AddFile(file);
}

void TBatchEncodeForm::LoadButtonClick() {
    EnterDialogFolder(OpenDialog->InitialDir);
    if (!OpenDialog->Execute()) return;
    OpenDialog->InitialDir = GetDialogFolder(OpenDialog->FileName, OpenDialog->InitialDir);
    // If loading throws, SaveCurrent is not reached, and the stored current list keeps its
    // contents.
    LoadList(OpenDialog->FileName);
    SaveCurrent();
}

void TBatchEncodeForm::SaveButtonClick() {
    EnterDialogFolder(SaveDialog->InitialDir);
    if (!SaveDialog->Execute()) return;
    SaveDialog->InitialDir = GetDialogFolder(SaveDialog->FileName, SaveDialog->InitialDir);
    // Filter entries count from 1, so 2 is the text format of the dialog's filter list. Reordering
    // that list would change what is written.
    SaveList(SaveDialog->FileName, SaveDialog->FilterIndex == 2);
}

// Also runs on a double click in the list. The dialog edits the job itself and is told whether it
// is working; any result but OK leaves the Encoded mark and the row as they are.
void TBatchEncodeForm::ListEditMPEGConfigClick() {
    TListItem* selected = SingleSelection();
    if (!selected || !mainForm_) return;
    TBatchEncodeItem& item = ItemOf(selected);
    TMPEGConfigForm& form = GetMPEGConfigForm(mainForm_, mainForm_->Settings);
    if (form.EditJob(this, item.Job(), item.Working) != mrOk) return;
    item.Encoded = false;
    UpdateItem(selected);
    SaveCurrent();
}
