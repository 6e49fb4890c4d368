/*
 * Moves quantise matrices between 64-byte arrays, text grids and a caller's list of named
 * templates. A dialog fills its grids from a matrix and later reads both back into a template,
 * which can then be looked up in the list or appended to it under a name. Nothing is kept here
 * between calls; the list belongs to the caller.
 */
#include "encoder/mpegsettings/MatrixTemplates.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

#include "Library/ui/DialogUtl.h"
#include "encoder/mpegsettings/MPEGSettingsLocal.h"

using namespace mpegsettings_local;

namespace {

// Index 10 is column 2, row 1. "300" gives 255, "-5" gives 0, and "12a" gives 16 because strtol
// stops before the end. An empty cell needs its own test: strtol returns 0 for it with end on the
// terminator, which would pass as a typed 0.
uint8_t CellValue(const TStringGrid& grid, int index) {
    const std::string text = TrimText(grid.Cells(index % 8, index / 8));
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') value = 16;
    return static_cast<uint8_t>(std::clamp<long>(value, 0, 255));
}

}  // namespace

// matrix must point to at least 64 bytes.
void WriteMatrixGrid(TStringGrid& grid, const uint8_t* matrix) {
    for (int i = 0; i < 64; ++i) grid.SetCells(i % 8, i / 8, std::to_string(matrix[i]));
}

void ReadMatrixGrids(const TStringGrid& intra, const TStringGrid& nonIntra,
                     TQuantizeMatrixTemplate& result) {
    result = TQuantizeMatrixTemplate{};
    for (int i = 0; i < 64; ++i) {
        result.Intra[static_cast<size_t>(i)] = CellValue(intra, i);
        result.NonIntra[static_cast<size_t>(i)] = CellValue(nonIntra, i);
    }
}

// ReadMatrixGrids does not force this value itself, so this call has to come before it.
void FixIntraDCCell(TStringGrid& intra) { intra.SetCells(0, 0, "8"); }

std::string GetMatrixTemplateName(const TQuantizeMatrixTemplate& entry) {
    static const std::pair<const char*, const char*> kBuiltIn[] = {
        {"$$Default", "Default"},
        {"$$MPEG_Standard", "MPEG standard"},
        {"$$CG_Animation", "CG/Animation"},
    };
    // Case is ignored, and a name outside the table is shown as stored.
    for (const auto& [name, shown] : kBuiltIn)
        if (strcasecmp(entry.Name.c_str(), name) == 0) return shown;
    return entry.Name;
}

int FindMatrixTemplate(const std::vector<TQuantizeMatrixTemplate>& list,
                       const TQuantizeMatrixTemplate& matrices) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].Intra == matrices.Intra && list[i].NonIntra == matrices.NonIntra)
            return static_cast<int>(i);
    return -1;
}

bool AddMatrixTemplate(std::vector<TQuantizeMatrixTemplate>& list,
                       const TQuantizeMatrixTemplate& matrices, std::string name) {
    if (name.empty() && !ShowInputQuery(nullptr, "Save template", "Template name", name))
        return false;
    TQuantizeMatrixTemplate entry = matrices;
    entry.Name = name;
    // matrices may come from a read-only template; clearing the flag keeps the new entry
    // deletable.
    entry.ReadOnly = false;
    list.push_back(entry);
    return true;
}

bool DeleteMatrixTemplate(TForm* owner, std::vector<TQuantizeMatrixTemplate>& list, int index) {
    if (index < 0 || index >= static_cast<int>(list.size())) return false;
    const std::string shown = GetMatrixTemplateName(list[static_cast<size_t>(index)]);
    // Checked before the question, so the user is not asked to confirm a deletion that is then
    // refused.
    if (list[static_cast<size_t>(index)].ReadOnly)
        throw Exception("Can not delete template '" + shown + "' .");
    if (ShowMessageDlg(owner, "Delete template '" + shown + "' ?", "Delete template",
                       MsgDlgButtons({mbOK, mbCancel}), mtConfirmation) != mrOk)
        return false;
    list.erase(list.begin() + index);
    return true;
}
