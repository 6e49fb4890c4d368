/*
 * Keeps the batch jobs in order and converts them to and from a component tree. ToStreamObject and
 * ReadStreamObject are the two halves of that mapping and must agree on the property names.
 * Loading tries the binary form and then the text form on a separate list; saving builds all the
 * bytes in memory before it touches the file. Items are held by unique_ptr, so references to them
 * survive moves and insertions but not deletion.
 */
#include "encoder/batch/BatchEncodeList.h"

#include "Library/app/AppUtl.h"
#include "Library/job/EncodeJobFile.h"
#include "Library/stream/TempFileStream.h"
#include "platform/vcl/ComponentText.h"
#include "platform/vcl/IniFilesLocal.h"
#include "platform/win32/SameFile.h"

namespace {

using ini_detail::SameTextAscii;

// The header has to be consumed first, since its DataSize bounds the object that follows.
void ReadResource(TStream& stream, TBatchEncodeList& list) {
    const TResourceHeader header = ReadResHeader(stream);
    list.ReadStreamObject(ReadBinaryObject(stream, header.DataSize));
}

}  // namespace

// Done and Working of the target keep their values, as they belong to a run and not to the job.
void TBatchEncodeItem::Assign(const TBatchEncodeItem& source) {
    if (&source == this) return;
    job_.Assign(source.job_);
    Encoded = source.Encoded;
    InformationText = source.InformationText;
}

TBatchEncodeItem& TBatchEncodeList::Items(int index) {
    if (index < 0 || index >= Count())
        throw EListError(Format("List index is out of range(%d)", {index}));
    return *items_[static_cast<size_t>(index)];
}

const TBatchEncodeItem& TBatchEncodeList::Items(int index) const {
    return const_cast<TBatchEncodeList*>(this)->Items(index);
}

TBatchEncodeItem& TBatchEncodeList::Add() {
    items_.push_back(std::make_unique<TBatchEncodeItem>());
    return *items_.back();
}

void TBatchEncodeList::Delete(int index) {
    // Items throws for a bad index, so the erase below only sees a valid one.
    Items(index);  // range check
    items_.erase(items_.begin() + index);
}

int TBatchEncodeList::IndexOf(const TBatchEncodeItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
}

// The target is the item's final index. Moving 0 to 2 in A B C D first leaves B C D, then inserts
// to give B C A D. Both indexes are checked before anything changes.
void TBatchEncodeList::Move(int from, int to) {
    Items(from);
    Items(to);
    auto item = std::move(items_[static_cast<size_t>(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
}

TStreamObject TBatchEncodeList::ToStreamObject() const {
    TStreamObject root;
    root.ClassName = std::string(kBatchEncodeListClassName);
    TStreamValue list;
    list.Type = vaCollection;
    for (const auto& item : items_) {
        TStreamItem streamed;
        // The "Job." prefix keeps the job's properties apart from the item's own; reading strips
        // these four characters again.
        WriteEncodeJobProperties(item->Job(), "Job.", streamed.Properties);
        streamed.Properties.push_back({"Encoded", TStreamValue::Boolean(item->Encoded)});
        // An empty text is left out; a new item starts with an empty one, so loading gives the
        // same result.
        if (!item->InformationText.empty())
            streamed.Properties.push_back(
                {"InformationText", TStreamValue::String(item->InformationText)});
        list.Items.push_back(std::move(streamed));
    }
    root.Properties.push_back({"List", std::move(list)});
    return root;
}

// Items are appended to what the list already holds, so a caller that wants a replacement starts
// with an empty list.
void TBatchEncodeList::ReadStreamObject(const TStreamObject& root) {
    for (const TStreamProperty& p : root.Properties) {
        if (!SameTextAscii(p.Name, "List") || p.Value.Type != vaCollection) continue;
        for (const TStreamItem& streamed : p.Value.Items) {
            TBatchEncodeItem& item = Add();
            for (const TStreamProperty& ip : streamed.Properties) {
                const std::string_view name = ip.Name;
                if (name.size() > 4 && SameTextAscii(name.substr(0, 4), "Job."))
                    ReadEncodeJobProperty(item.Job(), name.substr(4), ip.Value);
                else if (SameTextAscii(name, "Encoded") &&
                         (ip.Value.Type == vaTrue || ip.Value.Type == vaFalse))
                    item.Encoded = ip.Value.Type == vaTrue;
                else if (SameTextAscii(name, "InformationText") && ip.Value.IsString())
                    item.InformationText = ip.Value.Text;
            }
            // A loaded job has at least one source entry, even when the stream named none.
            if (item.Job().SourceList.empty()) item.Job().SourceList.emplace_back();
        }
    }
}

void TBatchEncodeList::LoadFromStream(TStream& stream) {
    // Remembered before anything is read, because the text attempt must start from the same place.
    const int64_t start = stream.Position();
    CheckComponentFileHeader(stream, kBatchEncodeListResourceName, kBatchEncodeListClassName);
    TBatchEncodeList loaded;
    try {
        ReadResource(stream, loaded);
    } catch (const Exception&) {
        // Not a binary list: the text form, converted.
        stream.SetPosition(start);
        // The failed binary attempt may have added some items already.
        loaded.Clear();
        TTempFileStream binary;
        ObjectTextToResource(stream, binary, kBatchEncodeListResourceName);
        binary.SetPosition(0);
        ReadResource(binary, loaded);
    }
    // Reached only after one of the two forms was read completely; an exception before this leaves
    // the current items alone.
    items_ = std::move(loaded.items_);
}

void TBatchEncodeList::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TBatchEncodeList::SaveToStream(TStream& stream, bool textForm) const {
    const TStreamObject root = ToStreamObject();
    if (!textForm) {
        WriteObjectResource(stream, kBatchEncodeListResourceName, root);
        return;
    }
    // The text is made from the binary resource, so both forms share one writer.
    TMemoryStream binary;
    WriteObjectResource(binary, kBatchEncodeListResourceName, root);
    binary.SetPosition(0);
    ObjectResourceToText(binary, stream);
}

void TBatchEncodeList::SaveToFile(const std::string& fileName, bool textForm) const {
    TMemoryStream bytes;
    SaveToStream(bytes, textForm);
    std::string sameFile;
    // This test must come before the file is opened, since fmCreate would empty a file that is
    // still being read.
    if (!CheckOutputNotOpenInput(fileName, &sameFile))
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + sameFile);
    TFileStream out(fileName, fmCreate);
    bytes.SaveToStream(out);
}
