// The batch encode window: the list of projects of a batch run, their order, their finished
// marks and status texts, the list files, and the Run and Stop buttons. The run itself is the
// main window's (TMainForm::RunBatch), which drives ShowRunning / ShowIdle and UpdateItem.
//
// The window owns its TBatchEncodeList; each list view item's data is the batch item it shows.
// It keeps the list in the current batch file (given at creation; empty keeps no file).
#pragma once

#include <string>
#include <vector>

#include "encoder/batch/BatchEncodeList.h"
#include "platform/forms/Forms.h"

class TButton;
class TMenuItem;
class TOpenDialog;
class TPopupMenu;
class TSaveDialog;
class TListView;
class TListItem;
class TMainForm;

class TBatchEncodeForm : public TForm {
  public:
    TBatchEncodeForm(TComponent* owner, TMainForm* mainForm, std::string batchFileName);
    ~TBatchEncodeForm() override;

    TBatchEncodeList& List() { return list_; }
    TListView* JobListBox = nullptr;
    TButton* RunButton = nullptr;
    TButton* AbortButton = nullptr;
    TButton* AddButton = nullptr;
    TButton* DeleteJobButton = nullptr;
    TButton* ClearButton = nullptr;
    TButton* LoadButton = nullptr;
    TButton* SaveButton = nullptr;
    TOpenDialog* OpenDialog = nullptr;
    TSaveDialog* SaveDialog = nullptr;
    TOpenDialog* OpenProjectDialog = nullptr;
    TPopupMenu* PopupMenu = nullptr;
    TMenuItem* ListEditOutput = nullptr;
    TMenuItem* ListEditChangeOutputDir = nullptr;
    TMenuItem* ListEditOutputStreamType = nullptr;
    TMenuItem* ListEditMPEGConfig = nullptr;
    TMenuItem* ListEditFinished = nullptr;
    TMenuItem* ListItemPreview = nullptr;
    TMenuItem* ListItemSaveToFile = nullptr;
    TMenuItem* ListEditDelete = nullptr;
    TMenuItem* ListSelectAll = nullptr;
    TMenuItem* ListSelectAllFinished = nullptr;

    TListItem* AddJob(const TMPEGEncodeJob& job);
    TListItem* FindJob(const TMPEGEncodeJob& job);
    void ShowRunning();
    void ShowIdle();
    void UpdateItem(TListItem* item);
    // The view from the list, item for item in list order.
    void FillView();
    // A batch list file (all its jobs) or else a project file (one job); the project's error
    // reaches the caller.
    void AddFile(const std::string& fileName);
    void LoadList(const std::string& fileName);
    void SaveList(const std::string& fileName, bool textForm);

    void RunButtonClick();
    // "&MPEG setting" (or a double click): the MPEG settings dialog on the selected entry's job,
    // read-only while that entry encodes; on OK the entry is unfinished and refreshed.
    void ListEditMPEGConfigClick();
    // "Add": the project dialog; every chosen file through AddFile.
    void AddJobMenuItemClick();
    void LoadButtonClick();
    void SaveButtonClick();
    // The pop-up menu's state for the selection.
    void PopupMenuPopup();
    void ListEditOutputClick();
    void ListEditOutputItemClick(int kind);
    void ListEditChangeOutputDirClick();
    void ListEditOutputStreamTypeItemClick(uint8_t value);
    void ListEditFinishedClick();
    void ListItemPreviewClick();
    void ListItemSaveToFileClick();
    void ListSelectAllClick();
    void ListSelectAllFinishedClick();
    void AbortButtonClick();
    void DeleteSelected();
    void ClearList();
    // Every selected item's finished mark := not (any selected item finished).
    void ToggleFinished();
    // A drag of the selected item onto target: after it when it came from above, else before.
    void DropOnItem(TListItem* target);
    void DropFiles(const std::vector<std::string>& files);

  private:
    TBatchEncodeItem& ItemOf(TListItem* item) const;
    void CreatePopupMenu();
    // The only selected item, or nil for none or several.
    TListItem* SingleSelection() const;
    void CheckNotWorking(TListItem* item, const char* format) const;
    void SaveCurrent();

    TMainForm* mainForm_;
    std::string batchFileName_;
    TBatchEncodeList list_;
};
