// What the tools window's source files share: texts, file-name helpers and the control makers.
#pragma once

#include <initializer_list>
#include <string>

#include "encoder/mpegtool/MPEGListItem.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/StdCtrls.h"
#include "platform/vcl/SysUtils.h"

namespace mpegtool_local {

VR_RESOURCESTRING(SNoOutputFile, 4881, u"No output file name is specified.");
VR_RESOURCESTRING(SOverwriteQuestion, 4885, u"File \"%s\" already exists.\rDo you want to overwrite?");
VR_RESOURCESTRING(SOverwriteCaption, 4886, u"Overwrite");
VR_RESOURCESTRING(SUnderflowWarning, 4887,
                  u"%d s packets cause buffer underflow.\r\rThe MPEG file might cause error when "
                  u"it played.");
VR_RESOURCESTRING(SWarningCaption, 4888, u"Warning");
VR_RESOURCESTRING(SNoSourceFile, 4889, u"No source file is selected.");
VR_RESOURCESTRING(SClearQuestion, 4891, u"Clear the list?");
VR_RESOURCESTRING(SClearCaption, 4892, u"Clear");
VR_RESOURCESTRING(SSaveStreamTitle, 4893, u"Save \"%s\" stream");
VR_RESOURCESTRING(SCorrectQuestion, 4894, u"Correct merge list automatically to avoid error?");
VR_RESOURCESTRING(SCorrectCaption, 4895, u"Auto-correct");

inline const char* const kAllFiles = "All files(*.*)|*.*";

// The record a list entry carries (set when the entry was added).
inline TMPEGListItem& Record(TListItem* item) { return *static_cast<TMPEGListItem*>(item->Data()); }

// The name with its extension (from the last dot of the last component) replaced; extension
// includes its dot.
std::string ReplaceExtension(const std::string& fileName, const std::string& extension);
// The name without its folder.
std::string FileTitle(const std::string& fileName);
bool FileExists(const std::string& fileName);
// The non-empty filters joined by "|".
std::string JoinFilters(std::initializer_list<std::string> filters);

// Controls owned by the form of parent, placed on parent.
TLabel* MakeLabel(TWinControl* parent, const char* name, const char* caption, int left, int top);
TEdit* MakeEdit(TWinControl* parent, const char* name, TLabel* label, int left, int top,
                int width);
TButton* MakeButton(TWinControl* parent, const char* name, const char* caption, int left, int top,
                    int width);
// A file row: a label at the page's margin, the edit whose top is top and a "Browse" button at
// the right that calls onBrowse; named name + "Label", name and name + "Button".
TEdit* MakeFileRow(TWinControl* parent, const std::string& name, const char* caption, int top,
                   TButton*& button, TNotifyEvent onBrowse, int editLeft = 100,
                   int editWidth = 290);
TComboBox* MakeTypeBox(TWinControl* parent, const char* name, TLabel* label, int left, int top);
TListView* MakeList(TWinControl* parent, const char* name, int left, int top, int width,
                    int height, std::initializer_list<TListColumn> columns);

}  // namespace mpegtool_local
