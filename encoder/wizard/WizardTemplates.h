// The project wizard's settings templates: the built-in list (the program's WIZARDTEMPLATE
// resource), the settings files of the "Template" folder beside the program, their order, the
// category tree and sub-format list of the Template page, the default template per category,
// and the automatic choice of picture size and GOP from the video bit rate.
//
// Broken templates are skipped silently: a broken list entry ends the built-in list (the
// entries read so far stay), a file that does not load is left out.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Library/config/MPEGConfig.h"

class TStream;

// One template; owns its settings. The four texts are computed on first use and kept (an empty
// result is computed again next time).
class TTemplateItem {
  public:
    TTemplateItem() : Settings(std::make_unique<TMPEGConfig>()) {}
    std::unique_ptr<TMPEGConfig> Settings;
    std::string FileName;  // the list entry's name, or a file's full path

    const std::string& Category();
    const std::string& SubFormatName();
    const std::string& Caption();
    const std::string& Description();

  private:
    std::string category_, subFormatName_, caption_, description_;
};

using TTemplateList = std::vector<std::unique_ptr<TTemplateItem>>;

// The data of one tree leaf: its templates (not owned), in sorted order.
class TTemplateViewItem {
  public:
    std::vector<TTemplateItem*> Templates;
    // A leaf of one template without a sub-format name: the sub-format list is hidden.
    bool Single = false;

    void Add(TTemplateItem* item);
    // Whether the sub-format list draws a separator before entry index: the entries before and
    // at index start different groups (first word of the name, ignoring case) and one of the two
    // groups has at least two entries. Computed once per entry until a template is added.
    bool HasSeparatorBefore(int index);

  private:
    std::vector<uint8_t> separatorKnown_, separatorBefore_;
};

// The default template file of a raw category ("$$VCD\$$NTSC"), ignoring case; "" when none.
std::string GetDefaultTemplateFileName(std::string_view rawCategory);

// Whether the text of two sub-format names before their first space is the same, ignoring case
// (a name without a space has an empty first word).
bool SameFirstWord(std::string_view a, std::string_view b);

// The built-in list from its resource stream ("MPEGLIST" list); entries carrying AC-3 audio are
// dropped when ac3Available is false. Appends to templates.
void LoadBuiltInTemplates(TStream& resource, bool ac3Available, TTemplateList& templates);
// The program's own WIZARDTEMPLATE resource.
std::span<const uint8_t> WizardTemplateResource();
void LoadBuiltInTemplates(TTemplateList& templates);

// Whether a template folder's file is one of the excluded names ("unlock.mcf" and the older disk
// names of the standard templates): its lower-cased name occurs in the exclusion text.
bool IsExcludedTemplateFile(std::string_view fileName);
// Every "*.mcf" of folder and its subfolders that is not excluded and loads; appends to templates.
void ScanTemplateFolder(const std::string& folder, TTemplateList& templates);

// The templates with a category, ordered by "category\sub-format" (CompareCategoryPath) with the
// quicksort of the original list (middle pivot; equal keys keep no particular order).
std::vector<TTemplateItem*> SortTemplateList(const TTemplateList& templates);

// A node of the category tree: folders have children, leaves a view item.
struct TTemplateNode {
    std::string Text;
    // 1 for "Video-CD", 2 for "Super Video-CD" folders, else -1.
    int ImageIndex = -1;
    std::unique_ptr<TTemplateViewItem> ViewItem;
    std::vector<std::unique_ptr<TTemplateNode>> Children;
    TTemplateNode* Parent = nullptr;
};

// Adds one template under root by its category path (folders reused ignoring case; templates of
// one category with sub-format names share one leaf).
void AddTemplateToTree(TTemplateNode& root, TTemplateItem& item);
// The tree of all sorted templates.
std::unique_ptr<TTemplateNode> BuildTemplateTree(const TTemplateList& templates);
// Depth first, each node before its children: the node whose view item holds item, or nil.
TTemplateNode* FindTemplateNode(TTemplateNode& root, const TTemplateItem* item);

// The video bit rate the automatic choices go by: the current mode's average when it has one,
// else its maximum.
int32_t AutoChooseVideoRate(const TMPEGConfig& settings);
void ApplyVideoSizeItem(TMPEGConfig& settings, const TMPEGConfig_WizardAutoChooseVideoSizeItem& item);
void ApplyVideoGOPItem(TMPEGConfig& settings, const TMPEGConfig_WizardAutoChooseVideoGOPItem& item);
// Picks and applies the size item and the GOP item (each when enabled) for the current rate: the
// largest minimum rate not above it, or the smallest minimum when all are above.
void AutoChooseSizeAndGOP(TMPEGConfig& settings);
