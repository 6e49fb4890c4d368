// The built-in template list.
#include "Library/job/MPEGConfigList.h"

#include "Library/app/AppUtl.h"
#include "Library/job/MPEGConfigStreaming.h"
#include "Library/stream/TempFileStream.h"
#include "platform/vcl/ComponentText.h"
#include "platform/vcl/IniFilesLocal.h"

namespace {

constexpr std::string_view kListProperty = "List";
constexpr std::string_view kFileName = "FileName";
constexpr std::string_view kConfigPrefix = "MPEGConfig.";

// Applies one streamed item to a freshly added one, so whatever the stream leaves out keeps the
// new item's defaults. "MPEGConfig.Video.Width" reaches the settings as "Video.Width".
void ReadItem(const TStreamItem& item, TMPEGConfigListItem& target) {
    for (const TStreamProperty& p : item.Properties) {
        const std::string_view name = p.Name;
        if (ini_detail::SameTextAscii(name, kFileName)) {
            // A FileName of another type is dropped here and does not go on to the settings
            // branch.
            if (p.Value.IsString()) target.FileName = p.Value.Text;
        } else if (name.size() > kConfigPrefix.size() &&
                   ini_detail::SameTextAscii(name.substr(0, kConfigPrefix.size()), kConfigPrefix)) {
            ReadMPEGConfigProperty(target.MPEGConfig(), name.substr(kConfigPrefix.size()), p.Value);
        }
    }
}

void ReadConfigListResource(TStream& stream, TMPEGConfigList& list) {
    const TResourceHeader header = ReadResHeader(stream);
    list.ReadStreamObject(ReadBinaryObject(stream, header.DataSize));
}

}  // namespace

void TMPEGConfigListItem::Assign(const TPersistent& source) {
    const auto* other = dynamic_cast<const TMPEGConfigListItem*>(&source);
    if (!other) return TCollectionItem::Assign(source);
    FileName = other->FileName;
    // Copies into this item's own settings object instead of sharing the pointer, so references
    // handed out by MPEGConfig() stay valid.
    config_->Assign(*other->config_);
}

TStreamObject TMPEGConfigList::ToStreamObject() const {
    TStreamValue items;
    items.Type = vaCollection;
    for (int i = 0; i < Count(); ++i) {
        const TMPEGConfigListItem& source = *Items(i);
        TStreamItem item;
        // An empty name is left out; ReadStreamObject fills new items, so it comes back empty all
        // the same.
        if (!source.FileName.empty())
            item.Properties.push_back({std::string(kFileName), TStreamValue::String(source.FileName)});
        WriteMPEGConfigProperties(source.MPEGConfig(), kConfigPrefix, item.Properties);
        items.Items.push_back(std::move(item));
    }
    TStreamObject root;
    root.ClassName = std::string(kMPEGConfigListClassName);
    root.Properties.push_back({std::string(kListProperty), std::move(items)});
    return root;
}

// Both ways out call EndUpdate once to match BeginUpdate; the catch passes the exception on. Items
// read before a failure stay in the list, which is why LoadFromResourceStream reads into a
// separate one.
void TMPEGConfigList::ReadStreamObject(const TStreamObject& root) {
    BeginUpdate();
    try {
        // Done before the search, so a root without a usable "List" leaves the list empty rather
        // than unchanged.
        Clear();
        for (const TStreamProperty& p : root.Properties) {
            if (!ini_detail::SameTextAscii(p.Name, kListProperty) || p.Value.Type != vaCollection)
                continue;
            // When "List" occurs twice the later one wins: three items followed by a list of two
            // leave two, not five.
            Clear();
            for (const TStreamItem& item : p.Value.Items) ReadItem(item, *Add());
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TMPEGConfigList::LoadFromResourceStream(TStream& stream) {
    // The text attempt goes back to this position after the binary read has moved the stream.
    const int64_t start = stream.Position();
    CheckComponentFileHeader(stream, kMPEGConfigListResourceName, kMPEGConfigListClassName);
    TMPEGConfigList loaded;
    try {
        ReadConfigListResource(stream, loaded);
    } catch (const Exception&) {
        // Not a binary list: the text form, converted.
        stream.SetPosition(start);
        TTempFileStream binary;
        ObjectTextToResource(stream, binary, kMPEGConfigListResourceName);
        binary.SetPosition(0);
        // The list needs no reset before this second attempt, since ReadStreamObject clears it
        // first.
        ReadConfigListResource(binary, loaded);
    }
    // The only step that touches this list, reached after a complete read.
    Assign(loaded);
}

void TMPEGConfigList::SaveToResourceStream(TStream& stream, bool textForm) const {
    const TStreamObject root = ToStreamObject();
    if (!textForm) {
        WriteObjectResource(stream, kMPEGConfigListResourceName, root);
        return;
    }
    TTempFileStream binary;
    WriteObjectResource(binary, kMPEGConfigListResourceName, root);
    // The converter below reads from the current position, which writing left at the end.
    binary.SetPosition(0);
    ObjectResourceToText(binary, stream);
}
