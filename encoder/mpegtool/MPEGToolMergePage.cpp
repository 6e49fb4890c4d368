// The Merge & Cut page: a list of files, each with the part to take, joined by the cut engine
// and multiplexed into one system stream; "Correct" removes the files the engine would refuse.
#include <memory>

#include "Library/app/AppUtl.h"
#include "Library/core/EncoderTypes.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/mpegtool/MPEGToolMultiplex.h"
#include "Library/mpegtool/MPEGTool_Cut.h"
#include "Library/mpegtool/StreamTexts.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/mpegtool/MPEGToolForm.h"
#include "encoder/mpegtool/MPEGToolFormLocal.h"

using namespace mpegtool_local;

// Keeps an ordered list of MPEG files with a start and end time each and joins them into one
// system stream. The records behind the entries are the lasting state: MergeEntries turns them
// into plain entries whenever a run or a correction starts, and both open the files afresh from
// these. A run must open the sources, check them and only then pass the engine to MultiplexToFile.
// The correction opens and checks in the same way but also ties cut items to their records, so
// that rejected files can be removed from the list.
void TMPEGToolForm::BuildMergePage() {
    TTabSheet* page = BindTabSheet;
    TLabel* label = MakeLabel(page, "Bind_StreamTypeLabel", "&Type:", 12, 14);
    Bind_StreamType = MakeTypeBox(page, "Bind_StreamType", label, 100, 10);
    Bind_StreamType->OnChange = [this](TObject* s) { Bind_StreamTypeChange(s); };
    Bind_List = MakeList(page, "Bind_List", 12, 40, 394, 160,
                         {{"File", 269, taLeftJustify},
                          {"Start", 60, taRightJustify},
                          {"End", 60, taRightJustify}});
    Bind_List->SetHint("Double click on file name for range setting window.");
    // Keeps the selected rows visible when focus moves to a button, so the user still sees what
    // Edit or Delete will act on.
    Bind_List->SetHideSelection(false);
    Bind_List->SetDragMode(dmAutomatic);
    Bind_List->OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) {
        Bind_ListKeyDown(s, k, sh);
    };
    Bind_List->OnDragOver = [this](TObject* s, TObject* src, int x, int y, TDragState st,
                                   bool& a) { Bind_ListDragOver(s, src, x, y, st, a); };
    Bind_List->OnDragDrop = [this](TObject* s, TObject* src, int x, int y) {
        Bind_ListDragDrop(s, src, x, y);
    };
    // Double click, the Edit button and Enter share one handler, so a change there affects all
    // three.
    Bind_List->OnDblClick = [this](TObject* s) { Bind_EditItemButtonClick(s); };
    Bind_AddListButton = MakeButton(page, "Bind_AddListButton", "Add", 412, 40, 56);
    Bind_AddListButton->OnClick = [this](TObject* s) { Bind_AddListButtonClick(s); };
    Bind_DeleteListButton = MakeButton(page, "Bind_DeleteListButton", "Delete", 412, 68, 56);
    Bind_DeleteListButton->OnClick = [this](TObject* s) { Bind_DeleteListButtonClick(s); };
    Bind_ClearListButton = MakeButton(page, "Bind_ClearListButton", "Clear", 412, 96, 56);
    Bind_ClearListButton->OnClick = [this](TObject* s) { Bind_ClearListButtonClick(s); };
    Bind_EditItemButton = MakeButton(page, "Bind_EditItemButton", "Edit", 412, 136, 56);
    Bind_EditItemButton->OnClick = [this](TObject* s) { Bind_EditItemButtonClick(s); };
    Bind_AutoCorrectButton = MakeButton(page, "Bind_AutoCorrectButton", "Correct", 412, 176, 56);
    Bind_AutoCorrectButton->SetHint(
        "Automatically delete incompatible MPEG file so that bind error does not occur.");
    Bind_AutoCorrectButton->OnClick = [this](TObject* s) { Bind_AutoCorrectButtonClick(s); };
    Bind_Output = MakeFileRow(page, "Bind_Output", "&Output:", 212, Bind_OutputButton,
                              [this](TObject* s) { Bind_OutputButtonClick(s); });
}

void TMPEGToolForm::RefreshMergeListItem(TListItem* item) {
    const TMPEGListItem& record = Record(item);
    item->SetCaption(record.FileName);
    std::vector<std::string> columns{FormatTimeSpanFrac(60, record.StartTime)};
    // A negative end time means no end is set, and its column stays blank; an end of zero is still
    // shown.
    if (record.EndTime >= 0) columns.push_back(FormatTimeSpanFrac(60, record.EndTime));
    item->SetSubItems(std::move(columns));
}

void TMPEGToolForm::Bind_StreamTypeChange(TObject*) {
    ChangeOutputExtension(Bind_Output, SelectedStreamType(Bind_StreamType));
}

void TMPEGToolForm::Bind_AddListButtonClick(TObject*) {
    OpenMPEGFilesDialog->Filter =
        JoinFilters({MPEGToolFilter(TMPEGToolFilter::MPEGStream), kAllFiles});
    if (!OpenMPEGFilesDialog->Execute()) return;
    std::vector<std::string> files = OpenMPEGFilesDialog->Files;
    if (files.empty()) files.push_back(OpenMPEGFilesDialog->FileName);
    TListItems& items = Bind_List->Items();
    uint8_t type = SelectedStreamType(Bind_StreamType);
    items.BeginUpdate();
    for (const std::string& file : files) {
        auto record = std::make_unique<TMPEGListItem>();
        record->FileName = file;
        // Only a file entering an empty list sets the type. When several files are added at once,
        // the second already finds a count of 1, so the first file decides for the whole list.
        if (items.Count() == 0) {
            try {
                auto video = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(file), false, 0,
                                                                      stream_kind::kMPEGVideo);
                // MPEG-2 video keeps a type from 5 to 7 and otherwise switches to the MPEG-2
                // program type; other video keeps 1 to 4 or 8. So type 6 survives an MPEG-2 file
                // but becomes MPEG-1 for an MPEG-1 file. This is stricter than
                // AcceptableStreamTypes, which lets MPEG-1 video stay in 5 to 7.
                if (video->Info().Video.MPEG2) {
                    if (type < 5 || type > 7) type = MPEGSystemEncoder_StreamType_MPEG2_Program;
                } else if (type < 1 || (type > 4 && type != 8)) {
                    type = MPEGSystemEncoder_StreamType_MPEG1;
                }
            } catch (const Exception&) {
                // A file without video leaves the type alone.
            }
        }
        // The file is listed whether or not the probe found video; whether it fits the others is
        // decided by the engine's check later.
        TListItem* item = items.Add();
        item->SetData(record.release());
        RefreshMergeListItem(item);
    }
    items.EndUpdate();
    // The type is passed directly because the type box still shows the old choice until the next
    // line.
    ChangeOutputExtension(Bind_Output, type);
    SelectStreamType(Bind_StreamType, type);
}

void TMPEGToolForm::Bind_DeleteListButtonClick(TObject*) { DeleteSelectedEntries(Bind_List); }

void TMPEGToolForm::Bind_ClearListButtonClick(TObject*) { ClearListAsked(Bind_List); }

void TMPEGToolForm::Bind_OutputButtonClick(TObject*) {
    BrowseSystemOutput(Bind_Output, SelectedStreamType(Bind_StreamType));
}

void TMPEGToolForm::Bind_ListKeyDown(TObject*, WORD& key, TShiftState) {
    if (key == VK_DELETE) {
        key = 0;
        Bind_DeleteListButtonClick(Bind_List);
    } else if (key == VK_RETURN) {
        key = 0;
        Bind_EditItemButtonClick(Bind_List);
    }
}

void TMPEGToolForm::Bind_ListDragOver(TObject*, TObject* source, int x, int y, TDragState,
                                      bool& accept) {
    // The drop handler ignores its source argument and moves this list's own selection, so a drag
    // from another control has to be refused here.
    accept = source == Bind_List && Bind_List->GetItemAt(x, y) != nullptr;
}

void TMPEGToolForm::Bind_ListDragDrop(TObject*, TObject*, int x, int y) {
    MoveDraggedEntry(Bind_List, x, y);
}

// Returns the files in list order. With rememberEntries set, each result also points to its
// record, which the correction uses to get from a cut item back to the list; such a pointer must
// not be used once the entry is deleted.
std::vector<TMPEGToolMergeEntry> TMPEGToolForm::MergeEntries(bool rememberEntries) const {
    std::vector<TMPEGToolMergeEntry> entries;
    TListItems& items = Bind_List->Items();
    for (int i = 0; i < items.Count(); ++i) {
        TMPEGListItem& record = Record(items[i]);
        entries.push_back({record.FileName, record.StartTime, record.EndTime,
                           rememberEntries ? &record : nullptr});
    }
    return entries;
}

void TMPEGToolForm::RunMergeAndCut() {
    TWaitCursor wait;
    // Declared before the engine and therefore destroyed after it, so the opened sources outlast
    // the engine they were opened for.
    TMPEGToolMergeSources sources;
    TMPEGTool_CutEngine engine;
    sources.Open(MergeEntries(false), engine);
    if (sources.Empty()) {
        Bind_List->SetFocus();
        throw Exception(LoadResString(SNoSourceFile));
    }
    // Passes false, and no Rejected mark is read afterwards; the correction passes true and
    // evaluates those marks itself.
    engine.Check(false);
    const std::string outputName = Bind_Output->Text();
    if (outputName.empty()) {
        Bind_Output->SetFocus();
        throw Exception(LoadResString(SNoOutputFile));
    }
    ConfirmOverwrite(outputName);
    // The source list is empty because the engine supplies the streams.
    MultiplexToFile(outputName, SelectedStreamType(Bind_StreamType), {}, &engine);
}

void TMPEGToolForm::Bind_AutoCorrectButtonClick(TObject*) {
    // Entries are deleted without a further question, so anything but OK aborts before the first
    // pass.
    if (ShowMessageDlg(this, LoadResString(SCorrectQuestion), LoadResString(SCorrectCaption),
                       MsgDlgButtons({mbOK, mbCancel}), mtConfirmation) != mrOk)
        Abort();
    TListItems& items = Bind_List->Items();
    // Removing files can change which file the others are checked against: repeat until a
    // pass rejects nothing.
    while (items.Count() > 0) {
        TWaitCursor wait;
        // Built anew in each pass, since the entries described by the previous one may have been
        // deleted. A pass that rejects something removes the marked files, so the list shrinks
        // until the loop ends: four files with one rejected leave three for the next pass.
        TMPEGToolMergeSources sources;
        TMPEGTool_CutEngine engine;
        sources.Open(MergeEntries(true), engine);
        if (sources.Empty()) {
            Bind_List->SetFocus();
            throw Exception(LoadResString(SNoSourceFile));
        }
        engine.Check(true);
        bool rejected = false;
        // Clears old marks first, so that only this pass's rejections lead to a deletion.
        for (int i = 0; i < items.Count(); ++i) Record(items[i]).DeleteMark = false;
        // One file can have items in both lists, and a rejection in either removes the whole file.
        // Marking first and deleting later handles a file rejected twice and keeps the record
        // pointers valid during the scan.
        for (TMPEGTool_CutList* list : {&engine.VideoList, &engine.AudioList}) {
            for (int32_t i = 0; i < list->Count(); ++i) {
                TMPEGTool_CutItem& item = list->GetItem(i);
                if (!item.Rejected) continue;
                rejected = true;
                // Relies on MergeEntries(true) above; with false there would be no record to mark.
                static_cast<TMPEGListItem*>(item.ListItem)->DeleteMark = true;
            }
        }
        if (!rejected) break;
        // Counts down so that a deletion does not shift the entries still to be tested.
        for (int i = items.Count() - 1; i >= 0; --i)
            if (Record(items[i]).DeleteMark) items.Delete(i);
    }
}
