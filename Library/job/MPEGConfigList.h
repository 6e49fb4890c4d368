// The built-in template list: named settings templates streamed together as one component
// stream, root "TVidruneMPEGConfigList" with the one property "List" (a collection whose items
// hold "FileName" and the settings under "MPEGConfig."), behind a resource header named
// "MPEGLIST" or as text. The program's copy is compiled from its text with streamconv.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Library/config/MPEGConfig.h"
#include "platform/vcl/ComponentStream.h"
#include "platform/vcl/Persistent.h"

inline constexpr std::string_view kMPEGConfigListClassName = "TVidruneMPEGConfigList";
inline constexpr std::string_view kMPEGConfigListResourceName = "MPEGLIST";

class TMPEGConfigListItem : public TCollectionItem {
  public:
    TMPEGConfigListItem() : config_(std::make_unique<TMPEGConfig>()) {}
    std::string_view ClassName() const override { return "TMPEGConfigListItem"; }
    // From another item: the file name and a deep copy of the settings.
    void Assign(const TPersistent& source) override;

    AnsiString FileName;  // the template's file name, e.g. for the wizard's category and caption
    TMPEGConfig& MPEGConfig() { return *config_; }
    const TMPEGConfig& MPEGConfig() const { return *config_; }

  private:
    std::unique_ptr<TMPEGConfig> config_;
};

class TMPEGConfigList : public TCollectionOf<TMPEGConfigListItem> {
  public:
    std::string_view ClassName() const override { return "TMPEGConfigList"; }

    // Checks the header (EInvalidImage "The image is invalid" for another kind of file), then
    // reads the binary form or, when that fails, the text form converted. The list is replaced
    // only when the whole load succeeded.
    void LoadFromResourceStream(TStream& stream);
    void SaveToResourceStream(TStream& stream, bool textForm) const;

    TStreamObject ToStreamObject() const;
    // Replaces the items by the root's; unknown names and wrongly typed values are skipped.
    void ReadStreamObject(const TStreamObject& root);
};
