/*
 * Builds the tree of templates the wizard offers and fits a chosen template's frame size and GOP
 * to its bit rate. Built-in templates and those found in a folder are appended to one list, which
 * owns the items. That list is then sorted by category path and folded into folders and leaves
 * holding plain pointers to the items, so it must outlive the tree. Category and caption texts are
 * fetched from the settings on first use, so an item's file name and settings must be in place
 * before it is sorted. The size and GOP choice works on a configuration alone and needs no tree.
 */
#include "encoder/wizard/WizardTemplates.h"

#include <algorithm>
#include <cctype>

#include "Library/config/MPEGConfigTexts.h"
#include "Library/job/MPEGConfigFile.h"
#include "Library/job/MPEGConfigList.h"
#include "Library/stream/FileUtils.h"
#include "platform/vcl/Classes.h"

namespace {

struct TTemplateDefaultItem {
    const char* Category;
    const char* FileName;
};

// Keys are compared with the raw category text, ignoring case, and the first matching row wins, so
// a second row for a category would never be reached.
constexpr TTemplateDefaultItem kDefaultTemplates[] = {
    {"$$VCD\\$$NTSC", "VideoCD (NTSC) - MPEG1 352x240 CBR 1150kbps.mcf"},
    {"$$VCD\\$$NTSCFilm", "VideoCD (NTSCFilm) - MPEG1 352x240 CBR 1150kbps.mcf"},
    {"$$VCD\\$$PAL", "VideoCD (PAL) - MPEG1 352x288 CBR 1150kbps.mcf"},
    {"$$SVCD\\$$NTSC", "SuperVideoCD (NTSC) - MPEG2 480x480 CBR 2520kbps.mcf"},
    {"$$SVCD\\$$NTSCFilm", "SuperVideoCD (NTSCFilm) - MPEG2 480x480 CBR 2520kbps.mcf"},
    {"$$SVCD\\$$PAL", "SuperVideoCD (PAL) - MPEG2 480x576 CBR 2520kbps.mcf"},
    {"$$DVD\\$$NTSC", "DVD (NTSC) - MPEG2 720x480 CBR 4Mbps MPA.mcf"},
    {"$$DVD\\$$NTSC_LowResolution", "DVD (NTSC) - MPEG1 352x240 CBR 1850kbps MPA.mcf"},
    {"$$DVD\\$$PAL", "DVD (PAL) - MPEG2 720x576 CBR 4Mbps MPA.mcf"},
    {"$$DVD\\$$PAL_LowResolution", "DVD (PAL) - MPEG1 352x288 CBR 1850kbps MPA.mcf"},
};

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which a plain char above 127 can give.
std::string Lower(std::string_view text) {
    std::string s(text);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool SameText(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// The exclusion text: each name followed by ";".
const std::string& ExclusionText() {
    // Built once on first use and then shared. It is lowered as a whole, so a caller has to lower
    // the name it looks for.
    static const std::string text = [] {
        std::string s = "unlock.mcf;";
        for (const char* tv : {"NTSC", "PAL"}) {
            const bool ntsc = tv[0] == 'N';
            const std::string low = ntsc ? "352x240" : "352x288", full = ntsc ? "720x480" : "720x576";
            const std::string head = std::string("DVD (") + tv + ") - MPEG";
            s += head + "1 " + low + " CBR 1850kbps.mcf;";
            for (const char* r : {"CBR 3Mbps", "CBR 4Mbps", "CBR 6Mbps", "CBR 8Mbps", "VBR 3Mbps",
                                  "VBR 4Mbps", "VBR 6Mbps", "VBR 7Mbps"})
                s += head + "2 " + full + " " + r + ".mcf;";
        }
        for (const char* tv : {"NTSC", "NTSCFilm", "PAL"}) {
            const std::string h = tv[0] == 'P' ? "576" : "480";
            const std::string head = std::string("SuperVideoCD (") + tv + ") - MPEG2 ";
            // The two spaces before 750kbps are part of the name being matched; closing them up
            // would let that file through.
            s += head + "240x" + h + " VBR  750kbps.mcf;";
            s += head + "352x" + h + " VBR 1020kbps.mcf;";
            s += head + "480x" + h + " CBR 2520kbps.mcf;";
            s += head + "480x" + h + " VBR 1600kbps.mcf;";
            s += head + "480x" + h + " VBR 1950kbps.mcf;";
        }
        s += "VideoCD (NTSC) - MPEG1 352x240 CBR 1150kbps.mcf;";
        s += "VideoCD (NTSCFilm) - MPEG1 352x240 CBR 1150kbps.mcf;";
        s += "VideoCD (PAL) - MPEG1 352x288 CBR 1150kbps.mcf;";
        return Lower(s);
    }();
    return text;
}

// The audio type counts only when the output has audio, so a video-only template with AC3 left in
// its audio settings is still offered.
bool CarriesAC3(const TMPEGConfig& c) {
    return OutputHasAudio(c.OutputStreamType) &&
           c.Audio().StreamType == MPEGAudioEncoder_StreamType_Dolby_AC3;
}

// Sorts the range low to high, both included, which must hold at least one entry. Entries equal to
// the pivot stop both scans and are swapped, which keeps the scans inside the range but means that
// templates with equal keys may change their relative order.
void QuickSort(std::vector<std::pair<std::string, TTemplateItem*>>& list, int low, int high) {
    int i = low, j = high;
    // A copy, not a reference: the swaps below can move the pivot entry while it is still being
    // compared.
    const std::string pivot = list[(low + high) / 2].first;
    do {
        while (CompareCategoryPath(list[i].first, pivot) < 0) ++i;
        while (CompareCategoryPath(list[j].first, pivot) > 0) --j;
        if (i <= j) {
            std::swap(list[i], list[j]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (low < j) QuickSort(list, low, j);
    if (i < high) QuickSort(list, i, high);
}

// Gives at least one part, even for an empty path, so callers may use back() freely. "DVD\NTSC"
// gives "DVD" and "NTSC"; a trailing backslash adds an empty last part.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = path.find('\\', start);
        // With no further backslash the length is huge, and substr cuts it to the rest of the
        // path.
        parts.push_back(path.substr(start, at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

// Best item by minimum rate: the largest minimum not above rate, else the smallest minimum.
template <typename Item>
const Item* ChooseItem(const std::vector<Item>& items, int32_t rate) {
    if (items.empty()) return nullptr;
    const Item* best = &items[0];
    for (size_t k = 1; k < items.size(); ++k) {
        const Item& c = items[k];
        // Widened to 64 bits so that the differences below cannot overflow. Both comparisons are
        // strict, so of two items with the same minimum the earlier one stays.
        const int64_t b = best->MinVideoBitRate, m = c.MinVideoBitRate;
        if ((b > rate && m > rate && m - rate < b - rate) || (m <= rate && rate - m < rate - b))
            best = &c;
    }
    return best;
}

}  // namespace

// An empty cache means "not fetched yet", so a text that really is empty is asked for again on
// each call. Once filled it stays, even if FileName or Settings change later. The three getters
// below work the same way.
const std::string& TTemplateItem::Category() {
    if (category_.empty()) Settings->GetWizardCategory(FileName, category_);
    return category_;
}
const std::string& TTemplateItem::SubFormatName() {
    if (subFormatName_.empty()) Settings->GetWizardSubFormatName(subFormatName_);
    return subFormatName_;
}
const std::string& TTemplateItem::Caption() {
    if (caption_.empty()) Settings->GetWizardCaption(FileName, caption_);
    return caption_;
}
const std::string& TTemplateItem::Description() {
    if (description_.empty()) Settings->GetWizardDescription(description_);
    return description_;
}

// A new template can lengthen a run of equal first words and so change the answer for its
// neighbours, hence the whole separator cache is dropped. The item is not owned.
void TTemplateViewItem::Add(TTemplateItem* item) {
    Templates.push_back(item);
    separatorKnown_.clear();
    separatorBefore_.clear();
}

// The first word ends at a space. A text without one yields an empty word, so "NTSC" and "PAL"
// count as the same, while "CBR 4Mbps" and "VBR 4Mbps" differ.
bool SameFirstWord(std::string_view a, std::string_view b) {
    const auto first = [](std::string_view s) {
        const size_t space = s.find(' ');
        return space == std::string_view::npos ? std::string_view() : s.substr(0, space);
    };
    return SameText(first(a), first(b));
}

// A separator goes where the first word changes, provided the run on at least one side has two or
// more entries. With "CBR 4Mbps", "CBR 6Mbps", "VBR 4Mbps", index 2 gets one, since the run before
// it is 2 long; with just one CBR and one VBR entry there is none. Index 0 and indexes out of
// range give false.
bool TTemplateViewItem::HasSeparatorBefore(int index) {
    const int count = static_cast<int>(Templates.size());
    if (index < 1 || index >= count) return false;
    // After Add has emptied the cache this refills it with zeros, meaning unknown; otherwise the
    // size already fits and nothing changes.
    separatorKnown_.resize(count, 0);
    separatorBefore_.resize(count, 0);
    if (separatorKnown_[index]) return separatorBefore_[index] != 0;
    const auto name = [&](int i) { return Templates[i]->SubFormatName(); };
    bool separator = false;
    if (!SameFirstWord(name(index - 1), name(index))) {
        int before = 1;
        while (index - 1 - before >= 0 && SameFirstWord(name(index - 1 - before), name(index - 1)))
            ++before;
        int after = 1;
        while (index + after < count && SameFirstWord(name(index + after), name(index))) ++after;
        separator = before >= 2 || after >= 2;
    }
    separatorKnown_[index] = 1;
    separatorBefore_[index] = separator;
    return separator;
}

// Returns an empty string when the category has no default.
std::string GetDefaultTemplateFileName(std::string_view rawCategory) {
    for (const TTemplateDefaultItem& row : kDefaultTemplates)
        if (SameText(row.Category, rawCategory)) return row.FileName;
    return {};
}

// Appends to templates without clearing it. AC3 templates are left out when ac3Available is false.
void LoadBuiltInTemplates(TStream& resource, bool ac3Available, TTemplateList& templates) {
    TMPEGConfigList list;
    list.LoadFromResourceStream(resource);
    for (int i = 0; i < list.Count(); ++i) {
        auto item = std::make_unique<TTemplateItem>();
        try {
            item->FileName = list.Items(i)->FileName;
            item->Settings->Assign(list.Items(i)->MPEGConfig());
        } catch (const std::exception&) {
            // A failing entry ends the loading, but the templates added before it stay. Errors
            // from reading the resource list itself reach the caller.
            break;
        }
        if (!ac3Available && CarriesAC3(*item->Settings)) continue;
        templates.push_back(std::move(item));
    }
}

// Takes a bare name or a full path, since only the part after the last slash is compared.
bool IsExcludedTemplateFile(std::string_view fileName) {
    const size_t slash = fileName.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
    return ExclusionText().find(Lower(name)) != std::string::npos;
}

// Appends to templates, so built-in entries already there are kept. The list travels through the
// data pointer because the callback captures nothing.
void ScanTemplateFolder(const std::string& folder, TTemplateList& templates) {
    using namespace file_attr;
    EnumerateFiles(
        folder, "*.mcf", kReadOnly | kSysFile | kVolumeID | kDirectory | kArchive, &templates,
        [](const std::string& where, const TFileSearchRecord& record, void* data) {
            if ((record.Attr & file_attr::kDirectory) || IsExcludedTemplateFile(record.Name)) return;
            auto item = std::make_unique<TTemplateItem>();
            item->FileName = where + record.Name;
            try {
                LoadMPEGConfigFromFile(*item->Settings, item->FileName);
            } catch (const std::exception&) {
                // Only this file is skipped; unlike the built-in loading, the scan goes on with
                // the next one.
                return;
            }
            static_cast<TTemplateList*>(data)->push_back(std::move(item));
        },
        true);
}

// Templates without a category are dropped here and so never reach the tree. The result points
// into templates, which keeps ownership.
std::vector<TTemplateItem*> SortTemplateList(const TTemplateList& templates) {
    std::vector<std::pair<std::string, TTemplateItem*>> list;
    for (const auto& t : templates)
        if (!t->Category().empty()) list.emplace_back(t->Category() + "\\" + t->SubFormatName(), t.get());
    // The guard matters for an empty list, where the sort would read a first entry that does not
    // exist.
    if (list.size() > 1) QuickSort(list, 0, static_cast<int>(list.size()) - 1);
    std::vector<TTemplateItem*> sorted;
    for (auto& entry : list) sorted.push_back(entry.second);
    return sorted;
}

// The category's last part names the leaf and the parts before it name folders, created as needed.
// Two templates of category "DVD\NTSC" with sub-formats "CBR 4Mbps" and "VBR 4Mbps" share one leaf
// "NTSC" under "DVD".
void AddTemplateToTree(TTemplateNode& root, TTemplateItem& item) {
    const std::vector<std::string> parts = SplitPath(item.Category());
    TTemplateNode* folder = &root;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        TTemplateNode* next = nullptr;
        for (auto& child : folder->Children)
            if (SameText(child->Text, parts[i])) next = child.get();
        if (!next) {
            auto node = std::make_unique<TTemplateNode>();
            node->Text = parts[i];
            if (parts[i] == "Video-CD") node->ImageIndex = 1;
            else if (parts[i] == "Super Video-CD") node->ImageIndex = 2;
            node->Parent = folder;
            // Taken before the move; the node itself stays where it is when its ownership passes
            // to Children.
            next = node.get();
            folder->Children.push_back(std::move(node));
        }
        folder = next;
    }
    TTemplateNode* leaf = nullptr;
    // Only templates with a sub-format share a leaf. One without always gets a leaf of its own,
    // marked Single, which later templates do not join.
    if (!item.SubFormatName().empty()) {
        for (auto& child : folder->Children) {
            TTemplateViewItem* view = child->ViewItem.get();
            if (view && !view->Single && !view->Templates.empty() &&
                SameText(view->Templates[0]->Category(), item.Category())) {
                leaf = child.get();
                break;
            }
        }
    }
    if (!leaf) {
        auto node = std::make_unique<TTemplateNode>();
        node->Text = parts.back();
        node->ViewItem = std::make_unique<TTemplateViewItem>();
        node->ViewItem->Single = item.SubFormatName().empty();
        node->Parent = folder;
        leaf = node.get();
        folder->Children.push_back(std::move(node));
    }
    leaf->ViewItem->Add(&item);
}

// Nodes are appended in the order the templates arrive, so sorting first is what orders the tree.
std::unique_ptr<TTemplateNode> BuildTemplateTree(const TTemplateList& templates) {
    auto root = std::make_unique<TTemplateNode>();
    for (TTemplateItem* item : SortTemplateList(templates)) AddTemplateToTree(*root, *item);
    return root;
}

// Searches depth first and compares pointers, not contents, so an equal copy of a template is not
// found. Gives null when the item is in no leaf, as for one without a category.
TTemplateNode* FindTemplateNode(TTemplateNode& root, const TTemplateItem* item) {
    for (auto& child : root.Children) {
        if (child->ViewItem) {
            const auto& list = child->ViewItem->Templates;
            if (std::find(list.begin(), list.end(), item) != list.end()) return child.get();
        }
        if (TTemplateNode* found = FindTemplateNode(*child, item)) return found;
    }
    return nullptr;
}

// A negative average means there is none to use and the maximum stands in; an average of 0 is
// still taken as it is.
int32_t AutoChooseVideoRate(const TMPEGConfig& settings) {
    TMPEGVideoConfig_RateControlParams params{};
    settings.Video().GetRateControlParams(params);
    return params.AvgBitRate >= 0 ? params.AvgBitRate : params.MaxBitRate;
}

// Size and aspect ratio are taken from the item in every case; encode mode and frame rate only
// when the checks below allow it.
void ApplyVideoSizeItem(TMPEGConfig& settings, const TMPEGConfig_WizardAutoChooseVideoSizeItem& item) {
    TMPEGVideoConfig& v = settings.Video();
    // Kept before the height is overwritten, for the comparison of old and new height at the end.
    const int32_t oldHeight = v.Height;
    v.Width = item.Width;
    v.Height = item.Height;
    v.AspectRatio = item.AspectRatio;
    const bool mpeg2 = v.StreamType == MPEGVideoEncoder_StreamType_MPEG2;
    const int32_t fr = v.FrameRate;
    const auto em = v.VideoEncodeMode;
    const bool itemProgressive = item.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Progressive ||
                                 item.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown;
    const bool itemFilm = item.FrameRate == 1 || item.FrameRate == 2;
    const bool itemVideo = item.FrameRate == 4 || item.FrameRate == 5;
    // A pull-down film setting and a video-rate item (or the reverse) describe the same output
    // rate: the mode and rate chosen for the content stay.
    if (mpeg2 && em == MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown && (fr == 1 || fr == 2) &&
        !itemProgressive && itemVideo)
        return;
    if (mpeg2 && em != MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown && (fr == 4 || fr == 5) &&
        itemProgressive && itemFilm)
        return;
    // MPEG-2 keeps its encode mode when the rate matches and both heights lie on the same side of
    // 288. Going from 480 to 240 takes the item's mode, going from 576 to 480 at an equal rate
    // does not. Other stream types take the item's mode and rate each time.
    if (!mpeg2 || (oldHeight <= 288) != (item.Height <= 288) || fr != item.FrameRate) {
        v.VideoEncodeMode = item.VideoEncodeMode;
        v.FrameRate = item.FrameRate;
    }
}

void ApplyVideoGOPItem(TMPEGConfig& settings, const TMPEGConfig_WizardAutoChooseVideoGOPItem& item) {
    settings.Video().GOP_I_FrameCount = item.GOP_I_FrameCount;
    settings.Video().GOP_P_FrameCount = item.GOP_P_FrameCount;
    settings.Video().GOP_B_FrameCount = item.GOP_B_FrameCount;
}

// The rate is read once, before anything is changed, so both choices rest on the same value. Size
// and GOP are switched on separately, and an empty list leaves its part of the settings as it was.
void AutoChooseSizeAndGOP(TMPEGConfig& settings) {
    const int32_t rate = AutoChooseVideoRate(settings);
    TMPEGConfig_WizardAutoChooseList& list = settings.WizardAutoChooseList();
    if (list.EnableVideoSize)
        if (const auto* item = ChooseItem(list.VideoSize, rate)) ApplyVideoSizeItem(settings, *item);
    if (list.EnableVideoGOP)
        if (const auto* item = ChooseItem(list.VideoGOP, rate)) ApplyVideoGOPItem(settings, *item);
}
