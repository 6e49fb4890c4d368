// "MPEG Tools": works on MPEG files that already exist, without encoding. Five pages: simple
// multiplex (one video and one audio file into a system stream), simple de-multiplex (the
// reverse), a multiplex list (any streams of any files), a de-multiplex list (every stream of one
// file, saved on double click) and merge & cut (files joined, each whole or between two times).
// "Run" executes the active page, "Close" closes the window.
//
// Every run is synchronous on the interface thread: it opens what it needs, shows a modal
// progress window and frees everything again. Failures are raised from the handlers and reach
// the application's error box; declined confirmations end silently (EAbort). Nothing is read
// from or written to the settings file. An output that is the same file as one of the run's
// open inputs is refused before anything is written (the file stream's same-file check).
//
// Use: as a dialog, create it, set WorkFolder to the main window's temporary folder, ShowModal,
// free it. As the program's only window: RunMPEGToolApplication below.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encoder/mpegtool/MPEGListItem.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Forms.h"
#include "platform/forms/StdCtrls.h"

class TMPEGDemultiplexerStream;
class TMPEGTool_CutEngine;
class TLargeFileStream;
class TMPEGSystemEncoder;
struct TMPEGToolMergeEntry;
struct TMPEGToolMuxSource;

class TMPEGToolForm : public TForm {
  public:
    explicit TMPEGToolForm(TComponent* owner);
    ~TMPEGToolForm() override;

    // The main window's folder for temporary files, given to the system encoder; empty when
    // the window runs alone.
    WideString WorkFolder;

    TPageControl* PageControl = nullptr;
    TTabSheet* MultiplexorTab = nullptr;
    TTabSheet* DemultiplexorTab = nullptr;
    TTabSheet* MultiplexorExTab = nullptr;
    TTabSheet* DemultiplexorExTab = nullptr;
    TTabSheet* BindTabSheet = nullptr;
    TButton* OKButton = nullptr;
    TButton* CancelButton = nullptr;

    TComboBox* Multiplexor_StreamType = nullptr;
    TEdit* Multiplexor_Video = nullptr;
    TButton* Multiplexor_VideoButton = nullptr;
    TEdit* Multiplexor_Audio = nullptr;
    TButton* Multiplexor_AudioButton = nullptr;
    TEdit* Multiplexor_Output = nullptr;
    TButton* Multiplexor_OutputButton = nullptr;

    TEdit* Demultiplexor_Input = nullptr;
    TButton* Demultiplexor_InputButton = nullptr;
    TEdit* Demultiplexor_OutputVideo = nullptr;
    TButton* Demultiplexor_OutputVideoButton = nullptr;
    TEdit* Demultiplexor_OutputAudio = nullptr;
    TButton* Demultiplexor_OutputAudioButton = nullptr;

    TComboBox* MultiplexorEx_StreamType = nullptr;
    TListView* MultiplextorEx_List = nullptr;
    TButton* MultiplextorEx_AddListButton = nullptr;
    TButton* MultiplextorEx_DeleteListButton = nullptr;
    TButton* MultiplextorEx_ClearListButton = nullptr;
    TEdit* MultiplexorEx_Output = nullptr;
    TButton* MultiplexorEx_OutputButton = nullptr;

    TEdit* DemultiplexorEx_Input = nullptr;
    TButton* DemultiplexorEx_InputButton = nullptr;
    TListView* DemultiplextorEx_List = nullptr;
    TLabel* DemultiplextorEx_ListLabel = nullptr;

    TComboBox* Bind_StreamType = nullptr;
    TListView* Bind_List = nullptr;
    TButton* Bind_AddListButton = nullptr;
    TButton* Bind_DeleteListButton = nullptr;
    TButton* Bind_ClearListButton = nullptr;
    TButton* Bind_EditItemButton = nullptr;
    TButton* Bind_AutoCorrectButton = nullptr;
    TEdit* Bind_Output = nullptr;
    TButton* Bind_OutputButton = nullptr;

    TOpenDialog* OpenInputVideoDialog = nullptr;
    TOpenDialog* OpenInputAudioDialog = nullptr;
    TOpenDialog* OpenMPEGDialog = nullptr;
    TOpenDialog* OpenMPEGFilesDialog = nullptr;
    TSaveDialog* SaveOutputDialog = nullptr;
    TSaveDialog* SaveInputVideoDialog = nullptr;
    TSaveDialog* SaveInputAudioDialog = nullptr;

    // Published handlers.
    void FormCreate(TObject* sender);
    void FormShow(TObject* sender);
    void PageControlChange(TObject* sender);
    void OKButtonClick(TObject* sender);
    void CancelButtonClick(TObject* sender);
    void EditKeyDown(TObject* sender, WORD& key, TShiftState shift);
    void MPEGListDeletion(TObject* sender, TListItem* item);

    void Multiplexor_StreamTypeChange(TObject* sender);
    void Multiplexor_VideoButtonClick(TObject* sender);
    void Multiplexor_AudioButtonClick(TObject* sender);
    void Multiplexor_OutputButtonClick(TObject* sender);
    void Demultiplexor_InputButtonClick(TObject* sender);
    void Demultiplexor_OutputVideoButtonClick(TObject* sender);
    void Demultiplexor_OutputAudioButtonClick(TObject* sender);

    void MultiplexorEx_StreamTypeChange(TObject* sender);
    void MultiplextorEx_AddListButtonClick(TObject* sender);
    void MultiplextorEx_DeleteListButtonClick(TObject* sender);
    void MultiplextorEx_ClearListButtonClick(TObject* sender);
    void MultiplextorEx_ListDragOver(TObject* sender, TObject* source, int x, int y,
                                     TDragState state, bool& accept);
    void MultiplextorEx_ListDragDrop(TObject* sender, TObject* source, int x, int y);
    void MultiplextorEx_ListKeyDown(TObject* sender, WORD& key, TShiftState shift);
    void MultiplexorEx_OutputButtonClick(TObject* sender);
    void DemultiplexorEx_InputButtonClick(TObject* sender);
    void DemultiplextorEx_ListDblClick(TObject* sender);
    void DemultiplextorEx_ListKeyDown(TObject* sender, WORD& key, TShiftState shift);
    void DemultiplextorEx_ListChange(TObject* sender, TListItem* item, TItemChange change);

    void Bind_StreamTypeChange(TObject* sender);
    void Bind_AddListButtonClick(TObject* sender);
    void Bind_DeleteListButtonClick(TObject* sender);
    void Bind_ClearListButtonClick(TObject* sender);
    void Bind_EditItemButtonClick(TObject* sender);
    void Bind_AutoCorrectButtonClick(TObject* sender);
    void Bind_OutputButtonClick(TObject* sender);
    void Bind_ListKeyDown(TObject* sender, WORD& key, TShiftState shift);
    void Bind_ListDragOver(TObject* sender, TObject* source, int x, int y, TDragState state,
                           bool& accept);
    void Bind_ListDragDrop(TObject* sender, TObject* source, int x, int y);

    // Operations.
    bool IsKindMultiplexable(uint8_t kind) const;
    [[noreturn]] void RaiseKindNotSupported(uint8_t kind) const;
    bool HasMultiplexableAudio(const std::string& fileName) const;
    void UpdateSimpleOutputName();
    void RunSimpleMultiplex();
    void RunSimpleDemultiplex();
    void RefreshMultiplexListItem(TListItem* item);
    void RefreshDemultiplexListItem(TListItem* item);
    void RunMultiplexList();
    void RunDemultiplexList();
    void RefreshMergeListItem(TListItem* item);
    void RunMergeAndCut();

    // The stream type (TMPEGSystemEncoder_StreamType) a box has selected; selects the entry of
    // a type (false when the box has none).
    static uint8_t SelectedStreamType(const TComboBox* box);
    static bool SelectStreamType(TComboBox* box, uint8_t type);

  private:
    // The first stream of the category's kinds that opens (ascending kind order). With
    // checkMultiplexable, an opened kind the stream types reject raises.
    std::unique_ptr<TMPEGDemultiplexerStream> OpenFirstStream(const std::string& fileName,
                                                              uint8_t category,
                                                              bool checkMultiplexable) const;
    // "File ... already exists" with OK and Cancel; anything but OK aborts silently.
    void ConfirmOverwrite(const std::string& fileName);
    // Creates the output, multiplexes the sources in the progress window, deletes an empty
    // output and shows the underflow warning. A merge's engine runs inside the window first.
    void MultiplexToFile(const std::string& outputName, uint8_t streamType,
                         const std::vector<TMPEGToolMuxSource>& sources,
                         TMPEGTool_CutEngine* engine);
    void ChangeOutputExtension(TEdit* output, uint8_t streamType);
    void BrowseSystemOutput(TEdit* output, uint8_t streamType);
    void DeleteSelectedEntries(TListView* list);
    void ClearListAsked(TListView* list);
    void MoveDraggedEntry(TListView* list, int x, int y);
    // The merge list's entries in list order; with rememberEntries each carries its record.
    std::vector<TMPEGToolMergeEntry> MergeEntries(bool rememberEntries) const;
    void BuildControls();
    void BuildSimplePages();
    void BuildListPages();
    void BuildMergePage();
};

// Runs the tools window as the program's main form until it closes (the program's
// "-mpegtool" mode); answers the exit status.
int RunMPEGToolApplication(int argc, char** argv);
