// The Multiplex and De-multiplex list pages, the multiplexing run the multiplex pages and the
// merge page share, and the list operations of the multiplex and merge lists.
#include <memory>

#include "Library/base/Exceptions.h"
#include "Library/core/EncoderTypes.h"
#include "Library/demux/MPEGDemultiplexer.h"
#include "Library/demux/MPEGDemultiplexerStream.h"
#include "Library/mpegtool/EnumMPEGStream.h"
#include "Library/mpegtool/MPEGToolMultiplex.h"
#include "Library/mpegtool/MPEGTool_Cut.h"
#include "Library/mpegtool/StreamTexts.h"
#include "Library/mux/SystemEncoder.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/mpegtool/MPEGToolForm.h"
#include "encoder/mpegtool/MPEGToolFormLocal.h"
#include "encoder/mpegtool/MPEGTool_DemuxForm.h"
#include "encoder/mpegtool/MPEGTool_MuxForm.h"

using namespace mpegtool_local;

namespace {

// Collects elementary streams for multiplexing on one page and lists the streams inside one MPEG
// file on another. Adding files probes them for streams that open and hangs one heap record per
// stream on a list entry; captions are derived from that record, so it has to be attached before a
// refresh. A multiplex run reopens the streams from the records and hands them to MultiplexToFile,
// which the merge page also calls, with a cut engine instead. The de-multiplex page keeps only
// stream keys and reopens the input file when a stream is saved by double click or Enter.
const char* const kAddFilesFilter =
    "MPEG stream(*.mpg;*.mpeg;*.m2p;*.m1v;*.m2v;*.mpv;*.vbs;*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.ac3;"
    "*.wav)|*.mpg;*.mpeg;*.m2p;*.m1v;*.m2v;*.mpv;*.vbs;*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.ac3;*.wav";

// The stream types that can carry a stream, as a bit set by type.
uint16_t AcceptableStreamTypes(const TMPEGElementaryStreamInfo& info) {
    // Bit n stands for stream type n: 0x00E0 has bits 5, 6 and 7 set, so (0x00E0 >> 5) & 1 is 1
    // while type 1 gives 0. The result 0 for other kinds means "no demand", and the caller then
    // leaves the type as it is.
    switch (info.Kind) {
        case stream_kind::kMPEGVideo:
            return info.Video.MPEG2 ? 0x00E0 : 0x01FE;  // 5 to 7; 1 to 8
        case stream_kind::kMPEGAudio:
            return 0x00FE;  // 1 to 7
        case stream_kind::kDolbyAC3:
            return 0x00E0;  // 5 to 7
        default:
            return 0;
    }
}

}  // namespace

// Needs both tab sheets to exist, and has to run before the other methods here, which use the
// control pointers set below without a null test.
void TMPEGToolForm::BuildListPages() {
    TTabSheet* page = MultiplexorExTab;
    TLabel* label = MakeLabel(page, "MultiplexorEx_StreamTypeLabel", "&Type:", 12, 14);
    MultiplexorEx_StreamType = MakeTypeBox(page, "MultiplexorEx_StreamType", label, 100, 10);
    MultiplexorEx_StreamType->OnChange = [this](TObject* s) { MultiplexorEx_StreamTypeChange(s); };
    MultiplextorEx_List = MakeList(page, "MultiplextorEx_List", 12, 40, 394, 160,
                                   {{"File", 110, taLeftJustify}, {"Information", 279, taLeftJustify}});
    MultiplextorEx_List->SetHint("List of stream which will is included in output MPEG file.");
    // Automatic mode lets the control start a drag by itself, so only the two handlers below are
    // needed: one accepts a position, the other moves the entry.
    MultiplextorEx_List->SetDragMode(dmAutomatic);
    MultiplextorEx_List->OnDragOver = [this](TObject* s, TObject* src, int x, int y, TDragState st,
                                             bool& a) { MultiplextorEx_ListDragOver(s, src, x, y, st, a); };
    MultiplextorEx_List->OnDragDrop = [this](TObject* s, TObject* src, int x, int y) {
        MultiplextorEx_ListDragDrop(s, src, x, y);
    };
    MultiplextorEx_List->OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) {
        MultiplextorEx_ListKeyDown(s, k, sh);
    };
    MultiplextorEx_AddListButton =
        MakeButton(page, "MultiplextorEx_AddListButton", "Add", 412, 40, 56);
    MultiplextorEx_AddListButton->OnClick = [this](TObject* s) {
        MultiplextorEx_AddListButtonClick(s);
    };
    MultiplextorEx_DeleteListButton =
        MakeButton(page, "MultiplextorEx_DeleteListButton", "Delete", 412, 68, 56);
    MultiplextorEx_DeleteListButton->OnClick = [this](TObject* s) {
        MultiplextorEx_DeleteListButtonClick(s);
    };
    MultiplextorEx_ClearListButton =
        MakeButton(page, "MultiplextorEx_ClearListButton", "Clear", 412, 96, 56);
    MultiplextorEx_ClearListButton->OnClick = [this](TObject* s) {
        MultiplextorEx_ClearListButtonClick(s);
    };
    MultiplexorEx_Output =
        MakeFileRow(page, "MultiplexorEx_Output", "&Output:", 212, MultiplexorEx_OutputButton,
                    [this](TObject* s) { MultiplexorEx_OutputButtonClick(s); });

    page = DemultiplexorExTab;
    // The left edge 60 and width 330 replace the defaults 100 and 290; both pairs end at 390, so
    // the edit's right edge stays where it is on the other pages.
    DemultiplexorEx_Input = MakeFileRow(
        page, "DemultiplexorEx_Input", "&Input:", 10, DemultiplexorEx_InputButton,
        [this](TObject* s) { DemultiplexorEx_InputButtonClick(s); }, 60, 330);
    // Saving a stream reopens the file named in this edit. A typed name would no longer match the
    // listed streams, so the text changes only through the browse handler.
    DemultiplexorEx_Input->SetReadOnly(true);
    DemultiplexorEx_Input->SetColor(clBtnFace);
    DemultiplextorEx_List = MakeList(page, "DemultiplextorEx_List", 12, 40, 514, 170,
                                     {{"Stream", 160, taLeftJustify}, {"Information", 341, taLeftJustify}});
    // The boxes only display whether a stream is elementary; the OnChange handler below undoes a
    // user's click on them.
    DemultiplextorEx_List->SetCheckboxes(true);
    DemultiplextorEx_List->SetHint(
        "This is list of stream which is included in input MPEG file.\r\nImportant streams are "
        "checked.\r\n\r\nDouble click on the stream if you want to save only specific stream.");
    DemultiplextorEx_List->OnDblClick = [this](TObject* s) { DemultiplextorEx_ListDblClick(s); };
    DemultiplextorEx_List->OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) {
        DemultiplextorEx_ListKeyDown(s, k, sh);
    };
    DemultiplextorEx_List->OnChange = [this](TObject* s, TListItem* i, TItemChange c) {
        DemultiplextorEx_ListChange(s, i, c);
    };
    DemultiplextorEx_ListLabel =
        MakeLabel(page, "DemultiplextorEx_ListLabel",
                  "Double click on stream which you want to save to file.", 12, 218);
}

// ---- shared list operations -----------------------------------------------------------------

void TMPEGToolForm::DeleteSelectedEntries(TListView* list) {
    // Runs from the end so that a deletion does not shift entries still to be visited; first
    // therefore ends as the lowest deleted index.
    if (list->Selected() == nullptr) return;
    int first = -1;
    for (int i = list->Items().Count() - 1; i >= 0; --i) {
        if (!list->Items()[i]->Selected()) continue;
        first = i;
        list->Items().Delete(i);
    }
    // Selects the entry that moved into the gap. With entries 1 and 3 of five deleted, first is 1
    // and former entry 2 is selected; if the last entry was deleted, first equals the count and
    // nothing is selected.
    if (first >= 0 && first < list->Items().Count()) {
        list->SetItemIndex(first);
        list->Items()[first]->SetFocused(true);
    }
}

void TMPEGToolForm::ClearListAsked(TListView* list) {
    // Any answer but OK ends in Abort, a silent exception that also leaves the calling handler, so
    // the list is cleared only after a confirmation.
    if (ShowMessageDlg(this, LoadResString(SClearQuestion), LoadResString(SClearCaption),
                       MsgDlgButtons({mbOK, mbCancel}), mtConfirmation) != mrOk)
        Abort();
    list->Items().Clear();
}

// Moves by inserting a new entry at the target's index, handing the record over and deleting the
// old entry. The moved entry lands directly before the target: in A B C, dropping C on A gives C A
// B, and dropping A on C gives B A C. A drop outside the entries or on the dragged entry itself
// changes nothing.
void TMPEGToolForm::MoveDraggedEntry(TListView* list, int x, int y) {
    TListItem* target = list->GetItemAt(x, y);
    TListItem* dragged = list->Selected();
    if (target == nullptr || dragged == nullptr || target == dragged) return;
    TListItem* moved = list->Items().Insert(target->Index());
    moved->SetData(dragged->Data());
    dragged->SetData(nullptr);  // the record now belongs to the new entry
    dragged->Delete();
    // The two lists show different columns of the same record type. A list other than Bind_List is
    // treated as the multiplex list, so a third user of this method would need its own branch.
    if (list == Bind_List)
        RefreshMergeListItem(moved);
    else
        RefreshMultiplexListItem(moved);
    // The index is read again because deleting the old entry may have shifted the new one: A
    // dropped on C is inserted at 2 and ends at 1.
    list->SetItemIndex(moved->Index());
}

// ---- Multiplex list page ----------------------------------------------------------------------

void TMPEGToolForm::RefreshMultiplexListItem(TListItem* item) {
    // Only the caption loses the folder; the record keeps the full path, which the run needs to
    // reopen the file.
    const TMPEGListItem& record = Record(item);
    item->SetCaption(FileTitle(record.FileName));
    item->SetSubItems({record.Description});
}

void TMPEGToolForm::MultiplexorEx_StreamTypeChange(TObject*) {
    ChangeOutputExtension(MultiplexorEx_Output, SelectedStreamType(MultiplexorEx_StreamType));
}

void TMPEGToolForm::MultiplextorEx_AddListButtonClick(TObject*) {
    using F = TMPEGToolFilter;
    OpenMPEGFilesDialog->Filter =
        JoinFilters({kAddFilesFilter, MPEGToolFilter(F::AnyMPEGVideo),
                     MPEGToolFilter(F::AnyMPEGAudio),
                     AudioStreamFilter()[MPEGAudioEncoder_StreamType_Dolby_AC3], kAllFiles});
    if (!OpenMPEGFilesDialog->Execute()) return;
    std::vector<std::string> files = OpenMPEGFilesDialog->Files;
    // The dialog may report a single choice only through FileName, so the loop below gets a list
    // in both cases.
    if (files.empty()) files.push_back(OpenMPEGFilesDialog->FileName);
    TWaitCursor wait;
    TListItems& items = MultiplextorEx_List->Items();
    items.BeginUpdate();
    // Starts from the user's choice and changes only when an added stream cannot be carried in it.
    uint8_t type = SelectedStreamType(MultiplexorEx_StreamType);
    std::string firstFile;
    try {
        for (const std::string& file : files) {
            // Tries the file as five kinds in turn, so a file holding both video and audio can
            // give several entries. Files already listed are not looked for, so adding one again
            // lists its streams twice.
            for (uint8_t kind = 0; kind <= 4; ++kind) {
                std::unique_ptr<TMPEGDemultiplexerStream> stream;
                try {
                    stream = TMPEGDemultiplexerStream::CreateFromFile(Utf8ToWide(file), false, 0,
                                                                      kind);
                } catch (const Exception&) {
                    continue;  // files and kinds that do not open are passed over
                }
                // This probe stream serves only to read ids and information and is closed at the
                // end of the pass; the run opens its own.
                if (!IsKindMultiplexable(kind)) continue;
                auto record = std::make_unique<TMPEGListItem>();
                record->FileName = file;
                record->Kind = kind;
                // These ids, together with the kind, let RunMultiplexList find the same stream
                // again through CreateFromFileById.
                record->SourceStreamId = stream->StreamId();
                record->SourceSubstreamId = stream->SubstreamId();
                TMPEGElementaryStreamInfoText text;
                GetElementaryStreamInfoText(stream->Info(), text);
                record->Description = text.Description;
                const uint16_t acceptable = AcceptableStreamTypes(stream->Info());
                // With type 1 chosen, MPEG-2 video (0x00E0) fails the test and the loop picks 5,
                // the lowest acceptable type. The sets lie inside one another (5 to 7 within 1 to
                // 7 within 1 to 8), so a type changed for a later stream still suits those
                // accepted earlier in this call. A new set that breaks this nesting would need a
                // check of all streams together.
                if (((acceptable >> type) & 1) == 0 && acceptable != 0) {
                    for (uint8_t t = 0; t <= 8; ++t) {
                        if ((acceptable >> t) & 1) {
                            type = t;
                            break;
                        }
                    }
                }
                TListItem* item = items.Add();
                // From here the list entry holds the record. Releasing it only after Add has
                // succeeded lets the unique_ptr free it if Add throws.
                item->SetData(record.release());
                RefreshMultiplexListItem(item);
                // Remembers the first file that gave an entry, which need not be the first one
                // chosen.
                if (firstFile.empty()) firstFile = file;
            }
        }
        // Proposes a name only while the edit is empty, so a name the user entered is kept. The
        // table's extensions have no dot, and ReplaceExtension expects one, so it is added here.
        if (!firstFile.empty() && MultiplexorEx_Output->Text().empty())
            MultiplexorEx_Output->SetText(
                ReplaceExtension(firstFile, "." + SystemStreamExtension()[type]));
        SelectStreamType(MultiplexorEx_StreamType, type);
    } catch (...) {
        // The update lock must be lifted on the error path too, or the list would stay frozen;
        // entries added before the exception remain.
        items.EndUpdate();
        throw;
    }
    items.EndUpdate();
}

void TMPEGToolForm::MultiplextorEx_DeleteListButtonClick(TObject*) {
    DeleteSelectedEntries(MultiplextorEx_List);
}

void TMPEGToolForm::MultiplextorEx_ClearListButtonClick(TObject*) {
    ClearListAsked(MultiplextorEx_List);
}

void TMPEGToolForm::MultiplextorEx_ListDragOver(TObject*, TObject* source, int x, int y,
                                                TDragState, bool& accept) {
    // Empty space is refused because MoveDraggedEntry needs a target entry to insert before.
    accept = source == MultiplextorEx_List && MultiplextorEx_List->GetItemAt(x, y) != nullptr;
}

void TMPEGToolForm::MultiplextorEx_ListDragDrop(TObject*, TObject*, int x, int y) {
    MoveDraggedEntry(MultiplextorEx_List, x, y);
}

void TMPEGToolForm::MultiplextorEx_ListKeyDown(TObject*, WORD& key, TShiftState) {
    if (key == VK_DELETE) {
        // A zeroed key counts as handled, so the control does not process it further.
        key = 0;
        MultiplextorEx_DeleteListButtonClick(MultiplextorEx_List);
    }
}

void TMPEGToolForm::MultiplexorEx_OutputButtonClick(TObject*) {
    BrowseSystemOutput(MultiplexorEx_Output, SelectedStreamType(MultiplexorEx_StreamType));
}

void TMPEGToolForm::RunMultiplexList() {
    TWaitCursor wait;
    // This vector owns the open streams while sources holds plain pointers into them. Growing it
    // moves the owners and not the streams, so the pointers stay valid, but it must live until
    // MultiplexToFile returns.
    std::vector<std::unique_ptr<TMPEGDemultiplexerStream>> streams;
    std::vector<TMPEGToolMuxSource> sources;
    TListItems& items = MultiplextorEx_List->Items();
    for (int i = 0; i < items.Count(); ++i) {
        const TMPEGListItem& record = Record(items[i]);
        const TMPEGSystemEncoder_StreamInfo id{record.Kind, record.SourceStreamId,
                                               record.SourceSubstreamId};
        streams.push_back(
            TMPEGDemultiplexerStream::CreateFromFileById(Utf8ToWide(record.FileName), false, id));
        sources.push_back({record.Kind, streams.back().get()});
    }
    // Focus goes to the control that needs attention before the exception ends the run; the output
    // check below does the same.
    if (streams.empty()) {
        MultiplextorEx_List->SetFocus();
        throw Exception(LoadResString(SNoSourceFile));
    }
    const std::string outputName = MultiplexorEx_Output->Text();
    if (outputName.empty()) {
        MultiplexorEx_Output->SetFocus();
        throw Exception(LoadResString(SNoOutputFile));
    }
    // Asked after both checks, so the user is not questioned about a run that cannot start.
    ConfirmOverwrite(outputName);
    MultiplexToFile(outputName, SelectedStreamType(MultiplexorEx_StreamType), sources, nullptr);
}

// Takes its input in one of two ways: the list page passes opened streams and a null engine, the
// merge page an empty source list and its engine.
void TMPEGToolForm::MultiplexToFile(const std::string& outputName, uint8_t streamType,
                                    const std::vector<TMPEGToolMuxSource>& sources,
                                    TMPEGTool_CutEngine* engine) {
    // The leading :: selects the library function; without it the name would resolve to this
    // member, whose parameters differ.
    const int32_t underflows = ::MultiplexToFile(
        {outputName, streamType, WorkFolder, sources, engine},
        [this](TMPEGSystemEncoder& encoder, const TMPEGToolRunStep& runStep) {
            // The form lives on the stack and borrows the encoder and step by reference, which
            // holds because it is shown modally and closed before the callback returns. An empty
            // runStep leaves the form's own RunStep unset.
            TMPEGTool_MuxForm form(nullptr);
            form.SystemEncoder = &encoder;
            if (runStep) form.RunStep = [&form, &runStep](TObject*) { runStep(form); };
            ShowModalOver(this, form);
            // Tells the multiplexer whether the user aborted.
            return form.Aborted;
        });
    // Underflows are reported after the run as a warning only; the output file is not removed
    // here.
    if (underflows >= 1)
        ShowMessageDlg(this, Format(LoadResString(SUnderflowWarning), {underflows}),
                       LoadResString(SWarningCaption), MsgDlgButtons({mbOK}), mtWarning);
}

// ---- De-multiplex list page -------------------------------------------------------------------

void TMPEGToolForm::RefreshDemultiplexListItem(TListItem* item) {
    const TMPEGListItem& record = Record(item);
    item->SetCaption(record.StreamName);
    item->SetSubItems({record.Description});
    // An index of zero or more marks an elementary stream; raising OnChange here is harmless
    // because the value already agrees with the record.
    item->SetChecked(record.ElementaryIndex >= 0);
}

void TMPEGToolForm::DemultiplextorEx_ListChange(TObject*, TListItem* item, TItemChange change) {
    // An entry that has just been added has no record yet and is left alone. Otherwise a toggled
    // box is set back to the record's state; that raises the event again, but the states then
    // match and the recursion stops.
    if (change != ctState || item->Data() == nullptr) return;
    const bool fixed = Record(item).ElementaryIndex >= 0;
    if (item->Checked() != fixed) item->SetChecked(fixed);
}

void TMPEGToolForm::DemultiplexorEx_InputButtonClick(TObject*) {
    if (!OpenMPEGDialog->Execute()) return;
    const std::string file = OpenMPEGDialog->FileName;
    // Constructed before the edit and list are touched, so an exception here leaves the previous
    // file and its entries in place.
    TMPEGDemultiplexer demultiplexer(Utf8ToWide(file));
    DemultiplexorEx_Input->SetText(file);
    // Paints at once, since the enumeration below keeps this handler busy and ordinary painting
    // would wait for it to end.
    DemultiplexorEx_Input->Repaint();
    TListItems& items = DemultiplextorEx_List->Items();
    items.Clear();
    DemultiplextorEx_List->Repaint();
    TWaitCursor wait;
    TEnumMPEGStream enumerator;
    enumerator.Enumerate(demultiplexer);
    for (int32_t i = 0; i < enumerator.Count(); ++i) {
        const TEnumMPEGStream_Stream& stream = enumerator.GetStream(i);
        auto record = std::make_unique<TMPEGListItem>();
        record->RawStream = stream.NotElementary;
        record->Kind = stream.Kind;
        record->StreamKey = stream.StreamKey;
        record->ElementaryIndex = stream.ElementaryIndex;
        std::string extension;
        if (stream.InfoValid) {
            TMPEGElementaryStreamInfoText text;
            GetElementaryStreamInfoText(stream.Info, text);
            record->Description = text.Description;
            extension = text.Extension;
            record->Filter = text.Filter;
        }
        const uint8_t id = stream.StreamId, sub = stream.SubstreamId;
        // Audio and video names show the number within their range: id 0xC1 becomes "audio_stream
        // 0x01" and 0xE0 "video_stream 0x00". Ids outside the tested ranges, such as 0xD0, are
        // listed as unknown.
        if (id == 0xBD)
            record->StreamName = Format("private_stream_1 (0x%.2x)", {int(sub)});
        else if (id == 0xBE)
            record->StreamName = "padding_stream";
        else if (id == 0xBF)
            record->StreamName = "private_stream_2";
        else if (id >= 0xC0 && id <= 0xCF)
            record->StreamName = Format("audio_stream 0x%.2x", {int(id) - 0xC0});
        else if (id >= 0xE0 && id <= 0xEF)
            record->StreamName = Format("video_stream 0x%.2x", {int(id) - 0xE0});
        else
            record->StreamName = Format("Unknown stream (0x%.2x)", {int(id)});
        // Builds a distinguishing tail for the proposed name. For movie.mpg with extension m2v,
        // index 0 gives movie.m2v and index 1 gives movie-01.m2v; a non-elementary stream with
        // substream 0x20 gives movie-private_20.dat, and without a substream its id is used.
        if (stream.ElementaryIndex == 0)
            record->OutputSuffix = Format(".%s", {extension});
        else if (stream.ElementaryIndex > 0)
            record->OutputSuffix = Format("-%.2x.%s", {stream.ElementaryIndex, extension});
        else if (sub != 0)
            record->OutputSuffix = Format("-private_%.2x.dat", {int(sub)});
        else
            record->OutputSuffix = Format("-0x%.2x.dat", {int(id)});
        record->FileName = ReplaceExtension(FileTitle(file), record->OutputSuffix);
        TListItem* item = items.Add();
        item->SetData(record.release());
        RefreshDemultiplexListItem(item);
    }
}

void TMPEGToolForm::DemultiplextorEx_ListDblClick(TObject*) {
    TListItem* item = DemultiplextorEx_List->Selected();
    if (item == nullptr) return;
    const TMPEGListItem& record = Record(item);
    SaveOutputDialog->FileName = record.FileName;
    // The dialog wants the extension without its dot: "-01.m2v" yields "m2v".
    const size_t dot = record.OutputSuffix.rfind('.');
    SaveOutputDialog->DefaultExt =
        dot == std::string::npos ? std::string() : record.OutputSuffix.substr(dot + 1);
    // A stream without valid information has an empty filter, which JoinFilters drops, leaving
    // only "All files".
    SaveOutputDialog->Filter = JoinFilters({record.Filter, kAllFiles});
    SaveOutputDialog->FilterIndex = 1;
    SaveOutputDialog->Title = Format(LoadResString(SSaveStreamTitle), {record.StreamName});
    const bool accepted = SaveOutputDialog->Execute();
    // The dialog object is kept by the form, so the title is cleared before the cancel test and
    // does not carry over to its next use.
    SaveOutputDialog->Title.clear();
    if (!accepted) return;
    TMPEGDemultiplexer demultiplexer(Utf8ToWide(DemultiplexorEx_Input->Text()));
    // Created only once the dialog is accepted. The form declared after it borrows both the
    // demultiplexer and this stream and is destroyed before them.
    std::unique_ptr<TLargeFileStream> output = GetLargeFileStreamClass().Create(
        Utf8ToWide(SaveOutputDialog->FileName), 0, kLargeFileCreate);
    TMPEGTool_DemuxExForm form(nullptr);
    form.Demultiplexer = &demultiplexer;
    form.RawStream = record.RawStream;
    form.Kind = record.Kind;
    form.StreamKey = record.StreamKey;
    form.Output = output.get();
    ShowModalOver(this, form);
}

void TMPEGToolForm::DemultiplextorEx_ListKeyDown(TObject*, WORD& key, TShiftState) {
    if (key == VK_RETURN) {
        key = 0;
        DemultiplextorEx_ListDblClick(DemultiplextorEx_List);
    }
}

void TMPEGToolForm::RunDemultiplexList() {
    // This page has no run for the whole list; the label's hint to double click a stream is shown
    // as the message instead.
    throw Exception(DemultiplextorEx_ListLabel->Caption());
}
